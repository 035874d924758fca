// test_viewer_paint.cpp - the painting of the diagram from the tiles of its
// link layer, against the same diagram drawn directly: the whole diagram on
// one off-screen image of its full height, every link through DrawLink and
// every node through DrawNode, of which the window shows the band at the
// scroll position. The two must be the same, pixel for pixel, for networks
// of several shapes, with and without a selection, wherever the diagram is
// scrolled, whether the tiles were drawn inside the paint or on the pool, and
// after the weights, the selection or the size changed.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "CNNViewer.h"
#include "diagram/LinkLayer.h"
#include "diagram/LinkTiles.h"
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
        Resize(640, 400);
    }

    void TearDown() override
    {
        viewer.reset();
        CLinkTiles::SetDrawnOnTheSpot(20000);
    }

    void Resize(int width, int height)
    {
        const QSize target(width, height);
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
        viewer->InvalidateClient();
    }

    void ScrollTo(int32_t position)
    {
        viewer->m_scrollBar->setSliderPosition(position); // as a thumb drag does
        ASSERT_EQ(viewer->m_scrollPos, position);
    }

    // The client area as painted once the tiles of what it shows are ready
    // (the tiles drawn on the pool arrive through the event loop).
    QImage Painted()
    {
        QImage image = viewer->m_client->grab().toImage();
        for (int i = 0; i < 500 && !viewer->m_linkTiles->Current(); ++i) {
            QTest::qWait(5);
            image = viewer->m_client->grab().toImage();
        }
        EXPECT_TRUE(viewer->m_linkTiles->Current());
        return image;
    }

    // The diagram drawn the plain way on one image of its whole height (the
    // client height and the rows below it): the background, the links through
    // DrawLink in the painting order, then every node; the band on the screen
    // cut out of it.
    QImage Reference(QImage::Format format)
    {
        const QSize client = viewer->ClientSize();
        QImage whole(client.width(), client.height() + viewer->m_scrollExtra, format);
        QPainter surface(&whole);
        surface.fillRect(whole.rect(), QColor(250, 255, 250));
        const NNet *net = viewer->m_net;
        const uint32_t firstHidden = net->numInput, firstOutput = net->numInput + net->numHidden;
        const uint32_t nodeCount = firstOutput + net->numOutput;
        const int32_t s = viewer->m_selectedNode;
        if (viewer->m_linkDrawing != kLinksAll) {
            DrawLinkLayer(surface, *viewer->m_linkTiles->Layer(), 0, whole.height());
        } else if (s < 0) {
            for (uint32_t i = 0; i < firstHidden; ++i)
                for (uint32_t h = firstHidden; h < firstOutput; ++h)
                    viewer->DrawLink(surface, i, h, 0);
            for (uint32_t h = firstHidden; h < firstOutput; ++h)
                for (uint32_t o = firstOutput; o < nodeCount; ++o)
                    viewer->DrawLink(surface, h, o, 0);
        } else {
            // DrawLink leaves out what lies outside the band, which is cut
            // out below anyway.
            const uint32_t node = uint32_t(s);
            if (node >= firstHidden) {
                const uint32_t from = node < firstOutput ? 0 : firstHidden;
                const uint32_t to = node < firstOutput ? firstHidden : firstOutput;
                for (int label = 0; label <= 1; ++label)
                    for (uint32_t source = from; source < to; ++source)
                        viewer->DrawLink(surface, source, node, label);
            }
            if (node < firstOutput) {
                const uint32_t from = node < firstHidden ? firstHidden : firstOutput;
                const uint32_t to = node < firstHidden ? firstOutput : nodeCount;
                for (int label = 0; label <= 1; ++label)
                    for (uint32_t target = from; target < to; ++target)
                        viewer->DrawLink(surface, node, target, label);
            }
        }
        for (uint32_t node = 0; node < nodeCount; ++node)
            viewer->DrawNode(surface, node);
        surface.end();
        return whole.copy(0, viewer->m_scrollPos, client.width(), client.height());
    }

    // How many pixels of the painted band differ from the reference.
    int Differences()
    {
        const QImage painted = Painted();
        const QImage reference = Reference(painted.format());
        if (painted.size() != reference.size())
            return -1;
        int count = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                count += (painted.pixel(x, y) & 0xffffffu) != (reference.pixel(x, y) & 0xffffffu);
        return count;
    }

    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

