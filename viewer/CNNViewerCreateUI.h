// CNNViewerCreateUI.h - the small modal dialog that asks for the three layer
// sizes of a new network (dialog 131, "ニューラルネットの作成").
//
// The caller sets m_numInput, m_numHidden and m_numOutput, runs the dialog
// with exec() and reads the members after it has ended with QDialog::Accepted.
// The dialog refuses a size of 0 with one message per layer and a field that
// is not an unsigned decimal whole number with a prompt. Return is OK (or
// Cancel while the Cancel button has the focus) and Escape cancels at once, as
// the close box does. It opens centred on the screen.
#ifndef MAVO_CNNVIEWERCREATEUI_H
#define MAVO_CNNVIEWERCREATEUI_H

#include <QDialog>

#include <cstdint>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class CNNViewerCreateUI : public QDialog {
    Q_OBJECT

public:
    // Control numbers of the template; also the widgets' object names
    // ("edit1044", ..., "button1047", "button1048").
    enum {
        kIdInput = 1044,
        kIdHidden = 1045,
        kIdOutput = 1046,
        kIdOk = 1047,
        kIdCancel = 1048
    };

    explicit CNNViewerCreateUI(QWidget *parent = nullptr);
    ~CNNViewerCreateUI() override;

    // Exchanges the three members with their fields. With saveAndValidate
    // false the members are written into the fields as unsigned decimal
    // numbers. With true each field is read in turn; a text that is not an
    // unsigned decimal whole number below 2^32 (blanks and tabs around the
    // digits are allowed) shows the prompt "0 以上の整数を入力してください",
    // selects the field's text and gives it the focus.
    // Returns: false when a field was refused (the members read before it are
    // already stored), else true.
    bool DoDataExchange(bool saveAndValidate);

    // The field of control kIdInput, kIdHidden or kIdOutput, else null.
    QLineEdit *Field(int id) const;

    // Parses an unsigned decimal whole number: optional blanks and tabs,
    // one or more ASCII digits, optional blanks and tabs, nothing else, and a
    // value that fits in 32 bits.
    // Returns: true and the value in *value, or false (leaving *value alone).
    static bool ParseUnsigned(const QString &text, uint32_t *value);

    // Whether a network of these sizes can be made without endangering the
    // program: its element counts, numHidden * (numInput + numOutput) and
    // numInput + numHidden + numOutput, fit in 32 bits, and its record with
    // its arrays, 8 * (weights + 2 * thresholds + nodes) bytes and the record
    // itself, needs no more than memory bytes. A network beyond the memory
    // would make the system end the program while it is filled, and the
    // network on screen would be lost with it.
    static bool SizesFit(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, uint64_t memory);

    // Returns: the bytes of memory the machine can give now: the kernel's
    // estimate of available memory where it reports one, else the free
    // physical pages, else all physical memory; 0 when nothing is known.
    static uint64_t AvailableMemory();

    uint32_t m_numInput = 0;
    uint32_t m_numHidden = 0;
    uint32_t m_numOutput = 0;

protected:
    // Every showing is a fresh start of the dialog: the members are written
    // into the fields and the focus goes to the input-layer field.
    void showEvent(QShowEvent *event) override;
    // The close box ends the dialog with cancel at once, fields unread.
    void closeEvent(QCloseEvent *event) override;
    // Return and Enter press OK (Cancel when it has the focus); Escape
    // cancels at once.
    void keyPressEvent(QKeyEvent *event) override;

public slots:
    // The dialog's own OK and cancel operations; they do nothing: the keys
    // are handled in keyPressEvent.
    void accept() override;
    void reject() override;

private:
    void OnInitDialog();
    void OnClose();
    void OnClickedOk();
    void OnClickedCancel();

    QLineEdit *m_editInput;
    QLineEdit *m_editHidden;
    QLineEdit *m_editOutput;
    QPushButton *m_buttonOk;
    QPushButton *m_buttonCancel;
    QLabel *m_labelInput;
    QLabel *m_labelHidden;
    QLabel *m_labelOutput;
};

#endif
