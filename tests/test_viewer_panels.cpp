// test_viewer_panels.cpp - the contribution panel beside the diagram: its
// figures are the engine's record (the sum bit for bit, the terms in the
// node's summation order), an output's sensitivities are the slopes of the
// network itself, it follows edits, Undo and training progress calls, and
// whether it is open is remembered.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "CNNViewer.h"
#include "panels/ContributionPanel.h"
#include "test_support.h"
#include "viewer_fake_platform.h"

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings of these tests live in a folder of their own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings().setValue(QLatin1String(ContributionPanel::kSettingsKey), true);
        viewer = std::make_unique<CNNViewer>();
        viewer->m_userResized = true;
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        panel = viewer->m_contributions;
        ASSERT_TRUE(panel->isVisible());
    }

    // A 3-2-2 network whose first hidden node adds 1e16, 1 and -1e16: in
    // source order the 1 is lost (the sum is 0), in order of magnitude it
    // is not, so only a panel that keeps the engine's order and sum agrees.
    NNet *giveNetwork()
    {
        NNet *net = NNCreate(3, 2, 2);
        const double toHidden[2][3] = {{1e16, 1.0, -1e16}, {0.5, -2.0, 0.25}};
        for (uint32_t h = 0; h < 2; ++h)
            for (uint32_t i = 0; i < 3; ++i)
                net->weights[NNWeightIndex(net, 3 + h, i)] = toHidden[h][i];
        const double toOutput[2][2] = {{1.5, -0.75}, {-3.0, 2.0}};
        for (uint32_t o = 0; o < 2; ++o)
            for (uint32_t h = 0; h < 2; ++h)
                net->weights[NNWeightIndex(net, 5 + o, h)] = toOutput[o][h];
        const double thresholds[4] = {0.125, -0.5, 0.3, -0.2};
        for (uint32_t k = 0; k < 4; ++k)
            net->thresholds[k] = thresholds[k];
        const double inputs[3] = {1.0, 1.0, 1.0};
        double outputs[2];
        NNRun(net, inputs, outputs);
        viewer->m_net = net;
        viewer->UpdateMenuState();
        viewer->UpdateLayout(600, 400);
        return net;
    }

    void Select(int32_t node)
    {
        viewer->m_selectedNode = node;
        viewer->InvalidateClient();
        viewer->m_client->repaint();
    }

    QTemporaryDir settingsDir;
    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
    ContributionPanel *panel = nullptr;
};

// The panel's breakdown against the record, read here field by field.
void expectTheRecord(const ContributionPanel &panel, const NNet *net, uint32_t node)
{
    const CBreakdown &shown = panel.Shown();
    ASSERT_TRUE(shown.valid);
    EXPECT_EQ(shown.node, node);
    double threshold, sum, activation;
    ASSERT_TRUE(NNGetNode(net, node, &threshold, &sum, &activation));
    EXPECT_TRUE(sameBits(shown.sum, sum)) << shown.sum << " vs " << sum;
    EXPECT_TRUE(sameBits(shown.threshold, threshold));
    EXPECT_TRUE(sameBits(shown.activation, activation));
    // The sum as the panel writes it reads back to the same bits.
    const QString sumText = panel.FigureText(1);
    const double written = std::strtod(sumText.mid(sumText.indexOf(QLatin1Char(':')) + 1).toUtf8().constData(), nullptr);
    EXPECT_TRUE(sameBits(written, sum)) << sumText.toStdString();

    const uint32_t first = node >= net->numInput + net->numHidden ? net->numInput : 0;
    const uint32_t count = first ? net->numHidden : net->numInput;
    ASSERT_EQ(shown.terms.size(), count);
    for (uint32_t k = 0; k < count; ++k) {
        double weight, source;
        NNGetWeight(net, first + k, node, &weight);
        NNGetNode(net, first + k, nullptr, nullptr, &source);
        EXPECT_EQ(shown.terms[k].source, first + k);
        EXPECT_TRUE(sameBits(shown.terms[k].value, source * weight)) << k;
    }
}

