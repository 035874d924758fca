// test_viewer_document.cpp - never losing work: the title, the question
// before unsaved changes go, Undo, the shortcuts, opening a file named on the
// command line or dropped on the window. The real window on the offscreen
// platform, its boxes and file dialogs answered by the fake platform.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "CNNViewer.h"
#include "CNNViewerCreateUI.h"
#include "CVelnorApp.h"
#include "paramfiles.h"
#include "resources/menu.h"
#include "resources/texts.h"
#include "test_net.h"
#include "test_support.h"
#include "viewer_fake_platform.h"
#include "viewer_window.h"

using mavotest::NetPtr;

namespace {

QString Q(const std::string &path)
{
    return QString::fromStdString(path);
}

bool sameParameters(const NNet *a, const NNet *b)
{
    if (!a || !b)
        return a == b;
    const size_t weights = size_t(a->numHidden) * (a->numInput + a->numOutput);
    const size_t thresholds = size_t(a->numHidden) + a->numOutput;
    return a->numInput == b->numInput && a->numHidden == b->numHidden && a->numOutput == b->numOutput &&
           std::memcmp(a->weights, b->weights, weights * sizeof(double)) == 0 &&
           std::memcmp(a->thresholds, b->thresholds, thresholds * sizeof(double)) == 0;
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        srand(5);
        viewer = std::make_unique<CNNViewer>();
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    }

    // A saved 2-3-1 network at dir/name.
    std::string SavedNet(const char *name, uint32_t hidden = 3)
    {
        NetPtr net(NNCreate(2, hidden, 1));
        const std::string path = dir.file(name);
        EXPECT_EQ(NNSave(net.get(), path.c_str()), 1);
        return path;
    }

    void Load(const std::string &path)
    {
        platform.QueueAnswer(Q(path));
        viewer->OnFileLoad();
    }

    // Runs New and answers the create dialog with sizes (or cancels it).
    void New(const char *input, const char *hidden, const char *output, bool ok = true)
    {
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<CNNViewerCreateUI *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->Field(CNNViewerCreateUI::kIdInput)->setText(input);
            dialog->Field(CNNViewerCreateUI::kIdHidden)->setText(hidden);
            dialog->Field(CNNViewerCreateUI::kIdOutput)->setText(output);
            const int button = ok ? CNNViewerCreateUI::kIdOk : CNNViewerCreateUI::kIdCancel;
            dialog->findChild<QPushButton *>(QStringLiteral("button%1").arg(button))->click();
        });
        viewer->OnFileNew();
    }

    QString Title() const { return viewer->windowTitle(); }

    mavotest::TempDir dir;
    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
};

TEST_F(DocumentTest, TitleNamesTheFileAndMarksUnsavedChanges)
{
    EXPECT_EQ(Title(), QStringLiteral("mavo"));
    Load(SavedNet("net.mvo"));
    EXPECT_EQ(Title(), QStringLiteral("net.mvo — mavo"));
    viewer->OnTrainRandomize();
    EXPECT_EQ(Title(), QStringLiteral("net.mvo* — mavo"));
    // Saving under another name: that file, unmodified.
    platform.QueueAnswer(Q(dir.file("other.mvo")));
    viewer->OnFileSave();
    EXPECT_EQ(Title(), QStringLiteral("other.mvo — mavo"));
    EXPECT_FALSE(viewer->m_document.IsModified());
    // Export writes a copy: the document stays other.mvo.
    viewer->OnTrainRandomize();
    platform.QueueAnswer(Q(dir.file("copy.csv")));
    viewer->OnFileExportCsv();
    EXPECT_EQ(Title(), QStringLiteral("other.mvo* — mavo"));
    // A new network has no file; changed, it is untitled.
    New("2", "2", "1");
    EXPECT_EQ(Title(), QStringLiteral("mavo"));
    viewer->OnTrainRandomize();
    EXPECT_EQ(Title(), QString::fromUtf8("名称未設定* — mavo"));
}

