// Every text of the program shows whole: each page of the main window (made by the factories the
// program registers, wired as the program wires them), each dialog and each step of a wizard is
// shown at its design size with the default application font and once more with the font one
// point larger, and every visible label, button, check box, radio button, tab, column header and
// date or number box is measured against the room it has; two visible sibling controls must not
// overlap. Each window's title fits its title bar at the size the window opens with, and on the
// print preview's pages no column's text runs into the next one's. A finding names the window,
// the control's objectName and its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include "ContactGrid.h"
#include "ContactGridColumns.h"
#include "ContactGridPrint.h"
#include "ContactToolWindows.h"
#include "Database.h"
#include "EngineWiring.h"
#include "FieldNamesWiring.h"
#include "GridPrintPreview.h"
#include "GridPrintRenderer.h"
#include "GroupingGrid.h"
#include "ImportWizards.h"
#include "LanguagePaths.h"
#include "LinkImageDialog.h"
#include "MailboxPage.h"
#include "MDIForm1.h"
#include "MailingsWiring.h"
#include "Messages.h"
#include "Module1Font.h"
#include "PageRegistry.h"
#include "PaintedTexts.h"
#include "PluginWaitNote.h"
#include "PluginsWiring.h"
#include "PreparationWait.h"
#include "PrefsWiring.h"
#include "ScheduleDates.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "ServerProcess.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "TextFitCheck.h"
#include "TrackingLinksWiring.h"
#include "TrackingWiring.h"
#include "Typing.h"
#include "frmAlertNewRavenmark.h"
#include "frmAlertSchedule.h"
#include "frmBlacklistEditor.h"
#include "frmBlacklist_mdi.h"
#include "frmBounceFormats.h"
#include "frmBounce_mdi.h"
#include "frmChooseDateTime.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"
#include "frmColVisible.h"
#include "frmComponi_mdi.h"
#include "frmDownload.h"
#include "frmDownloadBounce.h"
#include "frmDownloadPOP3.h"
#include "frmDuplicates.h"
#include "frmEditAddress.h"
#include "frmEditPop3Profile.h"
#include "frmEditSMTPProfile.h"
#include "frmEsporta.h"
#include "frmEsportaListe_mdi.h"
#include "frmHistoryAddresses.h"
#include "frmImporta.h"
#include "frmImportaListe_mdi.h"
#include "frmImportaOutlook.h"
#include "frmInsertGoogle.h"
#include "frmInsertTollimar.h"
#include "frmInsertTracking.h"
#include "frmInviaSMTP.h"
#include "frmInvia_mdi.h"
#include "frmLanguagesList.h"
#include "frmLists_mdi.h"
#include "frmLoadHistory.h"
#include "frmLoadTemplate.h"
#include "frmLog.h"
#include "frmLoginTracking.h"
#include "frmMessageView.h"
#include "frmMsgBox.h"
#include "frmNewAddresses.h"
#include "frmNotes.h"
#include "frmPOP3_mdi.h"
#include "frmPluginsList.h"
#include "frmPortWizard.h"
#include "frmPrintPreview.h"
#include "frmPwd.h"
#include "frmQueryBuilder.h"
#include "frmQuickUnsubscribe.h"
#include "frmRemoveText.h"
#include "frmScheduleSend.h"
#include "frmSearchList.h"
#include "frmSocialLink.h"
#include "frmSpamCheck.h"
#include "frmSplash2.h"
#include "frmTestDb.h"
#include "frmTip.h"
#include "frmTranslate.h"
#include "vbwFrmErrHandler.h"

