// test_viewer.cpp - the main window on the offscreen platform, driven with
// real events: menu and dispatch, keyboard, close and right-button rules,
// layout and scrolling, painting, selection and in-place editing.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "CNNViewer.h"
#include "DialogUnits.h"
#include "CVelnorApp.h"
#include "resources/texts.h"
#include "test_support.h"
#include "viewer_fake_platform.h"
#include "viewer_window.h"

namespace {

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The colour of one pixel, without alpha.
QRgb Pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xffffffu;
}

constexpr QRgb kBackground = 0xfafffa; // 250, 255, 250
constexpr QRgb kInputFill = 0xe0ffff;  // 224, 255, 255
constexpr QRgb kHiddenFill = 0xffffe0; // 255, 255, 224
constexpr QRgb kWhite = 0xffffff;
constexpr QRgb kGrey = 0xe0e0e0; // 224, 224, 224
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xff0000;

// A network whose weights and thresholds are all 0, so that each test sets
// exactly the values it looks at.
NNet *MakeNet(uint32_t numInput, uint32_t numHidden, uint32_t numOutput)
{
    NNet *net = NNCreate(numInput, numHidden, numOutput);
    if (!net)
        return nullptr;
    for (uint32_t i = 0; i < numHidden * (numInput + numOutput); ++i)
        net->weights[i] = 0.0;
    for (uint32_t i = 0; i < numHidden + numOutput; ++i)
        net->thresholds[i] = 0.0;
    return net;
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override { viewer = std::make_unique<CNNViewer>(); }
    void TearDown() override { viewer.reset(); }

    // Shows the window and gives its client area the size width x height.
    void ShowClient(int width, int height)
    {
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        ResizeClient(width, height);
    }

    void ResizeClient(int width, int height) { ::ResizeClient(*viewer, width, height); }

    // Puts net in place as a command that replaces the network does.
    void Adopt(NNet *net) { AdoptNetwork(*viewer, net); }

    void Activate()
    {
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    }

    // A point of the client area in the coordinates of the window.
    QPoint InWindow(QPoint client) const { return viewer->m_client->mapTo(viewer.get(), client); }

    // Mouse and keys go through the window system's queue, as a user's do.
    void Click(QPoint client, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(viewer->windowHandle(), button, Qt::NoModifier, InWindow(client));
    }
    void DoubleClick(QPoint client)
    {
        QTest::mouseDClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, InWindow(client));
    }
    void Key(Qt::Key key) { QTest::keyClick(viewer->windowHandle(), key); }
    void Type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(viewer->windowHandle(), c.toLatin1());
    }

    QImage Grab() { return viewer->m_client->grab().toImage(); }

    CDiagramRect Box(uint32_t node) const
    {
        CDiagramRect box{};
        viewer->GetNodeGeometry(node, &box, nullptr, nullptr);
        return box;
    }

    double Activation(uint32_t node) const
    {
        double value = -99.0;
        NNGetNode(viewer->m_net, node, nullptr, nullptr, &value);
        return value;
    }

    // Runs the network on inputs, as an earlier edit or evaluation would.
    void RunOn(std::vector<double> inputs)
    {
        std::vector<double> outputs(viewer->m_net->numOutput);
        ASSERT_EQ(NNRun(viewer->m_net, inputs.data(), outputs.data()), 1);
    }

    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

QStringList EntryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// ---- window, menu and dispatch ----

TEST_F(ViewerTest, WindowHasCaptionScrollBarAndHiddenEditBox)
{
    ShowClient(440, 389);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("mavo"));
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_NE(viewer->minimumSize(), viewer->maximumSize()) << "the window can be resized";
    // The scroll bar stands at the right edge, visible but disabled.
    EXPECT_TRUE(viewer->m_scrollBar->isVisible());
    EXPECT_FALSE(viewer->m_scrollBar->isEnabled());
    EXPECT_EQ(viewer->m_scrollBar->geometry().right(), viewer->width() - 1);
    EXPECT_EQ(viewer->m_viewport->geometry().right() + 1, viewer->m_scrollBar->geometry().left());
    EXPECT_EQ(viewer->m_viewport->geometry().top(), viewer->m_menuBar->geometry().bottom() + 1);
    EXPECT_FALSE(viewer->m_edit->isVisible());
    // The diagram font: fixed pitch, 10 pixels, with Japanese glyphs.
    const QFontInfo font(viewer->m_font);
    EXPECT_EQ(font.family(), Utf8(kDiagramFontFace));
    EXPECT_EQ(font.pixelSize(), 10);
    EXPECT_EQ(QFontMetrics(viewer->m_font).horizontalAdvance(QStringLiteral("0")), 5);
}

TEST_F(ViewerTest, WindowIsCentredAtStart)
{
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    const QPoint screenCentre = viewer->screen()->availableGeometry().center();
    const QPoint windowCentre = viewer->frameGeometry().center();
    EXPECT_LE((screenCentre - windowCentre).manhattanLength(), 4);
    // The template's 259 dialog units high; wide enough for the whole
    // diagram, which the first size event has laid out.
    EXPECT_EQ(viewer->ClientSize().height(),
              DialogUnits(dialogTemplateFont(viewer->font())).toPixels({0, 0, 0, 259}).height());
    EXPECT_GE(viewer->ClientSize().width(), 494);
    EXPECT_EQ(viewer->m_clientHeight, viewer->ClientSize().height());
}

