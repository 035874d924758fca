// test_viewer_navigation.cpp - moving around a diagram of any size: keys,
// the handle's size, the horizontal bar of a narrow window, the scroll bar's
// context menu, the first window size. The real window on the offscreen
// platform.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "CNNViewer.h"
#include "DialogUnits.h"
#include "paramfiles.h"
#include "resources/texts.h"
#include "test_support.h"
#include "viewer_fake_platform.h"
#include "viewer_window.h"

namespace {

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer = std::make_unique<CNNViewer>();
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->m_userResized = true;
    }

    void ResizeClient(int width, int height) { ::ResizeClient(*viewer, width, height); }

    void Adopt(NNet *net) { AdoptNetwork(*viewer, net); }

    void Key(Qt::Key key) { QTest::keyClick(viewer->windowHandle(), key); }

    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

// Sizes 20, 5, 3 in 600 x 400: extra 216, page step 29, line step 7.
TEST_F(NavigationTest, KeysScrollTheDiagram)
{
    ResizeClient(600, 400);
    Adopt(NNCreate(20, 5, 3));
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    const struct {
        Qt::Key key;
        int32_t to;
    } steps[] = {
        {Qt::Key_PageDown, 29}, {Qt::Key_Down, 36}, {Qt::Key_End, 216}, {Qt::Key_PageDown, 216},
        {Qt::Key_Up, 209},      {Qt::Key_PageUp, 180}, {Qt::Key_Home, 0}, {Qt::Key_Up, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        Key(step.key);
        EXPECT_EQ(viewer->m_scrollPos, step.to);
        EXPECT_EQ(viewer->m_scrollBar->value(), step.to);
    }
}

// The handle's length is the visible share of the track.
TEST_F(NavigationTest, TheHandleShowsTheVisibleShare)
{
    ResizeClient(600, 400);
    for (uint32_t tallest : {20u, 100u, 400u}) {
        SCOPED_TRACE(tallest);
        Adopt(NNCreate(tallest, 3, 2));
        QScrollBar *bar = viewer->m_scrollBar;
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->sliderPosition();
        option.singleStep = bar->singleStep();
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const double share = 400.0 / (29.0 * tallest + 36.0);
        // The style keeps a smallest handle length of its own.
        const double expected = std::max(share * groove.height(), double(bar->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, &option, bar)));
        EXPECT_NEAR(handle.height(), expected, 2.0);
    }
}

// A window narrower than the diagram scrolls it sideways; clicks and the
// edit box follow.
TEST_F(NavigationTest, ANarrowWindowGetsAHorizontalBar)
{
    ResizeClient(600, 400);
    Adopt(NNCreate(2, 3, 1));
    EXPECT_FALSE(viewer->m_hScrollBar->isVisible());
    ResizeClient(300, 400);
    QScrollBar *bar = viewer->m_hScrollBar;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 494 - 300);
    EXPECT_EQ(bar->pageStep(), 300);
    EXPECT_EQ(viewer->m_layerGap, 56);
    EXPECT_EQ(viewer->m_client->width(), 494);
    // The hidden column is at x 190; scrolled by 150 it shows at 40.
    bar->setValue(150);
    EXPECT_EQ(viewer->m_scrollX, 150);
    CDiagramRect hidden{};
    viewer->GetNodeGeometry(2, &hidden, nullptr, nullptr);
    const QPoint onScreen(hidden.left - 150 + 5, hidden.top + 5);
    QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      viewer->m_viewport->mapTo(viewer.get(), onScreen));
    EXPECT_EQ(viewer->m_selectedNode, 2);
    // Right and Left move it by 20 pixels.
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    Key(Qt::Key_Right);
    EXPECT_EQ(viewer->m_scrollX, 170);
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_EQ(viewer->m_scrollX, 130);
    // Wide again: no bar, nothing shifted.
    ResizeClient(600, 400);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(viewer->m_client->geometry(), QRect(0, 0, 600, 400));
}

// Qt's menu of the bar: its Top and Bottom entries reach the ends.
TEST_F(NavigationTest, TheScrollBarKeepsItsContextMenu)
{
    ResizeClient(600, 400);
    Adopt(NNCreate(20, 5, 3));
    QScrollBar *bar = viewer->m_scrollBar;
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::DefaultContextMenu);
    QMenu *menu = nullptr;
    QTimer::singleShot(0, [&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Scroll here, a separator, Top, Bottom, ...: the third entry is Bottom.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 50), bar->mapToGlobal(QPoint(5, 50)));
    QApplication::sendEvent(bar, &event);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(viewer->m_scrollPos, 216);
}

