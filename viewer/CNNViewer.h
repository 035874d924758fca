// CNNViewer.h - the main window of the viewer: the network diagram with its
// menu bar, vertical scroll bar and in-place edit box.
//
// The window is a QDialog run modally by CVelnorApp::InitInstance. Qt takes
// the place of the dialog framework: the menu bar, the client area (the part
// below the menu bar and left of the scroll bar, where the diagram is painted
// and the mouse is taken), the scroll bar and the edit box are child widgets,
// and their events reach the handlers below with the arguments the window
// messages carry. Client coordinates start at the top-left corner of the
// client area; diagram coordinates are client coordinates shifted down by
// m_scrollPos. All lengths are Qt's logical pixels.
//
// Members and handlers are public: the command handlers of the window, the
// training callback and the tests read and call them directly.
#ifndef MAVO_VIEWER_CNNVIEWER_H
#define MAVO_VIEWER_CNNVIEWER_H

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "diagram/LinkLayer.h"
#include "document/NetworkDocument.h"
#include "nn_report.h"
#include "panels/WeightChanges.h"
#include "nnet.h"
#include "resources/menu.h"

class CLinkTiles;
class ContributionPanel;
class CNNTrainProgress;
class CTrainingRun;
struct CTrainingProgressCall;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPainter;
class QResizeEvent;
class QScrollBar;
class QWheelEvent;

// A rectangle of the diagram or the client area; right and bottom are
// exclusive: a point lies in it when left <= x < right and top <= y < bottom.
struct CDiagramRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct CDiagramPoint {
    int32_t x;
    int32_t y;
};

// Scroll requests of OnVScroll, numbered as the Windows scroll-bar codes.
enum : uint32_t {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEnd = 8,
};

// Kinds of size event passed to OnSize.
enum : uint32_t {
    kSizeRestored = 0,
    kSizeMinimized = 1,
    kSizeMaximized = 2,
};

// The commands IDOK and IDCANCEL of the dialog keyboard handling.
enum : uint32_t {
    kCommandOk = 1,
    kCommandCancel = 2,
};

// How the link lines are drawn (the View menu): CLinkDrawing in
// diagram/LinkLayer.h, where the drawing reads it.

// Fixed dimensions of the diagram.
inline constexpr int32_t kNodeWidth = 114;
inline constexpr int32_t kNodeHeight = 25;
inline constexpr int32_t kDiagramMargin = 20;
inline constexpr int32_t kMinLayerGap = 56;
inline constexpr int32_t kScrollNodeGap = 4;

class CNNViewer : public QDialog {
    Q_OBJECT

public:
    explicit CNNViewer(QWidget *parent = nullptr);
    ~CNNViewer() override;

    // The network shown, its file, modified flag and undo stack; m_net below
    // is its record. Made before the members that follow.
    NetworkDocument m_document;

    // ---- members, in declaration order ----
    int32_t m_layerGap;      // horizontal gap between node columns
    int32_t m_nodeGap;       // vertical spacing parameter of the tallest column
    NNet *&m_net;            // the network shown and worked on, or null: m_document's record
    int32_t m_selectedNode;  // global index of the selected node, or -1
    int32_t m_editNode;      // global index of the input node under edit, or -1
    int32_t m_scrollExtra;   // diagram rows below the client area when scrolled to the top
    int32_t m_scrollPos;     // diagram row shown at the top of the client area
    int32_t m_scrollStep;    // page scroll step; a line scroll is a quarter of it
    int32_t m_clientHeight;  // client height from the last size event
    QFont m_font;            // the font of all diagram text
    QPen m_penThickBlack;    // width 2, black
    QPen m_penThinBlack;     // width 1, black
    QPen m_penThickRed;      // width 2, red
    QPen m_penThinRed;       // width 1, red
    int32_t m_training;      // 1 while a training run is in progress
    int32_t m_stopRequested; // 1 when the user has asked the running training to stop
    QLineEdit *m_edit;       // the in-place edit box, a child of the client area
    int32_t m_editThreshold = -1; // hidden or output node whose threshold is edited, or -1
    int32_t m_editSource = -1;    // link whose weight is edited: source and target, or -1
    int32_t m_editTarget = -1;
    QLabel *m_inputNotice = nullptr; // what a text that is not wholly a number was read as

