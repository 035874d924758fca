// Platform.cpp - the Qt implementation of the viewer's message boxes and file
// dialogs.
#include "Platform.h"

#include "CTableTestsDialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

// Shows the viewer's message boxes and file dialogs with Qt, behind the CPlatform interface.
// Callers reach the current implementation through Platform(), and SetPlatform can put another in
// its place. Each call runs a modal dialog and returns once the user has answered; both file
// dialogs end in run, which translates the filter with QtFileFilter.
class CQtPlatform final : public CPlatform {
public:
    void MessageBox(QWidget *owner, const QString &text) override
    {
        // The caption is the application's name, as the system gives a box
        // without a caption of its own.
        QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kTextCaption), text, QMessageBox::Ok, owner);
        box.exec();
    }

    CSaveAnswer AskSaveChanges(QWidget *owner, const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kTextCaption), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
        box.setDefaultButton(QMessageBox::Save);
        // Escape or closing the box counts as Cancel, so it never discards changes.
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Save: return CSaveAnswer::Save;
        case QMessageBox::Discard: return CSaveAnswer::Discard;
        default: return CSaveAnswer::Cancel;
        }
    }

    bool AskOkCancel(QWidget *owner, const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(kTextCaption), text,
                        QMessageBox::Ok | QMessageBox::Cancel, owner);
        // Enter pressed straight away answers Cancel, so going ahead takes a deliberate choice.
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

    bool AskCTableTests(QWidget *owner, CTableTestsAnswer *answer) override
    {
        // The caller's answer supplies the initial values and is overwritten only on OK; the
        // pointer must not be null.
        CTableTestsDialog dialog(owner, *answer);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *answer = dialog.Answer();
        return true;
    }

    QString GetOpenFileName(QWidget *owner, const QString &filter, const QString &defaultExt) override
    {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return run(dialog, filter, defaultExt);
    }

    QString GetSaveFileName(QWidget *owner, const QString &filter, const QString &defaultExt,
                            const QString &initialName) override
    {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Setting this "don't" option to false keeps Qt's question before an existing file is
        // replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!initialName.isEmpty())
            dialog.selectFile(initialName);
        return run(dialog, filter, defaultExt);
    }

private:
    // Returns an empty string on cancel, which callers test for. A default extension of ".csv" is
    // passed on as "csv", and Qt appends it to a name typed without a suffix.
    static QString run(QFileDialog &dialog, const QString &filter, const QString &defaultExt)
    {
        dialog.setNameFilter(QtFileFilter(filter));
        QString suffix = defaultExt;
        if (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        const QStringList files = dialog.selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }
};

CQtPlatform gQtPlatform;
CPlatform *gPlatform = &gQtPlatform;

} // namespace

CPlatform &Platform()
{
    return *gPlatform;
}

void SetPlatform(CPlatform *p)
{
    // Null brings back the Qt implementation. The pointer is not owned, so the object must outlive
    // its use here.
    gPlatform = p ? p : &gQtPlatform;
}

QString QtFileFilter(const QString &filter)
{
    // "description|pattern||": one entry; further entries are kept in order.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Pieces are taken in pairs, and a last piece without a partner is ignored. "A|*.a||" splits
    // into "A", "*.a" and two empty pieces, and that empty pair ends the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        const QString &pattern = parts[i + 1];
        if (description.isEmpty() && pattern.isEmpty())
            break;
        // "Data (*.csv)|*.csv" keeps its description as it is, while "Data|*.csv" becomes "Data
        // (*.csv)", since Qt reads the pattern from the parentheses.
        if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            entries << description;
        else
            entries << description + QLatin1String(" (") + pattern + QLatin1Char(')');
    }
    return entries.join(QLatin1String(";;"));
}
