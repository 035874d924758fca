// CNNViewer.cpp - the main window: its widgets, the menu, the command
// dispatch, the keyboard, close and right-button handling and the About box.
#include "CNNViewer.h"

#include <QAction>
#include <QActionGroup>
#include <QMimeData>
#include <QProxyStyle>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "DialogUnits.h"
#include "diagram/LinkTiles.h"
#include "panels/ContributionPanel.h"
#include "panels/PanelTexts.h"
#include "training/CNNTrainProgress.h"
#include "Platform.h"
#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

// Template 129 in dialog units: the client area, without the menu bar and
// the scroll bar.
constexpr DialogRect kTemplateClient = {0, 0, 293, 259};

// The narrowest client area that shows the whole width of the diagram: three
// columns of boxes, two margins and two of the smallest gaps. A new window is
// never narrower, so that nothing of a new network is cut off at the start.
constexpr int kDiagramMinimumWidth = 494;

// The client area: it paints the diagram and hands the mouse and size events
// to the window's handlers, in client coordinates.
class CNNViewerClient final : public QWidget {
public:
    explicit CNNViewerClient(CNNViewer *viewer) : QWidget(viewer), m_viewer(viewer)
    {
        setFocusPolicy(Qt::NoFocus);
        // The paint covers every pixel (OnPaint), so the windows beneath
        // need not fill the area first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override { m_viewer->OnPaint(); }

    void resizeEvent(QResizeEvent *event) override
    {
        const uint32_t kind = m_viewer->isMaximized() ? kSizeMaximized : kSizeRestored;
        m_viewer->OnSize(kind, event->size().width(), event->size().height());
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint point = event->position().toPoint();
        if (event->button() == Qt::LeftButton)
            m_viewer->OnLButtonDown(0, point);
        else if (event->button() == Qt::RightButton)
            m_viewer->OnRButtonDown(0, point);
    }

    // Only the left double click has a handler; the press that comes with the
    // second click has already reached mousePressEvent.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_viewer->OnLButtonDblClk(0, event->position().toPoint());
    }

private:
    CNNViewer *m_viewer;
};

// Items after a separator of the menu bar stand at its right end, as the
// Motif styles place them: the About item stays in the one bar, so the Left
// and Right keys reach it from the other menus as from any item.
class CRightJustifyStyle final : public QProxyStyle {
public:
    explicit CRightJustifyStyle(QStyle *base) : QProxyStyle(base ? base->name() : QString()) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DrawMenuBarSeparator)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The part of the window that shows the client area; the client area follows