TEST_F(PanelTest, ShowsTheEngineRecordOfEachHiddenAndOutputNode)
{
    NNet *net = giveNetwork();
    for (uint32_t node : {3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(node);
        Select(int32_t(node));
        expectTheRecord(*panel, net, node);
        // After a forward pass the terms add up to the sum in their order.
        EXPECT_TRUE(sameBits(panel->Shown().termsTotal, panel->Shown().sum));
        EXPECT_TRUE(panel->FigureText(3).isEmpty());
    }
    Select(3);
    EXPECT_EQ(panel->Shown().sum, 0.0) << "1e16 + 1 - 1e16 in source order";
    // Largest first: the two 1e16 terms, then the 1.
    const std::vector<uint32_t> order = panel->Shown().ByMagnitude();
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 2, 1}));

    // An input node, or none, has nothing to break down.
    for (int32_t node : {0, -1}) {
        Select(node);
        EXPECT_FALSE(panel->Shown().valid);
    }
}

TEST_F(PanelTest, TheSensitivityOfAnOutputIsTheSlopeOfTheNetwork)
{
    NNet *net = giveNetwork();
    // A network without the huge weights, so a central difference is fine.
    net->weights[NNWeightIndex(net, 3, 0)] = 0.7;
    net->weights[NNWeightIndex(net, 3, 2)] = -0.4;
    const double inputs[3] = {0.2, 0.6, 0.9};
    double outputs[2];
    NNRun(net, inputs, outputs);
    for (uint32_t o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        Select(int32_t(5 + o));
        const std::vector<double> &slopes = panel->Shown().sensitivity;
        ASSERT_EQ(slopes.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            NNet *probe = NNCopy(net);
            double up[3] = {inputs[0], inputs[1], inputs[2]}, down[3] = {inputs[0], inputs[1], inputs[2]};
            const double h = 1e-6;
            up[i] += h;
            down[i] -= h;
            double yUp[2], yDown[2];
            NNRun(probe, up, yUp);
            NNRun(probe, down, yDown);
            NNFree(probe);
            EXPECT_NEAR(slopes[i], (yUp[o] - yDown[o]) / (2 * h), 1e-7) << i;
        }
    }
    Select(3);
    EXPECT_TRUE(panel->Shown().sensitivity.empty());
}

TEST_F(PanelTest, FollowsAnEditAndItsUndo)
{
    NNet *net = giveNetwork();
    Select(4);
    const CBreakdown before = panel->Shown();

    // A weight edit as the window makes it: kept for Undo, run forward.
    ASSERT_TRUE(viewer->m_document.BeginChange());
    net->weights[NNWeightIndex(net, 4, 1)] = 5.0;
    NNForward(net);
    viewer->m_document.EndChange(QStringLiteral("edit"));
    viewer->m_client->repaint();
    expectTheRecord(*panel, viewer->m_net, 4);
    EXPECT_TRUE(sameBits(panel->Shown().terms[1].weight, 5.0));

    // A weight changed without a forward pass: the record's sum stays, and
    // the panel says the products no longer add up to it.
    viewer->m_net->weights[NNWeightIndex(viewer->m_net, 4, 0)] = 9.0;
    viewer->m_client->repaint();
    expectTheRecord(*panel, viewer->m_net, 4);
    EXPECT_FALSE(panel->FigureText(3).isEmpty());

    ASSERT_TRUE(viewer->m_document.Undo());
    viewer->m_client->repaint();
    EXPECT_TRUE(panel->Shown().SameAs(before));
    expectTheRecord(*panel, viewer->m_net, 4);
}

TEST_F(PanelTest, FollowsTheProgressCallsOfATrainingRun)
{
    mavotest::TempDir dir;
    std::string content = "3,2,8,0.5,0.5\n0.2,0.2\n";
    for (int p = 0; p < 8; ++p) {
        const int a = p & 1, b = p >> 1 & 1, c = p >> 2 & 1;
        content += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                   std::to_string((a + b + c) % 2) + "," + std::to_string(a + b + c >= 2) + "\n";
    }
    const std::string path = dir.file("parity.csv");
    ASSERT_TRUE(mavotest::writeFile(path, content));
    srand(7);
    viewer->m_net = NNCreate(3, 3, 2);
    viewer->UpdateMenuState();
    viewer->m_selectedNode = 6;

    // At each new progress call the panel, once painted, shows the copy the
    // window holds of the record at that call.
    int32_t lastEpochs = 0;
    int checked = 0;
    std::vector<double> sums;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!viewer->m_run || viewer->m_callEpochs == lastEpochs || viewer->m_callHeld)
            return;
        lastEpochs = viewer->m_callEpochs;
        viewer->m_client->repaint();
        expectTheRecord(*panel, viewer->m_net, 6);
        sums.push_back(panel->Shown().sum);
        if (++checked == 4)
            viewer->m_stopRequested = 1;
    });
    probe.start();
    platform.QueueAnswer(QString::fromStdString(path));
    viewer->OnTrainFromFile();
    probe.stop();
    ASSERT_GE(checked, 2);
    EXPECT_NE(sums.front(), sums.back()) << "the run changed the node";
    viewer->m_client->repaint();
    expectTheRecord(*panel, viewer->m_net, 6);
}