namespace {

// Controls of the pages' head band (picture, title, heading, list picker, toolbar row) that the
// shared page frame is to mend; they are still reported, marked so that they are found at once.
// Each entry is a page and a control path as the findings name them; a path ending in "(" stands
// for every control of that array.
struct HeadControl
{
    const char* page;
    const char* control;
};
const HeadControl kHeadsMendedByThePageFrame[] = {
    {"frmHistory_mdi", "Label1"},
    {"frmHistory_mdi", "Label2"},
    {"frmHistory_mdi", "picToolbar/Label3"},
    {"frmSchedule_mdi", "Label1"},
    {"frmSchedule_mdi", "Label2"},
    {"frmSchedule_mdi", "picToolbar/Label3"},
    {"frmSchedule_mdi", "picToolbar/cmdRunScheduler"},
    {"frmLists_mdi", "Label1"},
    {"frmLists_mdi", "Label2"},
    {"frmLists_mdi", "picToolbar/Label4"},
    {"frmLists_mdi", "picToolbar/cmdExecute("},
    {"frmInvia_mdi", "Label1"},
    {"frmInvia_mdi", "Label2"},
    {"frmInvia_mdi", "Label3"},
    {"frmInvia_mdi", "cboList"},
    {"frmBounce_mdi", "Image1"},
    {"frmBounce_mdi", "Label1"},
    {"frmBounce_mdi", "cmdTakeSnap"},
    {"frmBounce_mdi", "cmdLoadSnap"},
    {"frmPOP3_mdi", "Image1"},
    {"frmPOP3_mdi", "Label1"},
    {"frmPOP3_mdi", "cmdTakeSnap"},
    {"frmPOP3_mdi", "cmdLoadSnap"},
    {"frmBlacklist_mdi", "cmdTakeSnap"},
    {"frmBlacklist_mdi", "cmdLoadSnap"},
    {"frmImpostazioni_mdi", "cmdTakeSnap"},
    {"frmImpostazioni_mdi", "cmdLoadSnap"},
};

bool inHead(const QString& window, const QString& finding)
{
    for (const HeadControl& h : kHeadsMendedByThePageFrame) {
        if (window != QLatin1String(h.page)) {
            continue;
        }
        const QString control = QString::fromLatin1(h.control);
        const bool array = control.endsWith(QLatin1Char('('));
        for (const QString& sep : {QStringLiteral(":"), QStringLiteral(" ")}) {
            if (finding.startsWith(control + (array ? QString() : sep))
                || finding.contains(QStringLiteral("and ") + control + (array ? QString() : sep))) {
                return true;
            }
        }
    }
    return false;
}

// Backgrounds that controls stand on by design: a window and the objectName of its band, frame
// or picture.
const std::pair<const char*, const char*> kBackgrounds[] = {
    {"frmPluginsList", "Image1"},  // the band along the foot that the site's link stands on
    {"frmInviaSMTP", "lblStatus"},  // the status lines, whose text keeps clear of the counter on them
    // The grip that folds the browser's button strip is the strip's band, under its buttons.
    {"frmGoogle_mdi", "cmdOpenBrowserButtons"},
    {"frmRavenmark_mdi", "cmdOpenBrowserButtons"},
};

QSet<QString> backgroundsOf(const QString& window)
{
    QSet<QString> names;
    for (const auto& [w, name] : kBackgrounds) {
        if (window.section(QLatin1Char('['), 0, 0) == QLatin1String(w)) {
            names << QString::fromLatin1(name);
        }
    }
    return names;
}

class Program
{
public:
    Program()
    {
        Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
        Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
        Languages::setBuiltInLanguagePath(
            QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"));
        Languages::setCurrentLanguagePath(QString());
        Messages::unloadTables();
        // The name the program gives itself, which the window manager's titles end with.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
        folder = TestEnvironment::newFolder(QStringLiteral("data"));
        Schema::createFreshFolder(folder);
        ServerPath = folder;
        DbPassword.clear();
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
        ShellHooks::hooks() = ShellHooks::Hooks{};
        ShellHooks::hooks().endProgram = [] {};
        PageRegistry::instance().clear();
        Shell::installFormHooks();
        // As the program registers its pages and wires its subsystems.
        frmLanguagesList::install();
        frmLists_mdi::registerPage();
        frmBlacklist_mdi::registerPage();
        frmImportaListe_mdi::registerPage();
        ImportWizards::install();
        frmEsportaListe_mdi::registerPage();
        frmPOP3_mdi::registerPage();
        frmBounce_mdi::registerPage();
        ContactToolWindows::install();
        frmComponi_mdi::registerPage();
        MailingsWiring::install();
        EngineWiring::install();
        TrackingLinksWiring::install();
        TrackingWiring::install();
        frmInvia_mdi::registerPage();
        PluginsWiring::install();
        PrefsWiring::install();
        FieldNamesWiring::install();
        listDb = vdb::Database::open(Store::listDbPath(folder));
    }

    ~Program()
    {
        windows.clear();
        main.reset();
        PageRegistry::instance().clear();
        listDb.reset();
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
    }

    MDIForm1* mainWindow()
    {
        if (!main) {
            main = std::make_unique<MDIForm1>();
            main->MDIForm_Load();
            main->show();
            QCoreApplication::sendPostedEvents();
            main->MDIForm_Activate();
        }
        return main.get();
    }

    template <class Page> Page* page(const char* key)
    {
        mainWindow()->SelectKey(QString::fromLatin1(key), false);
        return qobject_cast<Page*>(PageRegistry::instance().find(QString::fromLatin1(key)));
    }

    ScriptedDialogs dialogs;
    QString folder;
    std::unique_ptr<vdb::Database> listDb;
    std::unique_ptr<MDIForm1> main;
    std::vector<std::unique_ptr<QObject>> windows;  // what a window needs beside it
};

struct FontSize
{
    explicit FontSize(int larger)
    {
        saved = QApplication::font();
        QFont f = saved;
        f.setPointSizeF(saved.pointSizeF() + larger);
        QApplication::setFont(f);
    }
    ~FontSize() { QApplication::setFont(saved); }
    QFont saved;
};

void showAndSettle(QWidget* w)
{
    w->show();
    ASSERT_TRUE(w->isVisible());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void report(const QString& window, QWidget* w, const QWidget* skip = nullptr)
{
    for (const QString& f : TextFit::findings(w, backgroundsOf(window), skip)) {
        const bool head = inHead(window, f);
        ADD_FAILURE() << qPrintable(window) << ": " << qPrintable(f)
                      << (head ? "  [head: mended by the page frame]" : "");
    }
}

// ---- the pages of the main window ------------------------------------------------------------

const char* const kPages[] = {
    Shell::PageKey::Welcome,
    Shell::PageKey::Componi,
    Shell::PageKey::Invia,
    Shell::PageKey::Schedule,
    Shell::PageKey::History,
    Shell::PageKey::Lists,
    Shell::PageKey::Blacklist,
    Shell::PageKey::Importa,
    Shell::PageKey::Esporta,
    Shell::PageKey::POP3,
    Shell::PageKey::Bounce,
    Shell::PageKey::Impostazioni,
    Shell::PageKey::Sicurezza,
    Shell::PageKey::Avanzate,
    Shell::PageKey::Ravenmark,
    Shell::PageKey::Google,
};

class PageFit : public ::testing::TestWithParam<int>
{
};

TEST_P(PageFit, EveryPageShowsEveryTextWholeAndNoControlOverAnother)
{
    FontSize font(GetParam());
    Program program;
    MDIForm1* main = program.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    for (const QString& f : TextFit::titleFindings(main, QStringLiteral("MDIForm1"))) {
        ADD_FAILURE() << qPrintable(f);
    }
    for (const char* key : kPages) {
        main->SelectKey(QString::fromLatin1(key), false);
        QCoreApplication::processEvents();
        QWidget* page = PageRegistry::instance().find(QString::fromLatin1(key));
        ASSERT_NE(page, nullptr) << key;
        EXPECT_TRUE(page->isVisible()) << key;
        report(QString::fromLatin1(key), page);
    }
    // The likeness of the contacts page that stands in front while that page binds its list.
    auto* stack = main->findChild<QStackedWidget*>(QStringLiteral("pageStack"));
    QWidget* filler = PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Filler));
    ASSERT_NE(stack, nullptr);
    ASSERT_NE(filler, nullptr);
    main->SelectKey(QString::fromLatin1(Shell::PageKey::Lists), false);
    stack->setCurrentWidget(filler);
    QCoreApplication::processEvents();
    EXPECT_TRUE(filler->isVisible());
    report(QString::fromLatin1(Shell::PageKey::Filler), filler);
    // The main window's own bars around the pages, which were checked one by one.
    report(QStringLiteral("MDIForm1"), main, main->findChild<QWidget*>(QStringLiteral("pageStack")));
}

INSTANTIATE_TEST_SUITE_P(Fonts, PageFit, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& i) {
    return i.param ? std::string("OnePointLarger") : std::string("DefaultFont");
});