// Black and red pixels of an image: both pens' colours must show.
void ExpectLinesOfBothColours(const QImage &image)
{
    int black = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xffffffu;
            black += c == 0x000000u;
            red += c == 0xff0000u;
        }
    EXPECT_GT(black, 300);
    EXPECT_GT(red, 300);
}

// The pixels of one link line, computed plainly: for a line flatter than 45
// degrees one in each column it crosses, in the row nearest the line (a half
// rounded down the screen), else one in each row, in the nearest column (a
// half rounded right); the end point left out; a thick pen adds the same
// pixels a row above (flat) or a column to the left (steep).
std::set<std::pair<int32_t, int32_t>> expectedLinePixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool thick)
{
    std::set<std::pair<int32_t, int32_t>> pixels;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const bool flat = std::abs(dx) >= std::abs(dy);
    const int32_t steps = flat ? std::abs(dx) : std::abs(dy);
    for (int32_t k = 0; k < steps; ++k) {
        const double t = double(k) / steps;
        const int32_t x = flat ? x0 + (dx > 0 ? k : -k) : int32_t(std::floor(x0 + t * dx + 0.5));
        const int32_t y = flat ? int32_t(std::floor(y0 + t * dy + 0.5)) : y0 + (dy > 0 ? k : -k);
        pixels.insert({x, y});
        if (thick)
            pixels.insert(flat ? std::make_pair(x, y - 1) : std::make_pair(x - 1, y));
    }
    return pixels;
}

TEST(LinkLineTest, EveryLineTakesTheNearestPixelsDrawnWholeOrInBands)
{
    struct Line {
        int32_t x0, y0, x1, y1;
    } lines[] = {
        {20, 50, 220, 50},  {20, 50, 220, 51},  {20, 50, 220, 149}, {220, 149, 20, 50}, {20, 149, 220, 50},
        {20, 50, 24, 52},   {24, 52, 20, 50},   {20, 50, 120, 150}, {120, 150, 20, 50}, {20, 50, 21, 150},
        {20, 50, 20, 150},  {60, 150, 20, 50},  {20, 150, 57, 3},   {200, 3, 190, 150}, {30, 60, 233, 127},
        {233, 127, 30, 60}, {30, 10, 30, 11},   {30, 10, 31, 10},
    };
    constexpr int kWidth = 256, kHeight = 160;
    for (const Line &l : lines) {
        for (const bool thick : {false, true}) {
            SCOPED_TRACE(testing::Message() << "(" << l.x0 << ", " << l.y0 << ") to (" << l.x1 << ", " << l.y1 << ")"
                                            << (thick ? " thick" : " thin"));
            const auto expected = expectedLinePixels(l.x0, l.y0, l.x1, l.y1, thick);
            const QPen pen(Qt::black, thick ? 2 : 1);

            // Whole, through the painter.
            QImage whole(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
            whole.fill(Qt::white);
            {
                QPainter surface(&whole);
                DrawLinkLine(surface, l.x0, l.y0, l.x1, l.y1, pen);
            }
            // In bands of a few rows, straight into an image's rows, as the
            // one link of a layer.
            CLinkLayer layer;
            layer.numInput = 1;
            layer.numHidden = 1;
            layer.columnLeft[0] = l.x0 - 114;
            layer.columnLeft[1] = l.x1;
            layer.anchorY = {l.y0, l.y1};
            layer.weights = std::make_shared<const std::vector<double>>(1, thick ? 1.5 : 0.5);
            layer.thickBlack = QPen(Qt::black, 2);
            layer.thinBlack = QPen(Qt::black, 1);
            layer.thickRed = layer.thinRed = QPen(Qt::red, 1);
            QImage banded(kWidth, kHeight, QImage::Format_RGB32);
            banded.fill(Qt::white);
            for (int32_t top = 0; top < kHeight; top += 7) {
                QImage band(kWidth, 7, QImage::Format_RGB32);
                band.fill(Qt::white);
                CLinkRows rows;
                rows.bits = band.bits();
                rows.stride = band.bytesPerLine();
                rows.width = kWidth;
                rows.top = top;
                rows.bottom = top + 7;
                {
                    QPainter surface(&band);
                    surface.translate(0, -top);
                    DrawLinkLayer(surface, layer, top, top + 7, &rows);
                }
                QPainter(&banded).drawImage(0, top, band);
            }
            int wrongWhole = 0, wrongBanded = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool on = expected.count({x, y}) != 0;
                    wrongWhole += ((whole.pixel(x, y) & 0xffffffu) == 0) != on;
                    wrongBanded += ((banded.pixel(x, y) & 0xffffffu) == 0) != on;
                }
            EXPECT_EQ(wrongWhole, 0);
            EXPECT_EQ(wrongBanded, 0);
        }
    }
}