// New, Load, Exit and closing ask Save / Discard / Cancel with unsaved
// changes; Cancel keeps everything, Discard goes on, Save saves first.
TEST_F(DocumentTest, UnsavedChangesAreNeverDroppedWithoutAQuestion)
{
    const std::string first = SavedNet("first.mvo"), second = SavedNet("second.mvo", 4);
    Load(first);
    // Unchanged: no question.
    Load(second);
    EXPECT_TRUE(platform.questions.isEmpty());
    EXPECT_EQ(viewer->m_net->numHidden, 4u);
    viewer->OnTrainRandomize();
    NetPtr changed(NNCopy(viewer->m_net));

    struct Case {
        const char *name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"load", [&] { Load(first); }},
        {"new", [&] { New("1", "1", "1"); }},
        {"exit", [&] { viewer->OnFileExit(); }},
        {"close", [&] { viewer->close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform.questions.clear();
        platform.answers.clear();
        platform.saveAnswers.push_back(CSaveAnswer::Cancel);
        c.act();
        ASSERT_EQ(platform.questions.size(), 1);
        EXPECT_EQ(platform.questions[0], QString::fromUtf8("「second.mvo」の変更を保存しますか?"));
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(sameParameters(viewer->m_net, changed.get())) << "cancel keeps the network";
        EXPECT_TRUE(viewer->m_document.IsModified());
    }

    // Save: the Save command runs (its dialog answered), then the load goes on.
    platform.saveAnswers.push_back(CSaveAnswer::Save);
    platform.QueueAnswer(Q(dir.file("kept.mvo")));
    Load(first);
    NetPtr kept(NNLoad(dir.file("kept.mvo").c_str()));
    EXPECT_TRUE(sameParameters(kept.get(), changed.get()));
    EXPECT_EQ(Title(), QStringLiteral("first.mvo — mavo"));

    // Save whose dialog is cancelled keeps everything.
    viewer->OnTrainRandomize();
    NetPtr changedAgain(NNCopy(viewer->m_net));
    platform.saveAnswers.push_back(CSaveAnswer::Save);
    platform.QueueAnswer(QString()); // the save dialog cancelled
    viewer->close();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(sameParameters(viewer->m_net, changedAgain.get()));

    // Discard closes.
    platform.saveAnswers.push_back(CSaveAnswer::Discard);
    viewer->close();
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(DocumentTest, RandomValuesAskBeforeReplacingAChangedNetwork)
{
    Load(SavedNet("net.mvo"));
    // A network as it was loaded: no question.
    viewer->OnTrainRandomize();
    EXPECT_TRUE(platform.questions.isEmpty());
    NetPtr trained(NNCopy(viewer->m_net));
    platform.okAnswers.push_back(false);
    viewer->OnTrainRandomize();
    ASSERT_EQ(platform.questions.size(), 1);
    EXPECT_EQ(platform.questions[0], QString::fromUtf8(kTextAskRandomize));
    EXPECT_TRUE(sameParameters(viewer->m_net, trained.get()));
    platform.okAnswers.push_back(true);
    viewer->OnTrainRandomize();
    EXPECT_FALSE(sameParameters(viewer->m_net, trained.get()));
}

// Undo brings back the network, its file and its flag as they were before
// each change, the last first, down to no network at all.
TEST_F(DocumentTest, UndoTakesBackEveryChangeInTurn)
{
    QAction *undo = viewer->m_commands[kCommandEditUndo - kFirstCommand];
    EXPECT_FALSE(undo->isEnabled());
    const std::string path = SavedNet("net.mvo");
    Load(path);
    EXPECT_TRUE(undo->isEnabled());
    NetPtr loaded(NNCopy(viewer->m_net));
    viewer->OnTrainRandomize();
    NetPtr randomised(NNCopy(viewer->m_net));
    platform.saveAnswers.push_back(CSaveAnswer::Discard);
    New("3", "2", "2");
    ASSERT_EQ(viewer->m_net->numInput, 3u);
    viewer->m_selectedNode = 1;

    // Ctrl+Z, the standard shortcut.
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(sameParameters(viewer->m_net, randomised.get()));
    EXPECT_EQ(Title(), QStringLiteral("net.mvo* — mavo"));
    EXPECT_EQ(viewer->m_selectedNode, -1) << "other nodes: no selection";
    EXPECT_EQ(viewer->m_scrollExtra, 0);
    viewer->OnEditUndo();
    EXPECT_TRUE(sameParameters(viewer->m_net, loaded.get()));
    EXPECT_EQ(Title(), QStringLiteral("net.mvo — mavo"));
    viewer->OnEditUndo();
    EXPECT_EQ(viewer->m_net, nullptr);
    EXPECT_EQ(Title(), QStringLiteral("mavo"));
    EXPECT_FALSE(viewer->MenuBarItem(kMenuPositionEvaluate)->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
}

TEST_F(DocumentTest, UndoTakesBackATrainingRunAndAFailedRunChangesNothing)
{
    Load(SavedNet("net.mvo"));
    NetPtr before(NNCopy(viewer->m_net));
    const std::string data = dir.file("xor.csv");
    ASSERT_TRUE(mavotest::writeFile(data, "2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    platform.QueueAnswer(Q(data));
    viewer->OnTrainFromFile();
    EXPECT_FALSE(sameParameters(viewer->m_net, before.get()));
    EXPECT_TRUE(viewer->m_document.IsModified());
    viewer->OnEditUndo();
    EXPECT_TRUE(sameParameters(viewer->m_net, before.get()));
    EXPECT_FALSE(viewer->m_document.IsModified());
    // A file that cannot be read trains nothing: nothing to undo, no mark.
    const int depth = viewer->m_document.UndoStack().index();
    platform.QueueAnswer(Q(dir.file("missing.csv")));
    viewer->OnTrainFromFile();
    EXPECT_FALSE(viewer->m_document.IsModified());
    EXPECT_EQ(viewer->m_document.UndoStack().index(), depth);
}

TEST_F(DocumentTest, StandardShortcutsReachTheirCommands)
{
    const struct {
        QKeySequence::StandardKey key;
        CFakePlatform::Kind dialog;
    } cases[] = {
        {QKeySequence::Open, CFakePlatform::Open},
        {QKeySequence::Save, CFakePlatform::Save},
    };
    viewer->m_net = NNCreate(1, 1, 1);
    viewer->UpdateMenuState();
    for (const auto &c : cases) {
        platform.dialogs.clear();
        const QKeySequence sequence(c.key);
        QTest::keySequence(viewer->windowHandle(), sequence);
        ASSERT_EQ(platform.dialogs.size(), 1u) << sequence.toString().toStdString();
        EXPECT_EQ(platform.dialogs[0].kind, c.dialog);
    }
    EXPECT_EQ(viewer->m_commands[kCommandFileNew - kFirstCommand]->shortcut(), QKeySequence(QKeySequence::New));
    // Ctrl+Q ends the window.
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(DocumentTest, MnemonicsOfSaveAndExitWork)
{
    // The texts show as specified, "(S)" and "(X)", with working letters.
    EXPECT_EQ(QString::fromUtf8(kTextMenuFileSave).remove(QLatin1Char('&')), QString::fromUtf8("ファイルに保存(S)..."));
    EXPECT_EQ(QString::fromUtf8(kTextMenuFileExit).remove(QLatin1Char('&')), QString::fromUtf8("アプリケーションを終了(X)"));
    QMenu *file = viewer->SubMenu(kMenuPositionFile);
    file->popup(viewer->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QTest::keyClick(file, Qt::Key_X);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->isVisible(); }, 2000));
}

// `mavo FILE` and a dropped file open a binary or a CSV parameter file.
TEST_F(DocumentTest, AFileNamedOrDroppedOpens)
{
    const std::string binary = SavedNet("net.mvo", 5);
    NetPtr csvNet(NNCreate(3, 2, 2));
    const std::string csv = dir.file("net.csv");
    ASSERT_EQ(NNExportCsv(csvNet.get(), csv.c_str()), 1);
    EXPECT_TRUE(viewer->OpenFile(Q(binary)));
    EXPECT_EQ(viewer->m_net->numHidden, 5u);
    EXPECT_EQ(Title(), QStringLiteral("net.mvo — mavo"));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q(csv))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &drop);
    ASSERT_NE(viewer->m_net, nullptr);
    EXPECT_TRUE(sameParameters(viewer->m_net, csvNet.get()));
    EXPECT_EQ(Title(), QStringLiteral("net.csv — mavo"));

    // Not a parameter file: Load's message, the network stays.
    EXPECT_FALSE(viewer->OpenFile(Q(dir.file("nothing.mvo"))));
    EXPECT_EQ(platform.messages, QStringList{QString::fromUtf8(kTextLoadFailed) +
                                             QString::fromUtf8("\nnothing.mvo: 開けません: ") +
                                             QString::fromLocal8Bit(std::strerror(ENOENT))});
    EXPECT_TRUE(sameParameters(viewer->m_net, csvNet.get()));
}

// `mavo FILE`: the application opens FILE before its window first shows.
TEST(DocumentAppTest, TheApplicationOpensTheFileItIsGiven)
{
    CFakePlatform platform;
    mavotest::TempDir dir;
    NetPtr net(NNCreate(4, 3, 2));
    ASSERT_EQ(NNSave(net.get(), dir.file("big.mvo").c_str()), 1);
    QString title;
    bool haveNet = false;
    WhenModalOpens<CNNViewer>([&](CNNViewer *viewer) {
        title = viewer->windowTitle();
        haveNet = sameParameters(viewer->m_net, net.get());
        viewer->OnFileExit();
    });
    CVelnorApp app;
    app.m_openPath = Q(dir.file("big.mvo"));
    app.InitInstance();
    EXPECT_TRUE(haveNet);
    EXPECT_EQ(title, QStringLiteral("big.mvo — mavo"));
    EXPECT_TRUE(platform.messages.isEmpty());
}

} // namespace
