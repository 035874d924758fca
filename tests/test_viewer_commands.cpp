// test_viewer_commands.cpp - the create-network dialog and the New, file,
// evaluation and training commands, driven in the real window on the
// offscreen platform with the file dialogs and message boxes answered by the
// fake platform.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QRadioButton>
#include <QSpinBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CNNViewer.h"
#include "CNNViewerCreateUI.h"
#include "CTableTestsDialog.h"
#include "nnet.h"
#include "paramfiles.h"
#include "resources/texts.h"
#include "test_net.h"
#include "test_support.h"
#include "viewer_fake_platform.h"
#include "viewer_window.h"

using mavotest::NetPtr;

namespace {

// Turns the UTF-8 char constants, such as the kText and kFilter names, into the QString form in
// which the widgets and the fake platform hold their texts, so the two can be compared directly.
QString T(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString Q(const std::string &path)
{
    return QString::fromStdString(path);
}

// Each hidden node has one weight per input and one per output, so 2-3-1 gives 3 * (2 + 1) = 9.
// The copy and compare helpers use this as the length of the weights array, so it must stay in
// step with what NNCreate allocates.
uint32_t weightCount(const NNet *net)
{
    return net->numHidden * (net->numInput + net->numOutput);
}

// Input nodes have no threshold: 2-3-1 gives 3 + 1 = 4. As with the weights, this is an array
// length for memcpy and memcmp.
uint32_t thresholdCount(const NNet *net)
{
    return net->numHidden + net->numOutput;
}

// A network of the same sizes with the same weights and thresholds.
NetPtr copyNet(const NNet *net)
{
    // NNCreate fills the new record with values of its own, which the two copies below overwrite.
    // The sizes are equal, so both lengths fit. The activations of the nodes are not carried over;
    // a test that needs them has to run the copy.
    NetPtr copy(NNCreate(net->numInput, net->numHidden, net->numOutput));
    std::memcpy(copy->weights, net->weights, sizeof(double) * weightCount(net));
    std::memcpy(copy->thresholds, net->thresholds, sizeof(double) * thresholdCount(net));
    return copy;
}

// Same sizes and bit for bit the same weights and thresholds.
bool sameParameters(const NNet *a, const NNet *b)
{
    // The sizes are compared first and && stops at the first difference, so memcmp runs just when
    // both arrays have the same length. Being a comparison of bytes, it tells 0.0 from -0.0 and
    // allows no rounding, which suits runs that must repeat exactly.
    return a->numInput == b->numInput && a->numHidden == b->numHidden &&
           a->numOutput == b->numOutput &&
           std::memcmp(a->weights, b->weights, sizeof(double) * weightCount(a)) == 0 &&
           std::memcmp(a->thresholds, b->thresholds, sizeof(double) * thresholdCount(a)) == 0;
}

// Reads the current value of one node. Nodes are numbered inputs first, then hidden, then outputs:
// in a 2-3-1 network 0 and 1 are inputs, 2 to 4 hidden and 5 the output.
double activation(const NNet *net, uint32_t node)
{
    // The starting value is what a caller sees if NNGetNode writes nothing; -1.0 differs from the
    // values the tests expect, so such a call shows up as a failure.
    double value = -1.0;
    NNGetNode(net, node, nullptr, nullptr, &value);
    return value;
}

std::string examplePath(const char *name)
{
    // The shipped sample files are found relative to the fixture folder that the build passes in
    // as MAVO_FIXTURES, so the tests do not depend on the current directory.
    return std::string(MAVO_FIXTURES) + "/../../examples/" + name;
}

// Counts the paints of a widget, and calls onPaint before each.
class PaintCounter : public QObject {
public:
    // The widget is kept as a plain pointer and used again in the destructor, so it must outlive
    // the counter. In the tests the counter is a local of the test body and is gone before
    // TearDown destroys the window.
    explicit PaintCounter(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { m_widget->removeEventFilter(this); }

    int count = 0;
    // May be left empty, in which case paints are counted without a call. It runs inside the
    // delivery of the paint event, so during a training run it sees the window as it is in the
    // middle of that run.
    std::function<void()> onPaint;

protected:
    // As an event filter this sees the paint before the widget does. The count goes up before
    // onPaint is called, so the callback can already read the new value.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++count;
            if (onPaint)
                onPaint();
        }
        // False passes the event on to the widget. Returning true would swallow the paint, and the
        // counter would then change the behaviour it is meant to watch.
        return false;
    }

private:
    QWidget *m_widget;
};

// The first line of each message: the fixed text of the command; a reader's
// reason follows on a second line (test_viewer_reasons.cpp).
QStringList firstLines(const QStringList &messages)
{
    // Section 0 to 0 at the line feed is the text before the first one; a message without a line
    // feed comes through whole. The number of entries is kept, so a comparison with a one-entry
    // list also checks that exactly one message was shown.
    QStringList lines;
    for (const QString &message : messages)
        lines << message.section(QLatin1Char('\n'), 0, 0);
    return lines;
}

void flushEvents()
{
    // Handling one event can post others, for instance a resize that asks for a paint, so a single
    // pass may leave work behind. A few passes let such chains run out before a test starts to
    // count.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// ---- the create dialog on its own ----

class CreateDialogTest : public ::testing::Test {
protected:
    // The sizes are put into the members before show(), because the dialog takes the contents of
    // its fields from them. The values 3, 5 and 2 all differ, so a field filled from the wrong
    // member is noticed.
    void SetUp() override
    {
        dialog.m_numInput = 3;
        dialog.m_numHidden = 5;
        dialog.m_numOutput = 2;
        dialog.show();
    }

    QLineEdit *field(int id) { return dialog.Field(id); }
    QPushButton *button(int id)
    {
        // The buttons are found by object name, "button" followed by the id, so the dialog has to
        // keep that naming for these tests to reach them.
        return dialog.findChild<QPushButton *>(QStringLiteral("button%1").arg(id));
    }
    void type(const QString &input, const QString &hidden, const QString &output)
    {
        field(CNNViewerCreateUI::kIdInput)->setText(input);
        field(CNNViewerCreateUI::kIdHidden)->setText(hidden);
        field(CNNViewerCreateUI::kIdOutput)->setText(output);
    }
    void click(int id) { QTest::mouseClick(button(id), Qt::LeftButton); }

    // Declared before the dialog so that it is constructed first and destroyed last: the dialog's
    // message boxes are answered by it for as long as the dialog exists.
    CFakePlatform platform;
    CNNViewerCreateUI dialog;
};

TEST_F(CreateDialogTest, OpensWithTheMembersInTheFieldsAndTheFocusInTheFirst)
{
    EXPECT_EQ(dialog.windowTitle(), T(kTextCreateCaption));
    EXPECT_EQ(field(CNNViewerCreateUI::kIdInput)->text(), "3");
    EXPECT_EQ(field(CNNViewerCreateUI::kIdHidden)->text(), "5");
    EXPECT_EQ(field(CNNViewerCreateUI::kIdOutput)->text(), "2");
    EXPECT_EQ(dialog.focusWidget(), field(CNNViewerCreateUI::kIdInput));

    EXPECT_EQ(button(CNNViewerCreateUI::kIdOk)->text(), T(kTextCreateOk));
    EXPECT_EQ(button(CNNViewerCreateUI::kIdCancel)->text(), T(kTextCreateCancel));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({T(kTextCreateInput), T(kTextCreateHidden), T(kTextCreateOutput)}));
    // With neither button a Qt default button, Return in a field does not reach OK through
    // QDialog's own default handling. ReturnIsOkAndEscapeIsCancel below checks what the dialog
    // does with the key instead.
    for (int id : {CNNViewerCreateUI::kIdOk, CNNViewerCreateUI::kIdCancel}) {
        EXPECT_FALSE(button(id)->autoDefault()) << id;
        EXPECT_FALSE(button(id)->isDefault()) << id;
    }
}

TEST_F(CreateDialogTest, TabOrderIsTheTemplateOrder)
{
    const std::vector<QWidget *> expected = {
        field(CNNViewerCreateUI::kIdInput), field(CNNViewerCreateUI::kIdHidden),
        field(CNNViewerCreateUI::kIdOutput), button(CNNViewerCreateUI::kIdOk),
        button(CNNViewerCreateUI::kIdCancel)};
    // The focus chain is a ring through all the widgets of the window, labels included, so the
    // walk keeps just those that accept Tab and ends when it is back at the first field. The limit
    // of ten ends the walk early if the chain holds more Tab stops than the five expected.
    std::vector<QWidget *> chain;
    QWidget *w = expected.front();
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != expected.front() && chain.size() < 10);
    EXPECT_EQ(chain, expected);
}