TEST_F(PanelTest, OpenOrClosedIsRemembered)
{
    QAction *entry = panel->toggleViewAction();
    ASSERT_TRUE(viewer->SubMenu(kMenuPositionView)->actions().contains(entry));
    // The close button closes it, and a new window starts without it.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(QSettings().value(QLatin1String(ContributionPanel::kSettingsKey)).toBool());
    {
        CNNViewer second;
        EXPECT_TRUE(second.m_contributions->isHidden());
    }
    // The View entry opens it again, and a new window starts with it.
    entry->trigger();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(QSettings().value(QLatin1String(ContributionPanel::kSettingsKey)).toBool());
    CNNViewer third;
    EXPECT_FALSE(third.m_contributions->isHidden());
}

TEST_F(PanelTest, SelectingAHiddenOrOutputNodeOpensThePanelUntilTheUserClosesIt)
{
    giveNetwork();
    viewer->m_client->repaint();
    // A window that has never been told: the panel starts closed.
    QSettings().remove(QLatin1String(ContributionPanel::kSettingsKey));
    CNNViewer fresh;
    fresh.m_userResized = true;
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    ContributionPanel *own = fresh.m_contributions;
    ASSERT_TRUE(own->isHidden());
    fresh.m_net = NNCopy(viewer->m_net);
    fresh.UpdateMenuState();
    const QSize client = fresh.ClientSize();
    fresh.UpdateLayout(client.width(), client.height());
    auto centre = [&fresh](uint32_t node) {
        CDiagramRect box{};
        fresh.GetNodeGeometry(node, &box, nullptr, nullptr);
        return QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2 - fresh.m_scrollPos);
    };
    // An input node does not open it; a hidden node does, and the window
    // grows by its width, so the diagram keeps its room.
    QTest::mouseClick(fresh.m_client, Qt::LeftButton, Qt::NoModifier, centre(0));
    EXPECT_EQ(fresh.m_selectedNode, 0);
    QTest::qWait(20);
    EXPECT_TRUE(own->isHidden());
    const int diagramWidth = fresh.ClientSize().width();
    QTest::mouseClick(fresh.m_client, Qt::LeftButton, Qt::NoModifier, centre(3));
    EXPECT_EQ(fresh.m_selectedNode, 3);
    // Once the click is over.
    EXPECT_TRUE(QTest::qWaitFor([own] { return !own->isHidden(); }, 2000));
    EXPECT_EQ(fresh.ClientSize().width(), diagramWidth);
    fresh.m_client->repaint();
    EXPECT_TRUE(own->Shown().valid);
    EXPECT_EQ(own->Shown().node, 3u);
    // Opened for a selection, it is not remembered as opened by the user.
    EXPECT_FALSE(QSettings().contains(QLatin1String(ContributionPanel::kSettingsKey)));

    // Closed by the user, it stays closed when an output node is selected.
    own->close();
    EXPECT_FALSE(QSettings().value(QLatin1String(ContributionPanel::kSettingsKey)).toBool());
    QTest::mouseClick(fresh.m_client, Qt::LeftButton, Qt::NoModifier, centre(5));
    EXPECT_EQ(fresh.m_selectedNode, 5);
    QTest::qWait(20);
    EXPECT_TRUE(own->isHidden());
}

} // namespace