// ---- the dialogs and the wizards' steps ------------------------------------------------------

constexpr int kEveryPanel = -1;

struct Window
{
    const char* name;
    std::function<QWidget*(Program&)> make;  // the window, owned by the caller
    // The wizard's steps: how many (kEveryPanel: one per picStep panel), and how to show step i
    // as the wizard shows it.
    int steps = 1;
    std::function<void(QWidget*, int)> step = {};
};

// A wizard's steps are panels named picStep, each with its description when it has one; the
// wizard shows one at a time, in the order of their indexes.
void showStep(QWidget* w, int i)
{
    for (const char* name : {"picStep", "lblDescrizione"}) {
        QList<QWidget*> panels =
            w->findChildren<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        std::sort(panels.begin(), panels.end(), [](QWidget* a, QWidget* b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        for (int j = 0; j < panels.size(); ++j) {
            panels[j]->setVisible(j == i);
        }
    }
}

// The printer and the pages that the contact grid's print preview shows, as the print command
// makes them.
struct PrintParts : QObject
{
    explicit PrintParts(const GroupingGrid* grid)
        : renderer(grid)
    {
        ContactGridPrint::applyTexts(renderer);
    }
    QPrinter printer{QPrinter::HighResolution};
    GridPrintRenderer renderer;
};

// A mailbox on 127.0.0.1 where nothing listens: the download windows start their one download
// when they are shown, and it ends at once.
MailboxDownload::Settings closedMailbox()
{
    MailboxDownload::Settings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = ServerProcess::freeTcpPort();
    s.user = QStringLiteral("user");
    s.password = QStringLiteral("password");
    return s;
}

ScheduleSendSources scheduleSources()
{
    ScheduleSendSources s;
    s.messagePath = [] { return QString(); };
    s.subject = [] { return QStringLiteral("Subject"); };
    s.snapshot = [] { return QString(); };
    s.listID = 1;
    s.listcode = QStringLiteral("ABCDEF");
    s.listname = QStringLiteral("List");
    return s;
}

const Window kWindows[] = {
    // The date box with the widest date of the year, then with the parked choice.
    {"frmScheduleSend", [](Program&) -> QWidget* { return new frmScheduleSend(scheduleSources()); }, 2,
        [](QWidget* w, int i) {
            auto* d = static_cast<frmScheduleSend*>(w);
            const QString tag = i == 0 ? ScheduleDates::resultText(QDateTime(
                                    QDate(QDate::currentDate().year() + 1, 12, 28), QTime(18, 58, 58)))
                                       : QString::fromLatin1(ScheduleDates::ParkedText);
            d->setPicker([tag](QWidget*, const QString&) { return tag; });
            d->cmdChooseDate_Click();
        }},
    {"frmAlertSchedule", [](Program&) -> QWidget* { return new frmAlertSchedule(); }},
    {"frmChooseDateTime", [](Program&) -> QWidget* { return new frmChooseDateTime(); }},
    {"frmLoadHistory", [](Program& p) -> QWidget* { return new frmLoadHistory(nullptr, p.listDb.get()); }},
    {"frmHistoryAddresses",
        [](Program& p) -> QWidget* { return new frmHistoryAddresses(nullptr, p.listDb.get()); }},
    {"frmMessageView", [](Program&) -> QWidget* { return new frmMessageView(); }},
    {"frmImporta", [](Program& p) -> QWidget* { return new frmImporta(nullptr, p.listDb.get()); },
        kEveryPanel, showStep},
    {"frmImportaOutlook",
        [](Program& p) -> QWidget* { return new frmImportaOutlook(nullptr, p.listDb.get()); }, kEveryPanel,
        showStep},
    {"frmEsporta", [](Program& p) -> QWidget* { return new frmEsporta(p.listDb.get(), 1); }},
    {"frmEditAddress", [](Program&) -> QWidget* { return new frmEditAddress(); }},
    {"frmBlacklistEditor", [](Program&) -> QWidget* { return new frmBlacklistEditor(); }},
    {"frmDuplicates", [](Program& p) -> QWidget* { return new frmDuplicates(p.listDb.get()); }},
    {"frmQueryBuilder", [](Program&) -> QWidget* { return new frmQueryBuilder(); }},
    {"frmQuickUnsubscribe", [](Program&) -> QWidget* { return new frmQuickUnsubscribe(); }},
    // The search window as the contacts page's search button opens it.
    {"frmSearchList",
        [](Program& p) -> QWidget* {
            return frmSearchList::open(p.page<frmLists_mdi>(Shell::PageKey::Lists));
        }},
    {"frmPrintPreview",
        [](Program& p) -> QWidget* {
            auto* parts = new PrintParts(p.page<frmLists_mdi>(Shell::PageKey::Lists)->GridEX1()->grid());
            p.windows.emplace_back(parts);
            parts->printer.setOutputFormat(QPrinter::PdfFormat);
            return new frmPrintPreview(&parts->printer, &parts->renderer);
        }},
    {"frmColVisible",
        [](Program& p) -> QWidget* {
            return new frmColVisible(p.page<frmLists_mdi>(Shell::PageKey::Lists)->GridEX1()->grid());
        }},
    {"LinkImageDialog.Link",
        [](Program&) -> QWidget* { return new LinkImageDialog(LinkImageDialog::Kind::Link); }},
    {"LinkImageDialog.Image",
        [](Program&) -> QWidget* { return new LinkImageDialog(LinkImageDialog::Kind::Image); }},
    {"frmSpamCheck",
        [](Program& p) -> QWidget* {
            return new frmSpamCheck(p.page<frmComponi_mdi>(Shell::PageKey::Componi));
        }},
    {"frmSocialLink", [](Program&) -> QWidget* { return new frmSocialLink(); }},
    {"frmLoadTemplate", [](Program&) -> QWidget* { return new frmLoadTemplate(); }},
    {"frmRemoveText", [](Program&) -> QWidget* { return new frmRemoveText(); }},
    {"frmPwd", [](Program&) -> QWidget* { return new frmPwd(); }},
    {"frmNewAddresses", [](Program&) -> QWidget* { return new frmNewAddresses(); }},
    {"frmEditPop3Profile", [](Program&) -> QWidget* { return new frmEditPop3Profile(); }},
    {"frmBounceFormats", [](Program&) -> QWidget* { return new frmBounceFormats(); }},
    {"frmTip", [](Program&) -> QWidget* { return new frmTip(); }},
    {"frmSplash2", [](Program&) -> QWidget* { return new frmSplash2(); }},
    {"PreparationWait", [](Program&) -> QWidget* { return new PreparationWait(); }},
    {"frmTestDb", [](Program&) -> QWidget* { return new frmTestDb(); }},
    {"frmLoginTracking", [](Program&) -> QWidget* { return new frmLoginTracking(); }, kEveryPanel, showStep},
    {"frmAlertNewRavenmark", [](Program&) -> QWidget* { return new frmAlertNewRavenmark(); }},
    {"frmInsertTracking", [](Program&) -> QWidget* { return new frmInsertTracking(QString()); }},
    {"frmInsertTollimar", [](Program&) -> QWidget* { return new frmInsertTollimar(); }},
    {"frmInsertGoogle", [](Program&) -> QWidget* { return new frmInsertGoogle([] { return QString(); }); },
        kEveryPanel, showStep},
    {"frmNotes", [](Program&) -> QWidget* { return new frmNotes(); }},
    {"frmChooseSnapshot", [](Program&) -> QWidget* { return new frmChooseSnapshot(); }},
    {"frmChooseSnapshotTitle", [](Program&) -> QWidget* { return new frmChooseSnapshotTitle(); }},
    {"frmLanguagesList", [](Program&) -> QWidget* { return new frmLanguagesList(); }},
    {"frmMsgBox", [](Program&) -> QWidget* { return new frmMsgBox(); }},
    {"frmTranslate", [](Program&) -> QWidget* { return new frmTranslate(); }},
    // The first pass, which asks for a report, and the report pass.
    {"vbwFrmErrHandler",
        [](Program&) -> QWidget* {
            return new vbwFrmErrHandler(QStringLiteral("Error 5 in frmLists_mdi.cmdAdd_Click"), false);
        }},
    {"vbwFrmErrHandler.ReportPass",
        [](Program&) -> QWidget* {
            auto* d = new vbwFrmErrHandler(QStringLiteral("Error 5 in frmLists_mdi.cmdAdd_Click"), true);
            d->setReport(QStringLiteral("/tmp/Error Report Files"));
            return d;
        }},
    {"frmDownload", [](Program&) -> QWidget* { return new frmDownload(); }},
    {"frmDownloadBounce",
        [](Program& p) -> QWidget* {
            return new frmDownloadBounce(*p.listDb, nullptr, closedMailbox(), {});
        }},
    {"frmDownloadPOP3",
        [](Program& p) -> QWidget* { return new frmDownloadPOP3(*p.listDb, closedMailbox()); }},
    {"frmPluginsList", [](Program&) -> QWidget* { return new frmPluginsList(); }},
    // The note while a plug-in is waited for, with the line of a refused command.
    {"frmPluginWait",
        [](Program&) -> QWidget* {
            auto* note = new PluginWaitNote(QStringLiteral("Address book export to the office"), nullptr);
            note->refuse();
            return note;
        }},
    {"frmInviaSMTP", [](Program&) -> QWidget* { return new frmInviaSMTP(); }},
    {"frmLog", [](Program&) -> QWidget* { return new frmLog(); }},
    {"frmEditSMTPProfile",
        [](Program& p) -> QWidget* {
            return new frmEditSMTPProfile(p.page<frmInvia_mdi>(Shell::PageKey::Invia));
        }},
    {"frmPortWizard",
        [](Program& p) -> QWidget* {
            return new frmPortWizard(p.page<frmInvia_mdi>(Shell::PageKey::Invia));
        }},
    {"frmKestrixPortWizard",
        [](Program& p) -> QWidget* {
            return new frmKestrixPortWizard(p.page<frmInvia_mdi>(Shell::PageKey::Invia));
        }},
};

// A window's entry and font as the test's name: "frmX_DefaultFont", "frmX_OnePointLarger".
std::string windowTestName(const ::testing::TestParamInfo<std::tuple<int, int>>& i)
{
    std::string name = kWindows[std::get<0>(i.param)].name;
    for (char& c : name) {
        if (c == '.') {
            c = '_';
        }
    }
    return name + (std::get<1>(i.param) ? "_OnePointLarger" : "_DefaultFont");
}

class WindowFit : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(WindowFit, EveryTextShowsWholeAndNoControlStandsOnAnother)
{
    const Window& entry = kWindows[std::get<0>(GetParam())];
    FontSize font(std::get<1>(GetParam()));
    Program program;
    std::unique_ptr<QWidget> w(entry.make(program));
    ASSERT_NE(w, nullptr);
    // Design size: a window that lays itself out is measured at the size it takes.
    if (w->layout()) {
        w->adjustSize();
    }
    const int steps = entry.steps == kEveryPanel
        ? int(w->findChildren<QWidget*>(QStringLiteral("picStep"), Qt::FindDirectChildrenOnly).size())
        : entry.steps;
    ASSERT_GT(steps, 0);
    for (int i = 0; i < steps; ++i) {
        if (entry.step) {
            entry.step(w.get(), i);
        }
        showAndSettle(w.get());
        const QString name = steps > 1
            ? QStringLiteral("%1[step %2]").arg(QString::fromLatin1(entry.name)).arg(i + 1)
            : QString::fromLatin1(entry.name);
        report(name, w.get());
    }
    w->hide();
}

// The title of each window shows whole in its title bar at the size the window opens with: the
// window is shown as the program shows it (at the size it gives itself, or that its contents ask
// for), and its title, with the program's name the window manager adds, is measured there.
class TitleFit : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(TitleFit, EveryWindowOpensWideEnoughForItsTitle)
{
    const Window& entry = kWindows[std::get<0>(GetParam())];
    FontSize font(std::get<1>(GetParam()));
    Program program;
    std::unique_ptr<QWidget> w(entry.make(program));
    ASSERT_NE(w, nullptr);
    showAndSettle(w.get());
    for (const QString& f : TextFit::titleFindings(w.get(), QString::fromLatin1(entry.name))) {
        ADD_FAILURE() << qPrintable(f);
    }
    w->hide();
}

INSTANTIATE_TEST_SUITE_P(Windows, TitleFit,
    ::testing::Combine(::testing::Range(0, int(std::size(kWindows))), ::testing::Values(0, 1)),
    windowTestName);

INSTANTIATE_TEST_SUITE_P(Windows, WindowFit,
    ::testing::Combine(::testing::Range(0, int(std::size(kWindows))), ::testing::Values(0, 1)),
    windowTestName);

// ---- the print preview's pages ----------------------------------------------------------------

// The contacts of a list as people fill them in: long addresses, names, towns and streets, every
// field with a text, so that each column of the printed page has a text to hold.
void addMembers(vdb::Database& db, qint64 listId)
{
    const char* const people[][4] = {
        {"anna.berg@example.com", "Anna Berg", "Uppsala", "Storgatan 12"},
        {"giovanni.esposito@example.org", "Giovanni Esposito", "Reggio nell'Emilia",
            "Via Emilia San Pietro 41"},
        {"marie-claire.dubois@example.net", "Marie-Claire Dubois", "Saint-Germain-en-Laye",
            "Rue de la République 7"},
        {"w.schneider-hoffmann@example.de", "Wolfgang Schneider-Hoffmann", "Mönchengladbach",
            "Hohenzollernstraße 118"},
    };
    for (int round = 0; round < 20; ++round) {
        for (const auto& p : people) {
            std::vector<QVariant> values = {listId,
                QString::fromUtf8(p[0]).replace(QLatin1Char('@'), QStringLiteral("%1@").arg(round)),
                QString::fromUtf8(p[1]), QString::fromUtf8(p[2]), QString::fromUtf8(p[3])};
            QString names = QStringLiteral("listID, email, name, info1, info2");
            QString marks = QStringLiteral("?, ?, ?, ?, ?");
            for (int i = 3; i <= 13; ++i) {
                names += QStringLiteral(", info%1").arg(i);
                marks += QStringLiteral(", ?");
                values.push_back(
                    QStringLiteral("%1 of %2").arg(QString::fromUtf8(p[3])).arg(QString::fromUtf8(p[2])));
            }
            db.exec(QStringLiteral("INSERT INTO addresses (%1) VALUES (%2)").arg(names, marks), values);
        }
    }
}

class PrintPageFit : public ::testing::TestWithParam<int>
{
};

// The contacts page's list in its print preview, as the print command makes it: every text the
// preview's pages paint stands apart from its neighbours on its line and shows whole or ends in
// an ellipsis; none runs into the next column.
TEST_P(PrintPageFit, NoColumnsTextRunsIntoTheNextOnThePreviewsPages)
{
    FontSize font(GetParam());
    Program program;
    program.listDb->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('Members', 'MEMBERS')"));
    const qint64 listId = program.listDb->lastInsertId();
    addMembers(*program.listDb, listId);
    auto* page = program.page<frmLists_mdi>(Shell::PageKey::Lists);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Typing::pickData(page->cboList(), listId));
    GroupingGrid* grid = page->GridEX1()->grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->GridEX1()->contactCount() == 80; }, 10000));
    // Sorted: the description line over the columns has its text too.
    grid->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});

    PrintParts parts(grid);
    parts.printer.setOutputFormat(QPrinter::PdfFormat);
    frmPrintPreview preview(&parts.printer, &parts.renderer);
    showAndSettle(&preview);
    ASSERT_GE(preview.GEXPreview1->pageCount(), 2);
    // The pages as the preview laid them out for its printer's page.
    TextFit::PaintedTexts device(
        parts.printer.pageLayout().paintRectPixels(parts.printer.resolution()).size(),
        parts.printer.resolution());
    for (int p = 0; p < 2; ++p) {
        device.clear();
        QPainter painter(&device);
        parts.renderer.paintPage(&painter, p);
        painter.end();
        ASSERT_FALSE(device.texts().isEmpty());
        // A page of narrow columns gives one finding a cell: the first lines say enough.
        const QStringList found =
            TextFit::pageFindings(device.texts(), QStringLiteral("frmPrintPreview[page %1]").arg(p + 1));
        for (qsizetype i = 0; i < std::min<qsizetype>(found.size(), 12); ++i) {
            ADD_FAILURE() << qPrintable(found[i]);
        }
        if (found.size() > 12) {
            ADD_FAILURE() << "frmPrintPreview[page " << p + 1 << "]: " << found.size() - 12
                          << " more findings";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, PrintPageFit, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& i) {
        return i.param ? std::string("OnePointLarger") : std::string("DefaultFont");
    });