TEST_F(CreateDialogTest, OkRefusesEachZeroSizeWithItsOwnMessageOnly)
{
    struct Case {
        const char *input, *hidden, *output;
        const char *message; // null: the dialog ends with OK
    };
    // The rows with several zeros fix the order of the checks. 0,0,0 gives the input message and
    // 4,0,0 the hidden one, so the first zero from the left is reported and the later ones are not
    // mentioned.
    const Case cases[] = {
        {"0", "7", "9", kTextInputLayerZero},
        {"0", "0", "0", kTextInputLayerZero},
        {"4", "0", "0", kTextHiddenLayerZero},
        {"4", "5", "0", kTextOutputLayerZero},
        {"4", "5", "6", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input) + "," + c.hidden + "," + c.output);
        // An accepted dialog is hidden, so it is shown again for each case; the rows can then be
        // reordered or extended without one depending on how the one before it ended.
        dialog.show();
        platform.messages.clear();
        type(c.input, c.hidden, c.output);
        field(CNNViewerCreateUI::kIdHidden)->setFocus();
        click(CNNViewerCreateUI::kIdOk);
        if (c.message) {
            EXPECT_EQ(firstLines(platform.messages), QStringList{T(c.message)});
            EXPECT_EQ(platform.messageOwners.back(), &dialog);
            EXPECT_TRUE(dialog.isVisible());
            // The values stay as typed.
            EXPECT_EQ(field(CNNViewerCreateUI::kIdOutput)->text(), c.output);
        } else {
            EXPECT_TRUE(platform.messages.isEmpty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.m_numInput, 4u);
            EXPECT_EQ(dialog.m_numHidden, 5u);
            EXPECT_EQ(dialog.m_numOutput, 6u);
        }
    }
}

TEST_F(CreateDialogTest, AFieldThatIsNotAnUnsignedNumberIsRefusedWithThePrompt)
{
    // The middle field holds the text; the other two are valid.
    struct Case {
        const char *text;
        uint32_t value; // 0: refused
    };
    // The edges of the accepted form: blanks and tabs around the number are dropped, blanks inside
    // it are not, a sign is refused even when it is a plus, and full-width digits do not count as
    // digits. 4294967295 is the largest 32-bit value and passes; 4294967296 is one too many.
    const Case cases[] = {
        {"", 0},           {"abc", 0},        {"-1", 0},      {"+1", 0},
        {"1.5", 0},        {"1e3", 0},        {"1 2", 0},     {"12abc", 0},
        {"4294967296", 0}, {"99999999999999999999", 0},       {"１２", 0},
        {"12", 12},        {" 12 ", 12},      {"\t7\t", 7},   {"007", 7},
        {"4294967295", 4294967295u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        dialog.show();
        platform.messages.clear();
        // The text goes through the UTF-8 conversion because one case holds full-width digits,
        // which take several bytes each.
        type("2", T(c.text), "3");
        // The focus is moved away from the fields first, so that finding it in the hidden field
        // afterwards shows that the refusal put it there.
        button(CNNViewerCreateUI::kIdOk)->setFocus();
        click(CNNViewerCreateUI::kIdOk);
        if (c.value == 0) {
            // Only the prompt: no layer message, though 0 would be refused too.
            EXPECT_EQ(platform.messages, QStringList{T(kTextUnsignedPrompt)});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), field(CNNViewerCreateUI::kIdHidden));
        } else {
            // Even 4294967295 hidden nodes end the dialog with OK. The dialog checks the form of
            // the numbers and the zeros; whether such a network can be made is decided by the New
            // command after it.
            EXPECT_TRUE(platform.messages.isEmpty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.m_numHidden, c.value);
        }
    }
}

TEST_F(CreateDialogTest, CancelButtonReadsTheFieldsAndTheCloseBoxDoesNot)
{
    // The letter in the middle field makes reading fail, and Cancel then behaves like a refused
    // OK: it prompts and the dialog stays. That is how the test tells that Cancel reads the fields
    // at all.
    type("2", "x", "3");
    click(CNNViewerCreateUI::kIdCancel);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(platform.messages, QStringList{T(kTextUnsignedPrompt)});

    // The close box ends the dialog at once, the letters still in the field.
    platform.messages.clear();
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(platform.messages.isEmpty());

    // With numbers the Cancel button ends it with cancel.
    dialog.show();
    // Nothing is typed again after the close box, and the same button was refused with the letter
    // in the field. The dialog must therefore have refilled its fields from the members when it
    // was shown again.
    click(CNNViewerCreateUI::kIdCancel);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(platform.messages.isEmpty());
}

