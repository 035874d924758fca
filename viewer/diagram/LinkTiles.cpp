// LinkTiles.cpp - the tile cache of the link layer and its drawing on the pool.
#include "diagram/LinkTiles.h"

#include <QPainter>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "diagram/RenderPool.h"

namespace {

uint64_t s_drawnOnTheSpot = 20000;

} // namespace

// The way back from the pool: a job that finishes after its cache has gone
// finds no owner and drops its tile.
struct CLinkTiles::Channel {
    std::mutex mutex;
    CLinkTiles *owner = nullptr;
    // The generation of the current layer: a job of an older one that has
    // not begun yet is not drawn at all.
    std::atomic<uint64_t> latest{0};
};

void CLinkTiles::SetDrawnOnTheSpot(uint64_t links)
{
    s_drawnOnTheSpot = links;
}

CLinkTiles::CLinkTiles(QObject *parent) : QObject(parent), m_channel(std::make_shared<Channel>())
{
    m_channel->owner = this;
}

CLinkTiles::~CLinkTiles()
{
    const std::lock_guard<std::mutex> lock(m_channel->mutex);
    m_channel->owner = nullptr;
}

int32_t CLinkTiles::TileCount() const
{
    return (m_height + kTileRows - 1) / kTileRows;
}

void CLinkTiles::SetLayer(std::shared_ptr<const CLinkLayer> layer, int32_t width, int32_t height)
{
    const bool sameGeometry =
        m_layer && layer && width == m_width && height == m_height && layer->SameGeometry(*m_layer);
    m_layer = std::move(layer);
    m_width = width;
    ++m_generation;
    m_channel->latest = m_generation;
    m_current = false;
    m_drawing.clear();
    while (!m_ready.empty())
        Drop(m_ready, m_ready.begin());
    if (!sameGeometry)
        while (!m_shown.empty())
            Drop(m_shown, m_shown.begin());
    m_height = m_layer ? height : 0;
}

namespace {

// Draws tile index of the layer: the lines straight into its pixels, the
// labels with a painter.
QImage drawTile(const CLinkLayer &layer, int32_t width, int32_t index, QImage::Format format)
{
    const int32_t top = index * CLinkTiles::kTileRows;
    QImage image(width, CLinkTiles::kTileRows, format);
    if (image.isNull())
        return image;
    image.fill(kDiagramBackground);
    const bool direct = image.depth() == 32 && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                                                format == QImage::Format_ARGB32_Premultiplied);
    CLinkRows rows;
    rows.bits = image.bits();
    rows.stride = image.bytesPerLine();
    rows.width = width;
    rows.top = top;
    rows.bottom = top + CLinkTiles::kTileRows;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(0, -top);
    painter.setClipRect(QRect(0, top, width, CLinkTiles::kTileRows));
    DrawLinkLayer(painter, layer, top, top + CLinkTiles::kTileRows, direct ? &rows : nullptr);
    painter.end();
    return image;
}

int64_t imageBytes(const QImage &image)
{
    return int64_t(image.sizeInBytes());
}

} // namespace

int64_t CLinkTiles::CountBytes() const
{
    int64_t bytes = 0;
    for (const auto *map : {&m_shown, &m_ready})
        for (const auto &entry : *map)
            bytes += imageBytes(entry.second.image);
    return bytes;
}

void CLinkTiles::Store(std::map<int32_t, Tile> &into, int32_t index, Tile tile)
{
    auto it = into.find(index);
    if (it != into.end())
        Drop(into, it);
    // Room first: the bound holds at every moment, not only between tiles.
    Trim(imageBytes(tile.image));
    m_bytes += imageBytes(tile.image);
    into.emplace(index, std::move(tile));
    m_peakBytes = std::max(m_peakBytes, m_bytes);
}

void CLinkTiles::Drop(std::map<int32_t, Tile> &from, std::map<int32_t, Tile>::iterator it)
{
    m_bytes -= imageBytes(it->second.image);
    from.erase(it);
}

void CLinkTiles::Start(int32_t index, QImage::Format format, int priority)
{
    m_drawing.insert(index);
    ++m_jobs;
    const std::shared_ptr<const CLinkLayer> layer = m_layer;
    const std::shared_ptr<Channel> channel = m_channel;
    const uint64_t generation = m_generation;
    const int32_t width = m_width;
    StartOnDiagramRenderPool([layer, channel, generation, width, index, format] {
        QImage image;
        if (channel->latest == generation)
            image = drawTile(*layer, width, index, format);
        const std::lock_guard<std::mutex> lock(channel->mutex);
        if (CLinkTiles *owner = channel->owner) {
            const ReturnToWindow order;
            QMetaObject::invokeMethod(
                owner, [owner, index, generation, image = std::move(image)]() mutable {
                    ReturnedToWindow();
                    owner->Finished(index, generation, std::move(image));
                },
                Qt::QueuedConnection);
        }
    }, priority);
}

