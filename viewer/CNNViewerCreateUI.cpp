// CNNViewerCreateUI.cpp - the create-network dialog (template 131).
#include "CNNViewerCreateUI.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <unistd.h>

#include <cstdio>

#include "DialogUnits.h"
#include "Platform.h"
#include "nnet.h"
#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

// Template 131 in dialog units.
constexpr DialogRect kDialogSize = {0, 0, 109, 105};
// The rectangles are x, y, width, height. Rows of fields and labels start 20 units apart, and the
// fields share the left edge 55 of the Cancel button.
constexpr DialogRect kRectInput = {55, 10, 40, 15};
constexpr DialogRect kRectHidden = {55, 30, 40, 15};
constexpr DialogRect kRectOutput = {55, 50, 40, 15};
constexpr DialogRect kRectOk = {10, 75, 40, 20};
constexpr DialogRect kRectCancel = {55, 75, 40, 20};
constexpr DialogRect kRectLabelInput = {15, 10, 25, 15};
constexpr DialogRect kRectLabelHidden = {15, 30, 25, 15};
constexpr DialogRect kRectLabelOutput = {15, 50, 25, 15};

QLineEdit *makeField(QWidget *parent, int id)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("edit%1").arg(id));
    field->setFocusPolicy(Qt::StrongFocus);
    return field;
}

QPushButton *makeButton(QWidget *parent, int id, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("button%1").arg(id));
    // Neither button is the default button, also not while it has the focus:
    // Return in the dialog then clicks nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel *makeLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Shows a size in its field as an unsigned decimal number.
void showNumber(QLineEdit *field, uint32_t value)
{
    field->setText(QString::number(value));
}

// Only the ASCII space and the tab count as blank. Any other Unicode space, such as the full-width
// one, stays in the text and makes ParseUnsigned refuse it.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

CNNViewerCreateUI::CNNViewerCreateUI(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(text(kTextCreateCaption));
    setModal(true);

    const QFont dialogFont = dialogTemplateFont(font());
    setFont(dialogFont);

    // Created in template order, which is also the tab order.
    m_editInput = makeField(this, kIdInput);
    m_editHidden = makeField(this, kIdHidden);
    m_editOutput = makeField(this, kIdOutput);
    m_buttonOk = makeButton(this, kIdOk, text(kTextCreateOk));
    m_buttonCancel = makeButton(this, kIdCancel, text(kTextCreateCancel));
    m_labelInput = makeLabel(this, text(kTextCreateInput));
    m_labelHidden = makeLabel(this, text(kTextCreateHidden));
    m_labelOutput = makeLabel(this, text(kTextCreateOutput));

    setTabOrder(m_editInput, m_editHidden);
    setTabOrder(m_editHidden, m_editOutput);
    setTabOrder(m_editOutput, m_buttonOk);
    setTabOrder(m_buttonOk, m_buttonCancel);

    // The units must come from the same font the dialog was given above. With another font the
    // pixel rectangles would no longer match the size of the text inside them.
    const DialogUnits units(dialogFont);
    m_editInput->setGeometry(units.toPixels(kRectInput));
    m_editHidden->setGeometry(units.toPixels(kRectHidden));
    m_editOutput->setGeometry(units.toPixels(kRectOutput));
    m_buttonOk->setGeometry(units.toPixels(kRectOk));
    m_buttonCancel->setGeometry(units.toPixels(kRectCancel));
    m_labelInput->setGeometry(units.toPixels(kRectLabelInput));
    m_labelHidden->setGeometry(units.toPixels(kRectLabelHidden));
    m_labelOutput->setGeometry(units.toPixels(kRectLabelOutput));
    setFixedSize(units.toPixels(kDialogSize).size());

    connect(m_buttonOk, &QPushButton::clicked, this, &CNNViewerCreateUI::OnClickedOk);
    connect(m_buttonCancel, &QPushButton::clicked, this, &CNNViewerCreateUI::OnClickedCancel);
}

// The widgets are children of the dialog, so Qt deletes them with it and nothing is freed by hand.
CNNViewerCreateUI::~CNNViewerCreateUI() = default;

QLineEdit *CNNViewerCreateUI::Field(int id) const
{
    switch (id) {
    case kIdInput:
        return m_editInput;
    case kIdHidden:
        return m_editHidden;
    case kIdOutput:
        return m_editOutput;
    default:
        return nullptr;
    }
}

