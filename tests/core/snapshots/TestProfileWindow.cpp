// The profile window's frame on a real helper.db: a window of three boxes over a table of its own
// (its password sealed by the data folder's secret box), driven by clicks and typing on the shown
// window; what the table and the files hold is checked, with a second connection as another user.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "ProfileFile.h"
#include "ProfileWindow.h"
#include "RuntimeError.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "TestEnvironment.h"
#include "Typing.h"

namespace notes {

// Runs a profile window of three boxes over a table of its own and checks what clicks and typing
// leave in the table and in files. Table turns rows into Profile values, sealing the password on
// the way in and opening it on the way out; NoteProfiles plugs it and the boxes into the window's
// frame. The fixture holds the connection the window uses, a second one for checking, and the
// scripted dialogs. The key file has to be set before a password is stored, and answers have to be
// queued before the click that asks for them.
constexpr char Magic[] = "VL2NOTEPROFILE";

struct Profile
{
    QString title;
    QString server;
    QString password;

    bool operator==(const Profile&) const = default;
};

// The file's snapshot lines name the window's boxes.
QByteArray encode(const Profile& p)
{
    // The lines carry the same name and indexes 0 to 2 as the boxes made in NoteProfiles. The
    // saving test compares the written file with these bytes.
    return ProfileFile::encode(Magic,
        ProfileFile::line("txtNote", 0, p.title) + ProfileFile::line("txtNote", 1, p.server)
            + ProfileFile::line("txtNote", 2, p.password));
}

// Table noteprofiles, the password in the secret box's protected form.
class Table
{
public:
    using Profile = notes::Profile;
    explicit Table(vdb::Database* db)
        : m_db(db)
    {
    }

    // Sorted by ID, so the places in the window follow the order in which rows were added.
    std::vector<qint64> ids()
    {
        std::vector<qint64> out;
        vdb::Statement st = m_db->prepare(QStringLiteral("SELECT ID FROM noteprofiles ORDER BY ID"));
        while (st.next())
            out.push_back(st.integer(0));
        return out;
    }
    // Can fail in two ways, with different exceptions: the row is gone, or its password cannot be
    // opened. Neither changes the table.
    Profile read(qint64 id)
    {
        vdb::Statement st =
            m_db->prepare(QStringLiteral("SELECT title, server, password FROM noteprofiles WHERE ID = ?"));
        st.bind(1, id);
        if (!st.next())
            throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The profile was deleted."));
        Profile p{st.text(0), st.text(1), QString()};
        if (!SecretBox::forDataFolder().unprotect(st.text(2), &p.password))
            throw RuntimeError(30999, QStringLiteral("The stored password cannot be opened."));
        return p;
    }
    // The password is sealed while the arguments are built, so a failure throws before a row
    // exists. The ID is asked for at once, on the same connection.
    qint64 add(const Profile& p)
    {
        m_db->exec(QStringLiteral("INSERT INTO noteprofiles (title, server, password) VALUES (?, ?, ?)"),
            {p.title, p.server, sealed(p.password)});
        return m_db->lastInsertId();
    }
    // exec() gives the number of rows changed. Zero means that another user deleted the profile,
    // and without the check the edits would vanish unsaid.
    void write(qint64 id, const Profile& p)
    {
        if (m_db->exec(
                QStringLiteral("UPDATE noteprofiles SET title = ?, server = ?, password = ? WHERE ID = ?"),
                {p.title, p.server, sealed(p.password), id})
            == 0)
            throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The profile was deleted."));
    }
    // A row that is already gone is no error here, as the count is not looked at.
    void remove(qint64 id) { m_db->exec(QStringLiteral("DELETE FROM noteprofiles WHERE ID = ?"), {id}); }

private:
    // Empty text stays empty and needs no key. When sealing fails it throws, so plain text is not
    // stored in its place.
    static QString sealed(const QString& plain)
    {
        QString out;
        if (!plain.isEmpty() && !SecretBox::forDataFolder().protect(plain, &out))
            throw RuntimeError(30999, QStringLiteral("The password cannot be protected."));
        return out;
    }
    vdb::Database* m_db;
};

}  // namespace notes

