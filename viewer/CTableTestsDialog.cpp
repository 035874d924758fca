// CTableTestsDialog.cpp - the dialog of a C table with tests.
#include "CTableTestsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "resources/text_format.h"
#include "resources/texts.h"
#include "test_inputs.h"

// Asks for a number of test vectors and where their inputs come from. The constructor fills the
// widgets from the caller's answer, which it only reads, and connects signals that keep the two
// choices, the path and OK in step. Answer() then builds a fresh answer from the widgets.
CTableTestsDialog::CTableTestsDialog(QWidget *parent, const CTableTestsAnswer &answer) : QDialog(parent)
{
    setWindowTitle(text(kTextCTableTestsTitle));
    m_count = new QSpinBox(this);
    // The range comes before the value, because a spin box clips to its current range: under Qt's
    // default maximum of 99, a count of 500 would become 99.
    m_count->setRange(1, int(NN_MAX_TEST_VECTORS));
    m_count->setValue(int(answer.count));
    auto *countLabel = new QLabel(text(kTextCTableTestsCount), this);
    countLabel->setBuddy(m_count);
    m_spread = new QRadioButton(text(kTextCTableTestsSpread), this);
    m_fromFile = new QRadioButton(text(kTextCTableTestsFromFile), this);
    m_path = new QLineEdit(answer.dataPath, this);
    m_path->setMinimumWidth(260);
    m_browse = new QPushButton(text(kTextCTableTestsBrowse), this);
    m_browse->setAutoDefault(false);
    (answer.dataPath.isEmpty() ? m_spread : m_fromFile)->setChecked(true);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *column = new QVBoxLayout(this);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(countLabel);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    column->addLayout(countRow);
    column->addWidget(m_spread);
    column->addWidget(m_fromFile);
    auto *fileRow = new QHBoxLayout;
    fileRow->addSpacing(20);
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(m_browse);
    column->addLayout(fileRow);
    column->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The two radio buttons share a parent and exclude each other, so a change of either one
    // toggles m_spread and one connection is enough.
    connect(m_spread, &QRadioButton::toggled, this, [this] { UpdateOk(); });
    connect(m_path, &QLineEdit::textChanged, this, [this] {
        // Clearing the path keeps the file choice, which disables OK.
        if (!m_path->text().isEmpty())
            m_fromFile->setChecked(true);
        UpdateOk();
    });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString path = Platform().GetOpenFileName(this, text(kFilterEvaluationData), text(kExtCsv));
        if (!path.isEmpty())
            m_path->setText(path);
    });
    // The initial values were set before the connections existed, so OK gets its first state here.
    UpdateOk();
}

void CTableTestsDialog::UpdateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_spread->isChecked() || !m_path->text().isEmpty());
}

CTableTestsAnswer CTableTestsDialog::Answer() const
{
    CTableTestsAnswer answer;
    answer.count = uint32_t(m_count->value());
    // A path left in the field is dropped when spread inputs are chosen.
    if (m_fromFile->isChecked())
        answer.dataPath = m_path->text();
    return answer;
}
