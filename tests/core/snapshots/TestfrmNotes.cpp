// The notes editor: which text the caller reads back after each way out of the window.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "Typing.h"
#include "frmNotes.h"

namespace {

enum class WayOut { Save, Esc, Delete, CloseBox };

struct NotesCase
{
    const char* label;
    WayOut way;
    const char* stored;
    const char* expected;  // nullptr: the edited text
};

class NotesEditor : public ::testing::TestWithParam<NotesCase>
{
};

// Each way goes in as a user's input would, so the dialog's own handlers decide what is left.
// Escape is sent to Text1 and has to get past the text editor first.
void leave(frmNotes& dlg, WayOut way)
{
    switch (way) {
    case WayOut::Save:
        Typing::click(dlg.cmdSave);
        break;
    case WayOut::Esc:
        QTest::keyClick(dlg.Text1, Qt::Key_Escape);
        break;
    case WayOut::Delete:
        Typing::click(dlg.cmdDelete);
        break;
    case WayOut::CloseBox:
        // windowHandle() is null until the dialog has a native window, so this way works only
        // after open().
        dlg.windowHandle()->close();
        break;
    }
}

}  // namespace

TEST_P(NotesEditor, CallerReadsTheTextOfItsWayOut)
{
    const NotesCase& c = GetParam();
    frmNotes dlg;
    dlg.lblEmail->setText("anna@example.org");
    dlg.Text1->setPlainText(c.stored);
    // open() shows the dialog and returns at once, where exec() would hold the test here until the
    // window closed.
    dlg.open();
    ASSERT_TRUE(dlg.isVisible());
    // A click into the notes, Ctrl+End to their end, and the words typed.
    QTest::mouseClick(dlg.Text1->viewport(), Qt::LeftButton);
    // The click leaves the cursor wherever the middle of the viewport falls; without this step the
    // words could land inside the stored text.
    QTest::keyClick(dlg.Text1, Qt::Key_End, Qt::ControlModifier);
    Typing::type(dlg.Text1, " edited");
    // Read before leaving, as Delete and the close box change the text.
    const QString edited = dlg.Text1->toPlainText();
    ASSERT_EQ(edited, QString(c.stored) + " edited");

    leave(dlg, c.way);
    EXPECT_FALSE(dlg.isVisible());
    // An empty expected string is not nullptr, so the Delete cases do compare with empty text.
    EXPECT_EQ(dlg.Text1->toPlainText(), c.expected ? QString(c.expected) : edited);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, NotesEditor,
    ::testing::Values(NotesCase{"Save", WayOut::Save, "call back\nMonday", nullptr},
        NotesCase{"Esc", WayOut::Esc, "call back\nMonday", nullptr},
        NotesCase{"Delete", WayOut::Delete, "call back\nMonday", ""},
        NotesCase{"DeleteWithoutNotes", WayOut::Delete, "", ""},
        NotesCase{"CloseBox", WayOut::CloseBox, "call back\nMonday", "call back\nMonday"},
        NotesCase{"CloseBoxWithoutNotes", WayOut::CloseBox, "", ""}),
    [](const ::testing::TestParamInfo<NotesCase>& info) { return std::string(info.param.label); });

TEST(NotesEditorModal, EditNotesReturnsAfterTheModalShow)
{
    // Queued before editNotes() is called, as that call blocks: the zero timer fires in the event
    // loop of the modal show.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<frmNotes*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->lblEmail->text(), "bob@example.org");
        EXPECT_EQ(dlg->restoreText(), "  \n ");
        // The notes typed over, then Save clicked.
        Typing::retype(dlg->Text1, "replaced");
        EXPECT_EQ(dlg->Text1->toPlainText(), "replaced");
        Typing::click(dlg->cmdSave);
    });
    EXPECT_EQ(frmNotes::editNotes(nullptr, "bob@example.org", "  \n "), "replaced");
}

TEST(NotesEditorModal, SaveWithoutChangeReturnsTextAsShown)
{
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<frmNotes*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        Typing::click(dlg->cmdSave);
    });
    // A trim anywhere on the way would turn this text into an empty string.
    EXPECT_EQ(frmNotes::editNotes(nullptr, "c@example.org", " \n\n "), " \n\n ");
}