// Return is OK, with its checks; on the focused Cancel button it is Cancel;
// Escape cancels at once.
TEST_F(CreateDialogTest, ReturnIsOkAndEscapeIsCancel)
{
    // A zero size: OK's message, the dialog stays.
    type("0", "5", "2");
    // Return is sent to the last field, not to the button, and still gives the zero message, so
    // the key runs the same checks as a click on OK.
    QTest::keyClick(field(CNNViewerCreateUI::kIdOutput), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(platform.messages, QStringList{T(kTextInputLayerZero)});
    // Escape does not read the fields: letters in one give no prompt.
    type("x", "5", "2");
    QTest::keyClick(field(CNNViewerCreateUI::kIdInput), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The list was not cleared, so the one entry is the zero-size message from above and Escape
    // has added none.
    EXPECT_EQ(platform.messages.size(), 1);

    dialog.show();
    type("4", "6", "1");
    // Key_Enter is the key on the number pad, which Qt reports apart from Key_Return; both have to
    // work as OK.
    QTest::keyClick(field(CNNViewerCreateUI::kIdHidden), Qt::Key_Enter);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_numHidden, 6u);

    dialog.show();
    button(CNNViewerCreateUI::kIdCancel)->setFocus();
    QTest::keyClick(button(CNNViewerCreateUI::kIdCancel), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Centred on the screen, not on its owner.
TEST(CreateDialogPlace, TheDialogOpensCentredOnTheScreen)
{
    CFakePlatform platform;
    QWidget owner;
    // The owner lies near the top left corner with its centre at about (160, 110). A dialog
    // centred on its owner, which is what QDialog does by default, would then be far from the
    // centre of the screen.
    owner.setGeometry(10, 10, 300, 200);
    owner.show();
    CNNViewerCreateUI dialog(&owner);
    dialog.show();
    // The position is read after the window is exposed, since its final place and frame are not
    // certain before that. The tolerance of 4 pixels, x and y distance added, takes up the
    // rounding of odd sizes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint centre = owner.screen()->availableGeometry().center();
    EXPECT_LE((dialog.frameGeometry().center() - centre).manhattanLength(), 4);
}

TEST(CreateDialogSizes, OnlySizesThatFitTheRecordAndTheMemoryAreAccepted)
{
    // 2-3-1: 9 weights, 4 thresholds and 4 sums, 6 activations.
    const uint64_t small = 8 * (9 + 4 + 4 + 6) + sizeof(NNet);
    struct Case {
        uint32_t numInput, numHidden, numOutput;
        uint64_t memory;
        bool fits;
    };
    // The large cases catch arithmetic done in 32 bits. 50000 * (50000 + 50000) is 5,000,000,000,
    // which would wrap to 705,032,704 and look acceptable; UINT32_MAX inputs plus one output would
    // wrap to 0. Memory of ~0 takes the memory test out of play, so the refusal must come from the
    // counts.
    const Case cases[] = {
        {2, 3, 1, small, true},
        {2, 3, 1, small - 1, false},
        {1, 1, 1, uint64_t(1) << 20, true},
        // 65535 * 65536 weights still fit in 32 bits: about 34 GB.
        {65535, 65535, 1, uint64_t(64) << 30, true},
        {65535, 65535, 1, uint64_t(16) << 30, false},
        // 65535 * 65537 = 2^32 - 1 weights just fit; 65536 * 65537 do not,
        // whatever the memory.
        {65536, 65535, 1, ~uint64_t(0), true},
        {65536, 65536, 1, ~uint64_t(0), false},
        {50000, 50000, 50000, ~uint64_t(0), false},
        // The node count does not fit.
        {UINT32_MAX, 1, 1, ~uint64_t(0), false},
        {UINT32_MAX, UINT32_MAX, UINT32_MAX, ~uint64_t(0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.numInput) + "-" + std::to_string(c.numHidden) + "-" +
                     std::to_string(c.numOutput) + " in " + std::to_string(c.memory));
        EXPECT_EQ(CNNViewerCreateUI::SizesFit(c.numInput, c.numHidden, c.numOutput, c.memory), c.fits);
    }
    EXPECT_GT(CNNViewerCreateUI::AvailableMemory(), 0u);
}

// ---- the commands in the window ----

class ViewerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed makes values drawn with rand() the same in each run of a test, so a failure
        // can be repeated.
        srand(20261222);
        viewer = std::make_unique<CNNViewer>();
        viewer->show();
        flushEvents();
        // As after a resize by the user: the window keeps its size when a
        // network comes, so that the layouts here scroll.
        viewer->m_userResized = true;
    }

    // Runs after the test body has returned, so its local paint counters have already removed
    // their filters, and while the fake platform is still alive for whatever the window does as it
    // goes.
    void TearDown() override { viewer.reset(); }

    // Puts a network of these sizes in place as a command would.
    NNet *giveNetwork(uint32_t numInput, uint32_t numHidden, uint32_t numOutput)
    {
        AdoptNetwork(*viewer, NNCreate(numInput, numHidden, numOutput));
        // The window holds this network and the commands work on it. Tests keep the pointer to see
        // whether a command replaced the record or changed it in place; after a successful New,
        // Load or Import it must not be read any more, which is why they compare values against a
        // copy.
        return viewer->m_net;
    }

    // Opens the in-place edit over input node 0 with text typed into it.
    void openEdit(const QString &typed)
    {
        // The node has to be chosen before BeginEdit, which opens the edit for m_editNode. The
        // text is set directly and not committed, so a test can watch a later command commit it.
        viewer->m_editNode = 0;
        viewer->BeginEdit();
        viewer->m_edit->setText(typed);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
        // reports its own failures as well.
        ASSERT_TRUE(viewer->m_edit->isVisibleTo(viewer.get()));
    }

    bool menuEnabled(int position) { return viewer->MenuBarItem(position)->isEnabled(); }
    bool saveEnabled()
    {
        return viewer->SubMenu(kMenuPositionFile)->actions().at(kFileMenuPositionSave)->isEnabled();
    }

    struct CreateDialogRun {
        bool opened = false;
        bool leftOpen = false;
        QStringList fields;
        // -2 is neither a node nor the -1 that stands for no open edit, so a run in which the
        // dialog did not open cannot pass a check for a committed edit.
        int32_t editNodeAtOpen = -2;
    };

    // Runs the New command; script answers the create dialog while it is
    // open and must end it. A dialog left open is cancelled and reported.
    CreateDialogRun runNew(const std::function<void(CNNViewerCreateUI *)> &script)
    {
        CreateDialogRun run;
        // The timer is set before the command because OnFileNew does not return until the dialog
        // ends. The shot fires inside the dialog's own event loop, where the dialog is the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<CNNViewerCreateUI *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            run.opened = true;
            run.editNodeAtOpen = viewer->m_editNode;
            for (int id : {CNNViewerCreateUI::kIdInput, CNNViewerCreateUI::kIdHidden,
                           CNNViewerCreateUI::kIdOutput})
                run.fields << dialog->Field(id)->text();
            script(dialog);
            if (dialog->isVisible()) {
                run.leftOpen = true;
                // Without this a script that fails to end the dialog would leave its event loop
                // running and hang the whole test program. The flag lets the test report it as a
                // failure instead.
                dialog->done(QDialog::Rejected);
            }
        });
        viewer->OnFileNew();
        return run;
    }

    static void typeAndClick(CNNViewerCreateUI *dialog, const char *input, const char *hidden,
                             const char *output, int button)
    {
        dialog->Field(CNNViewerCreateUI::kIdInput)->setText(input);
        dialog->Field(CNNViewerCreateUI::kIdHidden)->setText(hidden);
        dialog->Field(CNNViewerCreateUI::kIdOutput)->setText(output);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("button%1").arg(button)),
                          Qt::LeftButton);
    }

    // The order matters for destruction: the window is created after the platform and goes before
    // it.
    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
    mavotest::TempDir dir;
};

TEST_F(ViewerCommandsTest, NewWithoutNetworkOpensWithZerosAndCreatesTheNetwork)
{
    const CreateDialogRun run = runNew([](CNNViewerCreateUI *dialog) {
        typeAndClick(dialog, "20", "5", "3", CNNViewerCreateUI::kIdOk);
    });
    ASSERT_TRUE(run.opened);
    EXPECT_FALSE(run.leftOpen);
    EXPECT_EQ(run.fields, QStringList({"0", "0", "0"}));
    ASSERT_NE(viewer->m_net, nullptr);
    EXPECT_EQ(viewer->m_net->numInput, 20u);
    EXPECT_EQ(viewer->m_net->numHidden, 5u);
    EXPECT_EQ(viewer->m_net->numOutput, 3u);
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_EQ(viewer->m_selectedNode, -1);
    // The menus and the layout follow the new network: 20 boxes need 616 rows.
    EXPECT_TRUE(menuEnabled(kMenuPositionEvaluate));
    EXPECT_TRUE(menuEnabled(kMenuPositionTraining));
    EXPECT_TRUE(saveEnabled());
    const int clientHeight = viewer->ClientSize().height();
    // A precondition for the next checks: there is something to scroll only if the client area is
    // lower than the layout. With a height of 400, for example, the extra would be 616 - 400 = 216
    // rows.
    ASSERT_LT(clientHeight, 616);
    EXPECT_EQ(viewer->m_scrollExtra, 616 - clientHeight);
    EXPECT_TRUE(viewer->m_scrollBar->isEnabled());
}

