// CTableTestsDialog.h - the small modal dialog of the command that saves a C
// table with test vectors: how many vectors, and whether their inputs are
// values spread over [0, 1] or the first patterns of a data file (a training
// data file or an evaluation input file), chosen with the open-file dialog.
#ifndef MAVO_VIEWER_CTABLETESTSDIALOG_H
#define MAVO_VIEWER_CTABLETESTSDIALOG_H

#include <QDialog>

#include "Platform.h"

class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CTableTestsDialog final : public QDialog {
public:
    CTableTestsDialog(QWidget *parent, const CTableTestsAnswer &answer);

    // The answer as the dialog shows it.
    CTableTestsAnswer Answer() const;

    QSpinBox *Count() const { return m_count; }
    QRadioButton *Spread() const { return m_spread; }
    QRadioButton *FromFile() const { return m_fromFile; }
    QLineEdit *DataPath() const { return m_path; }
    QPushButton *Browse() const { return m_browse; }
    QDialogButtonBox *Buttons() const { return m_buttons; }

private:
    // OK needs a data file when the inputs come from one.
    void UpdateOk();

    QSpinBox *m_count;
    QRadioButton *m_spread;
    QRadioButton *m_fromFile;
    QLineEdit *m_path;
    QPushButton *m_browse;
    QDialogButtonBox *m_buttons;
};

#endif // MAVO_VIEWER_CTABLETESTSDIALOG_H
