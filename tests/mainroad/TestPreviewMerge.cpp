// The composer's preview of a message written with the list's merge tags, through the program's
// main window with every page made by its registered factory: two lists with their contacts and
// their subscription addresses typed on the subscription requests page, the field page's sample
// values, a subject and bodies typed with the list's, the contact's and the address tags, a list
// picked on one page, the preview opened with the composer's button. What is checked is what the
// program's own viewer shows: its subject, its page and its plain text carry the list the send
// page holds (the one the mailing would go to), and follow it when another list is picked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include "AdvancedSettings.h"
#include "Database.h"
#include "EditorWebPage.h"
#include "EngineTestSupport.h"
#include "FieldNames.h"
#include "ListPickerPanel.h"
#include "MDIForm1.h"
#include "MessagePreview.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "ProgramWiring.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "SubscriptionAddress.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmEditAddress.h"
#include "frmImpostazioni_mdi.h"
#include "frmInvia_mdi.h"
#include "frmLists_mdi.h"
#include "frmMessageView.h"
#include "frmPOP3_mdi.h"

namespace {

QString key(const char* pageKey)
{
    return QString::fromLatin1(pageKey);
}

template <class Page>
Page* page(const char* pageKey)
{
    return qobject_cast<Page*>(PageRegistry::instance().find(key(pageKey)));
}

// A list as the user makes it, with what the program gave it and what the user typed for it.
struct MadeList
{
    QString name;
    QString code;  // made by the program with the list
    QString subscriptionAddress;
    QStringList contacts;
};

// Where the user picks the list before the preview, and whether the pages' pickers are kept in
// step (Shift+Ctrl+S).
struct PickCase
{
    const char* name;
    const char* pickOn;
    bool inStep;
};

void PrintTo(const PickCase& c, std::ostream* os)
{
    *os << c.name;
}

// What the program's own viewer shows of the previewed message.
struct Shown
{
    bool opened = false;
    bool html = false;
    QString subject;
    QString page;  // the text of the HTML page as the viewer's browser holds it
    bool pageRead = false;
    QString text;  // the plain-text tab
};

class PreviewMerge : public ::testing::TestWithParam<PickCase>
{
protected:
    void SetUp() override
    {
        Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
        Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
        EngineTest::useBuiltInLanguage();
        folder = TestEnvironment::newFolder(QStringLiteral("data"));
        Schema::createFreshFolder(folder);
        ServerPath = folder;
        DbPassword.clear();
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
        SynchroListsFlag = false;
        CurrentListID = 0;

        // The program is wired once per process, as velmora2 wires it once per run; another
        // whole-program test of this binary may have wired it already (the send page's factory
        // is there only once it has).
        if (!PageRegistry::factory(key(Shell::PageKey::Invia))) {
            static const StartUp::Hooks wired = ProgramWiring::install();
            (void)wired;
        }
        ShellHooks::hooks().endProgram = [] {};
        PageRegistry::instance().clear();

        main = std::make_unique<MDIForm1>();
        main->MDIForm_Load();
        main->resize(1200, 900);
        main->show();
        QCoreApplication::sendPostedEvents();
        main->MDIForm_Activate();
        for (const char* k : {Shell::PageKey::Componi, Shell::PageKey::Invia, Shell::PageKey::Lists,
                              Shell::PageKey::POP3, Shell::PageKey::Impostazioni})
            ASSERT_NE(PageRegistry::instance().find(key(k)), nullptr) << k;
        // The desktop here has no program for message files: the preview opens the program's
        // own viewer, whose texts the test reads.
        MessagePreview::setDesktopHandlerQuery([] { return false; });
    }

    void TearDown() override
    {
        MessagePreview::setDesktopHandlerQuery(nullptr);
        QString workFolder;
        if (auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi))
            workFolder = composer->workFolder();
        main.reset();
        if (!workFolder.isEmpty())
            QFile::remove(workFolder + QStringLiteral("~last.eml"));
        PageRegistry::instance().clear();
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
        CurrentPageName.clear();
        SynchroListsFlag = false;
        CurrentListID = 0;
    }

    void select(const char* pageKey)
    {
        main->SelectKey(key(pageKey), false);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(CurrentPageName, key(pageKey));
    }

