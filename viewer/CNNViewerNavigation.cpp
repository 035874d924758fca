// CNNViewerNavigation.cpp - moving around a diagram of any size: the wheel
// and the touchpad, the keys, the horizontal scroll bar of a narrow window,
// and a first window size that fits the network.
#include "CNNViewer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The narrowest client area that shows the whole width of the diagram: three
// columns of boxes, two margins and two of the smallest gaps.
constexpr int kDiagramWidth = 494;

// Pixels one press of Left or Right moves the diagram.
constexpr int kColumnStep = 20;

} // namespace

void CNNViewer::PlaceClient()
{
    const QSize visible = m_viewport->size();
    const int width = std::max(visible.width(), kDiagramWidth);
    const int hidden = width - visible.width();
    m_hScrollBar->setRange(0, hidden);
    m_hScrollBar->setPageStep(visible.width());
    m_hScrollBar->setSingleStep(kColumnStep);
    m_hScrollBar->setVisible(hidden > 0);
    m_scrollX = std::min(m_scrollX, hidden);
    m_client->setGeometry(-m_scrollX, 0, width, visible.height());
}

bool CNNViewer::OnWheel(QWheelEvent *event, bool horizontal)
{
    // A touchpad gives pixels; a wheel gives eighths of a degree, 120 for one
    // notch, which moves the diagram by the system's wheel lines of one box
    // pitch each.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const int lines = QApplication::wheelScrollLines();
    auto distance = [&](int pixel, int eighths, int line) {
        return pixel != 0 ? pixel : eighths * lines * line / 120;
    };
    int dy = distance(pixels.y(), angle.y(), m_scrollStep);
    int dx = distance(pixels.x(), angle.x(), kColumnStep);
    if (horizontal || (event->modifiers() & Qt::ShiftModifier)) {
        dx = dx != 0 ? dx : dy;
        dy = 0;
    }
    if (dy != 0)
        ScrollTo(m_scrollPos - dy);
    if (dx != 0)
        m_hScrollBar->setValue(m_hScrollBar->value() - dx);
    event->accept();
    return true;
}

bool CNNViewer::OnNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp: OnVScroll(kScrollPageUp, 0, nullptr); return true;
    case Qt::Key_PageDown: OnVScroll(kScrollPageDown, 0, nullptr); return true;
    case Qt::Key_Up: OnVScroll(kScrollLineUp, 0, nullptr); return true;
    case Qt::Key_Down: OnVScroll(kScrollLineDown, 0, nullptr); return true;
    case Qt::Key_Home: OnVScroll(kScrollTop, 0, nullptr); return true;
    case Qt::Key_End: OnVScroll(kScrollBottom, 0, nullptr); return true;
    case Qt::Key_Left:
        m_hScrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Right:
        m_hScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    default: return false;
    }
}

void CNNViewer::ScrollTo(int32_t pos)
{
    CommitEdit();
    const int32_t next = std::clamp(pos, 0, std::max(m_scrollExtra, 0));
    if (next == m_scrollPos)
        return;
    m_scrollPos = next;
    m_scrollBar->setValue(next);
    m_scrollBar->update();
    InvalidateClient();
}

void CNNViewer::FitToNetwork()
{
    if (!m_net)
        return;
    // Before the first showing the children have no place yet.
    if (layout())
        layout()->activate();
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    const int64_t tallest = std::max({numInput, numHidden, numOutput});
    // The natural height of the diagram, and one row more, so that it fits.
    const int64_t wanted = 29 * tallest + 36 + 1;
    QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    // What the window has beyond its client area: the frame (guessed from a
    // title bar's height before the first showing), the menu bar, the bar.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(8, 32);
    const QSize extra = size() - ClientSize() + frame;
    const int height = int(std::min<int64_t>(wanted, available.height() - extra.height()));
    const QSize client(std::max(ClientSize().width(), kDiagramWidth), std::max(ClientSize().height(), height));
    if (client == ClientSize())
        return;
    const QSize window = size() + client - ClientSize();
    resize(window);
    // Kept on the screen: centred again where it would reach beyond it.
    QRect placed(isVisible() ? frameGeometry().topLeft() : pos(), window + frame);
    if (!available.contains(placed)) {
        placed.moveCenter(available.center());
        placed.moveTop(std::max(placed.top(), available.top()));
        move(placed.topLeft());
    }
}

void CNNViewer::resizeEvent(QResizeEvent *event)
{
    if (event->spontaneous() && isVisible())
        m_userResized = true;
    QDialog::resizeEvent(event);
}