// The first window fits the network within the screen's available area.
TEST(NavigationFitTest, TheFirstWindowFitsTheNetwork)
{
    CFakePlatform platform;
    mavotest::TempDir dir;
    const struct {
        uint32_t tallest;
    } cases[] = {{12}, {400}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tallest);
        NNet *net = NNCreate(c.tallest, 4, 2);
        ASSERT_EQ(NNSave(net, dir.file("net.mvo").c_str()), 1);
        NNFree(net);
        CNNViewer viewer;
        ASSERT_TRUE(viewer.OpenFile(QString::fromStdString(dir.file("net.mvo"))));
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        QApplication::processEvents();
        const QRect available = viewer.screen()->availableGeometry();
        EXPECT_TRUE(available.contains(viewer.frameGeometry()))
            << "on the screen " << viewer.frameGeometry().x() << "," << viewer.frameGeometry().y() << " "
            << viewer.frameGeometry().width() << "x" << viewer.frameGeometry().height() << " in "
            << available.width() << "x" << available.height();
        const int natural = int(29 * c.tallest + 36);
        const int templateHeight = DialogUnits(dialogTemplateFont(viewer.font())).toPixels({0, 0, 0, 259}).height();
        if (natural < available.height() - 100) {
            EXPECT_EQ(viewer.m_scrollExtra, 0) << "the whole network shows";
            EXPECT_GE(viewer.ClientSize().height(), std::min(natural + 1, templateHeight));
        } else {
            EXPECT_GT(viewer.ClientSize().height(), available.height() - 120) << "as tall as the screen allows";
            EXPECT_GT(viewer.m_scrollExtra, 0);
        }
    }
}

// The edit box uses the dialog's 9-point font, as the create dialog's fields.
TEST_F(NavigationTest, TheEditBoxHasTheDialogFont)
{
    EXPECT_EQ(QFontInfo(viewer->m_edit->font()).pointSize(), 9);
    EXPECT_EQ(viewer->m_edit->font(), dialogTemplateFont(viewer->font()));
}

} // namespace

namespace {

// About stands in the one menu bar: Left from File and Right from View reach
// it, and Return runs it.
TEST_F(NavigationTest, AboutIsReachedByTheArrowKeysFromTheOtherMenus)
{
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QMenuBar *bar = viewer->m_menuBar;
    QAction *about = viewer->MenuBarItem(kMenuPositionAbout);
    QMenu *file = viewer->SubMenu(kMenuPositionFile);
    // Alt+F opens File; Left goes to the item before it, which is About.
    QTest::keyClick(viewer->windowHandle(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
    QTest::keyClick(file, Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == about; }, 2000));
    // Right from About wraps to File again.
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == viewer->MenuBarItem(kMenuPositionFile); }, 2000));
    // From View, Right is About; Return there shows the About box.
    QMenu *view = viewer->SubMenu(kMenuPositionView);
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : static_cast<QWidget *>(bar),
                    Qt::Key_Escape);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_V, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == about; }, 2000));
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(platform.messages, QStringList{QString::fromUtf8(kTextAbout)});
}

// The View menu's three choices, one at a time, all by default.
TEST_F(NavigationTest, TheViewMenuChoosesHowLinksAreDrawn)
{
    EXPECT_EQ(viewer->m_linkDrawing, kLinksAll);
    QAction *all = viewer->m_commands[kCommandViewLinksAll - kFirstCommand];
    QAction *faint = viewer->m_commands[kCommandViewLinksFaint - kFirstCommand];
    QAction *selected = viewer->m_commands[kCommandViewLinksSelected - kFirstCommand];
    EXPECT_TRUE(all->isChecked());
    faint->trigger();
    EXPECT_EQ(viewer->m_linkDrawing, kLinksFaint);
    EXPECT_FALSE(all->isChecked());
    selected->trigger();
    EXPECT_EQ(viewer->m_linkDrawing, kLinksSelectedOnly);
    EXPECT_TRUE(selected->isChecked());
    EXPECT_FALSE(faint->isChecked());
    EXPECT_EQ(viewer->OnCommand(kCommandViewLinksAll, 0), 1);
    EXPECT_EQ(viewer->m_linkDrawing, kLinksAll);
    EXPECT_TRUE(all->isChecked());
}

} // namespace