    // The contacts page: the list toolbar's New, the name typed into the rename box, then each
    // contact through the contact toolbar's New and the contact dialog.
    void makeList(MadeList& list)
    {
        select(Shell::PageKey::Lists);
        auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
        ASSERT_NE(lists, nullptr);
        QTest::mouseClick(lists->cmdListExecute()[0], Qt::LeftButton);
        QLineEdit* box = lists->txtRinominaLista();
        ASSERT_TRUE(box->isVisible());
        Typing::retype(box, list.name);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_FALSE(box->isVisible());
        ASSERT_EQ(lists->cboList()->currentText().toStdString(), list.name.toStdString());
        for (const QString& email : std::as_const(list.contacts)) {
            bool played = false;
            dialogs.onWindow = [&](QDialog& w) {
                auto* d = qobject_cast<frmEditAddress*>(&w);
                if (!d)
                    return int(QDialog::Rejected);
                played = true;
                Typing::type(d->txtCampo[0], email);
                Typing::type(d->txtCampo[1], email.section(QLatin1Char('@'), 0, 0));
                QTest::mouseClick(d->cmdSaveNames, Qt::LeftButton);
                return int(QDialog::Accepted);
            };
            QTest::mouseClick(lists->cmdExecute()[0], Qt::LeftButton);
            dialogs.onWindow = nullptr;
            ASSERT_TRUE(played) << "the contact dialog did not open";
        }
        auto db = vdb::Database::open(Store::listDbPath(folder));
        const qint64 id = db->scalar(QStringLiteral("SELECT ID FROM lists WHERE name = ?"), {list.name}).toLongLong();
        ASSERT_GT(id, 0);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {id}).toInt(),
                  list.contacts.size());
        list.code = db->scalar(QStringLiteral("SELECT code FROM lists WHERE ID = ?"), {id}).toString();
        ASSERT_FALSE(list.code.isEmpty());
        listIds.insert(list.name, id);
    }

    QComboBox* pickerOf(const char* pageKey)
    {
        if (key(pageKey) == key(Shell::PageKey::Invia))
            return page<frmInvia_mdi>(pageKey)->cboList();
        if (key(pageKey) == key(Shell::PageKey::Lists))
            return page<frmLists_mdi>(pageKey)->cboList();
        return page<frmPOP3_mdi>(pageKey)->picker()->cboList();
    }

    // The page shown, its list picker opened with a click and the list's entry clicked.
    void pickList(const char* pageKey, const QString& name)
    {
        ASSERT_NO_FATAL_FAILURE(select(pageKey));
        QComboBox* box = pickerOf(pageKey);
        const int index = box->findText(name);
        ASSERT_GE(index, 0) << pageKey << " offers no " << name.toStdString();
        ASSERT_TRUE(Typing::pick(box, index)) << pageKey << ": " << name.toStdString();
        ASSERT_EQ(box->currentText().toStdString(), name.toStdString()) << pageKey;
    }

    // The subscription requests page: the list picked, its mailbox's address typed.
    void typeSubscriptionAddress(const MadeList& list)
    {
        ASSERT_NO_FATAL_FAILURE(pickList(Shell::PageKey::POP3, list.name));
        auto* requests = page<frmPOP3_mdi>(Shell::PageKey::POP3);
        Typing::retype(requests->txtPOP3(0), list.subscriptionAddress);
        // The address is the list's once the user leaves the box.
        QTest::keyClick(requests->txtPOP3(0), Qt::Key_Tab);
        EXPECT_EQ(Store::subscriptionAddress(listIds.value(list.name)).toStdString(), list.subscriptionAddress.toStdString());
    }

    // The composer's Preview button; the viewer that opens is read as the user reads it, its page
    // once the browser has shown the message.
    Shown preview()
    {
        Shown shown;
        auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
        dialogs.onWindow = [&](QDialog& w) {
            auto* viewer = qobject_cast<frmMessageView*>(&w);
            if (!viewer)
                return int(QDialog::Rejected);
            shown.opened = true;
            w.show();
            shown.subject = viewer->shownSubject();
            shown.text = viewer->shownText();
            shown.html = viewer->showsHtml();
            if (QWebEnginePage* p = viewer->htmlPage()) {
                // Read again until the browser has the message's text (the page loads after the
                // viewer opens).
                shown.pageRead = QTest::qWaitFor(
                    [&] {
                        auto got = std::make_shared<std::pair<bool, QString>>(false, QString());
                        p->toPlainText([got](const QString& t) { *got = {true, t}; });
                        if (!QTest::qWaitFor([got] { return got->first; }, 5000))
                            return false;
                        shown.page = got->second;
                        return shown.page.contains(QStringLiteral("Dear"));
                    },
                    20000);
            }
            return int(QDialog::Accepted);
        };
        auto* button = composer->findChild<QToolButton*>(QStringLiteral("cmdPreview"));
        EXPECT_NE(button, nullptr);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        dialogs.onWindow = nullptr;
        return shown;
    }

    QString folder;
    QMap<QString, qint64> listIds;
    ScriptedDialogs dialogs;
    std::unique_ptr<MDIForm1> main;
};