TEST_F(ViewerPaintTest, TiledDiagramIsTheOneDrawnWhole)
{
    struct Shape {
        uint32_t numInput, numHidden, numOutput;
        bool onThePool;
    } shapes[] = {
        {3, 7, 2, false},   // fits the window
        {1, 1, 1, false},   // one link each way
        {40, 90, 30, false}, // 2646 rows: most links and boxes outside the band
        {40, 90, 30, true},
        {12, 200, 6, true}, // long links across many tiles
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.numInput << "-" << shape.numHidden << "-" << shape.numOutput
                                        << (shape.onThePool ? " on the pool" : " in the paint"));
        CLinkTiles::SetDrawnOnTheSpot(shape.onThePool ? 0 : 20000);
        Adopt(shape.numInput, shape.numHidden, shape.numOutput);
        const uint32_t firstOutput = shape.numInput + shape.numHidden;
        const int32_t selections[] = {-1, 0, int32_t(shape.numInput), int32_t(firstOutput)};
        const int32_t extra = viewer->m_scrollExtra;
        const int32_t places[] = {0, 1, 255, 377, extra / 2, extra - 1, extra};
        for (int32_t selected : selections) {
            SCOPED_TRACE(selected);
            viewer->m_selectedNode = selected;
            viewer->InvalidateClient();
            for (int32_t place : places) {
                if (place < 0 || place > extra)
                    continue;
                SCOPED_TRACE(place);
                ScrollTo(place);
                EXPECT_EQ(Differences(), 0);
            }
        }
        if (shape.numHidden >= 7) {
            ScrollTo(0);
            viewer->m_selectedNode = -1;
            ExpectLinesOfBothColours(Painted());
        }
    }
}