TEST_F(ViewerTest, MenuIsPrunedAndGreyedWithoutNetwork)
{
    ShowClient(440, 389);
    // File, Evaluate, Training, then Edit and View, and About after a separator.
    ASSERT_EQ(viewer->m_menuBar->actions().size(), 7);
    EXPECT_EQ(viewer->MenuBarItem(0)->text(), Utf8(kTextMenuFile));
    EXPECT_EQ(viewer->MenuBarItem(1)->text(), Utf8(kTextMenuEvaluate));
    EXPECT_EQ(viewer->MenuBarItem(2)->text(), Utf8(kTextMenuTraining));
    EXPECT_EQ(viewer->MenuBarItem(kMenuPositionEdit)->text(), Utf8(kTextMenuEdit));
    EXPECT_EQ(viewer->MenuBarItem(kMenuPositionView)->text(), Utf8(kTextMenuView));
    // After the pruning the CSV and C-table entries are offered again, where
    // menu 130 stores them: Save stays at position 3.
    EXPECT_EQ(EntryTexts(viewer->SubMenu(0)),
              QStringList({Utf8(kTextMenuFileNew), "-", Utf8(kTextMenuFileLoad), Utf8(kTextMenuFileSave), "-",
                           Utf8(kTextMenuFileImportCsv), Utf8(kTextMenuFileExportCsv), "-",
                           Utf8(kTextMenuFileSaveCTable), Utf8(kTextMenuFileSaveCTableTests), "-",
                           Utf8(kTextMenuFileExit)}));
    EXPECT_EQ(EntryTexts(viewer->SubMenu(1)), QStringList({Utf8(kTextMenuEvaluateFile)}));
    EXPECT_EQ(EntryTexts(viewer->SubMenu(2)),
              QStringList({Utf8(kTextMenuTrainFromFile), "-", Utf8(kTextMenuTrainRandomize)}));

    // About stands alone at the right end of the bar.
    QAction *about = viewer->MenuBarItem(3);
    EXPECT_EQ(about->text(), Utf8(kTextMenuAbout));
    const QRect aboutRect = viewer->m_menuBar->actionGeometry(about);
    EXPECT_GT(aboutRect.left(), viewer->m_menuBar->actionGeometry(viewer->MenuBarItem(kMenuPositionView)).right() + 20);
    EXPECT_GE(aboutRect.right(), viewer->m_menuBar->width() - 12);

    EXPECT_TRUE(viewer->MenuBarItem(0)->isEnabled());
    EXPECT_FALSE(viewer->MenuBarItem(1)->isEnabled());
    EXPECT_FALSE(viewer->MenuBarItem(2)->isEnabled());
    EXPECT_FALSE(viewer->SubMenu(0)->actions().at(3)->isEnabled()) << "Save";
    EXPECT_FALSE(viewer->m_commands[kCommandFileExportCsv - kFirstCommand]->isEnabled());
    EXPECT_FALSE(viewer->m_commands[kCommandFileSaveCTable - kFirstCommand]->isEnabled());
    EXPECT_FALSE(viewer->m_commands[kCommandFileSaveCTableTests - kFirstCommand]->isEnabled());
    EXPECT_TRUE(viewer->m_commands[kCommandFileImportCsv - kFirstCommand]->isEnabled());
    EXPECT_TRUE(about->isEnabled());
    EXPECT_TRUE(viewer->SubMenu(0)->actions().at(2)->isEnabled()) << "Load";

    // A greyed pop-up does not open.
    QTest::mouseClick(viewer->m_menuBar, Qt::LeftButton, Qt::NoModifier,
                      viewer->m_menuBar->actionGeometry(viewer->MenuBarItem(1)).center());
    QTest::qWait(20);
    EXPECT_FALSE(viewer->SubMenu(1)->isVisible());
}

TEST_F(ViewerTest, MenuIsEnabledWithNetwork)
{
    ShowClient(440, 389);
    Adopt(MakeNet(2, 3, 1));
    EXPECT_TRUE(viewer->MenuBarItem(0)->isEnabled());
    EXPECT_TRUE(viewer->MenuBarItem(1)->isEnabled());
    EXPECT_TRUE(viewer->MenuBarItem(2)->isEnabled());
    EXPECT_TRUE(viewer->SubMenu(0)->actions().at(3)->isEnabled());
    EXPECT_TRUE(viewer->MenuBarItem(3)->isEnabled());
}

TEST_F(ViewerTest, AboutFromTheMenuBarShowsVersion)
{
    ShowClient(440, 389);
    QAction *about = viewer->MenuBarItem(3);
    QTest::mouseClick(viewer->m_aboutBar, Qt::LeftButton, Qt::NoModifier,
                      viewer->m_aboutBar->actionGeometry(about).center());
    ASSERT_EQ(platform.messages, QStringList({Utf8(kTextAbout)}));
    EXPECT_EQ(platform.messageOwners.at(0), viewer.get());
}

TEST_F(ViewerTest, CommandDispatchComparesTheWholeParameter)
{
    ShowClient(440, 389);
    EXPECT_EQ(viewer->OnCommand(kCommandAbout, 0), 1);
    EXPECT_EQ(platform.messages.size(), 1);
    // The same identifier with notification code 1 is none of the commands.
    EXPECT_EQ(viewer->OnCommand((uintptr_t(1) << 16) | kCommandAbout, 0), 0);
    EXPECT_EQ(viewer->OnCommand((uintptr_t(1) << 16) | kCommandFileExit, 0), 0);
    EXPECT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(viewer->isVisible());
    // OK and Cancel are handled and do nothing.
    EXPECT_EQ(viewer->OnCommand(kCommandOk, 0), 1);
    EXPECT_EQ(viewer->OnCommand(kCommandCancel, 0), 1);
    EXPECT_TRUE(viewer->isVisible());
    // The pruned commands keep their actions, offered again in the File menu.
    for (uint32_t command : {kCommandFileImportCsv, kCommandFileExportCsv, kCommandFileSaveCTable}) {
        QAction *action = viewer->m_commands[command - kFirstCommand];
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(viewer->SubMenu(0)->actions().contains(action)) << command;
    }
    // With a network, the export command asks for a file to write;
    // with notification code 1 it goes nowhere.
    Adopt(MakeNet(1, 1, 1));
    EXPECT_EQ(viewer->OnCommand((uintptr_t(1) << 16) | kCommandFileExportCsv, 0), 0);
    EXPECT_TRUE(platform.dialogs.empty());
    EXPECT_EQ(viewer->OnCommand(kCommandFileExportCsv, 0), 1);
    ASSERT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(platform.dialogs[0].kind, CFakePlatform::Save);
    EXPECT_EQ(platform.dialogs[0].initialName, QStringLiteral("temp.csv"));
}

TEST_F(ViewerTest, ExitFromTheFileMenuEndsTheDialog)
{
    ShowClient(440, 389);
    QMenu *file = viewer->SubMenu(0);
    QTest::mouseClick(viewer->m_menuBar, Qt::LeftButton, Qt::NoModifier,
                      viewer->m_menuBar->actionGeometry(viewer->MenuBarItem(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
    QAction *exitEntry = file->actions().last();
    ASSERT_EQ(exitEntry, viewer->m_commands[kCommandFileExit - kFirstCommand]);
    QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(exitEntry).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->isVisible(); }, 2000));
    EXPECT_EQ(viewer->result(), int(QDialog::Accepted));
}

