// LinkLayer.h - what the link layer of the diagram shows, as a value that any
// thread may read, and the one function that draws it.
//
// The link layer is everything of the diagram below the node boxes: the
// background, the link lines and, for a selected node, the weight labels of
// its links. Its picture depends only on what a CLinkLayer holds (the layer
// sizes, where the boxes' anchors lie, the weights, the selection, the
// drawing choice, the pens and the font), never on the network record
// itself, so it can be drawn off the user-interface thread while the record
// changes, and two equal layers draw the same pixels.
#ifndef MAVO_VIEWER_DIAGRAM_LINKLAYER_H
#define MAVO_VIEWER_DIAGRAM_LINKLAYER_H

#include <QColor>
#include <QFont>
#include <QPen>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// How the links are drawn (the View menu). kLinksAll is the diagram's own
// way: every link with nothing selected, only the selected node's links (with
// their labels) with a selection. kLinksFaint draws the links of the nodes
// that are not selected in pale colours (every link, with nothing selected)
// and the selected node's links over them as kLinksAll does;
// kLinksSelectedOnly draws no link until a node is selected.
enum CLinkDrawing : int {
    kLinksAll = 0,
    kLinksFaint = 1,
    kLinksSelectedOnly = 2,
};

struct CLinkLayer {
    // Layer sizes; global node indices as in the network record.
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    // Diagram x of the left edge of each column's boxes; the right anchor
    // lies 114 further right (the box width).
    int32_t columnLeft[3] = {0, 0, 0};
    // Diagram y of both anchors of every node.
    std::vector<int32_t> anchorY;
    // The weight of every link, input-to-hidden links first, then
    // hidden-to-output links, each by target node and within it by source
    // node (the order of the record's own list).
    std::shared_ptr<const std::vector<double>> weights;
    int32_t selectedNode = -1;
    CLinkDrawing drawing = kLinksAll;
    QPen thickBlack, thinBlack, thickRed, thinRed;
    QFont font;

    // The same sizes and anchors: the boxes lie where they lay.
    bool SameGeometry(const CLinkLayer &other) const;
    uint64_t LinkCount() const;
    // The weight of the link from source to target (global indices).
    double Weight(uint32_t source, uint32_t target) const;
};

// The background colour of the diagram.
inline const QColor kDiagramBackground(250, 255, 250);

// Draws one link line from (x0, y0) to (x1, y1) in pen's colour, its end
// point left out: one pixel in each column a line flatter than 45 degrees
// crosses (in each row for a steeper one), at the place nearest the line; a
// pen of width 2 adds a second such line beside it, a row above or a column
// to the left, where a flat-ended stroke of width 2 lies. The pixels depend
// on the ends alone: a line drawn in parts (a tile's rows) takes exactly the
// pixels it takes drawn whole, which Qt's own lines, cut at the edges of
// their device, do not promise. Drawn as plain rectangle fills.
void DrawLinkLine(QPainter &surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const QPen &pen);

// Rows top..bottom - 1 of an image of 32 bits a pixel (RGB32 or ARGB32,
// premultiplied or not) held by a painter: lines are written straight into
// them, the same pixels the painter's fills would take.
struct CLinkRows {
    uchar *bits = nullptr; // the first pixel of row top
    qsizetype stride = 0;
    int32_t width = 0;
    int32_t top = 0, bottom = 0;
};

// Draws the link lines and labels of layer that reach diagram rows top to
// bottom - 1 onto surface, which is set up in diagram coordinates (the
// background is not filled here). Lines are drawn in the order given above
// and labels after the lines of their pass, so the pixels are those of the
// links drawn one by one over the whole diagram: whatever lies outside the
// rows is left out only where it could not reach them.
// rows: where the painter's image lies, to write the lines straight into it
// (null: through the painter).
void DrawLinkLayer(QPainter &surface, const CLinkLayer &layer, int32_t top, int32_t bottom,
                   const CLinkRows *rows = nullptr);

#endif // MAVO_VIEWER_DIAGRAM_LINKLAYER_H
