// LinkTiles.h - the link layer of the diagram drawn once into tiles and kept.
//
// The links are by far the dearest part of a paint: a 200-400-200 network has
// 160 000 of them, many crossing the whole window. The tiles hold the link
// layer (background, lines, labels) in bands of kTileRows diagram rows, the
// full width of the diagram; a paint copies the tiles of its band and the
// boxes go over them, so a scroll or an expose draws no link at all. A tile is
// drawn again only when what it shows changes: a new layer (other weights, an
// other selection or drawing choice) or other geometry (window size, network).
//
// Tiles are drawn on the shared render pool (RenderPool.h), nearest the view
// first, and a few beyond the view in both directions so that a scroll finds
// them ready. While the tiles of a new layer are drawn the view keeps showing
// the last complete ones; the band changes over to the new layer only when
// every tile it needs is finished, so no paint ever shows a tile half drawn.
// Tiles of old geometry are dropped at once: the view then shows the
// background under the boxes until the links are ready. A layer with few
// links is drawn on the spot, inside the paint, which costs less than the
// round trip through the pool.
//
// The tiles take at most kMaxBytes; beyond that the tiles farthest from the
// view go first. Everything here runs on the user-interface thread, but for
// the drawing of a tile, which reads only the layer it was given (a shared,
// unchanging value) and its own image.
#ifndef MAVO_VIEWER_DIAGRAM_LINKTILES_H
#define MAVO_VIEWER_DIAGRAM_LINKTILES_H

#include <QImage>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "diagram/LinkLayer.h"

class QPainter;

class CLinkTiles final : public QObject {
    Q_OBJECT

public:
    static constexpr int32_t kTileRows = 256;
    static constexpr int64_t kMaxBytes = int64_t(64) << 20;
    // Tiles drawn ahead of the view, above and below it: one is some nine
    // page steps, and every tile more costs as much again at every change.
    static constexpr int32_t kTilesAhead = 1;

    explicit CLinkTiles(QObject *parent = nullptr);
    ~CLinkTiles() override;

    // What the tiles are to show, on a diagram of width x height pixels. A
    // layer of other geometry or size drops every tile; one of the same
    // geometry keeps the old tiles on show until the new ones are ready.
    void SetLayer(std::shared_ptr<const CLinkLayer> layer, int32_t width, int32_t height);
    const std::shared_ptr<const CLinkLayer> &Layer() const { return m_layer; }

    // Paints diagram rows top to top + height - 1 of the link layer onto
    // surface (set up in diagram coordinates), with images of format, and
    // starts the drawing of the tiles that are missing. Tiles not ready yet
    // show as background.
    void Paint(QPainter &surface, int32_t top, int32_t height, QImage::Format format);

    // True when the band last painted shows the current layer in every
    // tile.
    bool Current() const { return m_current; }
    // True when no tile is being drawn or waits for the pool.
    bool Idle() const { return m_jobs == 0; }
    int64_t Bytes() const { return m_bytes; }
    // The bytes of every tile image held, counted afresh (Bytes() is kept
    // up to date as tiles come and go).
    int64_t CountBytes() const;
    int64_t PeakBytes() const { return m_peakBytes; }
    void ResetPeak() { m_peakBytes = m_bytes; }

    // Layers of at most this many links are drawn inside the paint, on the
    // user-interface thread (tests set 0 to see the pool at work).
    static void SetDrawnOnTheSpot(uint64_t links);

signals:
    // A tile the band needs has been drawn: the view should repaint.
    void TilesReady();

private:
    struct Tile {
        QImage image;
        uint64_t generation = 0;
    };
    struct Channel;

    void Start(int32_t index, QImage::Format format, int priority);
    void Finished(int32_t index, uint64_t generation, QImage image);
    void Store(std::map<int32_t, Tile> &into, int32_t index, Tile tile);
    void Drop(std::map<int32_t, Tile> &from, std::map<int32_t, Tile>::iterator it);
    // Drops the tiles farthest from the view (never one it shows) until
    // room more bytes fit within kMaxBytes.
    void Trim(int64_t room = 0);
    int32_t TileCount() const;

    std::shared_ptr<const CLinkLayer> m_layer;
    int32_t m_width = 0;
    int32_t m_height = 0; // rows of the whole diagram
    uint64_t m_generation = 0;
    // The tiles on show, of the current layer or the last complete one.
    std::map<int32_t, Tile> m_shown;
    // Finished tiles of the current layer not yet on show.
    std::map<int32_t, Tile> m_ready;
    std::set<int32_t> m_drawing; // tiles of the current layer on the pool
    int m_jobs = 0;               // jobs on the pool, of any layer
    int32_t m_firstVisible = 0, m_lastVisible = -1;
    bool m_current = false;
    int64_t m_bytes = 0;
    int64_t m_peakBytes = 0;
    std::shared_ptr<Channel> m_channel;
};

#endif // MAVO_VIEWER_DIAGRAM_LINKTILES_H
