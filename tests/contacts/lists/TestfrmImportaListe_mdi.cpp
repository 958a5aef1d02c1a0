// The import page on a real list.db: the target list, the mode codes, the sources handed to the
// wizard (the clipboard text in its private work file), the owner window held while the wizard is
// open, and the details once it has closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

#include "Texts.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "ImportLauncher.h"
#include "ListPickerPanel.h"
#include "Messages.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "frmImportaListe_mdi.h"

using namespace ContactsTest;
using ImportLauncher::Source;

namespace {

void click(QAbstractButton* b)
{
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    const bool indicator = qobject_cast<QRadioButton*>(b) != nullptr;
    QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(6, b->height() / 2) : QPoint());
}

class ImportPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListImp");
        Module1::DeleteSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey("LastListImp"));
        folder = freshFolder();
        db = open(folder.listDb);
        other = open(folder.listDb, 50);
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Importa);
        SynchroListsFlag = false;
        CurrentListID = 0;
        // Until the wizards are installed, a plain dialog stands in for them and records what the
        // page handed over.
        ImportLauncher::setOpener([this](const ImportLauncher::Request& r, QWidget* owner) -> QDialog* {
            requests.push_back(r);
            ownerEnabledAtOpen = owner->isEnabled();
            auto* w = new QDialog(owner);
            w->setObjectName(QStringLiteral("wizard"));
            w->setAttribute(Qt::WA_DeleteOnClose);
            wizards.push_back(w);
            return w;
        });
    }
    void TearDown() override
    {
        page.reset();
        ImportLauncher::setOpener(nullptr);
        CurrentPageName.clear();
    }
    frmImportaListe_mdi& makePage()
    {
        page = std::make_unique<frmImportaListe_mdi>(nullptr, db.get());
        page->resize(700, 500);
        page->show();
        QObject::connect(
            page.get(), &frmImportaListe_mdi::detailsWritten, [this](const QString& t1, const QString& t2) {
                details = {t1, t2};
            });
        page->PageActivated();
        return *page;
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;
    std::unique_ptr<frmImportaListe_mdi> page;
    ScriptedDialogs dialogs;
    std::vector<ImportLauncher::Request> requests;
    std::vector<QPointer<QDialog>> wizards;
    bool ownerEnabledAtOpen = true;
    QStringList details;
};

TEST_F(ImportPage, NoListShowsMessageZeroAndOpensNothing)
{
    makePage();
    click(page->cmdImporta());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, Module1::Messaggio(0));
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    EXPECT_TRUE(requests.empty());
}

TEST_F(ImportPage, WithoutTheWizardsTheImportIsNotAvailableYet)
{
    ImportLauncher::setOpener(nullptr);
    addList(*db, QStringLiteral("alpha"));
    makePage();
    bool ended = false;
    QObject::connect(page.get(), &frmImportaListe_mdi::importEnded, [&] { ended = true; });
    click(page->cmdImporta());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Texts::NotAvailable);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(page->isEnabled());
}

// Each mode option reaches the wizard as its code, with the source and the list the picker shows.
TEST_F(ImportPage, ModeSourceAndTargetListReachTheWizard)
{
    addList(*db, QStringLiteral("beta"));
    const int alpha = addList(*db, QStringLiteral("alpha"));
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "alpha");
    const struct
    {
        int mode;
        int source;
        const char* code;
    } cases[] = {{0, 0, "1"}, {1, 1, "2"}, {2, 3, "4"}, {0, 1, "1"}, {0, 0, "1"}};
    for (const auto& c : cases) {
        click(page->optAggiungi(c.mode));
        click(page->optFonte(c.source));
        click(page->cmdImporta());
        ASSERT_FALSE(wizards.empty());
        wizards.back()->reject();
        QTest::qWait(1);
    }
    ASSERT_EQ(requests.size(), 5u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].mode, QLatin1String(cases[i].code)) << i;
        EXPECT_EQ(int(requests[i].source), cases[i].source) << i;
        EXPECT_EQ(requests[i].listID, alpha) << i;
        EXPECT_TRUE(requests[i].filePath.isEmpty()) << i;
    }
}

// The clipboard text lands in the private work file exactly: UTF-8, no line end added.
TEST_F(ImportPage, ClipboardTextLandsInThePrivateWorkFileExactly)
{
    addList(*db, QStringLiteral("alpha"));
    makePage();
    const struct
    {
        QString text;
    } cases[] = {{QStringLiteral("Zoë <zoe@example.com>, bob@example.com")}, {QString()},
        {QStringLiteral("line1\r\nline2\n")}};
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText(c.text);
        click(page->optFonte(2));
        click(page->cmdImporta());
        ASSERT_FALSE(requests.empty());
        const ImportLauncher::Request& r = requests.back();
        EXPECT_EQ(r.source, Source::Clipboard);
        ASSERT_FALSE(r.filePath.isEmpty());
        EXPECT_EQ(QFileInfo(r.filePath).fileName(), "tmp.txt");
        QFile f(r.filePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.text.toUtf8());
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFileInfo(r.filePath).absolutePath().toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        wizards.back()->reject();
        QTest::qWait(1);
    }
}

// While the wizard is open the owner window is disabled and the wizard is not; when it closes the
// owner is enabled again and the details show the list's new number of contacts.
TEST_F(ImportPage, OwnerIsHeldWhileTheWizardIsOpenAndDetailsFollowTheImport)
{
    const int alpha = addList(*db, QStringLiteral("alpha"));
    addContact(*db, alpha, QStringLiteral("a@example.com"));
    makePage();
    EXPECT_EQ(details, (QStringList{"alpha", Module1::Messaggio(29) + " 1"}));
    click(page->cmdImporta());
    ASSERT_EQ(wizards.size(), 1u);
    QDialog* wizard = wizards[0];
    EXPECT_TRUE(ownerEnabledAtOpen);
    EXPECT_TRUE(page->importRunning());
    EXPECT_FALSE(page->isEnabled());
    EXPECT_TRUE(wizard->isEnabled());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_FALSE(page->cmdImporta()->isEnabled());

    // The wizard adds contacts through its own connection, as another writer would.
    addContact(*other, alpha, QStringLiteral("b@example.com"));
    addContact(*other, alpha, QStringLiteral("c@example.com"));
    wizard->accept();
    EXPECT_FALSE(page->importRunning());
    EXPECT_TRUE(page->isEnabled());
    EXPECT_EQ(details, (QStringList{"alpha", Module1::Messaggio(29) + " 3"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wizards[0].isNull(); }, 2000))
        << "every import gets a new wizard";
}

TEST_F(ImportPage, ListDeletedByAnotherUserOpensNoWizard)
{
    addList(*db, QStringLiteral("alpha"));
    const int beta = addList(*db, QStringLiteral("beta"));
    makePage();
    page->cboList()->setCurrentIndex(1);
    other->exec(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {beta});
    click(page->cmdImporta());
    EXPECT_TRUE(requests.empty());
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages[0].text, Release2::MessaggioRel2(5));
}

}  // namespace
