// The translation editor: every row shown, the id fixed, an edit stored and seen by the next
// window, an open edit stored before a refresh, and the built-in database never written.

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

#include "IdeTableModel.h"
#include "LanguageFixture.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "frmTranslate.h"

namespace {

// Returns the SHA-256 of the whole file, so that equal results before and after a step show that
// its bytes did not change. A file that cannot be opened gives an empty array.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Puts a reference such as "#12" on the label of a new form and returns what LoadIDE makes of it.
// The form is built anew on each call, so the answer reflects the language data at that moment:
// "Twelve" with the fixture's built-in folder and no other language set.
QString textOfNextWindow(const QString& reference)
{
    QWidget form;
    auto* label = new QLabel(reference, &form);
    Module1::LoadIDE(&form);
    return label->text();
}

class TranslateTest : public ::testing::Test
{
protected:
    // Sets only the built-in folder. A test that sets no current language therefore edits the
    // built-in database.
    void SetUp() override
    {
        Settings::setUserFolder(TestEnvironment::newFolder("settings"));
        builtIn = makeLanguageFolder({{12, "Twelve"}, {13, "Thirteen"}, {1500, "Beyond 999"}}, "builtin");
        Languages::setBuiltInLanguagePath(builtIn);
    }
    // The paths outlive the fixture object, so they are emptied here to keep one test's language
    // from reaching the next.
    void TearDown() override
    {
        Settings::setUserFolder(QString());
        Languages::setBuiltInLanguagePath(QString());
        Languages::setCurrentLanguagePath(QString());
    }
    // Looks the id up in column 0, so the tests do not depend on the order of the rows. An id that
    // is not found gives -1, which makes an invalid index.
    int rowOf(IdeTableModel* m, int id)
    {
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->data(m->index(r, 0)).toInt() == id) {
                return r;
            }
        }
        return -1;
    }
    QString builtIn;
};

}  // namespace

TEST_F(TranslateTest, EditOfTheLanguageDatabaseReachesTheNextWindow)
{
    // The id 2000 is there to show that high ids are listed too.
    const QString lang = makeLanguageFolder({{12, "Dodici"}, {13, "Tredici"}, {2000, "Oltre"}}, "it");
    Languages::setCurrentLanguagePath(lang);
    frmTranslate editor;
    IdeTableModel* m = editor.model();
    EXPECT_EQ(m->rowCount(), 3) << "every row, whatever its id";
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Text");

    // The editor is still open when the next window reads the text, so the edit has to be in the
    // database as soon as setData returns.
    ASSERT_TRUE(m->setData(m->index(rowOf(m, 12), 1), "Dodici!"));
    EXPECT_EQ(textOfNextWindow("#12"), "Dodici!");
}

TEST_F(TranslateTest, AnOpenEditIsStoredBeforeTheRowsAreReadAgain)
{
    Languages::setCurrentLanguagePath(makeLanguageFolder({{12, "Dodici"}, {13, "Tredici"}}, "it"));
    frmTranslate editor;
    editor.show();
    const QModelIndex cell = editor.model()->index(rowOf(editor.model(), 13), 1);
    editor.GridEX1->setCurrentIndex(cell);
    editor.GridEX1->edit(cell);
    QLineEdit* line = nullptr;
    // The view creates its cell editor as a child of the viewport, so the open line edit is found
    // there.
    for (QLineEdit* e : editor.GridEX1->viewport()->findChildren<QLineEdit*>()) {
        line = e;
    }
    ASSERT_NE(line, nullptr) << "no cell editor opened";
    line->setText("Tredici (edited)");
    // Nothing has committed the typed text yet, neither Enter nor a change of focus. The call
    // itself must store it before it reads the rows again, or the cell would go back to "Tredici".
    editor.Form_Activate();
    EXPECT_EQ(editor.model()->data(editor.model()->index(rowOf(editor.model(), 13), 1)).toString(),
        "Tredici (edited)");
    EXPECT_EQ(textOfNextWindow("#13"), "Tredici (edited)");
}

TEST_F(TranslateTest, EditOfTheBuiltInDatabaseOffersAFolderOfOnesOwn)
{
    const QByteArray before = digest(builtIn + "ide.dat");
    ScriptedDialogs dialogs;
    // The answer is queued beforehand because the question comes up later, while the test waits in
    // the event loop.
    dialogs.buttons.enqueue(QMessageBox::Yes);
    frmTranslate editor;
    IdeTableModel* m = editor.model();
    ASSERT_TRUE(m->isReadOnly());
    EXPECT_FALSE(m->setData(m->index(rowOf(m, 12), 1), "My twelve"));
    // The refused edit has only scheduled the offer, so a spy created after setData still catches
    // the reset that follows a Yes.
    QSignalSpy reset(m, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(reset.wait(5000)) << "the offer is made after the edit returns";

    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Question);
    EXPECT_EQ(digest(builtIn + "ide.dat"), before) << "the program's own data is never written";
    const QString own = Module1::LangPath();
    ASSERT_FALSE(own.isEmpty());
    EXPECT_NE(own, builtIn);
    EXPECT_EQ(Module1::GetSettingX("VelmoraInt2", "Main", "LanguagePath"), own);
    EXPECT_EQ(Module1::GetSettingX("VL2Languages", "User", "Path"), own);
    EXPECT_EQ(m->path(), own + "ide.dat");
    // The new folder holds the edit that was refused at first, and row 13 shows that the other
    // texts were copied along with it.
    EXPECT_EQ(textOfNextWindow("#12"), "My twelve");
    EXPECT_EQ(textOfNextWindow("#13"), "Thirteen");
}

TEST_F(TranslateTest, RefusingTheOfferChangesNothing)
{
    ScriptedDialogs dialogs;
    dialogs.buttons.enqueue(QMessageBox::No);
    frmTranslate editor;
    IdeTableModel* m = editor.model();
    EXPECT_FALSE(m->setData(m->index(rowOf(m, 12), 1), "Nope"));
    // Runs the postponed offer, which takes the queued No.
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(Module1::LangPath(), QString());
    EXPECT_EQ(textOfNextWindow("#12"), "Twelve");
}

TEST_F(TranslateTest, WithoutAnyDatabaseTheEditorOpensEmpty)
{
    // Replaces the folder from SetUp with a new one that has no ide.dat.
    Languages::setBuiltInLanguagePath(TestEnvironment::newFolder("none"));
    frmTranslate editor;
    EXPECT_EQ(editor.model()->rowCount(), 0);
    EXPECT_EQ(editor.windowTitle(), "Translate interface and help");
}