void CLinkTiles::Finished(int32_t index, uint64_t generation, QImage image)
{
    --m_jobs;
    if (generation != m_generation)
        return;
    m_drawing.erase(index);
    if (image.isNull())
        return; // no memory for it: the next paint asks again
    const bool visible = index >= m_firstVisible && index <= m_lastVisible;
    // Once the band shows the current layer, tiles beyond it go on show
    // straight away; until then they wait with the others.
    Store(m_current ? m_shown : m_ready, index, Tile{std::move(image), generation});
    Trim();
    if (visible)
        emit TilesReady();
}

void CLinkTiles::Trim(int64_t room)
{
    const int32_t middle = (m_firstVisible + m_lastVisible) / 2;
    while (m_bytes + room > kMaxBytes) {
        // The tile farthest from the view, of either map, never one in it.
        std::map<int32_t, Tile> *from = nullptr;
        std::map<int32_t, Tile>::iterator far;
        int32_t distance = -1;
        for (auto *map : {&m_shown, &m_ready})
            for (auto it = map->begin(); it != map->end(); ++it) {
                const int32_t index = it->first;
                if (index >= m_firstVisible && index <= m_lastVisible)
                    continue;
                const int32_t d = std::abs(index - middle);
                if (d > distance) {
                    distance = d;
                    from = map;
                    far = it;
                }
            }
        if (!from)
            return;
        Drop(*from, far);
    }
}

void CLinkTiles::Paint(QPainter &surface, int32_t top, int32_t height, QImage::Format format)
{
    if (!m_layer || height <= 0 || m_width <= 0)
        return;
    const int32_t count = TileCount();
    const int32_t first = std::max(0, top / kTileRows);
    const int32_t last = std::min(count - 1, (top + height - 1) / kTileRows);
    m_firstVisible = first;
    m_lastVisible = last;

    auto isCurrent = [&](int32_t index) {
        auto it = m_shown.find(index);
        return (it != m_shown.end() && it->second.generation == m_generation) || m_ready.count(index) != 0;
    };
    bool complete = true;
    for (int32_t i = first; i <= last && complete; ++i)
        complete = isCurrent(i);
    if (!complete && m_layer->LinkCount() <= s_drawnOnTheSpot) {
        for (int32_t i = first; i <= last; ++i)
            if (!isCurrent(i))
                Store(m_ready, i, Tile{drawTile(*m_layer, m_width, i, format), m_generation});
        complete = true;
    }
    if (complete) {
        // The band changes over to the current layer in one paint.
        while (!m_ready.empty()) {
            auto it = m_ready.begin();
            const int32_t index = it->first;
            m_bytes -= imageBytes(it->second.image);
            Tile tile = std::move(it->second);
            m_ready.erase(it);
            Store(m_shown, index, std::move(tile));
        }
    }
    m_current = complete;

    // The band: its tiles where there are any, else the background.
    // The tiles are opaque: the background goes only where one is missing.
    bool covered = true;
    for (int32_t i = first; i <= last && covered; ++i)
        covered = m_shown.count(i) != 0;
    if (!covered || (last + 1) * kTileRows < top + height)
        surface.fillRect(QRect(0, top, m_width, height), kDiagramBackground);
    for (int32_t i = first; i <= last; ++i) {
        auto it = m_shown.find(i);
        if (it != m_shown.end())
            surface.drawImage(QPoint(0, i * kTileRows), it->second.image);
    }

    // What is missing of the current layer: the band first, then the tiles
    // ahead of it, nearest first. A small layer draws nothing ahead.
    if (m_layer->LinkCount() > s_drawnOnTheSpot) {
        auto want = [&](int32_t index, int priority) {
            if (index < 0 || index >= count || isCurrent(index) || m_drawing.count(index))
                return;
            Start(index, format, priority);
        };
        for (int32_t i = first; i <= last; ++i)
            want(i, 2 * kTilesAhead + 2);
        for (int32_t d = 1; d <= kTilesAhead; ++d) {
            want(last + d, 2 * (kTilesAhead - d) + 1);
            want(first - d, 2 * (kTilesAhead - d));
        }
    }
    Trim();
}
