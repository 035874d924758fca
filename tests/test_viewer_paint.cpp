// test_viewer_paint.cpp - the painting of a network with nothing selected,
// which clips to the visible band, leaves out what lies outside it and draws
// the link lines in one pass of its own, against the same diagram drawn on a
// plain image link by link through DrawLink and node by node through
// DrawNode, and against one drawn with nothing left out: the pictures must be
// the same, pixel for pixel, wherever the diagram is scrolled and whatever
// the weights.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CNNViewer.h"
#include "nnet.h"
#include "viewer_fake_platform.h"

namespace {

class ViewerPaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer = std::make_unique<CNNViewer>();
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        const QSize target(640, 400);
        viewer->resize(viewer->size() + target - viewer->ClientSize());
        (void)QTest::qWaitFor([&] { return viewer->ClientSize() == target; }, 2000);
        ASSERT_EQ(viewer->ClientSize(), target);
    }

    // A network of the given sizes with random weights spread over -2..2, so
    // that all four pens occur, thresholds of both signs and the values of
    // one forward pass on random inputs.
    void Adopt(uint32_t numInput, uint32_t numHidden, uint32_t numOutput)
    {
        std::srand(7);
        NNet *net = NNCreate(numInput, numHidden, numOutput);
        ASSERT_NE(net, nullptr);
        for (uint32_t i = 0; i < numHidden * (numInput + numOutput); ++i)
            net->weights[i] *= 2.0;
        std::vector<double> inputs(numInput), outputs(numOutput);
        for (double &v : inputs)
            v = std::rand() % 1000 / 1000.0;
        NNRun(net, inputs.data(), outputs.data());
        if (viewer->m_net)
            NNFree(viewer->m_net);
        viewer->m_net = net;
        viewer->m_selectedNode = -1;
        const QSize client = viewer->ClientSize();
        viewer->UpdateLayout(client.width(), client.height());
    }

    void ScrollTo(int32_t position)
    {
        viewer->m_scrollBar->setSliderPosition(position); // as a thumb drag does
        ASSERT_EQ(viewer->m_scrollPos, position);
    }

    // The band on the screen drawn the plain way: the background, then
    // every link through DrawLink in the painting order, then every node.
    QImage Reference(QImage::Format format)
    {
        QImage image(viewer->ClientSize(), format);
        QPainter surface(&image);
        surface.translate(0, -viewer->m_scrollPos);
        surface.fillRect(QRect(0, viewer->m_scrollPos, image.width(), image.height()), QColor(250, 255, 250));
        const NNet *net = viewer->m_net;
        const uint32_t firstOutput = net->numInput + net->numHidden;
        const uint32_t nodeCount = firstOutput + net->numOutput;
        for (uint32_t i = 0; i < net->numInput; ++i)
            for (uint32_t h = net->numInput; h < firstOutput; ++h)
                viewer->DrawLink(surface, i, h, 0);
        for (uint32_t h = net->numInput; h < firstOutput; ++h)
            for (uint32_t o = firstOutput; o < nodeCount; ++o)
                viewer->DrawLink(surface, h, o, 0);
        for (uint32_t node = 0; node < nodeCount; ++node)
            viewer->DrawNode(surface, node);
        return image;
    }

    // The band with nothing left out: every link line drawn here with the
    // pen its weight takes, and every node through DrawNode with the band
    // test opened to the whole diagram, the painter shifted as the paint
    // handler shifts it.
    QImage Uncut(QImage::Format format)
    {
        const int32_t scrollPos = viewer->m_scrollPos, clientHeight = viewer->m_clientHeight;
        QImage image(viewer->ClientSize(), format);
        QPainter surface(&image);
        surface.translate(0, -scrollPos);
        surface.fillRect(QRect(0, scrollPos, image.width(), image.height()), QColor(250, 255, 250));
        const NNet *net = viewer->m_net;
        const uint32_t firstOutput = net->numInput + net->numHidden;
        const uint32_t nodeCount = firstOutput + net->numOutput;
        auto line = [&](uint32_t source, uint32_t target) {
            CDiagramPoint from{}, to{};
            viewer->GetNodeGeometry(source, nullptr, nullptr, &from);
            viewer->GetNodeGeometry(target, nullptr, &to, nullptr);
            const double w = net->weights[NNWeightIndex(net, target, source < net->numInput ? source
                                                                                             : source - net->numInput)];
            const bool thin = std::fabs(w) < 1.0;
            surface.setPen(w < 0.0 ? (thin ? viewer->m_penThinRed : viewer->m_penThickRed)
                                   : (thin ? viewer->m_penThinBlack : viewer->m_penThickBlack));
            surface.drawLine(from.x, from.y, to.x, to.y);
        };
        for (uint32_t i = 0; i < net->numInput; ++i)
            for (uint32_t h = net->numInput; h < firstOutput; ++h)
                line(i, h);
        for (uint32_t h = net->numInput; h < firstOutput; ++h)
            for (uint32_t o = firstOutput; o < nodeCount; ++o)
                line(h, o);
        viewer->m_scrollPos = 0;
        viewer->m_clientHeight = INT32_MAX / 2;
        for (uint32_t node = 0; node < nodeCount; ++node)
            viewer->DrawNode(surface, node);
        viewer->m_scrollPos = scrollPos;
        viewer->m_clientHeight = clientHeight;
        return image;
    }

    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

// How many pixels of the two pictures differ.
int DifferingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) & 0xffffffu) != (b.pixel(x, y) & 0xffffffu);
    return count;
}

TEST_F(ViewerPaintTest, ScrolledDiagramIsTheOneDrawnLinkByLink)
{
    // 40 inputs, 90 hidden and 30 outputs: 29 * 90 + 36 = 2646 rows, so the
    // band of 400 rows leaves out most boxes and most links at every place.
    Adopt(40, 90, 30);
    ASSERT_GT(viewer->m_scrollExtra, 2000);
    const int32_t places[] = {0, 1, 377, viewer->m_scrollExtra / 2, viewer->m_scrollExtra - 1,
                              viewer->m_scrollExtra};
    for (int32_t place : places) {
        SCOPED_TRACE(place);
        ScrollTo(place);
        const QImage painted = viewer->m_client->grab().toImage();
        EXPECT_EQ(DifferingPixels(painted, Reference(painted.format())), 0);
        EXPECT_EQ(DifferingPixels(painted, Uncut(painted.format())), 0);
        // Both carry lines of every pen and boxes.
        int black = 0, red = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x) {
                const QRgb c = painted.pixel(x, y) & 0xffffffu;
                black += c == 0x000000u;
                red += c == 0xff0000u;
            }
        EXPECT_GT(black, 1000);
        EXPECT_GT(red, 1000);
    }
}

TEST_F(ViewerPaintTest, DiagramThatFitsIsTheOneDrawnLinkByLink)
{
    // A small network that fits: every link and box lies in the band.
    Adopt(3, 7, 2);
    ASSERT_EQ(viewer->m_scrollExtra, 0);
    const QImage painted = viewer->m_client->grab().toImage();
    EXPECT_EQ(DifferingPixels(painted, Reference(painted.format())), 0);
}

} // namespace