// The preview fills the list's tags with the list the send page holds, by its name, its code and
// its subscription address, and the contact's tags with the field page's sample values; picking
// another list, on the send page or on a page whose picker is kept in step with it, changes what
// the next preview shows, and a list picked on a page out of step with it changes nothing.
TEST_P(PreviewMerge, ThePreviewShowsTheListTheSendPageHolds)
{
    const PickCase pc = GetParam();
    MadeList alpha{QStringLiteral("Alpha News"), QString(), QStringLiteral("join-alpha@example.com"),
                   {QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}};
    MadeList beta{QStringLiteral("Beta Letters"), QString(), QStringLiteral("join-beta@example.org"),
                  {QStringLiteral("carl@example.net"), QStringLiteral("dora@example.net")}};
    ASSERT_NO_FATAL_FAILURE(makeList(alpha));
    ASSERT_NO_FATAL_FAILURE(makeList(beta));
    ASSERT_NE(alpha.code, beta.code);
    ASSERT_NO_FATAL_FAILURE(typeSubscriptionAddress(alpha));
    ASSERT_NO_FATAL_FAILURE(typeSubscriptionAddress(beta));

    // The field page's sample values: the preview's reader.
    const QString sampleEmail = QStringLiteral("sam.reader@example.com");
    const QString sampleName = QStringLiteral("Sam Reader");
    const QString sampleInfo1 = QStringLiteral("Springfield");
    ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Impostazioni));
    auto* fields = page<frmImpostazioni_mdi>(Shell::PageKey::Impostazioni);
    ASSERT_NE(fields, nullptr);
    Typing::retype(fields->txtValore(0), sampleEmail);
    Typing::retype(fields->txtValore(1), sampleName);
    Typing::retype(fields->txtValore(2), sampleInfo1);
    ASSERT_TRUE(Typing::click(fields->cmdSaveValues()));
    ASSERT_EQ(AdvancedSettings::defaultValues()[1].toStdString(), sampleName.toStdString());

    if (pc.inStep) {
        // Shift+Ctrl+S from a page keeps the pages' list pickers in step; the program says so.
        QTest::keyClick(pickerOf(Shell::PageKey::Lists), Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
        ASSERT_TRUE(SynchroListsFlag) << "Shift+Ctrl+S did not put the pickers in step";
    }
    for (const auto& m : dialogs.messages) {
        if (!(pc.inStep && m.text == QLatin1String("-1")))
            ADD_FAILURE() << "unexpected box " << m.number << ": " << m.text.toStdString();
    }
    dialogs.messages.clear();

    // ---- the message: every tag typed, in the subject, the HTML body and the plain text
    const QString listName = Module1::Messaggio(52);
    const QString listCode = Module1::Messaggio(53);
    const QString listAddress = Module1::Messaggio(54);
    const QString emailTag = Module1::FieldTags[0];
    const QString nameTag = Module1::FieldTags[1];
    const QString info1Tag = Module1::FieldTags[2];
    for (const QString& t : {listName, listCode, listAddress, emailTag, nameTag, info1Tag})
        ASSERT_FALSE(t.isEmpty());
    const QString subject = listName + QStringLiteral(" / ") + listCode + QStringLiteral(" for ") + nameTag;
    const QString body = QStringLiteral("Dear ") + nameTag + QStringLiteral(" of ") + info1Tag + QStringLiteral(" (") +
                         emailTag + QStringLiteral("), this is ") + listName + QStringLiteral(" [") + listCode +
                         QStringLiteral("]; join at ") + listAddress + QStringLiteral(" today.");
    const QString text = QStringLiteral("Plain: ") + body;

    ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Componi));
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(composer, nullptr);
    UserControl1* editor = composer->HTMLEditor();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->documentReady(); }, 20000));
    Typing::retype(composer->txtSubject(), subject);
    ASSERT_EQ(composer->txtSubject()->text().toStdString(), subject.toStdString());
    // A click into the document, Ctrl+A over what it holds, then the words key by key, each to
    // where the platform sends it.
    main->activateWindow();
    QApplication::setActiveWindow(main.get());
    QWebEngineView* view = editor->webView();
    QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 12));
    ASSERT_TRUE(QTest::qWaitFor([surface] { return QApplication::focusWidget() == surface; }, 5000));
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : body) {
        QTest::keyClick(QGuiApplication::focusWindow(), char(c.unicode()));
        QTest::qWait(2);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<QVariant> t = editor->runScript(QStringLiteral("document.body.innerText"));
            return t && t->toString().trimmed() == body;
        },
        10000))
        << editor->runScript(QStringLiteral("document.body.innerText")).value_or(QVariant()).toString().toStdString();
    if (!composer->txtAltBody()->isVisible()) {
        auto* show = composer->findChild<QToolButton*>(QStringLiteral("cmdShowAltBody"));
        ASSERT_NE(show, nullptr);
        ASSERT_TRUE(Typing::click(show));
    }
    Typing::retype(composer->txtAltBody(), text);
    ASSERT_EQ(composer->txtAltBody()->toPlainText().toStdString(), text.toStdString());

    const auto merged = [&](const QString& t, const MadeList& l) {
        QString m = t;
        m.replace(listName, l.name)
            .replace(listCode, l.code)
            .replace(listAddress, l.subscriptionAddress)
            .replace(emailTag, sampleEmail)
            .replace(nameTag, sampleName)
            .replace(info1Tag, sampleInfo1);
        return m;
    };

    // ---- the second list first (the pickers start on the first), then back to the first. The
    // send page holds the list picked on it, or on a page in step with it; a list picked on a page
    // out of step leaves the send page on its own, the first.
    const bool sendPageFollows = key(pc.pickOn) == key(Shell::PageKey::Invia) || pc.inStep;
    for (const MadeList* picked : {&beta, &alpha}) {
        SCOPED_TRACE(picked->name.toStdString());
        const MadeList* list = sendPageFollows ? picked : &alpha;
        ASSERT_NO_FATAL_FAILURE(pickList(pc.pickOn, picked->name));
        ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Componi));
        const Shown shown = preview();
        ASSERT_TRUE(shown.opened) << dialogs.windows.join(' ').toStdString();
        EXPECT_EQ(shown.subject.toStdString(), merged(subject, *list).toStdString());
        EXPECT_TRUE(shown.html) << "the viewer shows no HTML page";
        EXPECT_TRUE(shown.pageRead) << "the viewer's page never showed the message: " << shown.page.toStdString();
        EXPECT_EQ(shown.page.trimmed().toStdString(), merged(body, *list).toStdString());
        EXPECT_TRUE(shown.text.contains(merged(text, *list))) << shown.text.toStdString();
        for (const auto& m : dialogs.messages)
            ADD_FAILURE() << "unexpected box " << m.number << ": " << m.text.toStdString();
        dialogs.messages.clear();
        // The list the preview named is the one the send page shows for the mailing.
        ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Invia));
        EXPECT_EQ(pickerOf(Shell::PageKey::Invia)->currentText().toStdString(), list->name.toStdString());
    }
}

const auto caseName = [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Pickers, PreviewMerge,
                         ::testing::Values(PickCase{"OnTheSendPage", Shell::PageKey::Invia, false},
                                           PickCase{"OnTheContactsPageOutOfStep", Shell::PageKey::Lists, false}),
                         caseName);

// With the pickers in step the send page follows a list picked elsewhere only once it is shown;
// the preview names that list before.
INSTANTIATE_TEST_SUITE_P(PickersInStep, PreviewMerge,
                         ::testing::Values(PickCase{"OnTheContactsPage", Shell::PageKey::Lists, true},
                                           PickCase{"OnTheRequestsPage", Shell::PageKey::POP3, true}),
                         caseName);

}  // namespace