TEST_F(ViewerCommandsTest, NewWithANetworkOpensWithItsSizesAndGivesNewValues)
{
    NNet *old = giveNetwork(3, 5, 2);
    // The old record is replaced by the command, so its values have to be copied beforehand to
    // show that the new network of the same sizes really has other ones.
    const NetPtr before = copyNet(old);
    const CreateDialogRun run = runNew([](CNNViewerCreateUI *dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("button1047")),
                          Qt::LeftButton);
    });
    EXPECT_EQ(run.fields, QStringList({"3", "5", "2"}));
    ASSERT_NE(viewer->m_net, nullptr);
    EXPECT_EQ(viewer->m_net->numInput, 3u);
    EXPECT_EQ(viewer->m_net->numHidden, 5u);
    EXPECT_EQ(viewer->m_net->numOutput, 2u);
    EXPECT_FALSE(sameParameters(viewer->m_net, before.get()));
    EXPECT_TRUE(platform.messages.isEmpty());
}

TEST_F(ViewerCommandsTest, CancellingNewClearsTheSelectionAndCommitsTheEditOnly)
{
    NNet *net = giveNetwork(2, 3, 1);
    const NetPtr before = copyNet(net);
    viewer->m_selectedNode = 4;
    openEdit(QStringLiteral("0.75"));

    // The edit and the selection are set up once, before the loop. The first pass is therefore the
    // one that commits and clears; the second checks that cancelling again, with no edit open,
    // leaves the network and the committed value as they were.
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel button");
        const CreateDialogRun run = runNew([closeBox](CNNViewerCreateUI *dialog) {
            if (closeBox)
                dialog->close();
            else
                typeAndClick(dialog, "9", "9", "9", CNNViewerCreateUI::kIdCancel);
        });
        EXPECT_FALSE(run.leftOpen);
        EXPECT_EQ(run.editNodeAtOpen, -1); // committed before the dialog opened
        EXPECT_EQ(viewer->m_net, net);
        EXPECT_TRUE(sameParameters(net, before.get()));
        EXPECT_EQ(viewer->m_selectedNode, -1);
        EXPECT_FALSE(viewer->m_edit->isVisible());
        // Committing the edit over node 0 changes the value of that input node and not a weight or
        // threshold, so this holds together with the unchanged parameters above.
        EXPECT_EQ(activation(net, 0), 0.75);
        EXPECT_TRUE(platform.messages.isEmpty());
    }
}

TEST_F(ViewerCommandsTest, NewThatCannotBeMadeKeepsTheOldNetwork)
{
    struct Case {
        const char *input, *hidden, *output;
    };
    // Counts beyond the record's limits. (A size within them but beyond the
    // memory is refused by the same test before NNCreate; it is checked on
    // its own above, since a broken check would fill the machine's memory.)
    const Case cases[] = {{"50000", "50000", "50000"}, {"4294967295", "2", "1"}};

    NNet *old = giveNetwork(2, 3, 1);
    const NetPtr before = copyNet(old);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input) + "," + c.hidden + "," + c.output);
        platform.messages.clear();
        const CreateDialogRun run = runNew([&c](CNNViewerCreateUI *dialog) {
            typeAndClick(dialog, c.input, c.hidden, c.output, CNNViewerCreateUI::kIdOk);
        });
        EXPECT_FALSE(run.leftOpen);
        EXPECT_EQ(platform.messages, QStringList{T(kTextCreateFailed)});
        // The message belongs to the main window and not to the create dialog, which has done its
        // part by then.
        EXPECT_EQ(platform.messageOwners.back(), viewer.get());
        EXPECT_EQ(viewer->m_net, old);
        EXPECT_TRUE(sameParameters(old, before.get()));
        EXPECT_TRUE(menuEnabled(kMenuPositionTraining));
    }
}

TEST_F(ViewerCommandsTest, LoadOfABadFileKeepsTheOldNetworkAndSaveStillWritesIt)
{
    NNet *old = giveNetwork(2, 3, 1);
    const NetPtr before = copyNet(old);
    viewer->m_selectedNode = 2;
    const std::string bad = dir.file("bad.mvo");
    ASSERT_TRUE(mavotest::writeFile(bad, "this is not a parameter file\n"));

    platform.QueueAnswer(Q(bad));
    viewer->OnFileLoad();
    EXPECT_EQ(firstLines(platform.messages), QStringList{T(kTextLoadFailed)});
    EXPECT_EQ(viewer->m_net, old);
    // The selection goes although the load failed and the network stayed: it is cleared by the
    // attempt, not by the success.
    EXPECT_EQ(viewer->m_selectedNode, -1);
    ASSERT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(platform.dialogs[0].kind, CFakePlatform::Open);
    EXPECT_EQ(platform.dialogs[0].filter, T(kFilterParameters));
    EXPECT_EQ(platform.dialogs[0].defaultExt, ".mvo");
    EXPECT_EQ(platform.dialogs[0].owner, viewer.get());

    const std::string saved = dir.file("saved.mvo");
    platform.QueueAnswer(Q(saved));
    viewer->OnFileSave();
    ASSERT_EQ(platform.dialogs.size(), 2u);
    EXPECT_EQ(platform.dialogs[1].kind, CFakePlatform::Save);
    EXPECT_EQ(platform.dialogs[1].filter, T(kFilterParameters));
    EXPECT_EQ(platform.dialogs[1].defaultExt, ".mvo");
    EXPECT_EQ(platform.dialogs[1].initialName, "temp.mvo");
    // The one message is still the one about the failed load, so the save went through silently.
    EXPECT_EQ(platform.messages.size(), 1);
    const NetPtr reread(NNLoad(saved.c_str()));
    ASSERT_NE(reread, nullptr);
    // The comparison is exact, so a network must come back from its .mvo file without any
    // rounding. The CSV round trip further down is held to a tolerance instead.
    EXPECT_TRUE(sameParameters(reread.get(), before.get()));
}

TEST_F(ViewerCommandsTest, LoadOfOtherSizesReplacesTheNetworkAndTheLayout)
{
    // Folders and files with Japanese names reach the file functions.
    const QString folder = Q(dir.path()) + QStringLiteral("/学習済みネット");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/二十入力.mvo");
    const NetPtr stored(NNCreate(20, 5, 3));
    // NNSave takes a char path, so the name is encoded the way Qt itself encodes file names for
    // the system; otherwise the loader could look for a different file from the one written here.
    ASSERT_TRUE(NNSave(stored.get(), QFile::encodeName(path).constData()));

    giveNetwork(1, 1, 1);
    // The starting point for the check below: a 1-1-1 network needs no scrolling, so the extra
    // rows found after the load come from the new layout.
    EXPECT_EQ(viewer->m_scrollExtra, 0);
    viewer->m_selectedNode = 1;
    platform.QueueAnswer(path);
    viewer->OnFileLoad();
    EXPECT_TRUE(platform.messages.isEmpty());
    ASSERT_NE(viewer->m_net, nullptr);
    EXPECT_TRUE(sameParameters(viewer->m_net, stored.get()));
    EXPECT_EQ(viewer->m_selectedNode, -1);
    const int clientHeight = viewer->ClientSize().height();
    ASSERT_LT(clientHeight, 616);
    EXPECT_EQ(viewer->m_scrollExtra, 616 - clientHeight);
    EXPECT_TRUE(viewer->m_scrollBar->isEnabled());

    // Saving into the Japanese folder writes the file under its own name.
    const QString savedPath = folder + QStringLiteral("/保存.mvo");
    platform.QueueAnswer(savedPath);
    viewer->OnFileSave();
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(QFile::exists(savedPath));
}