    // ---- the widgets of the window ----
    QMenuBar *m_menuBar;       // menu 130 with Edit and View; About at its right end
    QMenuBar *m_aboutBar;      // the bar that holds the About item: m_menuBar
    QWidget *m_client;         // the client area
    QScrollBar *m_scrollBar;   // the window's vertical scroll bar
    QWidget *m_viewport;       // the visible part of the client area; holds m_client
    QScrollBar *m_hScrollBar;  // shown when the window is narrower than the diagram
    int32_t m_scrollX = 0;     // the client column shown at the left of the viewport
    bool m_userResized = false; // the user has resized the window
    QAction *m_commands[kCommandCount]; // one action per command, by id - kFirstCommand
    // How links are drawn; kLinksAll unless the View menu says otherwise.
    CLinkDrawing m_linkDrawing = kLinksAll;
    // The window that watches the training run, from the start of a run until
    // its report has been closed; null otherwise. A child of this window.
    CNNTrainProgress *m_progress = nullptr;
    // The window of the last run, kept after its report for its pass/fail
    // grid until the user closes it or the next run starts.
    QPointer<CNNTrainProgress> m_keptProgress;

    // The side panel that breaks the selected node's sum down
    // (panels/ContributionPanel.h); it follows the diagram at every paint.
    ContributionPanel *m_contributions = nullptr;
    // The weights of the last two progress calls, and the View entry that
    // draws the links that changed most between them over the diagram.
    CWeightChanges m_weightChanges;
    QAction *m_weightChangesEntry = nullptr;
    // The panel has just opened (open) or closed: the window grows or
    // shrinks by its width, so that the diagram keeps its room.
    void WidenForPanel(bool open);

    // ---- window and dispatch ----
    bool OnInitDialog();
    // wParam: command identifier in the low 16 bits, notification code in the
    // high 16 bits; lParam: the sending control, passed on only.
    // Returns: nonzero when the command was handled.
    int OnCommand(uintptr_t wParam, intptr_t lParam);
    // Sees every key event for the window and its children before it is
    // delivered. Returns: true when the event was consumed.
    bool PreTranslateMessage(QObject *receiver, QEvent *message);
    void OnOK();
    void OnCancel();
    void OnClose();
    void OnRButtonDown(uint32_t flags, QPoint point);
    void UpdateMenuState();
    void PruneFileMenu();
    // After PruneFileMenu: puts the CSV import, CSV export and C-table
    // entries back before Exit, where menu 130 stores them.
    void OfferFileCommands();
    void OnAbout();
    void OnFileExit();
    void OnEditUndo();
    // Sets how links are drawn, checks its View entry and repaints.
    void SetLinkDrawing(CLinkDrawing drawing);

    // ---- unsaved changes ----
    // Before the network is replaced or the window closes: when the
    // document has unsaved changes, asks Save / Discard / Cancel; Save runs
    // the Save command. Returns: true to go on (saved or discarded, or
    // nothing unsaved), false to keep everything as it is.
    bool MayDiscardChanges();
    // Opens FILE as Load does (a binary parameter file) or, when it is not
    // one, as CSV import does; the Save / Discard / Cancel question comes
    // first. What `mavo FILE` and dropping a file on the window do.
    // Returns: true when the file is shown.
    bool OpenFile(const QString &path);
    // The title and the Undo entry follow the document.
    void OnDocumentChanged();

    // ---- menus by position ----
    // The item at top-level position 0..3 of the menu bar (3 is About).
    QAction *MenuBarItem(int position) const;
    // The pop-up at top-level position 0..2, or null.
    QMenu *SubMenu(int position) const;
    void DrawMenuBar();