namespace {

// Starts at 1 because 0 stands for no message, as in deleteQuestion and in the loading cases.
enum Text { Unreadable = 1, StoreFailed, Overwrite, WriteFailed, ReadFailed, DeleteQuestion, NotProfile };

// A profile window of the frame's own: title, server and password boxes over table noteprofiles.
class NoteProfiles : public ProfileWindowOf<notes::Table>
{
public:
    NoteProfiles(vdb::Database* db, bool askBeforeDelete)
        : ProfileWindowOf(nullptr, db, setup(askBeforeDelete))
    {
        // The name and index given here are the ones that encode() writes into a file's lines.
        for (int i = 0; i < 3; ++i)
            m_box[i] = addBox(i + 1, QStringLiteral("#%1").arg(i), QStringLiteral("txtNote"), i);
        m_box[2]->setEchoMode(QLineEdit::Password);
        start(4);
    }
    QLineEdit* box(int i) const { return m_box[i]; }
    QString pageServer;  // the calling page's server box
    // The new profile takes just the server from the calling page; title and password start empty.
    void AddFromThis() override { addAndShow(Profile{QString(), pageServer, QString()}); }

protected:
    std::vector<qint64> storedIds() override { return table().ids(); }
    Profile shownProfile() const override { return {m_box[0]->text(), m_box[1]->text(), m_box[2]->text()}; }
    void showProfile(const Profile& p) override
    {
        m_box[0]->setText(p.title);
        m_box[1]->setText(p.server);
        m_box[2]->setText(p.password);
    }
    // Hands the shown server to the page, typed edits included. On true the window closes as
    // accepted.
    bool useShown() override
    {
        pageServer = m_box[1]->text();
        return true;
    }

private:
    // Static because it runs for the base class's constructor, before this object's own members
    // exist.
    static Setup setup(bool askBeforeDelete)
    {
        Setup s;
        s.object = "NoteProfiles";
        s.title = QStringLiteral("Note profiles");
        for (int i = 0; i < 7; ++i)
            s.captions[i] = QStringLiteral("button %1").arg(i);
        s.fileWarning = QStringLiteral("The file holds the password.");
        s.fileFilter = QStringLiteral("Note profiles");
        s.extension = QStringLiteral("note");
        s.magic = notes::Magic;
        // Puts the argument into the message text, so a test can look for a title or path in it.
        s.text = [](int id, const QString& arg) { return QStringLiteral("text %1: %2").arg(id).arg(arg); };
        s.unreadable = Unreadable;
        s.storeFailed = StoreFailed;
        s.overwrite = Overwrite;
        s.writeFailed = WriteFailed;
        s.readFailed = ReadFailed;
        s.deleteQuestion = askBeforeDelete ? DeleteQuestion : 0;
        s.notProfileText = QStringLiteral("not a note profile");
        s.notProfileNumber = NotProfile;
        return s;
    }
    QLineEdit* m_box[3] = {};
};

class ProfileWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::newFolder("profilewindow");
        QDir().mkpath(folder + "/data");
        // Inside the test's own folder, but set process-wide, which is why TearDown() empties it
        // again.
        SecretBox::setDataFolderKeyFile(folder + "/data/secret.key");
        Schema::createFile(folder + "/helper.db", Schema::Kind::Helper);
        db = vdb::Database::open(folder + "/helper.db");
        db->exec(
            "CREATE TABLE noteprofiles (ID INTEGER PRIMARY KEY, title TEXT, server TEXT, password TEXT)");
        // Reads through a second connection see what the first has committed, not what it still
        // holds.
        other = vdb::Database::open(folder + "/helper.db");
    }
    void TearDown() override
    {
        // Goes first, while its key file and connection are still in place.
        window.reset();
        SecretBox::setDataFolderKeyFile(QString());
    }
    // Replaces the window of an earlier call, which is destroyed once the new one is built, so an
    // older reference must not be used after it.
    NoteProfiles& open(bool askBeforeDelete = false)
    {
        window = std::make_unique<NoteProfiles>(db.get(), askBeforeDelete);
        window->QDialog::show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    // Qt ignores clicks on a disabled button, so a test may click one to show that nothing
    // happens.
    void click(const char* name) { QTest::mouseClick(window->button(name), Qt::LeftButton); }
    QString place() const { return window->lblPosition()->text(); }
    void insert(const QString& title, const QString& server)
    {
        other->exec("INSERT INTO noteprofiles (title, server, password) VALUES (?, ?, '')", {title, server});
    }
    QStringList titles() const
    {
        QStringList out;
        vdb::Statement st = other->prepare("SELECT title FROM noteprofiles ORDER BY ID");
        while (st.next())
            out << st.text(0);
        return out;
    }
    // The file is closed when f goes out of scope, so the bytes are written before the window
    // opens it.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QString folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;  // another user of the same helper.db
    std::unique_ptr<NoteProfiles> window;
    ScriptedDialogs dialogs;
};