TEST_F(ViewerCommandsTest, CancelledFileDialogsChangeNothingButTheSelectionAndTheEdit)
{
    NNet *net = giveNetwork(2, 3, 1);
    const NetPtr before = copyNet(net);
    struct Case {
        uint32_t command;
        bool clearsSelection;
    };
    // No answer is queued, which the fake platform treats as a cancelled dialog. Load and CSV
    // import would replace the network, and they drop the selection even when cancelled; the
    // commands that keep the network keep the selection too.
    const Case cases[] = {
        {kCommandFileLoad, true},        {kCommandFileImportCsv, true},
        {kCommandFileSave, false},       {kCommandFileExportCsv, false},
        {kCommandFileSaveCTable, false}, {kCommandEvaluateFile, false},
        {kCommandTrainFromFile, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        viewer->m_selectedNode = 3;
        openEdit(QStringLiteral("0.5"));
        const size_t dialogsBefore = platform.dialogs.size();
        EXPECT_EQ(viewer->OnCommand(c.command, 0), 1);
        // Exactly one dialog more, also for the evaluation, which would ask for two files: the
        // first cancel ends it before the second question.
        EXPECT_EQ(platform.dialogs.size(), dialogsBefore + 1);
        EXPECT_EQ(viewer->m_net, net);
        EXPECT_TRUE(sameParameters(net, before.get()));
        EXPECT_EQ(viewer->m_selectedNode, c.clearsSelection ? -1 : 3);
        EXPECT_EQ(viewer->m_editNode, -1);
        // The edit is committed although the command was cancelled, so the typed value has reached
        // the node.
        EXPECT_EQ(activation(net, 0), 0.5);
        EXPECT_TRUE(platform.messages.isEmpty());
        EXPECT_TRUE(menuEnabled(kMenuPositionFile));
        EXPECT_TRUE(menuEnabled(kMenuPositionTraining));
        EXPECT_EQ(viewer->m_training, 0);
    }
}

TEST_F(ViewerCommandsTest, HiddenCsvAndCTableCommandsRunThroughTheDispatch)
{
    NNet *net = giveNetwork(2, 3, 1);
    const NetPtr original = copyNet(net);
    const std::string csv = dir.file("net.csv");
    const std::string table = dir.file("net.c");

    struct Case {
        uint32_t command;
        CFakePlatform::Kind kind;
        const char *filter, *defaultExt, *initialName;
        std::string path;
    };
    // The order of the rows is part of the test: the export has to write the CSV file before the
    // import in the last row can read it.
    const Case cases[] = {
        {kCommandFileExportCsv, CFakePlatform::Save, kFilterCsvParameters, ".csv", "temp.csv", csv},
        {kCommandFileSaveCTable, CFakePlatform::Save, kFilterCTable, ".c", "temp.c", table},
        {kCommandFileImportCsv, CFakePlatform::Open, kFilterCsvParameters, ".csv", "", csv},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        platform.dialogs.clear();
        if (c.command == kCommandFileImportCsv)
            NNRandomize(net); // the import must bring the exported values back
        platform.QueueAnswer(Q(c.path));
        EXPECT_EQ(viewer->OnCommand(c.command, 0), 1);
        EXPECT_TRUE(platform.messages.isEmpty());
        ASSERT_EQ(platform.dialogs.size(), 1u);
        EXPECT_EQ(platform.dialogs[0].kind, c.kind);
        EXPECT_EQ(platform.dialogs[0].filter, T(c.filter));
        EXPECT_EQ(platform.dialogs[0].defaultExt, c.defaultExt);
        EXPECT_EQ(platform.dialogs[0].initialName, c.initialName);
    }
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // file begins with the table's declaration.
    EXPECT_EQ(mavotest::readFile(table).rfind("static unsigned char tbl[] = {", 0), 0u);
    ASSERT_NE(viewer->m_net, nullptr);
    EXPECT_NE(viewer->m_net, net); // replaced by the imported record
    EXPECT_EQ(viewer->m_net->numInput, 2u);
    EXPECT_EQ(viewer->m_net->numHidden, 3u);
    EXPECT_EQ(viewer->m_net->numOutput, 1u);
    // The values went through decimal text, so they are compared with a tolerance and not bit for
    // bit.
    for (uint32_t i = 0; i < weightCount(original.get()); ++i)
        EXPECT_NEAR(viewer->m_net->weights[i], original->weights[i], 1e-6) << i;
}

TEST_F(ViewerCommandsTest, TheCTableWithTestsIsTheTableAndThenTheVectorsOfTheInputsAsked)
{
    NNet *net = giveNetwork(3, 2, 2);
    const std::string plain = dir.file("plain.c");
    // The engine is called directly for a reference file; the commands below must produce the same
    // bytes, which shows that the window passes on its own network and adds nothing.
    ASSERT_TRUE(NNSaveCTable(net, plain.c_str()));
    // The C-table command itself writes the table alone, as before.
    platform.QueueAnswer(Q(dir.file("table.c")));
    viewer->OnCommand(kCommandFileSaveCTable, 0);
    EXPECT_EQ(mavotest::readFile(dir.file("table.c")), mavotest::readFile(plain));
    EXPECT_EQ(platform.tableTestDialogs, 0);

    // Four vectors spread over [0, 1]: 0, 1/3, 2/3, 1, input j of vector v
    // the value of (v + j) mod 4.
    const double third = 1.0 / 3.0, twoThirds = 2.0 / 3.0;
    // Row by row: vector 0 is 0, 1/3, 2/3; vector 1 is 1/3, 2/3, 1; vector 2 is 2/3, 1 and,
    // wrapped round, 0; vector 3 is 1, 0, 1/3. The fractions are computed and not typed as
    // decimals, since the files are compared byte for byte.
    const double spread[12] = {0, third, twoThirds, third, twoThirds, 1, twoThirds, 1, 0, 1, 0, third};
    // The first two patterns of an evaluation input file.
    ASSERT_TRUE(mavotest::writeFile(dir.file("eval.csv"), "3 2 3\n0.5 -2 1e3\n0.25,0,1\n9 9 9\n"));
    const double fromFile[6] = {0.5, -2, 1e3, 0.25, 0, 1};
    struct Case {
        uint32_t count;
        std::string dataPath;
        const double *inputs;
    } cases[] = {{4, "", spread}, {2, dir.file("eval.csv"), fromFile}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        const std::string expected = dir.file("expected.c"), written = dir.file("tests.c");
        ASSERT_TRUE(NNSaveCTableTests(net, expected.c_str(), c.inputs, c.count));
        platform.dialogs.clear();
        // Two questions are answered per run, from separate queues: first the dialog for the count
        // and source of the inputs, then the save dialog for the file name.
        platform.tableTestAnswers.push_back({c.count, Q(c.dataPath)});
        platform.QueueAnswer(Q(written));
        EXPECT_EQ(viewer->OnCommand(kCommandFileSaveCTableTests, 0), 1);
        EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join(u'\n').toStdString();
        ASSERT_EQ(platform.dialogs.size(), 1u);
        EXPECT_EQ(platform.dialogs[0].filter, T(kFilterCTable));
        EXPECT_EQ(platform.dialogs[0].initialName, QStringLiteral("temp.c"));
        const std::string bytes = mavotest::readFile(written);
        EXPECT_EQ(bytes, mavotest::readFile(expected));
        // The head is the table without tests, byte for byte.
        const std::string head = mavotest::readFile(plain);
        EXPECT_EQ(bytes.substr(0, head.size()), head);
        EXPECT_NE(bytes.find("MAVO_TABLE_TESTS"), std::string::npos);
    }

    // Refused: a data file of other inputs, with the reason; the dialog
    // cancelled. Neither writes a file.
    ASSERT_TRUE(mavotest::writeFile(dir.file("wide.csv"), "4 2 1\n1 2 3 4\n"));
    platform.tableTestAnswers.push_back({1, Q(dir.file("wide.csv"))});
    platform.QueueAnswer(Q(dir.file("refused.c")));
    viewer->OnCommand(kCommandFileSaveCTableTests, 0);
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(platform.messages[0].startsWith(T(kTextCTableTestsReadFailed) + QLatin1Char('\n')))
        << platform.messages[0].toStdString();
    EXPECT_FALSE(mavotest::fileExists(dir.file("refused.c")));
    platform.messages.clear();
    platform.dialogs.clear();
    // Nothing has been queued for the tests dialog this time, which makes it a cancel; the command
    // must then end without asking for a file name and without a message.
    viewer->OnCommand(kCommandFileSaveCTableTests, 0);
    EXPECT_TRUE(platform.dialogs.empty()) << "cancelled before the save dialog";
    EXPECT_TRUE(platform.messages.isEmpty());
}

TEST_F(ViewerCommandsTest, TheDialogOfATableWithTestsNeedsADataFileOnlyWhenItTakesOne)
{
    CTableTestsDialog dialog(viewer.get(), CTableTestsAnswer{});
    QPushButton *ok = dialog.Buttons()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(dialog.Spread()->isChecked());
    EXPECT_TRUE(ok->isEnabled());
    dialog.FromFile()->setChecked(true);
    EXPECT_FALSE(ok->isEnabled()) << "no data file yet";
    dialog.Spread()->setChecked(true);
    // Typing a file name chooses the file.
    dialog.DataPath()->setText(QStringLiteral("data.csv"));
    EXPECT_TRUE(dialog.FromFile()->isChecked());
    EXPECT_TRUE(ok->isEnabled());
    dialog.Count()->setValue(7);
    EXPECT_EQ(dialog.Answer().count, 7u);
    EXPECT_EQ(dialog.Answer().dataPath, QStringLiteral("data.csv"));
    // The file name stays typed in its field, but with Spread chosen the answer leaves it out, so
    // a caller need look at nothing but dataPath to know the source of the inputs.
    dialog.Spread()->setChecked(true);
    EXPECT_TRUE(dialog.Answer().dataPath.isEmpty());
    // The Browse button asks the open-file dialog.
    platform.QueueAnswer(QStringLiteral("/tmp/picked.csv"));
    QTest::mouseClick(dialog.Browse(), Qt::LeftButton);
    EXPECT_EQ(dialog.DataPath()->text(), QStringLiteral("/tmp/picked.csv"));
}

TEST_F(ViewerCommandsTest, EachFailedCallShowsItsOwnMessage)
{
    // The folder does not exist and the writers do not create it, so opening the file for writing
    // fails.
    const std::string missingFolder = dir.file("no such folder/x");
    const std::string garbage = dir.file("garbage.csv");
    ASSERT_TRUE(mavotest::writeFile(garbage, "nothing useful\n"));
    giveNetwork(2, 3, 1);
    struct Case {
        uint32_t command;
        std::vector<std::string> answers;
        const char *message;
    };
    const Case cases[] = {
        {kCommandFileLoad, {garbage}, kTextLoadFailed},
        {kCommandFileSave, {missingFolder}, kTextSaveFailed},
        {kCommandFileImportCsv, {garbage}, kTextImportFailed},
        {kCommandFileExportCsv, {missingFolder}, kTextExportFailed},
        {kCommandFileSaveCTable, {missingFolder}, kTextCTableFailed},
        {kCommandEvaluateFile, {garbage, dir.file("result.csv")}, kTextEvaluateFailed},
        {kCommandTrainFromFile, {garbage}, kTextTrainFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        platform.messages.clear();
        platform.messageOwners.clear();
        for (const std::string &answer : c.answers)
            platform.QueueAnswer(Q(answer));
        viewer->OnCommand(c.command, 0);
        EXPECT_EQ(firstLines(platform.messages), QStringList{T(c.message)});
        EXPECT_EQ(platform.messageOwners.front(), viewer.get());
        // Every queued name was used up, so the evaluation asks for both its files before it finds
        // out that the data cannot be read. A name left over would also have answered the next
        // command's dialog.
        EXPECT_TRUE(platform.answers.empty());
    }

    // Without a network the writers and the evaluation fail the same way.
    NNFree(viewer->m_net);
    // The pointer is cleared after the free so that neither the following commands nor the
    // window's own cleanup touch the freed record. The menus have to be updated by hand because
    // the network was taken away behind the window's back.
    viewer->m_net = nullptr;
    viewer->UpdateMenuState();
    platform.messages.clear();
    platform.QueueAnswer(Q(dir.file("a.mvo")));
    viewer->OnFileSave();
    platform.QueueAnswer(Q(examplePath("xor-eval.csv")));
    platform.QueueAnswer(Q(dir.file("r.csv")));
    viewer->OnEvaluateFile();
    platform.QueueAnswer(Q(examplePath("xor.csv")));
    viewer->OnCommand(kCommandTrainFromFile, 0);
    EXPECT_EQ(firstLines(platform.messages),
              QStringList({T(kTextSaveFailed), T(kTextEvaluateFailed), T(kTextTrainFailed)}));
    EXPECT_FALSE(mavotest::fileExists(dir.file("a.mvo")));
    // After a run the menus are set from the current state and not simply switched on again:
    // without a network Training stays grey while File is back.
    EXPECT_FALSE(menuEnabled(kMenuPositionTraining)); // restored after the failed run
    EXPECT_TRUE(menuEnabled(kMenuPositionFile));
}

TEST_F(ViewerCommandsTest, EvaluateWritesTheResultsAndRepaintsEvenAfterAFailure)
{
    NNet *net = giveNetwork(2, 3, 1);
    const NetPtr reference = copyNet(net);
    const std::string data = examplePath("xor-eval.csv");
    const std::string result = dir.file("result.csv");
    PaintCounter paints(viewer->m_client);

    // The second dialog cancelled: nothing is called, nothing shown.
    platform.QueueAnswer(Q(data));
    platform.QueueAnswer(QString());
    viewer->OnEvaluateFile();
    ASSERT_EQ(platform.dialogs.size(), 2u);
    EXPECT_EQ(platform.dialogs[0].kind, CFakePlatform::Open);
    EXPECT_EQ(platform.dialogs[0].filter, T(kFilterEvaluationData));
    EXPECT_EQ(platform.dialogs[0].defaultExt, ".csv");
    EXPECT_EQ(platform.dialogs[1].kind, CFakePlatform::Save);
    EXPECT_EQ(platform.dialogs[1].filter, T(kFilterResultData));
    EXPECT_EQ(platform.dialogs[1].defaultExt, ".csv");
    EXPECT_EQ(platform.dialogs[1].initialName, "temp.csv");
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_FALSE(mavotest::fileExists(result));
    // Node 3 is a hidden node. It would have taken a value if the network had been run, so 0.0
    // shows that the cancel came before any evaluation.
    EXPECT_EQ(activation(net, 3), 0.0);

    // A good run writes one line per pattern and leaves the last pattern's
    // values in the network.
    platform.QueueAnswer(Q(data));
    platform.QueueAnswer(Q(result));
    viewer->OnEvaluateFile();
    EXPECT_TRUE(platform.messages.isEmpty());
    std::string expected;
    const double patterns[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    double output = 0.0;
    for (const auto &pattern : patterns) {
        // The reference has the same parameters as the window's network, so its outputs must agree
        // exactly. The variable still holds the output of the last pattern after the loop, which
        // is then compared with node 5, the output node.
        NNRun(reference.get(), pattern, &output);
        char line[32];
        std::snprintf(line, sizeof line, "%7.5f\n", output);
        expected += line;
    }
    EXPECT_EQ(mavotest::readFile(result), expected);
    EXPECT_EQ(activation(net, 5), output);

    // A data file that cannot be read: the message, and still a repaint.
    flushEvents();
    paints.count = 0;
    platform.QueueAnswer(Q(dir.file("missing.csv")));
    platform.QueueAnswer(Q(result));
    viewer->OnEvaluateFile();
    EXPECT_EQ(firstLines(platform.messages), QStringList{T(kTextEvaluateFailed)});
    flushEvents();
    EXPECT_GE(paints.count, 1);
}

TEST_F(ViewerCommandsTest, RandomizeGivesNewValuesSilentlyAndNeedsANetwork)
{
    // Without a network: nothing at all.
    viewer->OnCommand(kCommandTrainRandomize, 0);
    EXPECT_EQ(viewer->m_net, nullptr);

    NNet *net = giveNetwork(2, 3, 1);
    const NetPtr before = copyNet(net);
    viewer->m_selectedNode = 3;
    openEdit(QStringLiteral("0.25"));
    viewer->OnCommand(kCommandTrainRandomize, 0);
    // Randomize changes the record in place, unlike New, which puts another one there. The pointer
    // and the selection therefore stay, and the open edit is still committed.
    EXPECT_EQ(viewer->m_net, net);
    EXPECT_FALSE(sameParameters(net, before.get()));
    EXPECT_EQ(viewer->m_selectedNode, 3);
    EXPECT_EQ(viewer->m_editNode, -1);
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(platform.dialogs.empty());
}

// ---- training runs ----

// Stops a reference run that got stuck.
int stopAtCap(NNet *, int32_t epochs, void *)
{
    return epochs < 100000;
}

class TrainingRunTest : public ViewerCommandsTest {
protected:
    // A training file for the XOR patterns with the given tolerance.
    std::string xorFile(const char *tolerance)
    {
        // The tolerance is part of the file name, so files for different tolerances can lie side
        // by side in the test's folder.
        const std::string path = dir.file(std::string("xor-") + tolerance + ".csv");
        const std::string content = std::string("2,1,4,0.5,0.5\n") + tolerance +
                                    "\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n";
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(mavotest::writeFile(path, content));
        return path;
    }

    // Puts a 2-3-1 network in place whose run on the shipped XOR sample
    // converges (a few starts get stuck), keeping a copy of its start.
    // Returns: the epoch count of that run, or -1 when no start converged.
    int32_t giveConvergingNetwork(NetPtr *start)
    {
        const std::string path = examplePath("xor.csv");
        for (unsigned seed = 1; seed < 50; ++seed) {
            srand(seed);
            giveNetwork(2, 3, 1);
            NetPtr trial = copyNet(viewer->m_net);
            // The trial trains on a copy, so the window's network is still at its starting values
            // when a suitable seed is found. Training from the window must then take the same
            // number of epochs.
            const int32_t n = NNTrainFile(trial.get(), path.c_str(), 100, stopAtCap, nullptr);
            // More than 300 epochs means that the callbacks at 100, 200 and 300 all come before
            // the end, which the paint and stop tests need. Reaching 100000 would mean that the
            // cap ended the run and not convergence.
            if (n > 300 && n < 100000) {
                *start = copyNet(viewer->m_net);
                return n;
            }
        }
        return -1;
    }

    QString report(int epochs, const char *word)
    {
        char buffer[128];
        // The report is built from the same format constant and word that the test expects the
        // window to use, so the tests follow a change of wording; what they check is the epoch
        // count and which word was chosen.
        std::snprintf(buffer, sizeof buffer, kFormatTrainReport, epochs, word);
        return T(buffer);
    }

    // The lists in braces in menus() and in the tests rely on the order of these members, so a new
    // menu has to be added at the same place in each of them.
    struct MenuState {
        bool file, evaluate, training, save, about;
        bool operator==(const MenuState &) const = default;
    };
    MenuState menus()
    {
        return {menuEnabled(kMenuPositionFile), menuEnabled(kMenuPositionEvaluate),
                menuEnabled(kMenuPositionTraining), saveEnabled(), menuEnabled(kMenuPositionAbout)};
    }
};

TEST_F(TrainingRunTest, AConvergingRunReportsTheEngineEpochCount)
{
    NetPtr reference;
    const int32_t expected = giveConvergingNetwork(&reference);
    ASSERT_GT(expected, 300) << "no start converges after several callbacks";
    const std::string path = examplePath("xor.csv");
    // Trains the copy to its end without a callback. The equal count shows that the callbacks do
    // not influence the training, and the copy now holds the final parameters that the window's
    // network is compared with.
    ASSERT_EQ(NNTrainFile(reference.get(), path.c_str(), 0, nullptr, nullptr), expected);

    // During the run: the menus greyed but About, one paint per callback
    // (each asks for the paint that the next callback carries out).
    std::vector<MenuState> duringRun;
    PaintCounter paints(viewer->m_client);
    int paintsDuringRun = 0;
    paints.onPaint = [&] {
        if (viewer->m_training) {
            ++paintsDuringRun;
            duringRun.push_back(menus());
        }
    };
    std::vector<MenuState> duringReport;
    std::vector<int32_t> trainingDuringReport;
    platform.onMessage = [&](const QString &) {
        duringReport.push_back(menus());
        trainingDuringReport.push_back(viewer->m_training);
    };
    // A paint still pending at the start would be carried out by the first callback and make the
    // count one too high.
    flushEvents();

    platform.QueueAnswer(Q(path));
    viewer->OnTrainFromFile();
    ASSERT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(platform.dialogs[0].kind, CFakePlatform::Open);
    EXPECT_EQ(platform.dialogs[0].filter, T(kFilterTrainingData));
    EXPECT_EQ(platform.dialogs[0].defaultExt, ".csv");
    EXPECT_EQ(platform.messages, QStringList{report(expected, kTextTrainCompleted)});
    EXPECT_TRUE(sameParameters(viewer->m_net, reference.get()));

    const MenuState greyed = {false, false, false, false, true};
    // The first callback finds no paint waiting, it just asks for one. A run of 750 epochs has
    // callbacks at 100 to 700, seven in all, and so six paints.
    EXPECT_EQ(paintsDuringRun, expected / 100 - 1);
    for (const MenuState &state : duringRun)
        EXPECT_TRUE(state == greyed);
    ASSERT_EQ(duringReport.size(), 1u);
    EXPECT_TRUE(duringReport[0] == greyed);
    // While the report is shown the training flag is already 0 but the menus are still grey; they
    // come back after the message is closed.
    EXPECT_EQ(trainingDuringReport[0], 0);
    EXPECT_TRUE((menus() == MenuState{true, true, true, true, true}));
    EXPECT_EQ(viewer->m_training, 0);
    EXPECT_EQ(viewer->m_stopRequested, 0);
}

TEST_F(TrainingRunTest, CommandsDispatchedDuringARunAreRefused)
{
    NetPtr reference;
    const int32_t expected = giveConvergingNetwork(&reference);
    ASSERT_GT(expected, 300);
    // A copy of the sample: a command that was not refused would write into
    // the file it is given.
    const std::string path = dir.file("xor.csv");
    ASSERT_TRUE(mavotest::writeFile(path, mavotest::readFile(examplePath("xor.csv"))));
    NNTrainFile(reference.get(), path.c_str(), 0, nullptr, nullptr);
    NNet *net = viewer->m_net;

    // In the first paint of the run every command of the network is sent;
    // each would open a dialog (answered with a file) or change the network.
    bool createDialogOpened = false;
    bool sent = false;
    PaintCounter paints(viewer->m_client);
    paints.onPaint = [&] {
        // The commands are sent from inside the paint, which the training callback carries out,
        // and in one paint only, so the rest of the run goes on undisturbed.
        if (!viewer->m_training || sent)
            return;
        sent = true;
        // If New were not refused, its dialog would wait for input in the middle of the run. This
        // shot would close it, so the test fails with a finding and does not hang.
        QTimer::singleShot(0, [&] {
            if (auto *d = qobject_cast<CNNViewerCreateUI *>(QApplication::activeModalWidget())) {
                createDialogOpened = true;
                d->done(QDialog::Rejected);
            }
        });
        for (uint32_t command :
             {kCommandFileNew, kCommandFileLoad, kCommandFileSave, kCommandFileImportCsv,
              kCommandFileExportCsv, kCommandFileSaveCTable, kCommandTrainFromFile,
              kCommandEvaluateFile, kCommandTrainRandomize}) {
            // Two answers are enough for the evaluation, which asks for the most files. A refused
            // command uses none of them, so the queue is emptied after each one and does not build
            // up.
            platform.QueueAnswer(Q(path));
            platform.QueueAnswer(Q(dir.file("out.csv")));
            viewer->OnCommand(command, 0);
            platform.answers.clear();
        }
    };
    flushEvents();
    platform.QueueAnswer(Q(path));
    viewer->OnTrainFromFile();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(createDialogOpened);
    // The single dialog is the one that chose the training file, so none of the commands sent
    // during the run got as far as asking.
    EXPECT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(viewer->m_net, net);
    EXPECT_EQ(platform.messages, QStringList{report(expected, kTextTrainCompleted)});
    EXPECT_TRUE(sameParameters(net, reference.get()));
}

TEST_F(TrainingRunTest, ANetworkThatMeetsItsTolerancesReportsZero)
{
    NNet *net = giveNetwork(2, 3, 1);
    const NetPtr before = copyNet(net);
    // With a tolerance of 1.0 the starting network already meets the targets. The run then counts
    // as completed at epoch 0, and no weight may have been touched.
    platform.QueueAnswer(Q(xorFile("1.0")));
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(0, kTextTrainCompleted)});
    EXPECT_TRUE(sameParameters(net, before.get()));
}

TEST_F(TrainingRunTest, ARightButtonPressStopsTheRunAtTheNextCallback)
{
    // A start that converges only after 300 epochs: without the stop the
    // report would say completed.
    NetPtr start;
    ASSERT_GT(giveConvergingNetwork(&start), 300);
    const std::string path = examplePath("xor.csv");

    // Pressed before the first callback: the run stops at 100.
    auto pressRight = [this] {
        const QPointF at(5, 5);
        // The event is posted and not sent, so it waits until the training callback handles
        // events, as a real press during a run would. Qt owns a posted event and deletes it after
        // delivery.
        QCoreApplication::postEvent(
            viewer->m_client, new QMouseEvent(QEvent::MouseButtonPress, at,
                                              viewer->m_client->mapToGlobal(at), Qt::RightButton,
                                              Qt::RightButton, Qt::NoModifier));
    };
    pressRight();
    platform.QueueAnswer(Q(path));
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(100, kTextTrainStopped)});
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->m_stopRequested, 0);
    // The network keeps what the 100 epochs made of it.
    const NetPtr hundred = copyNet(start.get());
    // With an interval of 100 and no callback the reference run ends after the first interval, and
    // the window's stopped network must match it bit for bit.
    NNTrainFile(hundred.get(), path.c_str(), 100, nullptr, nullptr);
    EXPECT_TRUE(sameParameters(viewer->m_net, hundred.get()));

    // Pressed while the second paint of a run is drawn (inside the third
    // callback): that same callback ends the run, at 300.
    std::memcpy(viewer->m_net->weights, start->weights, sizeof(double) * weightCount(start.get()));
    std::memcpy(viewer->m_net->thresholds, start->thresholds,
                sizeof(double) * thresholdCount(start.get()));
    platform.messages.clear();
    PaintCounter paints(viewer->m_client);
    int paintsDuringRun = 0;
    paints.onPaint = [&] {
        // The callback at 100 asks for the first paint, the one at 200 draws it and asks for the
        // second, and the one at 300 draws that. The press is posted at this moment, so the stop
        // has to be noticed within the same callback.
        if (viewer->m_training && ++paintsDuringRun == 2)
            pressRight();
    };
    flushEvents();
    platform.QueueAnswer(Q(path));
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(300, kTextTrainStopped)});
}