// ---- keyboard, close and right button ----

class ViewerEditTest : public ViewerTest {
protected:
    // A 3-2-1 network on the inputs 0.1, 0.2, 0.3, in a 600 x 400 client area.
    void SetUp() override
    {
        ViewerTest::SetUp();
        ShowClient(600, 400);
        NNet *net = MakeNet(3, 2, 1);
        ASSERT_NE(net, nullptr);
        // input i -> hidden 0 weighs i + 1; hidden 1 only sees input 1.
        net->weights[0] = 1.0;
        net->weights[1] = 2.0;
        net->weights[2] = 3.0;
        net->weights[4] = 0.5;
        Adopt(net);
        RunOn({0.1, 0.2, 0.3});
        Activate();
    }

    QPoint Centre(uint32_t node) const
    {
        const CDiagramRect box = Box(node);
        return QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2 - viewer->m_scrollPos);
    }

    // Opens the edit box over input node by a double click.
    void OpenEdit(uint32_t node)
    {
        DoubleClick(Centre(node));
        ASSERT_EQ(viewer->m_editNode, int32_t(node));
        ASSERT_TRUE(viewer->m_edit->isVisible());
    }

    double HiddenSum(uint32_t hidden) const
    {
        double sum = -99.0;
        NNGetNode(viewer->m_net, 3 + hidden, nullptr, &sum, nullptr);
        return sum;
    }
};

TEST_F(ViewerEditTest, ReturnWithoutEditChangesNothingAndKeepsTheWindow)
{
    Key(Qt::Key_Return);
    Key(Qt::Key_Enter);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->m_editNode, -1);
    EXPECT_DOUBLE_EQ(Activation(0), 0.1);
}

TEST_F(ViewerEditTest, EscapeLeavesTheEditOpenAndUncommitted)
{
    OpenEdit(0);
    Type("7");
    Key(Qt::Key_Escape);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->m_edit->isVisible());
    EXPECT_EQ(viewer->m_editNode, 0);
    EXPECT_EQ(viewer->m_edit->text(), QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(Activation(0), 0.1);
}

TEST_F(ViewerEditTest, ReturnCommitsTheEditAndKeepsTheWindow)
{
    OpenEdit(1);
    Type("5");
    Key(Qt::Key_Return);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_EQ(viewer->m_editNode, -1);
    // The network ran on 0.1, 5, 0.3.
    EXPECT_DOUBLE_EQ(Activation(0), 0.1);
    EXPECT_DOUBLE_EQ(Activation(1), 5.0);
    EXPECT_DOUBLE_EQ(Activation(2), 0.3);
    EXPECT_DOUBLE_EQ(HiddenSum(0), 0.1 * 1.0 + 5.0 * 2.0 + 0.3 * 3.0);
    EXPECT_DOUBLE_EQ(HiddenSum(1), 5.0 * 0.5);
}

TEST_F(ViewerEditTest, CloseCommitsThePendingEditAndEndsTheDialog)
{
    OpenEdit(2);
    Type("4");
    EXPECT_TRUE(viewer->close());
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(viewer->result(), int(QDialog::Accepted));
    EXPECT_DOUBLE_EQ(Activation(2), 4.0);
    EXPECT_DOUBLE_EQ(HiddenSum(0), 0.1 * 1.0 + 0.2 * 2.0 + 4.0 * 3.0);
}

TEST_F(ViewerEditTest, CloseDuringTrainingOnlyAsksTheRunToStop)
{
    OpenEdit(0);
    Type("9");
    viewer->m_training = 1;
    EXPECT_FALSE(viewer->close());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->m_stopRequested, 1);
    EXPECT_TRUE(viewer->m_edit->isVisible()) << "the edit stays open";
    EXPECT_DOUBLE_EQ(Activation(0), 0.1);
    // Return during the run does not commit either.
    Key(Qt::Key_Return);
    EXPECT_TRUE(viewer->m_edit->isVisible());
    EXPECT_TRUE(viewer->isVisible());

    viewer->m_training = 0;
    viewer->m_stopRequested = 0;
    EXPECT_TRUE(viewer->close());
    EXPECT_DOUBLE_EQ(Activation(0), 9.0);
}

TEST_F(ViewerEditTest, RightButtonCommitsAndStopsOnlyARun)
{
    OpenEdit(0);
    Type("2");
    Click(QPoint(580, 390), Qt::RightButton);
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_DOUBLE_EQ(Activation(0), 2.0);
    EXPECT_EQ(viewer->m_stopRequested, 0);
    EXPECT_EQ(viewer->m_selectedNode, 0) << "the right button does not select";

    viewer->m_training = 1;
    Click(QPoint(580, 390), Qt::RightButton);
    EXPECT_EQ(viewer->m_stopRequested, 1);
    EXPECT_TRUE(viewer->isVisible());
    viewer->m_training = 0;
}

TEST_F(ViewerEditTest, ExitCommitsThePendingEdit)
{
    OpenEdit(1);
    Type("3");
    viewer->m_commands[kCommandFileExit - kFirstCommand]->trigger();
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_DOUBLE_EQ(Activation(1), 3.0);
}

// ---- in-place editing ----

TEST_F(ViewerEditTest, DoubleClickOpensTheBoxOverTheInputNode)
{
    RunOn({0.25, 0.2, 0.3});
    OpenEdit(0);
    EXPECT_EQ(viewer->m_selectedNode, 0) << "the first click selects";
    const CDiagramRect box = Box(0);
    EXPECT_EQ(viewer->m_edit->geometry(), QRect(box.left, box.top, 114, 25));
    EXPECT_EQ(viewer->m_edit->text(), QStringLiteral("0.250000"));
    EXPECT_EQ(viewer->m_edit->selectedText(), QStringLiteral("0.250000"));
    EXPECT_EQ(QApplication::focusWidget(), viewer->m_edit);
}

