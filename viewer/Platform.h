// Platform.h - the message boxes and file dialogs of the viewer, behind a
// small interface so that tests can answer them without a person.
#ifndef MAVO_VIEWER_PLATFORM_H
#define MAVO_VIEWER_PLATFORM_H

#include <QString>

#include <cstdint>

class QWidget;

// The answers to the question about unsaved changes.
enum class CSaveAnswer { Save, Discard, Cancel };

// What the dialog of a C table with tests asks: the number of test vectors
// and the data file whose first patterns give their inputs (empty: values
// spread over [0, 1]).
struct CTableTestsAnswer {
    uint32_t count = 16;
    QString dataPath;
};

class CPlatform {
public:
    virtual ~CPlatform() = default;
    // Modal message box with one OK button and no caption of its own, owned by owner.
    virtual void MessageBox(QWidget *owner, const QString &text) = 0;
    // Open-file dialog taking only existing files. filter in the
    // "description|pattern||" notation; defaultExt with its dot (".mvo").
    // Returns: the chosen full path, or an empty string when the user cancels.
    virtual QString GetOpenFileName(QWidget *owner, const QString &filter, const QString &defaultExt) = 0;
    // Save-file dialog that confirms an overwrite and appends defaultExt to a
    // name without one; initialName is the name it proposes.
    // Returns: the chosen full path, or an empty string when the user cancels.
    virtual QString GetSaveFileName(QWidget *owner, const QString &filter, const QString &defaultExt,
                                    const QString &initialName) = 0;
    // Modal question with the buttons Save, Discard and Cancel (Qt's own
    // texts, in the language of the window), owned by owner; Escape and the
    // close box are Cancel.
    virtual CSaveAnswer AskSaveChanges(QWidget *owner, const QString &text) = 0;
    // Modal question with OK and Cancel, owned by owner. Returns: true for OK.
    virtual bool AskOkCancel(QWidget *owner, const QString &text) = 0;
    // Modal dialog for the test vectors of a C table, owned by owner, filled
    // from answer and filling it. Returns: false when the user cancels (so
    // does a platform without the dialog).
    virtual bool AskCTableTests(QWidget *owner, CTableTestsAnswer *answer)
    {
        (void)owner;
        (void)answer;
        return false;
    }
};

// The platform in use: the Qt one unless a test has installed its own.
CPlatform &Platform();

// Installs p (not owned) as the platform in use; nullptr restores the Qt one.
void SetPlatform(CPlatform *p);

// Turns a "description|pattern||" filter into Qt's "description (pattern)"
// notation; a description that already ends with "(pattern)" is kept as is.
QString QtFileFilter(const QString &filter);

#endif // MAVO_VIEWER_PLATFORM_H