// ---- texts the walk measures only against the room their control has ---------------------------

class LinesFit : public ::testing::TestWithParam<int>
{
};

// The mailbox pages' time-out caption reads on one line, clear of its box and spinner: on the
// bounce page beside its box, on the subscription page over it.
TEST_P(LinesFit, TheMailboxPagesTimeOutCaptionTakesOneLineClearOfItsBox)
{
    FontSize font(GetParam());
    Program program;
    for (const char* key : {Shell::PageKey::Bounce, Shell::PageKey::POP3}) {
        SCOPED_TRACE(key);
        auto* page = program.page<MailboxPage>(key);
        ASSERT_NE(page, nullptr);
        QLabel* caption = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("lblEtichetta"))) {
            if (l->property("index").toInt() == 4) {
                caption = l;
            }
        }
        ASSERT_NE(caption, nullptr);
        ASSERT_EQ(caption->text(), Module1::IDE(119));
        EXPECT_TRUE(caption->isVisible());
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->contentsRect().width())
            << "the caption wraps onto "
            << caption->heightForWidth(caption->width()) / caption->fontMetrics().lineSpacing() << " lines";
        EXPECT_GE(caption->height(), caption->fontMetrics().height());
        for (QWidget* beside :
            {static_cast<QWidget*>(page->txtPOP3(4)), static_cast<QWidget*>(page->upDown())}) {
            EXPECT_FALSE(caption->geometry().intersects(beside->geometry()))
                << beside->objectName().toStdString();
        }
    }
}