TEST_F(ViewerEditTest, CommittedTextIsReadAsAtofReadsIt)
{
    struct Case {
        const char *typed;
        double value;
    };
    const Case cases[] = {
        {"1e-3", 0.001}, {"abc", 0.0}, {"2.5xyz", 2.5}, {"", 0.0}, {"  -4", -4.0}, {"7,5", 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        OpenEdit(1);
        viewer->m_edit->clear();
        Type(QString::fromLatin1(c.typed));
        Key(Qt::Key_Return);
        EXPECT_FALSE(viewer->m_edit->isVisible());
        EXPECT_DOUBLE_EQ(Activation(1), c.value);
        EXPECT_DOUBLE_EQ(HiddenSum(1), c.value * 0.5);
    }
}

TEST_F(ViewerEditTest, FirstKeystrokeReplacesTheShownValue)
{
    OpenEdit(0);
    Type("0.75");
    Key(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(Activation(0), 0.75);
}

TEST_F(ViewerEditTest, SecondDoubleClickCommitsTheFirstEdit)
{
    OpenEdit(0);
    Type("6");
    OpenEdit(2);
    EXPECT_DOUBLE_EQ(Activation(0), 6.0);
    EXPECT_EQ(viewer->m_edit->text(), QStringLiteral("0.300000"));
    const CDiagramRect box = Box(2);
    EXPECT_EQ(viewer->m_edit->geometry().topLeft(), QPoint(box.left, box.top));
}

// The node is selected by the first click; the box that opens edits its
// threshold, not an input (test_viewer_editing.cpp has the rest).
TEST_F(ViewerEditTest, DoubleClickOnHiddenNodeSelectsAndEditsItsThreshold)
{
    DoubleClick(Centre(3));
    EXPECT_EQ(viewer->m_selectedNode, 3);
    EXPECT_EQ(viewer->m_editNode, -1);
    EXPECT_EQ(viewer->m_editThreshold, 3);
    EXPECT_TRUE(viewer->m_edit->isVisible());
}

TEST_F(ViewerEditTest, ResizeAndScrollCommitTheEdit)
{
    OpenEdit(0);
    Type("8");
    ResizeClient(600, 380);
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_DOUBLE_EQ(Activation(0), 8.0);

    OpenEdit(1);
    Type("9");
    // A scroll request that moves nothing still ends the edit.
    viewer->m_scrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_DOUBLE_EQ(Activation(1), 9.0);
}

// ---- layout ----

struct LayoutCase {
    const char *name;
    uint32_t sizes[3];
    int width, height;
    int layerGap, nodeGap, scrollExtra, scrollStep;
    std::vector<int> tops[3];
};

std::vector<int> Steps(int first, int step, int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * step);
    return values;
}

TEST_F(ViewerTest, LayoutFollowsTheClientSize)
{
    const LayoutCase cases[] = {
        {"1-1-1 494 wide", {1, 1, 1}, 494, 100, 56, 0, 0, 25, {{20}, {20}, {20}}},
        {"1-1-1 495 wide", {1, 1, 1}, 495, 100, 56, 0, 0, 25, {{20}, {20}, {20}}},
        {"1-1-1 496 wide", {1, 1, 1}, 496, 100, 57, 0, 0, 25, {{20}, {20}, {20}}},
        {"1-1-1 600 wide", {1, 1, 1}, 600, 100, 109, 0, 0, 25, {{20}, {20}, {20}}},
        {"1-1-1 601 wide", {1, 1, 1}, 601, 100, 109, 0, 0, 25, {{20}, {20}, {20}}},
        {"1-1-1 exactly 65 high", {1, 1, 1}, 600, 65, 109, 4, 0, 29, {{20}, {20}, {20}}},
        {"2-3-1 600 x 400", {2, 3, 1}, 600, 400, 109, 142, 0, 167, {{123, 251}, {91, 187, 283}, {187}}},
        {"3-3-3 494 x 300", {3, 3, 3}, 494, 300, 56, 92, 0, 117,
         {{66, 137, 208}, {66, 137, 208}, {66, 137, 208}}},
        {"20-5-3 600 x 400", {20, 5, 3}, 600, 400, 109, 4, 216, 29,
         {Steps(23, 28, 20), Steps(95, 100, 5), Steps(145, 150, 3)}},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        viewer = std::make_unique<CNNViewer>();
        viewer->m_net = MakeNet(c.sizes[0], c.sizes[1], c.sizes[2]);
        ShowClient(c.width, c.height);
        EXPECT_EQ(viewer->m_clientHeight, c.height);
        EXPECT_EQ(viewer->m_layerGap, c.layerGap);
        EXPECT_EQ(viewer->m_nodeGap, c.nodeGap);
        EXPECT_EQ(viewer->m_scrollExtra, c.scrollExtra);
        EXPECT_EQ(viewer->m_scrollStep, c.scrollStep);
        EXPECT_EQ(viewer->m_scrollPos, 0);
        uint32_t node = 0;
        for (int column = 0; column < 3; ++column) {
            ASSERT_EQ(c.tops[column].size(), c.sizes[column]);
            for (int top : c.tops[column]) {
                const CDiagramRect box = Box(node++);
                EXPECT_EQ(box.left, 20 + column * (c.layerGap + 114)) << "node " << node - 1;
                EXPECT_EQ(box.top, top) << "node " << node - 1;
                EXPECT_EQ(box.right - box.left, 114);
                EXPECT_EQ(box.bottom - box.top, 25);
            }
        }
        // The bar: range 0 .. extra with a page of the visible height, so
        // that the handle shows the visible share, or disabled with nothing
        // to scroll.
        QScrollBar *bar = viewer->m_scrollBar;
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->isEnabled(), c.scrollExtra != 0);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), c.scrollExtra);
        EXPECT_EQ(bar->value(), 0);
        if (c.scrollExtra != 0) {
            EXPECT_EQ(bar->pageStep(), 29 * int(std::max({c.sizes[0], c.sizes[1], c.sizes[2]})) + 36 - c.scrollExtra);
        }
    }
}

TEST_F(ViewerTest, AnchorsLieOnTheBoxEdges)
{
    viewer->m_net = MakeNet(2, 3, 1);
    ShowClient(600, 400);
    CDiagramPoint from{}, to{}, left{};
    viewer->GetNodeGeometry(0, nullptr, nullptr, &from);
    viewer->GetNodeGeometry(2, nullptr, &to, nullptr);
    EXPECT_EQ(from.x, 134);
    EXPECT_EQ(from.y, 135);
    EXPECT_EQ(to.x, 243);
    EXPECT_EQ(to.y, 103);
    viewer->GetNodeGeometry(5, nullptr, &left, nullptr);
    EXPECT_EQ(left.x, 466);
    EXPECT_EQ(Box(5).right, 580);
}