// Trims blanks from both ends by moving two indexes, then builds the number digit by digit. For "
// 12" followed by a tab, begin is 1 and end is 3, and number goes 1, then 12.
bool CNNViewerCreateUI::ParseUnsigned(const QString &text, uint32_t *value)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    // An empty or all-blank text has to be refused here, since the loop below would not run and
    // the result would be a valid 0.
    if (begin == end)
        return false;
    uint64_t number = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        // The code units are compared directly, so signs, full-width digits and blanks between
        // digits are refused: "+5" and "1 2" both fail.
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + (c - u'0');
        // Checked after each digit, so number is below 2^32 before every multiplication and the
        // 64-bit value cannot overflow however long the text. For "4294967296" it is 429496729
        // before the last digit and one above the limit after it.
        if (number > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

bool CNNViewerCreateUI::DoDataExchange(bool saveAndValidate)
{
    struct Binding {
        QLineEdit *field;
        uint32_t *member;
    };
    // The order here is the order of reading, so the prompt concerns the topmost field that fails.
    // With "3", "x", "2" m_numInput becomes 3, while the other two members keep their old values.
    const Binding bindings[] = {
        {m_editInput, &m_numInput},
        {m_editHidden, &m_numHidden},
        {m_editOutput, &m_numOutput},
    };
    for (const Binding &b : bindings) {
        if (!saveAndValidate) {
            showNumber(b.field, *b.member);
            continue;
        }
        if (!ParseUnsigned(b.field->text(), b.member)) {
            Platform().MessageBox(this, text(kTextUnsignedPrompt));
            b.field->setFocus(Qt::OtherFocusReason);
            b.field->selectAll();
            return false;
        }
    }
    return true;
}

void CNNViewerCreateUI::OnInitDialog()
{
    DoDataExchange(false);
    m_editInput->setFocus(Qt::OtherFocusReason);
}

void CNNViewerCreateUI::showEvent(QShowEvent *event)
{
    // Centred on the screen, as its template asks, not on the main window.
    if (QScreen *screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen()
                                                                     : QGuiApplication::primaryScreen()) {
        // move() places the corner of the window frame, so the centring is worked out on the frame
        // and not on the client area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Filling the fields then would overwrite what the user has typed.
    if (!event->spontaneous())
        OnInitDialog();
}

// The base handler is not called: it closes through reject(), which is empty here, and would
// ignore the event because the dialog stays visible.
void CNNViewerCreateUI::closeEvent(QCloseEvent *event)
{
    OnClose();
    event->accept();
}

void CNNViewerCreateUI::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // With the focus anywhere else, a field included, Return acts as OK.
        if (focusWidget() == m_buttonCancel)
            OnClickedCancel();
        else
            OnClickedOk();
        return;
    case Qt::Key_Escape:
        event->accept();
        OnClose();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Ending the dialog goes through done() directly, so no inherited route to accept() can close it
// without the checks in OnClickedOk.
void CNNViewerCreateUI::accept()
{
}

void CNNViewerCreateUI::reject()
{
}

void CNNViewerCreateUI::OnClose()
{
    done(QDialog::Rejected);
}

void CNNViewerCreateUI::OnClickedOk()
{
    if (!DoDataExchange(true))
        return;
    const struct {
        uint32_t size;
        const char *message;
    } checks[] = {
        {m_numInput, kTextInputLayerZero},
        {m_numHidden, kTextHiddenLayerZero},
        {m_numOutput, kTextOutputLayerZero},
    };
    // The first zero ends the checks: sizes 0, 0, 5 give the input-layer message alone. The dialog
    // stays open and the members keep the values just read.
    for (const auto &check : checks) {
        if (check.size == 0) {
            Platform().MessageBox(this, QString::fromUtf8(check.message));
            return;
        }
    }
    done(QDialog::Accepted);
}

// Goes through the same exchange as OK, so the members may have changed even though the result is
// Rejected.
void CNNViewerCreateUI::OnClickedCancel()
{
    // The values read are not used; a field that cannot be read keeps the
    // dialog open all the same.
    if (DoDataExchange(true))
        done(QDialog::Rejected);
}

bool CNNViewerCreateUI::SizesFit(uint32_t numInput, uint32_t numHidden, uint32_t numOutput,
                                 uint64_t memory)
{
    const uint64_t inOut = static_cast<uint64_t>(numInput) + numOutput;
    const uint64_t nodes = inOut + numHidden;
    if (nodes > UINT32_MAX)
        return false;
    // Dividing avoids forming the product first, and the zero test guards the division. With 65536
    // hidden nodes the quotient is 65535, so inOut may be 65535 but not 65536.
    if (numHidden != 0 && inOut > UINT32_MAX / numHidden)
        return false;
    const uint64_t weights = numHidden * inOut;
    const uint64_t thresholds = static_cast<uint64_t>(numHidden) + numOutput;
    // For sizes 2, 3 and 1 there are 9 weights, 4 thresholds and 6 nodes: 8 * (9 + 8 + 6) = 184
    // bytes plus the record.
    const uint64_t bytes = sizeof(double) * (weights + 2 * thresholds + nodes) + sizeof(NNet);
    return bytes <= memory;
}

uint64_t CNNViewerCreateUI::AvailableMemory()
{
    if (FILE *meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        // sscanf returns 1 only for the line that begins with this label and carries a number, so
        // other lines are passed over.
        while (!found && std::fgets(line, sizeof line, meminfo))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(meminfo);
        if (found)
            return static_cast<uint64_t>(kib) * 1024u;
    }
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    long pages = sysconf(_SC_AVPHYS_PAGES);
    if (pages <= 0)
        pages = sysconf(_SC_PHYS_PAGES);
    // sysconf reports failure as -1, which the casts below would turn into a huge size, so the
    // signs are tested first.
    if (pageSize <= 0 || pages <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}
