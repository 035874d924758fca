// test_viewer_reasons.cpp - every failure box of a reader says why: the
// fixed text, then the file, the line and what is wrong, in the language of
// the window. The real commands on the offscreen platform.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CNNViewer.h"
#include "i18n/Language.h"
#include "paramfiles.h"
#include "resources/texts.h"
#include "test_support.h"
#include "viewer_fake_platform.h"

namespace {

// Runs viewer commands on files that are broken in known ways and compares the text of the message
// box with the exact sentence expected, in Japanese and in English. The fixture gives the viewer a
// small network and a temporary folder, and the fake platform answers the file dialogs from a
// queue and records the messages. Box ties these together: it queues the paths, runs the command
// and returns the last message. The interface language is shared by the whole process, so the
// fixture puts Japanese back after each test.
QString Q(const std::string &path)
{
    return QString::fromStdString(path);
}

class ReasonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer = std::make_unique<CNNViewer>();
        viewer->m_net = NNCreate(2, 3, 1);
        viewer->UpdateMenuState();
        viewer->show();
    }
    void TearDown() override
    {
        viewer.reset();
        // The table test ends in English, and the save test compares with a fixed text without
        // choosing a language itself.
        InstallLanguage(CLanguage::Japanese);
    }

    std::string Write(const char *name, const std::string &bytes)
    {
        const std::string path = dir.file(name);
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // recorded and the test goes on.
        EXPECT_TRUE(mavotest::writeFile(path, bytes));
        return path;
    }

    // The box of the command run on files, answered in order.
    QString Box(const std::function<void()> &command, const std::vector<std::string> &files)
    {
        // Without this, a command that shows no box would return the message of the case before
        // it.
        platform.messages.clear();
        for (const std::string &file : files)
            platform.QueueAnswer(Q(file));
        command();
        // No message gives a null string, which differs from every expected text and so fails the
        // comparison.
        return platform.messages.isEmpty() ? QString() : platform.messages.last();
    }

    mavotest::TempDir dir;
    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

TEST_F(ReasonTest, EachReaderSaysWhyInJapaneseAndInEnglish)
{
    const std::string shortPattern = Write("short.csv", "2,1,3,0.5,0.5\n0.1\n0,0,0\n0,1\n1,0,1\n");
    const std::string wrongInputs = Write("wide.csv", "3,1,1,0.5,0.5\n0.1\n0,0,0,0\n");
    const std::string notBinary = Write("text.mvo", "hello\n");
    const std::string shortCsv = Write("net.csv", "size,2,3,1\n");
    const std::string evalShort = Write("eval.csv", "2,1,2\n0.5,0.5\n0.5\n");
    auto train = [&] { viewer->OnTrainFromFile(); };
    auto load = [&] { viewer->OnFileLoad(); };
    auto import = [&] { viewer->OnFileImportCsv(); };
    auto evaluate = [&] { viewer->OnEvaluateFile(); };
    struct Case {
        const char *name;
        std::function<void()> command;
        // In the order the command asks for them; evaluation takes the data file first, then the
        // result file.
        std::vector<std::string> files;
        const char *japanese;
        const char *english;
    };
    const Case cases[] = {
        {"training pattern", train, {shortPattern},
         "学習できませんでした\nshort.csv:4: パターン 2 の値が 2 個です。3 個必要です",
         "The network could not be trained\nshort.csv:4: pattern 2 has 2 values, 3 are needed"},
        {"training sizes", train, {wrongInputs},
         "学習できませんでした\nwide.csv:1: ネットワークの入力は 2 個ですが、ファイルでは 3 個です",
         "The network could not be trained\nwide.csv:1: the network has 2 inputs, the file announces 3"},
        {"binary magic", load, {notBinary},
         "読み込めませんでした\ntext.mvo: パラメータファイルではありません (MAVO の印がありません)",
         "The file could not be read\ntext.mvo: not a parameter file (no MAVO magic)"},
        {"csv cut short", import, {shortCsv},
         "インポートできませんでした\nnet.csv:2: 入力 0 の重みの行の前でファイルが終わっています",
         "The file could not be imported\nnet.csv:2: the file ends before the line of weights of input 0"},
        {"evaluation pattern", evaluate, {evalShort, dir.file("out.csv")},
         "評価できませんでした\neval.csv:3: パターン 2 の値が 1 個です。2 個必要です",
         "The file could not be evaluated\neval.csv:3: pattern 2 has 1 values, 2 are needed"},
        // A result file that is the data file: refused before it is written.
        {"result is the data", evaluate, {evalShort, evalShort},
         "評価できませんでした\neval.csv: 入力ファイルそのものです。別の結果ファイルを選んでください",
         "The file could not be evaluated\neval.csv: is the input file itself; choose another result file"},
    };
    for (CLanguage language : {CLanguage::Japanese, CLanguage::English}) {
        ASSERT_TRUE(InstallLanguage(language));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Only the last case names this file as its result, but the check is cheap enough to
            // run for all.
            const std::string before = mavotest::readFile(evalShort);
            const QString box = Box(c.command, c.files);
            const char *expected = language == CLanguage::Japanese ? c.japanese : c.english;
            EXPECT_EQ(box, QString::fromUtf8(expected)) << box.toStdString();
            EXPECT_EQ(mavotest::readFile(evalShort), before) << "the data file is kept";
        }
    }
}

// A box whose reader has no reason keeps its text alone.
TEST_F(ReasonTest, ACommandWithoutAReaderKeepsItsTextAlone)
{
    // The folder is never created, so the file cannot be opened for writing.
    const QString box = Box([&] { viewer->OnFileSave(); }, {dir.file("no/such/folder/net.mvo")});
    EXPECT_EQ(box, QString::fromUtf8(kTextSaveFailed));
}

} // namespace