TEST_F(ViewerTest, LayoutWithoutNetworkIsFixed)
{
    ShowClient(700, 300);
    EXPECT_EQ(viewer->m_layerGap, 56);
    EXPECT_EQ(viewer->m_nodeGap, 4);
    EXPECT_EQ(viewer->m_scrollStep, 25);
    EXPECT_EQ(viewer->m_scrollExtra, 0);
    EXPECT_EQ(viewer->m_clientHeight, 300);
    EXPECT_FALSE(viewer->m_scrollBar->isEnabled());
    EXPECT_EQ(viewer->m_scrollBar->value(), 0);
}

TEST_F(ViewerTest, SizeEventReachesTheLayoutBeforeTheFirstPaint)
{
    // Records the client height that each paint of the client area finds.
    struct PaintProbe : QObject {
        CNNViewer *viewer;
        std::vector<int> heights;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                heights.push_back(viewer->m_clientHeight);
            return false;
        }
    } probe;
    probe.viewer = viewer.get();
    viewer->m_client->installEventFilter(&probe);
    viewer->m_net = MakeNet(2, 3, 1);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    (void)QTest::qWaitFor([&] { return !probe.heights.empty(); }, 2000);
    ASSERT_FALSE(probe.heights.empty());
    EXPECT_EQ(probe.heights.front(), viewer->ClientSize().height());
    EXPECT_NE(viewer->m_layerGap, 200) << "the first layout has run";
    viewer->m_client->removeEventFilter(&probe);
}

TEST_F(ViewerTest, ResizeClampsTheScrollPosition)
{
    viewer->m_net = MakeNet(20, 5, 3);
    ShowClient(600, 400);
    viewer->m_scrollBar->setSliderPosition(216);
    ASSERT_EQ(viewer->m_scrollPos, 216);
    ResizeClient(600, 500);
    EXPECT_EQ(viewer->m_scrollExtra, 116);
    EXPECT_EQ(viewer->m_scrollPos, 116);
    EXPECT_EQ(viewer->m_scrollBar->value(), 116);
    ResizeClient(600, 700);
    EXPECT_EQ(viewer->m_scrollExtra, 0);
    EXPECT_EQ(viewer->m_scrollPos, 0);
    EXPECT_FALSE(viewer->m_scrollBar->isEnabled());
    EXPECT_EQ(viewer->m_nodeGap, (700 - (25 * 20 + 40)) / 19);
}

TEST_F(ViewerTest, MinimisingKeepsTheLayout)
{
    viewer->m_net = MakeNet(20, 5, 3);
    ShowClient(600, 400);
    viewer->showMinimized();
    EXPECT_EQ(viewer->m_clientHeight, 0);
    EXPECT_EQ(viewer->m_layerGap, 109);
    EXPECT_EQ(viewer->m_scrollExtra, 216);
    EXPECT_TRUE(viewer->m_scrollBar->isEnabled());
    // Restoring brings the client height back with a size event.
    viewer->showNormal();
    EXPECT_EQ(viewer->m_clientHeight, 400);
}

// ---- scrolling ----

class ViewerScrollTest : public ViewerTest {
protected:
    // A 20-5-3 network in a 600 x 400 client area: 216 rows to scroll, a page
    // step of 29 and a line step of 7.
    void SetUp() override
    {
        ViewerTest::SetUp();
        viewer->m_net = MakeNet(20, 5, 3);
        ShowClient(600, 400);
        ASSERT_EQ(viewer->m_scrollExtra, 216);
    }

    void ScrollTo(int position)
    {
        viewer->m_scrollBar->setSliderPosition(position); // as a thumb drag does
        ASSERT_EQ(viewer->m_scrollPos, position);
    }

    void Request(QAbstractSlider::SliderAction action) { viewer->m_scrollBar->triggerAction(action); }

    // Clicks one part of the scroll bar with the mouse.
    void ClickBar(QStyle::SubControl part)
    {
        QStyleOptionSlider option;
        option.initFrom(viewer->m_scrollBar);
        option.orientation = Qt::Vertical;
        option.minimum = viewer->m_scrollBar->minimum();
        option.maximum = viewer->m_scrollBar->maximum();
        option.sliderPosition = viewer->m_scrollBar->sliderPosition();
        option.sliderValue = viewer->m_scrollBar->value();
        option.singleStep = viewer->m_scrollBar->singleStep();
        option.pageStep = viewer->m_scrollBar->pageStep();
        option.upsideDown = false;
        const QRect rect = viewer->m_scrollBar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part,
                                                                        viewer->m_scrollBar);
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(viewer->m_scrollBar, Qt::LeftButton, Qt::NoModifier, rect.center());
    }
};