    // ---- geometry and scrolling ----
    void GetNodeGeometry(uint32_t node, CDiagramRect *rect, CDiagramPoint *leftAnchor,
                         CDiagramPoint *rightAnchor) const;
    void UpdateLayout(int32_t width, int32_t height);
    void OnSize(uint32_t kind, int32_t width, int32_t height);
    // scrollBar: the bar that sent the request; null or m_scrollBar for the
    // window's own vertical bar.
    void OnVScroll(uint32_t code, uint32_t position, QScrollBar *scrollBar);
    // The size of the visible client area (the viewport).
    QSize ClientSize() const;

    // ---- navigation (CNNViewerNavigation.cpp) ----
    // Places the client area in the viewport: as wide as the viewport but
    // never narrower than the diagram, shifted left by m_scrollX; shows the
    // horizontal bar while the viewport is narrower.
    void PlaceClient();
    // The wheel or touchpad over the diagram or a scroll bar; horizontal for
    // a sideways turn, a turn with Shift or one over the horizontal bar.
    // Returns: true (the event is used).
    bool OnWheel(QWheelEvent *event, bool horizontal);
    // PageUp, PageDown, Home, End and the arrow keys scroll the diagram.
    // Returns: true when key is one of them.
    bool OnNavigationKey(int key);
    // Scrolls vertically to the diagram row pos, kept within 0 and
    // m_scrollExtra; commits an open edit first, as every scroll does.
    void ScrollTo(int32_t pos);
    // Gives the window the size that shows the whole network, within the
    // screen's available area; it only grows. Until the user resizes the
    // window, New, Load and CSV import call it too.
    void FitToNetwork();
    // Marks the whole client area for repainting.
    void InvalidateClient();

    // ---- painting ----
    void OnPaint();
    void DrawLink(QPainter &surface, uint32_t source, uint32_t target, int label);
    void DrawNode(QPainter &surface, uint32_t node);
    // DrawNode from an image of the box, kept for the next paint; the same
    // pixels.
    void DrawNodeImage(QPainter &surface, uint32_t node, QImage::Format format);
    QHash<QString, QImage> m_boxImages;
    QImage::Format m_boxImageFormat = QImage::Format_Invalid;

    // ---- the link layer (diagram/LinkTiles.h) ----
    // The tiles that hold the link layer; a child of this window.
    CLinkTiles *m_linkTiles = nullptr;
    int32_t m_linkTilesWidth = 0, m_linkTilesHeight = 0;
    // Who asked for the coming paint: kPaintForChange (InvalidateClient),
    // kPaintQuiet (a scroll or tiles that arrived: nothing the links show has
    // changed). A paint asked for by no one (an expose) counts as a change.
    enum : unsigned { kPaintForChange = 1, kPaintQuiet = 2 };
    unsigned m_paintAskedBy = 0;
    // Asks for a paint after which only the scroll position or the tiles
    // differ: it need not compare the weights.
    void UpdateQuietly();
    // Brings the link layer up to date with the network, the layout, the
    // selection and the drawing choice, at every paint: the weights are
    // compared with those the tiles show (bit for bit; not in a paint asked
    // for by UpdateQuietly alone), so whatever changed them, the tiles follow,
    // and a paint that
    // finds them unchanged (a scroll, an expose, an input edit) draws no
    // link.
    void RefreshLinkLayer(bool compareWeights);

    // ---- selection and in-place editing ----
    void OnLButtonDown(uint32_t flags, QPoint point);
    void OnLButtonDblClk(uint32_t flags, QPoint point);
    void BeginEdit();
    void CommitEdit();
    // Beyond the input edit: the threshold of node m_editThreshold, or the
    // weight of the link m_editSource -> m_editTarget, edited in the same
    // box; the commit marks the document changed (Undo takes it back) and
    // runs the network forward.
    void BeginValueEdit();
    void CommitValueEdit();
    // The weight label of the selected node's link at the client point.
    // Returns: true and the link's nodes, or false.
    bool WeightLabelAt(QPoint point, uint32_t *source, uint32_t *target) const;
    // "'0,7' read as 0" for a text that is not wholly a number (read as atof
    // reads it), else an empty string.
    static QString InputNotice(const QString &typed);
    // Shows the notice of the edit box's text beside it (and as its tooltip).
    void ShowInputNotice();
    void KeepNoticeAfterCommit();