// its size, but is never narrower than the whole diagram.
class CNNViewerViewport final : public QWidget {
public:
    explicit CNNViewerViewport(CNNViewer *viewer) : QWidget(viewer), m_viewer(viewer)
    {
        setFocusPolicy(Qt::NoFocus);
        setMinimumSize(0, 0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent *) override { m_viewer->PlaceClient(); }

private:
    CNNViewer *m_viewer;
};

QPen makePen(const QColor &colour, int width)
{
    // Flat caps leave out the last point of a line, as the system's lines do.
    return QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

} // namespace

CNNViewer::CNNViewer(QWidget *parent)
    : QDialog(parent),
      m_layerGap(200),
      m_nodeGap(4),
      m_net(m_document.m_net),
      m_selectedNode(-1),
      m_editNode(-1),
      m_scrollExtra(0),
      m_scrollPos(0),
      m_scrollStep(25),
      m_clientHeight(0),
      m_training(0),
      m_stopRequested(0),
      m_edit(nullptr),
      m_menuBar(nullptr),
      m_aboutBar(nullptr),
      m_client(nullptr),
      m_scrollBar(nullptr),
      m_viewport(nullptr),
      m_hScrollBar(nullptr),
      m_commands{}
{
    setWindowTitle(QString::fromUtf8(kTextCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);

    // The diagram font: 10 pixels, fixed pitch, thin; its half-width glyphs are
    // 5 pixels wide.
    m_font = QFont(QString::fromUtf8(kDiagramFontFace));
    m_font.setPixelSize(10);
    m_font.setFixedPitch(true);
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setWeight(QFont::Thin);
    m_penThickBlack = makePen(QColor(0, 0, 0), 2);
    m_penThinBlack = makePen(QColor(0, 0, 0), 1);
    m_penThickRed = makePen(QColor(255, 0, 0), 2);
    m_penThinRed = makePen(QColor(255, 0, 0), 1);

    m_menuBar = new QMenuBar(this);
    // The menu bar stays in the window, also on desktops with a global menu:
    // the About item stands at its right end and the client area starts below it.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setStyle(new CRightJustifyStyle(m_menuBar->style()));
    BuildMenu();

    m_client = new CNNViewerClient(this);
    m_client->setMinimumSize(0, 0);
    m_client->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    // The bar keeps Qt's context menu: scroll here, top, bottom, pages, lines.
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setEnabled(false);
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, &CNNViewer::OnScrollBarAction);
    connect(m_scrollBar, &QScrollBar::sliderReleased, this,
            [this] { OnVScroll(kScrollThumbPosition, uint32_t(m_scrollBar->sliderPosition()) & 0xffffu, nullptr); });

    m_holdTimer.setInterval(20);
    connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        if (!RunHeld())
            AnswerProgressCall();
    });

    m_linkTiles = new CLinkTiles(this);
    connect(m_linkTiles, &CLinkTiles::TilesReady, this, &CNNViewer::UpdateQuietly);

    // Control 1049: a single-line edit with a border, hidden until an edit
    // begins, in the dialog's 9-point font.
    m_edit = new QLineEdit(m_client);
    m_edit->setFrame(true);
    m_edit->setFont(dialogTemplateFont(font()));
    m_edit->hide();
    m_inputNotice = new QLabel(m_client);
    m_inputNotice->setFont(m_edit->font());
    m_inputNotice->setAutoFillBackground(true);
    m_inputNotice->setFrameShape(QFrame::Box);
    m_inputNotice->hide();
    connect(m_edit, &QLineEdit::textChanged, this, [this] { if (m_edit->isVisible()) ShowInputNotice(); });

    // The client area sits in a viewport that is never narrower than the
    // diagram: a narrower window shows a horizontal scroll bar below it.
    m_viewport = new CNNViewerViewport(this);
    m_client->setParent(m_viewport);
    m_hScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_hScrollBar->setFocusPolicy(Qt::NoFocus);
    m_hScrollBar->hide();
    connect(m_hScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        CommitEdit();
        m_scrollX = value;
        PlaceClient();
    });

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_viewport, 0, 0);
    grid->addWidget(m_scrollBar, 0, 1);
    grid->addWidget(m_hScrollBar, 1, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setMenuBar(m_menuBar);
    // The contribution panel stands at the right of the diagram; opening it
    // widens the window by its width, so the diagram keeps its room.
    m_contributions = new ContributionPanel(this);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(grid, 1);
    row->addWidget(m_contributions);
    column->addLayout(row, 1);
    SubMenu(kMenuPositionView)->addSeparator();
    SubMenu(kMenuPositionView)->addAction(m_contributions->toggleViewAction());
    m_weightChangesEntry = SubMenu(kMenuPositionView)->addAction(text(kTextViewWeightChanges));
    m_weightChangesEntry->setCheckable(true);
    connect(m_weightChangesEntry, &QAction::toggled, this, [this] { InvalidateClient(); });
    connect(m_contributions, &QDockWidget::visibilityChanged, this, [this] { InvalidateClient(); });
    connect(m_contributions, &ContributionPanel::UserToggled, this, &CNNViewer::WidenForPanel);

    const QSize client = DialogUnits(dialogTemplateFont(font())).toPixels(kTemplateClient).size();
    resize(qMax(client.width(), kDiagramMinimumWidth) + m_scrollBar->sizeHint().width() +
               (m_contributions->isHidden() ? 0 : m_contributions->minimumWidth()),
           client.height() + m_menuBar->sizeHint().height());

    setAcceptDrops(true);
    connect(&m_document, &NetworkDocument::Changed, this, &CNNViewer::OnDocumentChanged);

    // Key events for the window pass PreTranslateMessage before delivery.
    qApp->installEventFilter(this);
}

CNNViewer::~CNNViewer()
{
    qApp->removeEventFilter(this);
    if (m_replayShown) {
        m_replayShown = false;
        NNFree(m_net);
        m_net = m_replayHeld;
        m_replayHeld = nullptr;
    }
    if (m_net)
        NNFree(m_net);
    m_net = nullptr;
}

void CNNViewer::WidenForPanel(bool open)
{
    if (!isMaximized() && !isFullScreen() && isVisible())
        resize(width() + (open ? m_contributions->sizeHint().width() : -m_contributions->width()), height());
}

