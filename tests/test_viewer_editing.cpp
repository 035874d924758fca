// test_viewer_editing.cpp - typing values in place beyond the inputs: a
// threshold by a double click on its node, a weight by a double click on its
// label; and the notice that says what a text that is not wholly a number
// was read as. Real mouse and key events on the offscreen platform.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CNNViewer.h"
#include "viewer_fake_platform.h"

namespace {

class EditingTest : public ::testing::Test {
protected:
    // A 3-2-1 network with hand-set weights on the inputs 0.1, 0.2, 0.3.
    void SetUp() override
    {
        viewer = std::make_unique<CNNViewer>();
        viewer->m_userResized = true;
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        const QSize target(600, 400);
        for (int tries = 0; tries < 3 && viewer->ClientSize() != target; ++tries) {
            viewer->resize(viewer->size() + target - viewer->ClientSize());
            (void)QTest::qWaitFor([&] { return viewer->ClientSize() == target; }, 500);
        }
        NNet *net = NNCreate(3, 2, 1);
        ASSERT_NE(net, nullptr);
        for (uint32_t i = 0; i < 8; ++i)
            net->weights[i] = 0.0;
        for (uint32_t i = 0; i < 3; ++i)
            net->thresholds[i] = 0.0;
        net->weights[NNWeightIndex(net, 3, 0)] = 1.0;
        net->weights[NNWeightIndex(net, 3, 1)] = 2.0;
        net->weights[NNWeightIndex(net, 3, 2)] = 3.0;
        viewer->m_net = net;
        viewer->UpdateMenuState();
        viewer->UpdateLayout(600, 400);
        const double inputs[3] = {0.1, 0.2, 0.3};
        double output = 0.0;
        NNRun(net, inputs, &output);
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    }

    QPoint InWindow(QPoint client) const { return viewer->m_client->mapTo(viewer.get(), client); }
    QPoint Centre(uint32_t node) const
    {
        CDiagramRect box{};
        viewer->GetNodeGeometry(node, &box, nullptr, nullptr);
        return QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    }
    // The middle of the label of the link source -> target.
    QPoint Label(uint32_t source, uint32_t target) const
    {
        CDiagramPoint a{}, b{};
        viewer->GetNodeGeometry(source, nullptr, nullptr, &a);
        viewer->GetNodeGeometry(target, nullptr, &b, nullptr);
        return QPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
    }
    void Click(QPoint at) { QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, InWindow(at)); }
    void DoubleClick(QPoint at)
    {
        QTest::mouseDClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, InWindow(at));
    }
    void TypeAndReturn(const QString &typed)
    {
        QTest::keyClicks(viewer->m_edit, typed);
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Return);
    }
    double Value(uint32_t node, int which) const
    {
        double values[3] = {0, 0, 0};
        NNGetNode(viewer->m_net, node, &values[0], &values[1], &values[2]);
        return values[which];
    }
    static double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