// The spam check's results, as the scorer reports them (a stand-in scorer answers with rules of
// the lengths the real one gives): each rule's description shows whole in its row, on the lines
// it needs, and the columns stay inside the table.
TEST_P(LinesFit, TheSpamChecksDescriptionsShowWholeInTheirRows)
{
    FontSize font(GetParam());
    Program program;
    const QString scorer =
        TestEnvironment::newFolder(QStringLiteral("scorer")) + QStringLiteral("/spamassassin");
    {
        QFile f(scorer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ncat >/dev/null\nprintf 'Content analysis details:   (6.1 points)\\n\\n"
                " pts rule name              description\\n"
                "---- ---------------------- --------------------------------------------------\\n"
                " 1.5 HTML_IMAGE_ONLY_28     BODY: HTML: images with 2400-2800 bytes of words\\n"
                " 2.0 MIME_HTML_ONLY         BODY: Message only has text/html MIME parts\\n"
                " 0.8 RDNS_NONE              Delivered to internal network by a host with no rDNS\\n"
                " 1.8 FREEMAIL_FORGED_REPLYTO Freemail in Reply-To, but not From\\n'\n");
    }
    QFile::setPermissions(scorer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    frmSpamCheck::setScorerProgram(scorer);
    frmSpamCheck w(program.page<frmComponi_mdi>(Shell::PageKey::Componi));
    w.show();
    const bool shown = QTest::qWaitFor([&] { return w.lvwResults()->isVisible(); }, 20000);
    frmSpamCheck::setScorerProgram(QString());
    ASSERT_TRUE(shown);
    QTreeWidget* table = w.lvwResults();
    ASSERT_EQ(table->topLevelItemCount(), 4);
    EXPECT_LE(table->header()->length(), table->viewport()->width());
    const QFontMetrics fm(table->font());
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        const QString text = table->topLevelItem(i)->text(2);
        const QRect cell = table->visualRect(table->model()->index(i, 2)).adjusted(margin, 0, -margin, 0);
        const bool oneLine = fm.horizontalAdvance(text) <= cell.width();
        EXPECT_TRUE(oneLine || table->wordWrap())
            << qPrintable(text) << " is cut at " << cell.width() << " px";
        const QRect lines =
            fm.boundingRect(QRect(0, 0, cell.width(), 100 * fm.height()), Qt::TextWordWrap, text);
        EXPECT_LE(lines.width(), cell.width()) << qPrintable(text);
        EXPECT_LE(lines.height(), cell.height())
            << qPrintable(text) << " needs " << lines.height() << " px of height";
        for (int c : {0, 1, 3}) {
            const QString other = table->topLevelItem(i)->text(c);
            EXPECT_LE(fm.horizontalAdvance(other),
                table->visualRect(table->model()->index(i, c)).width() - 2 * margin)
                << qPrintable(other);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, LinesFit, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& i) {
        return i.param ? std::string("OnePointLarger") : std::string("DefaultFont");
    });

}  // namespace