TEST_F(ProfileWindowTest, BrowsingStoresTheTypedEditsWhenMovingAndWhenClosing)
{
    NoteProfiles& w = open();
    EXPECT_EQ(place(), "0/0");
    for (const char* b : {"CmdUseThis", "cmdSave", "cmdDeleteThis"})
        EXPECT_FALSE(w.button(b)->isEnabled()) << b;
    EXPECT_FALSE(w.box(0)->isEnabled());
    // With no profile there is nowhere to move; the place must not drop below 0.
    click("cmdBack");
    click("cmdForward");
    EXPECT_EQ(place(), "0/0");

    click("cmdNewBlank");
    EXPECT_EQ(place(), "1/1");
    Typing::type(w.box(0), "Home");
    Typing::type(w.box(2), "pass word");
    w.pageServer = "mail.page.test";
    // Moving to the new profile stores the typing in the first one, and AddFromThis() fills the
    // server from the page.
    click("cmdNewFromCurrent");
    EXPECT_EQ(place(), "2/2");
    EXPECT_EQ(w.box(1)->text(), "mail.page.test");
    EXPECT_EQ(titles(), QStringList({"Home", ""})) << "the first profile's typing was stored on the way";
    // Taken straight from the column, since Table::read() would open the seal.
    const QString sealed = other->scalar("SELECT password FROM noteprofiles WHERE title = 'Home'").toString();
    EXPECT_TRUE(SecretBox::isProtected(sealed));

    click("cmdBack");
    EXPECT_EQ(place(), "1/2");
    EXPECT_EQ(w.box(2)->text(), "pass word");
    click("cmdBack");
    EXPECT_EQ(place(), "1/2");
    click("cmdForward");
    Typing::type(w.box(0), "Work");
    click("cmdAnnulla");
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(titles(), QStringList({"Home", "Work"})) << "closing stores the shown edits";
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ProfileWindowTest, UseHandsTheShownProfileOverAndCloses)
{
    insert("One", "one.test");
    NoteProfiles& w = open();
    // Not stored yet when Use is clicked, so both the page and the table must get the typed value.
    Typing::retype(w.box(1), "typed.test");
    click("CmdUseThis");
    EXPECT_EQ(w.pageServer, "typed.test");
    EXPECT_EQ(w.result(), int(QDialog::Accepted));
    EXPECT_EQ(other->scalar("SELECT server FROM noteprofiles").toString(), "typed.test");
}