TEST_F(ViewerScrollTest, LineAndPageRequestsFromTheBar)
{
    ClickBar(QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(viewer->m_scrollPos, 0) << "line up at 0";
    ClickBar(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(viewer->m_scrollPos, 7);
    EXPECT_EQ(viewer->m_scrollBar->value(), 7);
    ClickBar(QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(viewer->m_scrollPos, 36);
    ClickBar(QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(viewer->m_scrollPos, 29);
    ClickBar(QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(viewer->m_scrollPos, 0);
}

TEST_F(ViewerScrollTest, RequestsStopAtBothEnds)
{
    struct Case {
        const char *name;
        int from;
        QAbstractSlider::SliderAction action;
        int to;
    };
    const Case cases[] = {
        {"page up from 10", 10, QAbstractSlider::SliderPageStepSub, 0},
        {"line up from 3", 3, QAbstractSlider::SliderSingleStepSub, 0},
        {"line down from 212", 212, QAbstractSlider::SliderSingleStepAdd, 216},
        {"line down at the end", 216, QAbstractSlider::SliderSingleStepAdd, 216},
        {"page down from 200", 200, QAbstractSlider::SliderPageStepAdd, 216},
        {"page down at the end", 216, QAbstractSlider::SliderPageStepAdd, 216},
        {"to the top", 100, QAbstractSlider::SliderToMinimum, 0},
        {"to the bottom", 100, QAbstractSlider::SliderToMaximum, 216},
        {"to the top at the top", 0, QAbstractSlider::SliderToMinimum, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrollTo(c.from);
        Request(c.action);
        EXPECT_EQ(viewer->m_scrollPos, c.to);
        EXPECT_EQ(viewer->m_scrollBar->value(), c.to);
    }
}

// A wheel notch moves the diagram by the system's wheel lines of one box
// pitch (29 here); a touchpad by its pixels; both stop at the ends.
TEST_F(ViewerScrollTest, WheelAndTouchpadScroll)
{
    const int notch = QApplication::wheelScrollLines() * 29;
    struct Case {
        const char *name;
        QWidget *target;
        QPoint pixels, angle;
        int from, to;
    };
    const Case cases[] = {
        {"a notch down over the diagram", viewer->m_client, {}, {0, -120}, 0, std::min(notch, 216)},
        {"a notch down over the bar", viewer->m_scrollBar, {}, {0, -120}, 0, std::min(notch, 216)},
        {"a notch up from 100", viewer->m_client, {}, {0, 120}, 100, std::max(100 - notch, 0)},
        {"touchpad 10 pixels", viewer->m_client, {0, -10}, {0, -80}, 50, 60},
        {"past the end", viewer->m_client, {0, -500}, {0, -120}, 200, 216},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrollTo(c.from);
        const QPointF at(c.target->width() / 2.0, c.target->height() / 2.0);
        QWheelEvent wheel(at, c.target->mapToGlobal(at), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(c.target, &wheel);
        EXPECT_EQ(viewer->m_scrollPos, c.to);
        EXPECT_EQ(viewer->m_scrollBar->value(), c.to);
    }
}

TEST_F(ViewerScrollTest, ClickHitsBoxesByTheirHalfOpenEdges)
{
    ScrollTo(100);
    // Input node 5 covers diagram rows 163..187, client rows 63..87, x 20..133.
    struct Case {
        QPoint at;
        int32_t selected;
    };
    const Case cases[] = {
        {{20, 63}, 5},   // left and top edge
        {{133, 87}, 5},  // last pixel inside
        {{134, 70}, -1}, // right edge
        {{60, 88}, -1},  // bottom edge, between two boxes
        {{60, 91}, 6},   // top edge of the next box
        {{19, 70}, -1},  // left of the column
        {{243, 95}, 21}, // hidden node 1: diagram row 195
        {{466, 45}, 25}, // output node 0: diagram row 145
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        viewer->m_selectedNode = 99;
        Click(c.at);
        EXPECT_EQ(viewer->m_selectedNode, c.selected);
    }
    // A click on the selected node keeps it selected.
    Click({30, 70});
    Click({31, 71});
    EXPECT_EQ(viewer->m_selectedNode, 5);
}

TEST_F(ViewerScrollTest, EditBoxCoversTheScrolledBox)
{
    ScrollTo(100);
    DoubleClick({60, 70});
    ASSERT_EQ(viewer->m_editNode, 5);
    EXPECT_EQ(viewer->m_edit->geometry(), QRect(20, 63, 114, 25));
    // Scrolling ends the edit before the diagram moves.
    viewer->m_scrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_EQ(viewer->m_scrollPos, 107);
}

TEST_F(ViewerTest, ClicksWithoutNetworkChangeNothing)
{
    ShowClient(600, 400);
    Click({30, 30});
    DoubleClick({30, 30});
    EXPECT_EQ(viewer->m_selectedNode, -1);
    EXPECT_EQ(viewer->m_editNode, -1);
    EXPECT_FALSE(viewer->m_edit->isVisible());
}

// ---- painting ----

TEST_F(ViewerTest, NoNetworkKeepsThePlainBackground)
{
    ShowClient(300, 200);
    const QImage image = Grab();
    const QRgb plain = viewer->palette().color(QPalette::Window).rgb() & 0xffffffu;
    EXPECT_NE(plain, kBackground);
    EXPECT_EQ(Pixel(image, 10, 10), plain);
    EXPECT_EQ(Pixel(image, 150, 100), plain);
}

TEST_F(ViewerTest, BoxesAreFilledByLayerAndByOutputActivation)
{
    viewer->m_net = MakeNet(1, 1, 2);
    ShowClient(600, 100);
    // Painting shows what the network holds, whatever put it there.
    viewer->m_net->activations[2] = 0.5;
    viewer->m_net->activations[3] = 0.4999;
    const QImage image = Grab();
    EXPECT_EQ(Pixel(image, 5, 5), kBackground);
    EXPECT_EQ(Pixel(image, 599, 99), kBackground);
    const QRgb expected[4] = {kInputFill, kHiddenFill, kWhite, kGrey};
    for (uint32_t node = 0; node < 4; ++node) {
        SCOPED_TRACE(node);
        const CDiagramRect box = Box(node);
        // Row top + 1 lies inside the box and above its text.
        EXPECT_EQ(Pixel(image, box.left + 1, box.top + 1), expected[node]);
        EXPECT_EQ(Pixel(image, box.right - 1, box.bottom - 1), expected[node]);
        // The outline runs on the box's own top and left edge and one pixel
        // outside the fill on the right and at the bottom.
        EXPECT_EQ(Pixel(image, box.left, box.top + 5), kBlack);
        EXPECT_EQ(Pixel(image, box.left + 5, box.top), kBlack);
        EXPECT_EQ(Pixel(image, box.right, box.top + 5), kBlack);
        EXPECT_EQ(Pixel(image, box.left + 5, box.bottom), kBlack);
        EXPECT_EQ(Pixel(image, box.right, box.bottom), kBlack);
        EXPECT_EQ(Pixel(image, box.right + 1, box.top + 5), kBackground);
        EXPECT_EQ(Pixel(image, box.left - 1, box.top + 5), kBackground) << "no second outline";
    }
}

TEST_F(ViewerTest, NegativeThresholdGivesARedBorder)
{
    viewer->m_net = MakeNet(1, 2, 1);
    viewer->m_net->thresholds[0] = 0.0;     // hidden node 1
    viewer->m_net->thresholds[1] = -0.0001; // hidden node 2
    viewer->m_net->thresholds[2] = -3.0;    // output node 3
    ShowClient(600, 200);
    const QImage image = Grab();
    const QRgb expected[4] = {kBlack, kBlack, kRed, kRed};
    for (uint32_t node = 0; node < 4; ++node) {
        SCOPED_TRACE(node);
        const CDiagramRect box = Box(node);
        EXPECT_EQ(Pixel(image, box.left + 5, box.top), expected[node]);
        EXPECT_EQ(Pixel(image, box.right, box.bottom - 5), expected[node]);
    }
}

// The pixel rows of column x from y0 to y1 that have colour rgb.
int CountRows(const QImage &image, int x, int y0, int y1, QRgb rgb)
{
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        count += Pixel(image, x, y) == rgb;
    return count;
}

TEST_F(ViewerTest, LinkLinesByWeightSignAndMagnitude)
{
    struct Case {
        double weight;
        QRgb colour;
        int rows;
    };
    const Case cases[] = {
        {0.0, kBlack, 1}, {0.999, kBlack, 1}, {1.0, kBlack, 2},  {-0.5, kRed, 1},
        {-1.0, kRed, 2},  {-0.0, kBlack, 1},  {12.3, kBlack, 2},
    };
    viewer->m_net = MakeNet(1, 1, 1);
    ShowClient(600, 100);
    // All three boxes stand at top 20: the links run level at row 32, and
    // the link from input to hidden has its middle at x 188.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weight);
        viewer->m_net->weights[0] = c.weight;
        const QImage image = Grab();
        EXPECT_EQ(CountRows(image, 188, 20, 44, c.colour), c.rows);
        EXPECT_EQ(CountRows(image, 188, 20, 44, kBackground), 25 - c.rows);
        EXPECT_EQ(Pixel(image, 188, 32), c.colour);
    }
}

TEST_F(ViewerTest, WeightLabelsOnlyForTheSelectedNode)
{
    viewer->m_net = MakeNet(1, 1, 1);
    viewer->m_net->weights[0] = 0.5;
    viewer->m_net->weights[1] = -0.5;
    ShowClient(600, 100);
    // Nothing selected: the bare line at the middle of each link.
    QImage image = Grab();
    EXPECT_EQ(Pixel(image, 188 - 20, 32 - 4), kBackground);
    EXPECT_EQ(Pixel(image, 188 - 20, 32), kBlack);
    EXPECT_EQ(Pixel(image, 411 - 20, 32), kRed);

    // Selecting the hidden node draws both its links with a label box each:
    // white, outlined from (cx - 25, cy - 6) to (cx + 25, cy + 6).
    Click({300, 30});
    ASSERT_EQ(viewer->m_selectedNode, 1);
    image = Grab();
    for (int cx : {188, 411}) {
        SCOPED_TRACE(cx);
        EXPECT_EQ(Pixel(image, cx - 24, 32 - 5), kWhite);
        EXPECT_EQ(Pixel(image, cx - 24, 32), kWhite) << "the line is under the label";
        EXPECT_EQ(Pixel(image, cx - 25, 32), kBlack);
        EXPECT_EQ(Pixel(image, cx + 25, 32), kBlack);
        EXPECT_EQ(Pixel(image, cx, 32 - 6), kBlack);
        EXPECT_EQ(Pixel(image, cx, 32 + 6), kBlack);
        EXPECT_EQ(Pixel(image, cx + 26, 32 - 7), kBackground);
    }
    // The selected box alone has the second outline.
    const CDiagramRect hidden = Box(1), input = Box(0);
    EXPECT_EQ(Pixel(image, hidden.left - 1, hidden.top + 5), kBlack);
    EXPECT_EQ(Pixel(image, hidden.right + 1, hidden.top + 5), kBlack);
    EXPECT_EQ(Pixel(image, hidden.left + 5, hidden.bottom + 1), kBlack);
    EXPECT_EQ(Pixel(image, input.left - 1, input.top + 5), kBackground);

    // Selecting the input node leaves the hidden-to-output link out.
    Click({30, 30});
    ASSERT_EQ(viewer->m_selectedNode, 0);
    image = Grab();
    EXPECT_EQ(Pixel(image, 188 - 24, 32), kWhite);
    EXPECT_EQ(Pixel(image, 411 - 20, 32), kBackground);

    // A click on empty space clears the selection.
    Click({300, 80});
    EXPECT_EQ(viewer->m_selectedNode, -1);
    image = Grab();
    EXPECT_EQ(Pixel(image, 188 - 24, 32), kBlack);
    EXPECT_EQ(Pixel(image, 411 - 20, 32), kRed);
}

TEST_F(ViewerScrollTest, ScrolledDiagramShowsItsBand)
{
    ScrollTo(100);
    const QImage image = Grab();
    // Input node 4 has its top at diagram row 135: window row 35.
    EXPECT_EQ(Box(4).top, 135);
    EXPECT_EQ(Pixel(image, 40, 35), kBlack);
    EXPECT_EQ(Pixel(image, 40, 34), kBackground);
    EXPECT_EQ(Pixel(image, 40, 36), kInputFill);
    // The bottom rows of the client area are painted too.
    EXPECT_EQ(Pixel(image, 599, 399), kBackground);
    EXPECT_EQ(Pixel(image, 5, 399), kBackground);
}

TEST_F(ViewerScrollTest, LinkCrossingTheBandIsDrawnThoughBothEndsLieOutside)
{
    // Input 0 (anchor at diagram row 35) to hidden 4 (row 507), the only red
    // link; the band shows rows 100 to 499.
    viewer->m_net->weights[NNWeightIndex(viewer->m_net, 24, 0)] = -0.5;
    ScrollTo(100);
    const QImage image = Grab();
    int redRows = 0;
    for (int y = 50; y < 350; ++y) {
        bool red = false;
        for (int x = 134; x <= 243; ++x)
            red = red || Pixel(image, x, y) == kRed;
        redRows += red;
    }
    EXPECT_GT(redRows, 150) << "later black lines cross it here and there";
}

} // namespace

namespace {

// The smallest rectangle around the pixels of area that are not colour.
QRect InkBounds(const QImage &image, const QRect &area, QRgb colour)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Pixel(image, x, y) != colour)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST_F(ViewerTest, NodeTextsAreCentredWithTheirBlanks)
{
    viewer->m_net = MakeNet(1, 1, 1);
    ShowClient(600, 100);
    const QImage image = Grab();
    const CDiagramRect input = Box(0), hidden = Box(1);
    const QRect inputInk = InkBounds(image, QRect(input.left + 1, input.top + 1, 112, 23), kInputFill);
    const QRect line1 = InkBounds(image, QRect(hidden.left + 1, hidden.top + 1, 112, 12), kHiddenFill);
    const QRect line2 = InkBounds(image, QRect(hidden.left + 1, hidden.top + 13, 112, 11), kHiddenFill);
    // "%5.2g" of 0 is four blanks and 0; in the 5-pixel cells of the diagram
    // font the 25-pixel string is centred in the 111 pixels from left + 2, so
    // the 0 takes the last cell, x 65 to 69, and the middle row of the box.
    EXPECT_NEAR(inputInk.left() - input.left, 65, 1);
    EXPECT_NEAR(inputInk.right() - input.left, 69, 1);
    EXPECT_NEAR((inputInk.top() + inputInk.bottom()) / 2.0 - input.top, 12.5, 1.5);
    // The two lines of a hidden node keep to their rows, top + 2 to + 12 and
    // top + 14 to + 24. The second, "    0 →     0", is 14 cells wide (the
    // arrow takes two): its first 0 is in cell 4, its last in cell 13.
    EXPECT_GE(line1.top() - hidden.top, 2);
    EXPECT_LE(line1.bottom() - hidden.top, 12);
    EXPECT_GE(line2.top() - hidden.top, 14);
    EXPECT_LE(line2.bottom() - hidden.top, 24);
    EXPECT_NEAR(line2.left() - hidden.left, 42, 1);
    EXPECT_NEAR(line2.right() - hidden.left, 92, 1);
    // The threshold line, "閾値:    0", is 50 pixels: its 0 ends at x 82.
    EXPECT_NEAR(line1.right() - hidden.left, 82, 1);
}

} // namespace

namespace {

TEST(ViewerAppTest, InitInstanceRunsTheWindowModallyUntilExit)
{
    CFakePlatform platform;
    bool checked = false;
    // Acts inside the modal run, once the window is up.
    WhenModalOpens<CNNViewer>([&](CNNViewer *viewer) {
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("mavo"));
        EXPECT_GT(viewer->m_clientHeight, 0) << "a size event has reached OnSize";
        EXPECT_EQ(viewer->SubMenu(0)->actions().size(), 12) << "the File menu is pruned and offered again";
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Return);
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(viewer->isVisible()) << "Return and Escape do not end the run";
        checked = true;
        viewer->m_commands[kCommandFileExit - kFirstCommand]->trigger();
    });

    const time_t before = time(nullptr);
    CVelnorApp app;
    EXPECT_FALSE(app.InitInstance());
    const int drawn = rand();
    const time_t after = time(nullptr);
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // rand() was seeded with the time of the start, in whole seconds.
    bool seeded = false;
    for (time_t t = before; t <= after; ++t) {
        srand(static_cast<unsigned>(t));
        seeded = seeded || rand() == drawn;
    }
    EXPECT_TRUE(seeded);
}

} // namespace

namespace {

TEST(ViewerProgramTest, WithoutDisplaySaysSoInOneLine)
{
    std::string output;
    const int status = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" MAVO_VIEWER_EXE "' 2>&1",
                                &output);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("xvfb-run ./run.sh"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST(ViewerProgramTest, ScreenshotModeWritesTheWindow)
{
    mavotest::TempDir dir;
    const std::string path = dir.file("window.png");
    std::string output;
    const int status =
        RunShell("env QT_QPA_PLATFORM=offscreen '" MAVO_VIEWER_EXE "' --screenshot '" + path + "' 2>&1", &output);
    ASSERT_EQ(status, 0) << output;
    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    // A client area of 600 x 400 under the menu bar, beside the scroll bar.
    EXPECT_GT(image.width(), 600);
    EXPECT_GT(image.height(), 400);
    EXPECT_EQ(Pixel(image, 300, image.height() - 5), kBackground);
}

} // namespace

namespace {

TEST(ViewerPlatformTest, QtMessageBoxHasOneOkButtonAndIsOwnedByTheWindow)
{
    SetPlatform(nullptr);
    CNNViewer viewer;
    viewer.show();
    bool seen = false;
    WhenModalOpens<QMessageBox>([&](QMessageBox *box) {
        seen = true;
        EXPECT_EQ(box->text(), Utf8(kTextAbout));
        EXPECT_EQ(box->parentWidget(), &viewer);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("mavo"));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().at(0)), QMessageBox::Ok);
        QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
    });
    viewer.OnAbout();
    EXPECT_TRUE(seen);
}

TEST(ViewerPlatformTest, QtFileDialogsTakeFilterExtensionAndName)
{
    SetPlatform(nullptr);
    CNNViewer viewer;
    viewer.show();
    mavotest::TempDir dir;
    const QString typed = QString::fromStdString(dir.file("net"));

    WhenModalOpens<QFileDialog>([&](QFileDialog *dialog) {
        EXPECT_EQ(dialog->parentWidget(), &viewer);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("mvo"));
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog->nameFilters(), QStringList({Utf8("ニューラルネット・パラメータ(*.mvo)")}));
        EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/temp.mvo")))
            << dialog->selectedFiles().value(0).toStdString();
        // Type the name as a user would: selectFile() races the dialog's
        // directory model when it changes folders.
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameEdit, nullptr);
        nameEdit->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString saved = Platform().GetSaveFileName(&viewer, Utf8(kFilterParameters), Utf8(kExtParameters),
                                                     Utf8(kInitialNameParameters));
    EXPECT_EQ(saved, typed + QStringLiteral(".mvo")) << "the default extension is appended";

    WhenModalOpens<QFileDialog>([&](QFileDialog *dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->reject();
    });
    EXPECT_EQ(Platform().GetOpenFileName(&viewer, Utf8(kFilterTrainingData), Utf8(kExtCsv)), QString());
}

TEST(ViewerPlatformTest, FiltersBecomeQtNotation)
{
    EXPECT_EQ(QtFileFilter(Utf8(kFilterCTable)), Utf8("C言語ソース(*.c)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("Data|*.dat||")), QStringLiteral("Data (*.dat)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("A|*.a|B|*.b||")), QStringLiteral("A (*.a);;B (*.b)"));
}

} // namespace
