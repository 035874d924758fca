// test_viewer_i18n.cpp - one language at a time: the choice by locale, the
// English translation of every text (with the mnemonic letters of the
// Japanese ones) and Qt's own Japanese texts.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include <sys/wait.h>

#include "training/CNNTrainProgress.h"
#include "CNNViewer.h"
#include "CNNViewerCreateUI.h"
#include "i18n/Language.h"
#include "resources/text_format.h"
#include "resources/texts.h"
#include "test_support.h"
#include "viewer_fake_platform.h"
#include "viewer_window.h"

namespace {

// Whether text holds a Japanese character (kana, ideographs, full-width forms).
bool HasJapanese(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef))
            return true;
    }
    return false;
}

// The mnemonic letter of a menu or button text ("ファイル(&F)" gives 'f'), or 0.
char Mnemonic(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return char(text.at(i + 1).toLower().toLatin1());
    }
    return 0;
}

// The messages of a .ts file: source text to translation; a translation that
// is marked unfinished (or empty) is given as an empty string.
std::map<QString, QString> ReadTs(const QString &path)
{
    std::map<QString, QString> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString source;
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            const QString translation = xml.readElementText();
            messages[source] = unfinished ? QString() : translation;
        }
    }
    return messages;
}

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { InstallLanguage(CLanguage::Japanese); }
    CFakePlatform platform;
};

TEST(LanguageChoiceTest, JapaneseForJapaneseAndTheCLocaleEnglishOtherwise)
{
    const struct {
        QStringList languages;
        CLanguage expected;
    } cases[] = {
        {{"ja-JP"}, CLanguage::Japanese},
        {{"ja"}, CLanguage::Japanese},
        {{"ja_JP"}, CLanguage::Japanese},
        {{"C"}, CLanguage::Japanese},
        {{"POSIX"}, CLanguage::Japanese},
        {{}, CLanguage::Japanese},
        {{"en-US", "en"}, CLanguage::English},
        {{"de-DE"}, CLanguage::English},
        {{"jv-ID"}, CLanguage::English}, // a code that starts with "j" is not Japanese
        {{"en-GB", "ja-JP"}, CLanguage::English}, // only the most wanted counts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.languages.join(',').toStdString());
        EXPECT_EQ(LanguageForLocale(c.languages), c.expected);
    }
}

// The real program under each locale: the menu bar in its language.
TEST(LanguageChoiceTest, TheProgramSpeaksTheLanguageOfTheLocale)
{
    const struct {
        const char *environment;
        const char *fileMenu;
    } cases[] = {
        {"LANG=en_US.UTF-8", "&File"},
        {"LANG=de_DE.UTF-8", "&File"},
        {"LANG=ja_JP.UTF-8", "ファイル(&F)"},
        {"LANG=C", "ファイル(&F)"},
        {"LANG=POSIX", "ファイル(&F)"},
        {"LANG=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8", "ファイル(&F)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.environment);
        std::string output;
        const int status = RunShell(std::string("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES QT_QPA_PLATFORM=offscreen ") +
                                        c.environment + " '" MAVO_VIEWER_EXE "' --list-menus 2>/dev/null",
                                    &output);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(output.substr(0, output.find('\n')), c.fileMenu) << output;
    }
}

// Every text that lupdate finds in the viewer has a finished English entry
// with the mnemonic letter of the Japanese text, and the .ts file holds no
// entry that the viewer no longer has.
TEST(TranslationFileTest, EveryTextHasItsEnglishEntry)
{
    mavotest::TempDir dir;
    const std::string scanned = dir.file("scanned.ts");
    std::string output;
    ASSERT_EQ(RunShell("'" MAVO_LUPDATE "' -silent -no-obsolete -locations none '" MAVO_VIEWER_DIR "' -ts '" +
                           scanned + "' 2>/dev/null",
                       &output),
              0);
    const std::map<QString, QString> found = ReadTs(QString::fromStdString(scanned));
    const std::map<QString, QString> committed = ReadTs(QStringLiteral(MAVO_VIEWER_DIR "/i18n/mavo_en.ts"));
    ASSERT_GT(found.size(), 50u);
    for (const auto &[source, unused] : found) {
        SCOPED_TRACE(source.toStdString());
        const auto entry = committed.find(source);
        ASSERT_NE(entry, committed.end()) << "no English entry";
        const QString &english = entry->second;
        EXPECT_FALSE(english.isEmpty()) << "unfinished";
        EXPECT_FALSE(HasJapanese(english)) << english.toStdString();
        EXPECT_EQ(Mnemonic(english), Mnemonic(source)) << english.toStdString();
    }
    for (const auto &[source, unused] : committed)
        EXPECT_TRUE(found.count(source)) << "an entry for a text the viewer lacks: " << source.toStdString();
}

// In English no widget of the window, the create dialog or the progress
// window shows a Japanese character.
TEST_F(LanguageTest, EnglishWindowsShowNoJapaneseText)
{
    ASSERT_TRUE(InstallLanguage(CLanguage::English));
    EXPECT_EQ(text(kTextMenuFile), QStringLiteral("&File"));
    auto viewer = std::make_unique<CNNViewer>();
    viewer->m_net = NNCreate(2, 3, 2);
    viewer->UpdateMenuState();
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    auto checkTexts = [](QWidget *root) {
        for (QAction *action : root->findChildren<QAction *>())
            EXPECT_FALSE(HasJapanese(action->text())) << action->text().toStdString();
        for (QLabel *label : root->findChildren<QLabel *>())
            EXPECT_FALSE(HasJapanese(label->text())) << label->text().toStdString();
        for (QPushButton *button : root->findChildren<QPushButton *>())
            EXPECT_FALSE(HasJapanese(button->text())) << button->text().toStdString();
        for (QMenu *menu : root->findChildren<QMenu *>())
            EXPECT_FALSE(HasJapanese(menu->title())) << menu->title().toStdString();
        EXPECT_FALSE(HasJapanese(root->windowTitle()));
    };
    checkTexts(viewer.get());
    EXPECT_EQ(viewer->MenuBarItem(kMenuPositionAbout)->text(), QStringLiteral("&About..."));

    CNNViewerCreateUI dialog(viewer.get());
    checkTexts(&dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create a Neural Network"));

    CNNTrainProgress progress(viewer.get(), 2);
    progress.OnProgress(100);
    checkTexts(&progress);
    ASSERT_FALSE(progress.FigureTexts().isEmpty());
    EXPECT_EQ(progress.FigureTexts().first(), QStringLiteral("Epochs: 100"));

    // A failure box of a command speaks English too.
    platform.QueueAnswer(QStringLiteral("/nonexistent/net.mvo"));
    viewer->OnFileLoad();
    ASSERT_FALSE(platform.messages.isEmpty());
    EXPECT_TRUE(platform.messages.first().startsWith(QStringLiteral("The file could not be read")));
}

// In Japanese Qt's own texts (file dialogs, buttons) are Japanese too.
TEST_F(LanguageTest, JapaneseBringsQtsOwnJapaneseTexts)
{
    ASSERT_TRUE(InstallLanguage(CLanguage::English));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    ASSERT_TRUE(InstallLanguage(CLanguage::Japanese));
    EXPECT_EQ(CurrentLanguage(), CLanguage::Japanese);
    EXPECT_EQ(text(kTextMenuFile), QString::fromUtf8(kTextMenuFile));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    EXPECT_TRUE(HasJapanese(QCoreApplication::translate("QFileDialog", "Look in:")));
}

} // namespace