TEST(InputNoticeTest, ATextThatIsNotWhollyANumberSaysWhatItIsReadAs)
{
    const struct {
        const char *typed;
        const char *notice; // empty: a number, no notice
    } cases[] = {
        {"0.7", ""}, {" 1e-3 ", ""}, {"-2", ""}, {"0,7", "'0,7' は 0 と読まれます"},
        {"0.5abc", "'0.5abc' は 0.5 と読まれます"}, {"abc", "'abc' は 0 と読まれます"}, {"", "'' は 0 と読まれます"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(CNNViewer::InputNotice(QString::fromUtf8(c.typed)), QString::fromUtf8(c.notice));
    }
}

// In the window: the notice beside the box while typing, the value read as
// atof reads it, the notice still there after the commit.
TEST_F(EditingTest, TheNoticeStandsBesideTheBoxAndTheValueIsReadAsAtofReadsIt)
{
    DoubleClick(Centre(0));
    ASSERT_TRUE(viewer->m_edit->isVisible());
    EXPECT_FALSE(viewer->m_inputNotice->isVisible()) << "0.100000 is a number";
    QTest::keyClicks(viewer->m_edit, QStringLiteral("0,7"));
    ASSERT_TRUE(viewer->m_inputNotice->isVisible());
    EXPECT_EQ(viewer->m_inputNotice->text(), QString::fromUtf8("'0,7' は 0 と読まれます"));
    EXPECT_EQ(viewer->m_edit->toolTip(), viewer->m_inputNotice->text());
    EXPECT_GE(viewer->m_inputNotice->x(), viewer->m_edit->geometry().right());
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_EQ(Value(0, 2), 0.0);
    EXPECT_TRUE(viewer->m_inputNotice->isVisible()) << "what was read stays a while";
    // A number: no notice.
    DoubleClick(Centre(1));
    QTest::keyClicks(viewer->m_edit, QStringLiteral("0.25"));
    EXPECT_FALSE(viewer->m_inputNotice->isVisible());
}

TEST_F(EditingTest, ADoubleClickOnAHiddenNodeEditsItsThreshold)
{
    EXPECT_FALSE(viewer->m_document.IsModified());
    DoubleClick(Centre(3));
    ASSERT_TRUE(viewer->m_edit->isVisible());
    EXPECT_EQ(viewer->m_edit->text(), QStringLiteral("0.000000"));
    TypeAndReturn(QStringLiteral("-0.5"));
    EXPECT_FALSE(viewer->m_edit->isVisible());
    EXPECT_EQ(Value(3, 0), -0.5);
    // The network ran forward: the threshold is added to the weighted sum.
    const double sum = 1.0 * 0.1 + 2.0 * 0.2 + 3.0 * 0.3;
    EXPECT_EQ(Value(3, 1), sum);
    EXPECT_NEAR(Value(3, 2), Sigmoid(sum - 0.5), 1e-12);
    EXPECT_TRUE(viewer->m_document.IsModified());
    viewer->OnEditUndo();
    EXPECT_EQ(Value(3, 0), 0.0);
    EXPECT_FALSE(viewer->m_document.IsModified());
}

// The selected node's labels take the double click; the click on a label
// keeps the selection.
TEST_F(EditingTest, ADoubleClickOnAWeightLabelEditsThatWeight)
{
    Click(Centre(3));
    ASSERT_EQ(viewer->m_selectedNode, 3);
    const QPoint label = Label(1, 3);
    Click(label);
    EXPECT_EQ(viewer->m_selectedNode, 3) << "a label is not empty space";
    DoubleClick(label);
    ASSERT_TRUE(viewer->m_edit->isVisible());
    EXPECT_EQ(viewer->m_edit->text(), QStringLiteral("2.000000"));
    EXPECT_TRUE(viewer->m_edit->geometry().contains(label));
    TypeAndReturn(QStringLiteral("4"));
    double weight = 0.0;
    NNGetWeight(viewer->m_net, 1, 3, &weight);
    EXPECT_EQ(weight, 4.0);
    EXPECT_EQ(Value(3, 1), 1.0 * 0.1 + 4.0 * 0.2 + 3.0 * 0.3);
    EXPECT_TRUE(viewer->m_document.IsModified());
    // An output's incoming link: hidden 0 -> output.
    Click(Centre(5));
    DoubleClick(Label(3, 5));
    ASSERT_TRUE(viewer->m_edit->isVisible());
    TypeAndReturn(QStringLiteral("1.5"));
    NNGetWeight(viewer->m_net, 3, 5, &weight);
    EXPECT_EQ(weight, 1.5);
    EXPECT_NEAR(Value(5, 2), Sigmoid(1.5 * Value(3, 2) + 0.0 * Value(4, 2)), 1e-12);
    // Empty space still clears the selection.
    Click(QPoint(590, 5));
    EXPECT_EQ(viewer->m_selectedNode, -1);
}

} // namespace