// A profile whose password cannot be opened keeps its place: said once, the ones after it stay
// reachable, it can only be deleted, and nothing is written over it.
TEST_F(ProfileWindowTest, AProfileThatCannotBeReadIsSaidAndKeepsItsPlace)
{
    for (const char* t : {"One", "Broken", "Three"})
        insert(t, "s.test");
    // Has the mark of a sealed password but cannot be opened, so Table::read() throws and its text
    // reaches the message.
    other->exec("UPDATE noteprofiles SET password = 'enc1:AAAAnotsealedhere' WHERE title = 'Broken'");
    NoteProfiles& w = open();
    click("cmdForward");
    EXPECT_EQ(place(), "2/3");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Unreadable);
    EXPECT_TRUE(dialogs.messages[0].text.contains("cannot be opened"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(w.box(0)->text().isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w.box(i)->isEnabled()) << i;
    EXPECT_FALSE(w.button("CmdUseThis")->isEnabled());
    EXPECT_FALSE(w.button("cmdSave")->isEnabled());
    EXPECT_TRUE(w.button("cmdDeleteThis")->isEnabled());
    click("CmdUseThis");
    EXPECT_TRUE(w.isVisible());
    click("cmdForward");
    EXPECT_EQ(place(), "3/3");
    EXPECT_EQ(w.box(0)->text(), "Three");
    // Shows the broken profile again, which gives the second message; closing on it must store
    // nothing, or its row would be overwritten by empty boxes.
    click("cmdBack");
    click("cmdAnnulla");
    EXPECT_EQ(other->scalar("SELECT password FROM noteprofiles WHERE title = 'Broken'").toString(),
        "enc1:AAAAnotsealedhere");
    EXPECT_EQ(titles(), QStringList({"One", "Broken", "Three"}));
    EXPECT_EQ(dialogs.messages.size(), 2) << "said again when shown again, and nothing else";
}

// Edits that cannot be stored (another user deleted the profile meanwhile) are said, and the
// window stays on them with the typing in place, whichever way the user moves.
TEST_F(ProfileWindowTest, EditsThatCannotBeStoredAreSaidAndStayShown)
{
    for (const char* t : {"One", "Two", "Three"})
        insert(t, "s.test");
    NoteProfiles& w = open();
    click("cmdForward");
    EXPECT_EQ(place(), "2/3");
    for (const char* way : {"cmdForward", "cmdBack"}) {
        SCOPED_TRACE(way);
        // The window still lists the row, so storing the edits changes no row and Table::write()
        // throws. In the second round the row is already gone and this does nothing.
        other->exec("DELETE FROM noteprofiles WHERE title = 'Two'");
        Typing::retype(w.box(1), "edited.test");
        dialogs.messages.clear();
        click(way);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, StoreFailed);
        EXPECT_EQ(place(), "2/3");
        EXPECT_EQ(w.box(0)->text(), "Two");
        EXPECT_EQ(w.box(1)->text(), "edited.test");
    }
    EXPECT_EQ(titles(), QStringList({"One", "Three"}));
}

