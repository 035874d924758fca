// Language.cpp - choosing and installing the viewer's language.
#include "i18n/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The translators installed now; owned here, null when none.
QTranslator *gViewerTranslator = nullptr;
// InstallLanguage empties both slots before it fills one, so at most one of the two is set at a
// time.
QTranslator *gQtTranslator = nullptr;
CLanguage gLanguage = CLanguage::Japanese;

// Takes the slot by reference so that it can null it: a second call on the same slot returns at
// the check and nothing is deleted twice.
void removeTranslator(QTranslator *&translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
}

bool installTranslator(QTranslator *&slot, const QString &name, const QString &folder)
{
    auto *translator = new QTranslator;
    if (!translator->load(name, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // The slot is written only after a successful load. InstallLanguage has emptied it before, so
    // after a failed load it stays null.
    slot = translator;
    return true;
}

} // namespace

CLanguage LanguageForLocale(const QStringList &uiLanguages)
{
    if (uiLanguages.isEmpty())
        return CLanguage::Japanese;
    const QString first = uiLanguages.first();
    if (first == QLatin1String("C") || first == QLatin1String("POSIX") || first.isEmpty())
        return CLanguage::Japanese;
    // Cuts at the first "-" and then at the first "_": "ja-JP" and "ja_JP" both give "ja", "en-US"
    // gives "en". The whole code is compared, so a longer code that merely starts with "ja" counts
    // as English.
    const QString code = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return code.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ? CLanguage::Japanese : CLanguage::English;
}

CLanguage SystemLanguage()
{
    const QLocale locale = QLocale::system();
    // The C locale names no language of its own: the program's own texts.
    if (locale.language() == QLocale::C)
        return CLanguage::Japanese;
    return LanguageForLocale(locale.uiLanguages());
}

bool InstallLanguage(CLanguage language)
{
    removeTranslator(gViewerTranslator);
    removeTranslator(gQtTranslator);
    // Set before the load is tried: CurrentLanguage() gives the requested language even when this
    // function returns false.
    gLanguage = language;
    if (language == CLanguage::English)
        return installTranslator(gViewerTranslator, QStringLiteral("mavo_en"), QStringLiteral(":/i18n"));
    return installTranslator(gQtTranslator, QStringLiteral("qtbase_ja"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

CLanguage CurrentLanguage()
{
    return gLanguage;
}