    // ---- commands (CNNViewerCommands.cpp; the training run in
    // training/CNNViewerTraining.cpp) ----
    void OnFileNew();
    void OnFileLoad();
    void OnFileSave();
    void OnFileImportCsv();
    void OnFileExportCsv();
    void OnFileSaveCTable();
    // Beyond the C table: the same table, byte for byte, and after it test
    // vectors for mavoSelfTest (NNSaveCTableTests). A dialog asks how many
    // and where their inputs come from, then the save dialog of the C table.
    void OnFileSaveCTableTests();
    void OnTrainFromFile();
    void OnEvaluateFile();
    void OnTrainRandomize();
    // The progress callback of a training run; context is the CNNViewer.
    // Returns: 1 to go on, 0 to stop.
    static int TrainingProgress(NNet *net, int32_t epochs, void *context);

    // ---- the run on its worker thread (training/TrainingRun.h) ----
    // The worker trains the record; while it runs, m_net is a copy of it made
    // at the last progress call, which the window paints, hit-tests and edits
    // (an input typed into it runs the record forward at the next call). At
    // the end m_net is the trained record again.
    // report: why the file was refused or the run diverged (may be null).
    int32_t RunTraining(const QByteArray &path, uint32_t numOutput, NNReadReport *report);
    // A progress call from the worker: answered at once, or when the modal
    // box that holds the run (About) has closed.
    void OnProgressCall(const CTrainingProgressCall &call);
    void AnswerProgressCall();
    bool RunHeld() const;
    // The work of one callback, as a run on one thread does it: the progress window, then every
    // waiting event.
    void ProgressCallEvents(int32_t epochs);
    static void WorkOffEvents();
    void TakeShownInputs();
    // A pattern picked in the pass/fail grid: its inputs go into the input
    // boxes and the network runs forward on them.
    void ShowPatternInputs(const std::vector<double> &inputs);
    void ApplyShownEdits();

    // ---- going back in the last run (training/CNNViewerReplay.cpp) ----
    // The diagram, the panels and the hit tests show a copy of snapshot in
    // place of the current network, which waits aside in m_replayHeld: no
    // command sees the copy, as every command (and an edit of a weight or a
    // threshold) first ends the showing. Not during a run. Returns: whether
    // the copy is shown.
    bool ShowReplayNetwork(const NNet *snapshot);
    // The current network back in the diagram; the progress window's slider
    // goes back to it. Does nothing when no snapshot is shown.
    void EndReplayPreview();
    // A copy of snapshot becomes the current network, as a change that Undo
    // takes back; the document is modified. Returns: whether it did.
    bool UseReplayNetwork(const NNet *snapshot);
    // Whether a snapshot is shown, and the current network (may be null)
    // that waits aside meanwhile.
    bool m_replayShown = false;
    NNet *m_replayHeld = nullptr;

    CTrainingRun *m_run = nullptr;  // the run in progress, or null
    NNet *m_trainedNet = nullptr;   // the record the worker trains, during a run
    std::vector<double> m_shownInputs; // the copy's inputs when it was made
    int32_t m_callEpochs = 0;
    bool m_callHeld = false;        // a progress call waits for its answer
    bool m_repaintOwed = false;     // the last call's repaint is still to come
    int m_runHolds = 0;             // open boxes that hold the run
    bool m_answering = false;       // the events of a progress call are worked off before its answer
    QTimer m_holdTimer;             // looks again whether the run is still held

    // Ends the modal run with Accepted, as the dialog base's OK operation does.
    void EndDialogOk();

    void setVisible(bool visible) override;
    void accept() override;
    void reject() override;

protected:
    // A resize by the user ends the fitting of the window to new networks.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A file dropped on the window opens as OpenFile opens it.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildMenu();
    void OnScrollBarAction(int action);
    // The first node of first..last - 1 whose box holds the client point, or -1.
    int32_t HitTest(uint32_t first, uint32_t last, QPoint point) const;

    bool m_initialized = false; // OnInitDialog has run
    bool m_closeAfterRun = false; // a close request came during a training run
    bool m_ending = false;      // the modal run is being ended
};

#endif // MAVO_VIEWER_CNNVIEWER_H