TEST_F(ProfileWindowTest, DeleteAsksOnlyWhereTheWindowAsks)
{
    struct Case
    {
        bool asks;
        QList<QMessageBox::StandardButton> answers;
        QStringList left;
    };
    const Case cases[] = {
        {true, {QMessageBox::No}, {"One", "Two"}}, {true, {QMessageBox::Yes}, {"Two"}}, {false, {}, {"Two"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asks ? "asks" : "does not ask");
        // The rows are renewed for each case, since an earlier one may have deleted some.
        other->exec("DELETE FROM noteprofiles");
        insert("One", "s.test");
        insert("Two", "s.test");
        dialogs.messages.clear();
        for (QMessageBox::StandardButton b : c.answers)
            dialogs.buttons.enqueue(b);
        NoteProfiles& w = open(c.asks);
        click("cmdDeleteThis");
        EXPECT_EQ(titles(), c.left);
        ASSERT_EQ(dialogs.messages.size(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(dialogs.messages[0].number, DeleteQuestion);
            EXPECT_TRUE(dialogs.messages[0].text.contains("One"));
        }
        // After a delete the next profile moves up: 1/2 with No, 1/1 showing Two otherwise.
        EXPECT_EQ(place(), QStringLiteral("1/%1").arg(c.left.size()));
        EXPECT_EQ(w.box(0)->text(), c.left.first());
    }
}

// A delete the database refuses is said, and the profile stays where it was.
TEST_F(ProfileWindowTest, ARefusedDeleteIsSaidAndKeepsTheProfile)
{
    insert("One", "s.test");
    insert("Two", "s.test");
    // The trigger lives in the database file, so it also stops the window's own connection. The
    // abort makes the delete fail as an error.
    other->exec(
        "CREATE TRIGGER keepnotes BEFORE DELETE ON noteprofiles BEGIN SELECT RAISE(ABORT, 'kept'); END");
    NoteProfiles& w = open();
    click("cmdForward");
    click("cmdDeleteThis");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, StoreFailed);
    EXPECT_EQ(titles(), QStringList({"One", "Two"}));
    EXPECT_EQ(place(), "2/2");
    EXPECT_EQ(w.box(0)->text(), "Two");
}

TEST_F(ProfileWindowTest, SavingAsksBeforeReplacingAFileAndWritesTheShownProfile)
{
    insert("Home", "h.test");
    NoteProfiles& w = open();
    Typing::type(w.box(2), "pw");
    const QString path = file("home.note", "old");
    dialogs.files.enqueue(path);
    dialogs.buttons.enqueue(QMessageBox::No);
    click("cmdSave");
    // The proposed name is the title with the extension: Home and note give Home.note.
    EXPECT_EQ(dialogs.fileStarts.value(0), "Home.note");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Overwrite);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");

    dialogs.files.enqueue(path);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    click("cmdSave");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), notes::encode({"Home", "h.test", "pw"}));
    // The file holds the password, so neither group nor others may read it: both bits masked must
    // give none.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());

    dialogs.files.enqueue(folder + "/no such folder/x.note");
    click("cmdSave");
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[2].number, WriteFailed);
    EXPECT_TRUE(dialogs.messages[2].text.contains("no such folder"));
}

TEST_F(ProfileWindowTest, LoadingAFile)
{
    insert("Home", "h.test");
    // A file with another mark is refused with a message. The right mark with nothing behind it
    // adds nothing and says nothing. The third title comes from the file name, not from the stored
    // "ignored": both endings are dropped, so Office.NOTE.note gives Office.
    const struct
    {
        const char* name;
        QByteArray bytes;
        int message;  // 0: none
        QStringList titles;
    } cases[] = {
        {"other.note", "VL2SMTPPROFILE:000200000000\r\nAAAA", NotProfile, {"Home"}},
        {"empty.note", "VL2NOTEPROFILE:000200000000\r\n", 0, {"Home"}},
        {"Office.NOTE.note", notes::encode({"ignored", "o.test", "secret"}), 0, {"Home", "Office"}},
    };
    NoteProfiles& w = open();
    Typing::retype(w.box(1), "typed.test");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        dialogs.files.enqueue(file(c.name, c.bytes));
        click("cmdLoad");
        ASSERT_EQ(dialogs.messages.size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(dialogs.messages[0].number, c.message);
        }
        EXPECT_EQ(titles(), c.titles);
    }
    // The window moved to the profile just added: the first two files added none, so it is the
    // second of two.
    EXPECT_EQ(place(), "2/2");
    EXPECT_EQ(w.box(0)->text(), "Office");
    EXPECT_EQ(w.box(1)->text(), "o.test");
    EXPECT_EQ(w.box(2)->text(), "secret");
    EXPECT_EQ(other->scalar("SELECT server FROM noteprofiles WHERE title = 'Home'").toString(), "typed.test")
        << "the shown edits were stored before the file's profile was added";

    dialogs.messages.clear();
    dialogs.files.enqueue(folder);  // a folder, not a file
    click("cmdLoad");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, ReadFailed);
    EXPECT_EQ(titles(), QStringList({"Home", "Office"}));
}

}  // namespace