// The close goes on after the report, with the question about the trained
// network: Cancel keeps the window, Discard closes it.
TEST_F(TrainingRunTest, ACloseRequestStopsTheRunThenAsksAboutTheResult)
{
    NetPtr start;
    ASSERT_GT(giveConvergingNetwork(&start), 300);
    std::vector<bool> visibleDuringReport;
    platform.onMessage = [&](const QString &) { visibleDuringReport.push_back(viewer->isVisible()); };
    // The shot waits until the run handles events for the first time, so the close arrives in the
    // callback at 100. The window is given as context, which drops the call if the window is gone
    // by then.
    QTimer::singleShot(0, viewer.get(), [this] { viewer->close(); });
    platform.QueueAnswer(Q(examplePath("xor.csv")));
    platform.saveAnswers.push_back(CSaveAnswer::Cancel);
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(100, kTextTrainStopped)});
    ASSERT_EQ(visibleDuringReport.size(), 1u);
    // The window may not disappear under the report: the close request first ends the run and is
    // taken up again after the message.
    EXPECT_TRUE(visibleDuringReport[0]);
    ASSERT_EQ(platform.questions.size(), 1) << "asked after the report";
    EXPECT_TRUE(viewer->isVisible());
    // The 100 epochs changed the network and Cancel saved nothing, so the document still counts as
    // modified. That is why the next close asks again.
    EXPECT_TRUE(viewer->m_document.IsModified());

    // Discard closes the window.
    platform.saveAnswers.push_back(CSaveAnswer::Discard);
    viewer->close();
    EXPECT_EQ(platform.questions.size(), 2);
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(viewer->result(), QDialog::Accepted);
}

TEST_F(TrainingRunTest, ATrainingFileInAJapaneseFolderIsRead)
{
    NetPtr start;
    const int32_t expected = giveConvergingNetwork(&start);
    // The epoch count must match the run on the shipped sample, so the file under the Japanese
    // name was really read in full and not just opened.
    ASSERT_GT(expected, 0);
    const QString folder = Q(dir.path()) + QStringLiteral("/教育データ");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/排他的論理和.csv");
    ASSERT_TRUE(QFile::copy(Q(examplePath("xor.csv")), path));
    platform.QueueAnswer(path);
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(expected, kTextTrainCompleted)});
}

} // namespace