TEST_F(ViewerPaintTest, EveryLinkDrawingChoiceIsTiledAsDrawnWhole)
{
    CLinkTiles::SetDrawnOnTheSpot(0);
    Adopt(30, 80, 20);
    for (CLinkDrawing drawing : {kLinksFaint, kLinksSelectedOnly, kLinksAll}) {
        SCOPED_TRACE(int(drawing));
        viewer->SetLinkDrawing(drawing);
        for (int32_t selected : {-1, 35}) {
            SCOPED_TRACE(selected);
            viewer->m_selectedNode = selected;
            viewer->InvalidateClient();
            for (int32_t place : {0, viewer->m_scrollExtra / 3}) {
                ScrollTo(place);
                EXPECT_EQ(Differences(), 0);
            }
        }
    }
    // Nothing selected: the faint drawing shows pale lines only, the
    // selected-only drawing no line at all.
    viewer->m_selectedNode = -1;
    ScrollTo(0);
    viewer->SetLinkDrawing(kLinksSelectedOnly);
    const QImage none = Painted();
    viewer->SetLinkDrawing(kLinksFaint);
    const QImage faint = Painted();
    // Between the input and the hidden column there are only links.
    CDiagramRect input{}, hidden{};
    viewer->GetNodeGeometry(0, &input, nullptr, nullptr);
    viewer->GetNodeGeometry(30, &hidden, nullptr, nullptr);
    int red = 0, pale = 0, redInNone = 0;
    for (int y = 0; y < faint.height(); ++y)
        for (int x = input.right + 2; x < hidden.left - 1; ++x) {
            red += (faint.pixel(x, y) & 0xffffffu) == 0xff0000u;
            pale += (faint.pixel(x, y) & 0xffffffu) == (qRgb(251, 191, 187) & 0xffffffu);
            redInNone += (none.pixel(x, y) & 0xffffffu) == 0xff0000u;
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(pale, 300);
    EXPECT_EQ(redInNone, 0);
}

TEST_F(ViewerPaintTest, AChangeShowsTheOldLinksUntilEveryNewTileIsReady)
{
    // The tiles of a change arrive from the pool through the event loop; a
    // paint before they are all there shows the last complete picture of
    // the links, never some tiles old and some new.
    CLinkTiles::SetDrawnOnTheSpot(0);
    Adopt(40, 90, 30);
    ScrollTo(200);
    const QImage before = Painted();
    EXPECT_EQ(Differences(), 0);
    const QImage referenceBefore = Reference(before.format());

    // Every weight changes sign: every line changes colour.
    NNet *net = viewer->m_net;
    for (uint32_t i = 0; i < net->numHidden * (net->numInput + net->numOutput); ++i)
        net->weights[i] = -net->weights[i];
    viewer->InvalidateClient();
    const QImage meanwhile = viewer->m_client->grab().toImage();
    EXPECT_FALSE(viewer->m_linkTiles->Current());
    EXPECT_EQ(meanwhile, before) << "the old tiles stay on show";
    EXPECT_EQ(Differences(), 0) << "then the new ones, all at once";
    EXPECT_NE(Reference(before.format()), referenceBefore);

    // A wider window is other geometry: no old tile fits it.
    Resize(700, 400);
    EXPECT_EQ(Differences(), 0);
}

TEST_F(ViewerPaintTest, TheTileCacheOfALargeNetworkStaysWithinItsBound)
{
    // 500-1000-100 in 1200 x 900 is some 110 tiles of 1.2 MB: scrolled
    // through from top to bottom, the cache drops the tiles farthest from
    // the view and keeps those it shows.
    CLinkTiles::SetDrawnOnTheSpot(0);
    Resize(1200, 900);
    Adopt(500, 1000, 100);
    const int32_t extra = viewer->m_scrollExtra;
    const int64_t tileBytes = int64_t(1200) * CLinkTiles::kTileRows * 4;
    ASSERT_GT(int64_t(extra / CLinkTiles::kTileRows) * tileBytes, 3 * CLinkTiles::kMaxBytes / 2);
    CLinkTiles &tiles = *viewer->m_linkTiles;
    for (int32_t place = 0;; place = std::min(place + 900, extra)) {
        SCOPED_TRACE(place);
        ScrollTo(place);
        (void)Painted();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Idle(); }, 20000));
        EXPECT_EQ(tiles.Bytes(), tiles.CountBytes());
        EXPECT_LE(tiles.Bytes(), CLinkTiles::kMaxBytes);
        if (place == extra)
            break;
    }
    EXPECT_LE(tiles.PeakBytes(), CLinkTiles::kMaxBytes);
    EXPECT_GT(tiles.PeakBytes(), CLinkTiles::kMaxBytes - 2 * tileBytes) << "the bound was reached";
    // The tiles dropped at the top are drawn again when the view returns.
    ScrollTo(0);
    (void)Painted();
    EXPECT_LE(tiles.PeakBytes(), CLinkTiles::kMaxBytes);
}

} // namespace