void CNNViewer::BuildMenu()
{
    // File, Evaluate and Training at the positions of menu 130, then Edit
    // and View; About after a separator, at the right end.
    QMenu *popups[6] = {};
    for (int i = 0; i < 3; ++i)
        popups[i] = m_menuBar->addMenu(text(kMenuPopups[i]));
    popups[kMenuPositionEdit] = m_menuBar->addMenu(text(kMenuPopupEdit));
    popups[kMenuPositionView] = m_menuBar->addMenu(text(kMenuPopupView));

    auto makeAction = [this](const char *text, uint32_t command) {
        auto *action = new QAction(::text(text), this);
        m_commands[command - kFirstCommand] = action;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command, 0); });
        // The shortcuts work wherever the focus is in the window.
        addAction(action);
        return action;
    };
    for (const CMenuEntry &entry : kMenuEntries) {
        if (entry.command == 0)
            popups[entry.popup]->addSeparator();
        else
            popups[entry.popup]->addAction(makeAction(entry.text, entry.command));
    }

    const struct {
        uint32_t command;
        QKeySequence::StandardKey key;
    } shortcuts[] = {
        {kCommandFileNew, QKeySequence::New},   {kCommandFileLoad, QKeySequence::Open},
        {kCommandFileSave, QKeySequence::Save}, {kCommandFileExit, QKeySequence::Quit},
        {kCommandEditUndo, QKeySequence::Undo},
    };
    for (const auto &shortcut : shortcuts) {
        // A platform without a binding of its own for the key (Quit on some)
        // gets the usual one.
        QList<QKeySequence> keys = QKeySequence::keyBindings(shortcut.key);
        if (keys.isEmpty() && shortcut.key == QKeySequence::Quit)
            keys << QKeySequence(Qt::CTRL | Qt::Key_Q);
        m_commands[shortcut.command - kFirstCommand]->setShortcuts(keys);
    }

    // The three ways of drawing links are one choice.
    auto *linkChoice = new QActionGroup(this);
    for (uint32_t command : {kCommandViewLinksAll, kCommandViewLinksFaint, kCommandViewLinksSelected}) {
        QAction *action = m_commands[command - kFirstCommand];
        action->setCheckable(true);
        linkChoice->addAction(action);
    }
    m_commands[kCommandViewLinksAll - kFirstCommand]->setChecked(true);

    // Beyond menu 130: OfferFileCommands puts it after the C table.
    makeAction(kTextMenuFileSaveCTableTests, kCommandFileSaveCTableTests);

    m_menuBar->addSeparator();
    m_menuBar->addAction(makeAction(kTextMenuAbout, kCommandAbout));
    m_aboutBar = m_menuBar;
}

QAction *CNNViewer::MenuBarItem(int position) const
{
    if (position == kMenuPositionAbout)
        return m_commands[kCommandAbout - kFirstCommand];
    // Edit and View follow Training in the bar's own list.
    const int index = position > kMenuPositionAbout ? position - 1 : position;
    const QList<QAction *> items = m_menuBar->actions();
    return index >= 0 && index < items.size() && items.at(index)->menu() ? items.at(index) : nullptr;
}

QMenu *CNNViewer::SubMenu(int position) const
{
    QAction *item = position == kMenuPositionAbout ? nullptr : MenuBarItem(position);
    return item ? item->menu() : nullptr;
}

void CNNViewer::DrawMenuBar()
{
    m_menuBar->update();
}