namespace {

// View → highlight weight changes: at each progress call the changes are the
// record's weights at that call minus those at the call before, and the
// link that changed most is drawn over the diagram in the highlight colour.
TEST_F(PanelTest, TheWeightChangeHighlightFollowsTheWeightsOfEachProgressCall)
{
    mavotest::TempDir dir;
    std::string content = "3,2,8,0.5,0.5\n0.2,0.2\n";
    for (int p = 0; p < 8; ++p) {
        const int a = p & 1, b = p >> 1 & 1, c = p >> 2 & 1;
        content += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                   std::to_string((a + b + c) % 2) + "," + std::to_string(a + b + c >= 2) + "\n";
    }
    const std::string path = dir.file("parity.csv");
    ASSERT_TRUE(mavotest::writeFile(path, content));
    srand(11);
    viewer->m_net = NNCreate(3, 3, 2);
    viewer->UpdateMenuState();
    viewer->m_weightChangesEntry->setChecked(true);

    auto weightsOf = [](const NNet *net) {
        std::vector<double> weights;
        for (uint32_t h = 0; h < 3; ++h)
            for (uint32_t i = 0; i < 3; ++i) {
                double w;
                NNGetWeight(net, i, 3 + h, &w);
                weights.push_back(w);
            }
        for (uint32_t o = 0; o < 2; ++o)
            for (uint32_t h = 0; h < 3; ++h) {
                double w;
                NNGetWeight(net, 3 + h, 6 + o, &w);
                weights.push_back(w);
            }
        return weights;
    };
    int32_t lastEpochs = -1;
    std::vector<double> lastWeights;
    int compared = 0, drawn = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!viewer->m_run || viewer->m_callEpochs == lastEpochs || viewer->m_callHeld)
            return;
        const std::vector<double> now = weightsOf(viewer->m_net);
        // Only two calls in a row say what the changes between them are.
        if (viewer->m_callEpochs == lastEpochs + 100) {
            ASSERT_TRUE(viewer->m_weightChanges.Known());
            const std::vector<CWeightChanges::Link> changes = viewer->m_weightChanges.Changes();
            ASSERT_EQ(changes.size(), now.size());
            for (size_t k = 0; k < now.size(); ++k)
                EXPECT_TRUE(sameBits(changes[k].delta, now[k] - lastWeights[k])) << k;
            ++compared;

            const std::vector<CWeightChanges::Link> largest = viewer->m_weightChanges.Largest(kWeightChangeLinks);
            ASSERT_FALSE(largest.empty());
            for (const CWeightChanges::Link &change : changes)
                EXPECT_LE(std::fabs(change.delta), std::fabs(largest.front().delta));
            for (size_t k = 1; k < largest.size(); ++k)
                EXPECT_GE(std::fabs(largest[k - 1].delta), std::fabs(largest[k].delta));
            // The middle of the link that changed most is in the highlight colour.
            CDiagramPoint from{}, to{};
            viewer->GetNodeGeometry(largest.front().source, nullptr, nullptr, &from);
            viewer->GetNodeGeometry(largest.front().target, nullptr, &to, nullptr);
            const QImage image = viewer->m_client->grab().toImage();
            const QPoint middle((from.x + to.x) / 2, (from.y + to.y) / 2 - viewer->m_scrollPos);
            if (image.rect().contains(middle)) {
                EXPECT_EQ(image.pixelColor(middle).rgb() & 0xffffff, kWeightChangeColour);
                ++drawn;
            }
        }
        lastEpochs = viewer->m_callEpochs;
        lastWeights = now;
        if (compared == 3)
            viewer->m_stopRequested = 1;
    });
    probe.start();
    platform.QueueAnswer(QString::fromStdString(path));
    viewer->OnTrainFromFile();
    probe.stop();
    EXPECT_GE(compared, 1);
    EXPECT_GE(drawn, 1);

    // Without the View entry the link is drawn as before.
    viewer->m_weightChangesEntry->setChecked(false);
    const std::vector<CWeightChanges::Link> largest = viewer->m_weightChanges.Largest(1);
    ASSERT_EQ(largest.size(), 1u);
    CDiagramPoint from{}, to{};
    viewer->GetNodeGeometry(largest.front().source, nullptr, nullptr, &from);
    viewer->GetNodeGeometry(largest.front().target, nullptr, &to, nullptr);
    const QImage image = viewer->m_client->grab().toImage();
    const QPoint middle((from.x + to.x) / 2, (from.y + to.y) / 2 - viewer->m_scrollPos);
    if (image.rect().contains(middle)) {
        EXPECT_NE(image.pixelColor(middle).rgb() & 0xffffff, kWeightChangeColour);
    }
}

} // namespace
