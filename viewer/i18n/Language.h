// Language.h - the one language the viewer speaks, chosen from the locale.
//
// The texts of viewer/resources/texts.h are Japanese; the English ones are
// the translation in mavo_en.ts, compiled into the program. Japanese is
// spoken for a Japanese locale and for the C/POSIX locale (no locale chosen at
// all); English for every other locale. When Japanese is spoken, Qt's own
// dialogs and buttons speak it too (qtbase_ja.qm from Qt's translations).
#ifndef MAVO_VIEWER_I18N_LANGUAGE_H
#define MAVO_VIEWER_I18N_LANGUAGE_H

#include <QStringList>

enum class CLanguage { Japanese, English };

// The language for a list of user-interface languages, most wanted first, as
// QLocale::uiLanguages() gives them ("ja-JP", "en-US", "C"): only the first
// counts. Japanese for "ja" with any region, "C", "POSIX" or an empty list;
// English otherwise.
CLanguage LanguageForLocale(const QStringList &uiLanguages);

// The language of the user's locale (QLocale::system(), which reads
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG).
CLanguage SystemLanguage();

// Makes language the one of every text from now on: installs the English
// translation, or Qt's own Japanese one, in the application and removes the
// translations of the language spoken before. Widgets made earlier keep
// their texts. Needs a QCoreApplication.
// Returns: false when a translation file could not be loaded (the texts then
// stay as they are: Japanese for the viewer, English for Qt's own).
bool InstallLanguage(CLanguage language);

// The language last installed; Japanese before any.
CLanguage CurrentLanguage();

#endif