void CNNViewer::setVisible(bool visible)
{
    // The dialog initialisation runs once, before the window is first shown;
    // the size event of that showing then reaches OnSize before any paint.
    if (visible && !m_initialized) {
        m_initialized = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

bool CNNViewer::OnInitDialog()
{
    PruneFileMenu();
    OfferFileCommands();
    UpdateMenuState();
    CommitEdit();
    m_scrollExtra = 0;
    m_scrollPos = 0;
    m_scrollStep = 25;
    m_clientHeight = 0;
    return true;
}

void CNNViewer::PruneFileMenu()
{
    QMenu *file = SubMenu(kMenuPositionFile);
    if (!file)
        return;
    // Removes the separator after Save, CSV import, CSV export, the separator
    // after them and the C table; their commands stay in the dispatch.
    for (int i = 0; i < 5; ++i) {
        const QList<QAction *> items = file->actions();
        if (items.size() <= 4)
            break;
        QAction *item = items.at(4);
        file->removeAction(item);
        if (item->isSeparator())
            delete item;
    }
}

void CNNViewer::OfferFileCommands()
{
    QMenu *file = SubMenu(kMenuPositionFile);
    const QList<QAction *> items = file ? file->actions() : QList<QAction *>();
    if (items.size() != 6)
        return; // not the menu PruneFileMenu leaves
    // Before Exit: CSV import and export, a separator, the C table, a
    // separator; the entries stand where menu 130 stores them.
    QAction *exit = items.at(5);
    file->insertAction(exit, m_commands[kCommandFileImportCsv - kFirstCommand]);
    file->insertAction(exit, m_commands[kCommandFileExportCsv - kFirstCommand]);
    file->insertSeparator(exit);
    file->insertAction(exit, m_commands[kCommandFileSaveCTable - kFirstCommand]);
    file->insertAction(exit, m_commands[kCommandFileSaveCTableTests - kFirstCommand]);
    file->insertSeparator(exit);
}

void CNNViewer::UpdateMenuState()
{
    const bool haveNet = m_net != nullptr;
    MenuBarItem(kMenuPositionFile)->setEnabled(true);
    MenuBarItem(kMenuPositionEvaluate)->setEnabled(haveNet);
    MenuBarItem(kMenuPositionTraining)->setEnabled(haveNet);
    const QList<QAction *> fileItems = SubMenu(kMenuPositionFile)->actions();
    if (fileItems.size() > kFileMenuPositionSave)
        fileItems.at(kFileMenuPositionSave)->setEnabled(haveNet);
    // Export and the C table, like Save, need a network.
    m_commands[kCommandFileExportCsv - kFirstCommand]->setEnabled(haveNet);
    m_commands[kCommandFileSaveCTable - kFirstCommand]->setEnabled(haveNet);
    m_commands[kCommandFileSaveCTableTests - kFirstCommand]->setEnabled(haveNet);
    MenuBarItem(kMenuPositionEdit)->setEnabled(true);
    m_commands[kCommandEditUndo - kFirstCommand]->setEnabled(m_document.UndoStack().canUndo());
    DrawMenuBar();
}

int CNNViewer::OnCommand(uintptr_t wParam, intptr_t lParam)
{
    // A command works on the current network, not on a snapshot of the last
    // run that the diagram shows; About and the ways of drawing look only.
    if (wParam >= kFirstCommand && wParam < kFirstCommand + kCommandCount && wParam != kCommandAbout &&
        wParam != kCommandViewLinksAll && wParam != kCommandViewLinksFaint && wParam != kCommandViewLinksSelected)
        EndReplayPreview();
    // The whole parameter is compared: a nonzero notification code in the
    // high word makes it none of the menu commands.
    switch (wParam) {
    case kCommandFileNew: OnFileNew(); return 1;
    case kCommandFileLoad: OnFileLoad(); return 1;
    case kCommandFileSave: OnFileSave(); return 1;
    case kCommandFileImportCsv: OnFileImportCsv(); return 1;
    case kCommandFileExportCsv: OnFileExportCsv(); return 1;
    case kCommandFileSaveCTable: OnFileSaveCTable(); return 1;
    case kCommandFileSaveCTableTests: OnFileSaveCTableTests(); return 1;
    case kCommandFileExit: OnFileExit(); return 1;
    case kCommandTrainFromFile: OnTrainFromFile(); return 1;
    case kCommandEvaluateFile: OnEvaluateFile(); return 1;
    case kCommandTrainRandomize: OnTrainRandomize(); return 1;
    case kCommandAbout: OnAbout(); return 1;
    case kCommandEditUndo: OnEditUndo(); return 1;
    case kCommandViewLinksAll: SetLinkDrawing(kLinksAll); return 1;
    case kCommandViewLinksFaint: SetLinkDrawing(kLinksFaint); return 1;
    case kCommandViewLinksSelected: SetLinkDrawing(kLinksSelectedOnly); return 1;
    default: break;
    }
    // The default command handling: OK and Cancel reach their (empty)
    // operations; everything else is not handled.
    (void)lParam;
    if (wParam == kCommandOk) {
        OnOK();
        return 1;
    }
    if (wParam == kCommandCancel) {
        OnCancel();
        return 1;
    }
    return 0;
}

void CNNViewer::OnOK()
{
}

void CNNViewer::OnCancel()
{
}

void CNNViewer::accept()
{
    OnOK();
}

void CNNViewer::reject()
{
    OnCancel();
}

void CNNViewer::EndDialogOk()
{
    m_ending = true;
    QDialog::accept();
    m_ending = false;
}

bool CNNViewer::PreTranslateMessage(QObject *receiver, QEvent *message)
{
    (void)receiver;
    if (message->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(message)->key();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (isReturn)
        CommitEdit();
    // The dialog keyboard handling: Return is the OK command and Escape the
    // Cancel command, both consumed; every other key is delivered as usual.
    if (isReturn) {
        OnCommand(kCommandOk, 0);
        return true;
    }
    if (key == Qt::Key_Escape) {
        OnCommand(kCommandCancel, 0);
        return true;
    }
    return false;
}

bool CNNViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel and the touchpad scroll the diagram wherever they point at it.
    if (event->type() == QEvent::Wheel &&
        (watched == m_client || watched == m_viewport || watched == m_scrollBar || watched == m_hScrollBar))
        return OnWheel(static_cast<QWheelEvent *>(event), watched == m_hScrollBar);
    // The pre-translation step belongs to the window's own message loop; the
    // loop that a training run works off in its callback does not use it.
    if (event->type() == QEvent::KeyPress && !m_training && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // The menu bars work their keyboard navigation themselves.
        if (widget->window() == this && !qobject_cast<QMenuBar *>(widget))
            return PreTranslateMessage(watched, event);
    }
    return QDialog::eventFilter(watched, event);
}

void CNNViewer::keyPressEvent(QKeyEvent *event)
{
    // Return and Escape never end the window (the dialog's own handling would
    // press a default button or reject).
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnCommand(kCommandOk, 0);
        event->accept();
        return;
    case Qt::Key_Escape:
        OnCommand(kCommandCancel, 0);
        event->accept();
        return;
    default:
        if (OnNavigationKey(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
}

void CNNViewer::closeEvent(QCloseEvent *event)
{
    if (m_ending || !isVisible()) {
        event->accept();
        return;
    }
    OnClose();
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void CNNViewer::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!m_training && urls.size() == 1 && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void CNNViewer::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_training || urls.size() != 1 || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    OpenFile(urls.first().toLocalFile());
}

void CNNViewer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        const bool wasMinimized = before & Qt::WindowMinimized;
        if (isMinimized() && !wasMinimized)
            OnSize(kSizeMinimized, 0, 0);
        else if (!isMinimized() && wasMinimized)
            OnSize(isMaximized() ? kSizeMaximized : kSizeRestored, m_client->width(), m_client->height());
    }
    QDialog::changeEvent(event);
}

void CNNViewer::OnClose()
{
    if (m_training == 1) {
        // The run stops at its next callback; after its report the close
        // goes on, with the question about the trained network.
        m_stopRequested = 1;
        m_closeAfterRun = true;
        if (m_progress)
            m_progress->ShowStopRequested();
        return;
    }
    EndReplayPreview();
    CommitEdit();
    if (!MayDiscardChanges())
        return;
    EndDialogOk();
}

void CNNViewer::OnFileExit()
{
    // Its shortcut reaches it during a run, when the File menu is greyed:
    // it then asks the run to stop, as a close request does.
    if (m_training == 1) {
        OnClose();
        return;
    }
    CommitEdit();
    if (!MayDiscardChanges())
        return;
    EndDialogOk();
}

void CNNViewer::OnRButtonDown(uint32_t flags, QPoint point)
{
    (void)flags;
    (void)point;
    CommitEdit();
    if (m_training == 1) {
        m_stopRequested = 1;
        if (m_progress)
            m_progress->ShowStopRequested();
    }
}

void CNNViewer::OnAbout()
{
    // The box holds a training run until it is closed; while the run waits
    // for an answer the progress window says it is paused.
    ++m_runHolds;
    const bool holdsNow = m_training && m_progress && m_answering;
    if (holdsNow)
        m_progress->SetPaused(true);
    Platform().MessageBox(this, text(kTextAbout));
    if (holdsNow && m_progress)
        m_progress->SetPaused(false);
    --m_runHolds;
    if (!RunHeld())
        AnswerProgressCall();
}

QSize CNNViewer::ClientSize() const
{
    return m_viewport->size();
}

void CNNViewer::InvalidateClient()
{
    m_paintAskedBy |= kPaintForChange;
    m_client->update();
}

void CNNViewer::UpdateQuietly()
{
    m_paintAskedBy |= kPaintQuiet;
    m_client->update();
}
