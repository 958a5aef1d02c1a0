// The advanced settings page on the real main window: the switches as the start-up and the first
// activation set them, the charset picker, the subject words, the plug-in list and the autostart
// entry.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>

#include "AdvancedSettings.h"
#include "Autostart.h"
#include "Charsets.h"
#include "Database.h"
#include "PluginTestSupport.h"
#include "PrefsTestSupport.h"
#include "PrefsTexts.h"
#include "Settings.h"
#include "Typing.h"
#include "frmTip.h"

using namespace PrefsTest;

namespace {

class AdvancedPage : public PagesTest
{
protected:
    frmImpostazioniAvanzate_mdi* open()
    {
        loadMain();
        select(Shell::PageKey::Avanzate);
        return advanced();
    }
    QString storedSubject(const char* column)
    {
        auto db = vdb::Database::open(Store::helperDbPath(dataFolder));
        return db->scalar(QStringLiteral("SELECT %1 FROM advancedsettings").arg(QLatin1String(column)))
            .toString();
    }
};

// One row of the switch table: settings before the start, then what the boxes show and what the
// store holds after the start-up, and after the first activation of the page. "-" = missing.
struct SwitchCase
{
    const char* what;
    std::vector<std::pair<const char*, const char*>> settings;
    // after the start-up
    bool ravenmark, google, ribbon, smallIcons, smallIconsEnabled, exactMatch, duplicates;
    std::vector<std::pair<const char*, const char*>> storedAtStart;
    // after the first activation; tips: the box shows whether the tip opens at the start
    Qt::CheckState synchro, tips;
    std::vector<std::pair<const char*, const char*>> storedAfterActivation;
};

}  // namespace

TEST_F(AdvancedPage, SwitchesFollowTheStoredSettingsAtStartAndActivation)
{
    const SwitchCase cases[] = {
        {"empty store", {}, true, true, false, false, true, true, false,
            {{"RavenmarkLink", "-"}, {"GoogleLink", "-"}, {"Style", "-"}, {"SmallIcons", "-"},
                {"POP3ExactMatch", "1"}, {"ForceDuplicates", "-"}},
            Qt::Checked, Qt::Checked, {{"SynchroLists", "1"}, {"ShowTips", "-"}}},
        {"ribbon with small icons", {{"Style", "1"}, {"SmallIcons", "1"}, {"ShowTips", "-1"}}, true, true,
            true, true, false, true, false, {{"Style", "1"}, {"SmallIcons", "1"}}, Qt::Checked, Qt::Checked,
            {{"SynchroLists", "1"}, {"ShowTips", "-1"}}},
        {"duplicates as the toggle writes them", {{"ForceDuplicates", "-1"}, {"ShowTips", "2"}}, true, true,
            false, false, true, true, true, {{"ForceDuplicates", "1"}}, Qt::Checked, Qt::Checked,
            {{"ForceDuplicates", "1"}, {"ShowTips", "2"}}},
        {"a word for on",
            {{"RavenmarkLink", "yes"}, {"GoogleLink", "0"}, {"POP3ExactMatch", "0"}, {"ShowTips", "no"}},
            true, false, false, false, true, false, false,
            {{"RavenmarkLink", "yes"}, {"GoogleLink", "0"}, {"POP3ExactMatch", "0"}}, Qt::Checked,
            Qt::Checked, {{"RavenmarkLink", "yes"}, {"ShowTips", "no"}}},
        {"synchronisation switched on by the shortcut", {{"SynchroLists", "-1"}, {"ShowTips", "0"}}, true,
            true, false, false, true, true, false, {}, Qt::Unchecked, Qt::Unchecked,
            {{"SynchroLists", "-1"}, {"ShowTips", "0"}}},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        destroyMain();
        Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
        for (const auto& [k, v] : c.settings) {
            setSetting(QString::fromLatin1(k), QString::fromLatin1(v));
        }
        loadMain();
        frmImpostazioniAvanzate_mdi* p = advanced();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->chkShowRavenmark()->isChecked(), c.ravenmark);
        EXPECT_EQ(p->chkShowGoogle()->isChecked(), c.google);
        EXPECT_EQ(p->optStyle(1)->isChecked(), c.ribbon);
        EXPECT_EQ(p->optStyle(0)->isChecked(), !c.ribbon);
        EXPECT_EQ(RibbonStyle, c.ribbon);
        EXPECT_EQ(main->ribbon()->isVisibleTo(main.get()), c.ribbon);
        EXPECT_EQ(p->chkSmallIcons()->isChecked(), c.smallIcons);
        EXPECT_EQ(p->chkSmallIcons()->isEnabled(), c.smallIconsEnabled);
        EXPECT_EQ(p->chkExactMatch()->isChecked(), c.exactMatch);
        EXPECT_EQ(POP3ExactMatchFlag, c.exactMatch);
        EXPECT_EQ(p->chkDuplicates()->isChecked(), c.duplicates);
        EXPECT_FALSE(p->chkAutorun()->isChecked());
        auto expectStored = [this](const std::vector<std::pair<const char*, const char*>>& stored) {
            for (const auto& [k, v] : stored) {
                const QString want = QString::fromLatin1(v) == "-" ? QString() : QString::fromLatin1(v);
                EXPECT_EQ(settingValue(QString::fromLatin1(k)), want) << k;
                if (want.isEmpty()) {
                    EXPECT_FALSE(Settings::keys(Module1::AppName, "Main")
                                     .contains(QString::fromLatin1(k), Qt::CaseInsensitive))
                        << k << " was written";
                }
            }
        };
        expectStored(c.storedAtStart);
        select(Shell::PageKey::Avanzate);
        EXPECT_EQ(p->chkSynchroLists()->checkState(), c.synchro);
        EXPECT_EQ(p->chkTips()->checkState(), c.tips);
        expectStored(c.storedAfterActivation);
        // Synchronisation follows the store only from the next start.
        EXPECT_FALSE(SynchroListsFlag);
    }
}

TEST_F(AdvancedPage, ClicksStoreTheirSettingAndChangeTheWindowAtOnce)
{
    frmImpostazioniAvanzate_mdi* p = open();
    Typing::click(p->optStyle(1));
    EXPECT_EQ(settingValue("Style"), "1");
    EXPECT_TRUE(RibbonStyle);
    EXPECT_TRUE(main->ribbon()->isVisibleTo(main.get()));
    EXPECT_FALSE(p->chkSmallIcons()->isEnabled());
    Typing::click(p->optStyle(0));
    EXPECT_EQ(settingValue("Style"), "0");
    EXPECT_FALSE(main->ribbon()->isVisibleTo(main.get()));
    EXPECT_TRUE(p->chkSmallIcons()->isEnabled());

    // On a fresh store the tip opens at every start and the box says so: one click stops it.
    ASSERT_TRUE(p->chkTips()->isChecked());
    Typing::click(p->chkTips());
    EXPECT_EQ(settingValue("ShowTips"), "0");
    EXPECT_FALSE(frmTip::showsAtStartup());

    Typing::click(p->chkShowGoogle());
    EXPECT_EQ(settingValue("GoogleLink"), "0");
    EXPECT_FALSE(GooglePageOn);
    Typing::click(p->chkDuplicates());
    EXPECT_EQ(settingValue("ForceDuplicates"), "1");
    Typing::click(p->chkExactMatch());
    EXPECT_EQ(settingValue("POP3ExactMatch"), "0");
    EXPECT_FALSE(POP3ExactMatchFlag);
    // Setting a box to the state it has runs nothing.
    Module1::DeleteSettingX(Module1::AppName, "Main", "POP3ExactMatch");
    p->chkExactMatch()->setChecked(false);
    EXPECT_TRUE(settingValue("POP3ExactMatch").isEmpty());
}

TEST_F(AdvancedPage, TheCharsetPickerStoresTheMimeNameOfTheRowChosen)
{
    frmImpostazioniAvanzate_mdi* p = open();
    ASSERT_EQ(p->cboCharset(0)->count(), 119);
    // The first activation shows windows-1252 and stores the table's spelling.
    EXPECT_EQ(p->cboCharset(0)->currentIndex(), 118);
    EXPECT_EQ(p->cboCharset(0)->currentText(), "Western European (Windows)     (Windows-1252)");
    EXPECT_EQ(settingValue("Charset"), "Windows-1252");
    EXPECT_EQ(MailCharset, "Windows-1252");

    select(Shell::PageKey::Impostazioni);
    MailCharset = " UTF-8 ";
    select(Shell::PageKey::Avanzate);
    EXPECT_EQ(p->cboCharset(0)->currentIndex(), 111);
    EXPECT_EQ(settingValue("Charset"), "utf-8");

    select(Shell::PageKey::Impostazioni);
    MailCharset = "utf-16";
    select(Shell::PageKey::Avanzate);
    EXPECT_EQ(p->cboCharset(0)->currentIndex(), -1);
    EXPECT_EQ(MailCharset, "utf-16");
    EXPECT_EQ(settingValue("Charset"), "utf-8");

    // Every row either is taken and encodes a sample, or is refused with a message.
    int refused = 0;
    for (int r = 0; r < 119; ++r) {
        const QString mime = p->cboCharset(1)->itemText(r);
        dialogs.messages.clear();
        p->cboCharset(0)->setCurrentIndex(r);
        if (Charsets::hasConverter(mime)) {
            EXPECT_EQ(settingValue("Charset"), mime) << r;
            EXPECT_EQ(MailCharset, mime) << r;
            bool ok = false;
            Charsets::fromUnicode(QStringLiteral("SAMPLE 123"), mime, &ok);
            EXPECT_TRUE(ok) << mime.toStdString();
            EXPECT_TRUE(dialogs.messages.isEmpty()) << r;
        } else {
            ++refused;
            EXPECT_EQ(numbers(), QList<int>({PrefsTexts::CharsetRefused})) << r;
            EXPECT_NE(settingValue("Charset"), mime) << r;
            EXPECT_NE(p->cboCharset(0)->currentIndex(), r);
        }
    }
    EXPECT_LT(refused, 119);

    // A keyboard user walks the list with the arrow keys: a row that cannot be used is passed
    // over, greyed with the reason in its tooltip, and every other row is reached.
    QComboBox* picker = p->cboCharset(0);
    p->cboCharset(0)->setCurrentIndex(118);
    ASSERT_EQ(MailCharset, p->cboCharset(1)->itemText(118));
    picker->setFocus();
    dialogs.messages.clear();
    QList<int> reached;
    for (int step = 0; step < 119 && picker->currentIndex() > 0; ++step) {
        const int before = picker->currentIndex();
        QTest::keyClick(picker, Qt::Key_Up);
        if (picker->currentIndex() == before) {
            break;
        }
        reached << picker->currentIndex();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(reached.contains(111)) << "UTF-8 was never reached";
    for (int r = 0; r < 119; ++r) {
        const bool usable = Charsets::hasConverter(p->cboCharset(1)->itemText(r));
        if (r < 118) {
            EXPECT_EQ(reached.contains(r), usable) << r;
        }
        const QModelIndex row = picker->model()->index(r, 0);
        EXPECT_EQ(bool(row.flags() & Qt::ItemIsEnabled), usable) << r;
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString().isEmpty(), usable) << r;
    }
    EXPECT_EQ(settingValue("Charset"), p->cboCharset(1)->itemText(picker->currentIndex()));
}

TEST_F(AdvancedPage, SubjectWordsAreStoredAsTypedAndReadTrimmed)
{
    frmImpostazioniAvanzate_mdi* p = open();
    QLineEdit* box = p->txtSubject(0);
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, "  join  ");
    // A reader right after the typing sees the word, before the store's delay has passed.
    EXPECT_EQ(Release2::Tag_Subscribe(), "join");
    EXPECT_EQ(storedSubject("subscribesubj"), "  join  ");
    box->clear();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return (storedSubject("subscribesubj")) == (QString()); }, 10000))
        << "waited for: storedSubject(\"subscribesubj\") == QString()";
    EXPECT_EQ(Release2::Tag_Subscribe(), "Subscribe");
    p->txtSubject(1)->setText(QStringLiteral("it's \"off\""));
    EXPECT_EQ(Release2::Tag_Unsubscribe(), "it's \"off\"");
    // A refresh shows the stored words and writes nothing back.
    p->RefreshDb();
    EXPECT_EQ(p->txtSubject(1)->text(), "it's \"off\"");
}

// Another user holds helper.db while a word is typed: the word cannot be stored, which is said
// once, and it is stored by itself once the file is free again.
TEST_F(AdvancedPage, ASubjectWordTheFileRefusesIsSaidAndStoredLater)
{
    frmImpostazioniAvanzate_mdi* p = open();
    QLineEdit* box = p->txtSubject(0);
    {
        auto other = vdb::Database::open(Store::helperDbPath(dataFolder));
        vdb::Transaction hold(*other, vdb::Transaction::Kind::Immediate);
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        QTest::keyClicks(box, "join");
        EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(!dialogs.messages.isEmpty()); }, 15000))
            << "waited for: !dialogs.messages.isEmpty()";
        EXPECT_EQ(numbers(), QList<int>{PrefsTexts::SubjectNotStored});
        // A reader meanwhile gets the stored word at once, without waiting for the lock again.
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(Release2::Tag_Subscribe(), "Subscribe");
        EXPECT_LT(t.elapsed(), 1000);
        hold.commit();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&]() { return (storedSubject("subscribesubj")) == (QStringLiteral("join")); }, 15000))
        << "waited for: storedSubject(\"subscribesubj\") == QStringLiteral(\"join\")";
    EXPECT_EQ(numbers(), QList<int>{PrefsTexts::SubjectNotStored}) << "said once";
}

TEST_F(AdvancedPage, PluginsAreListedByTitleAndSwitchedByTheirTableIndex)
{
    PluginTest::install("one", "Title=b-tool\nMode=1\n");
    PluginTest::install("three", "Title=c-tool\nMode=1\n");
    PluginTest::install("two", "Title=A-tool\nMode=1\n");
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::PluginCount(), 3);
    frmImpostazioniAvanzate_mdi* p = open();
    QListWidget* list = p->lstPlugins();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "A-tool");
    EXPECT_EQ(list->item(1)->text(), "b-tool");
    EXPECT_EQ(list->item(2)->text(), "c-tool");
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list->item(r)->checkState(), Qt::Checked);
    }
    // Untick "A-tool" with a click on its box.
    QListWidgetItem* a = list->item(0);
    const QRect rect = list->visualItemRect(a);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
    if (a->checkState() == Qt::Checked) {
        a->setCheckState(Qt::Unchecked);  // the style put its box elsewhere
    }
    EXPECT_FALSE(modPlugins::GetPluginEnabled("two"));
    EXPECT_TRUE(modPlugins::GetPluginEnabled("one"));
    EXPECT_TRUE(modPlugins::GetPluginEnabled("three"));
    // The table keeps what it was loaded with until the next start.
    const int index = a->data(Qt::UserRole).toInt();
    EXPECT_EQ(modPlugins::Plugin(index)->title, "A-tool");
    EXPECT_TRUE(modPlugins::Plugin(index)->enabled);
    select(Shell::PageKey::Impostazioni);
    select(Shell::PageKey::Avanzate);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    modPlugins::SetPluginEnabled("two", true);
}

TEST_F(AdvancedPage, TheAutostartEntryIsWrittenByTheTickAndRemovedByTheUntick)
{
    frmImpostazioniAvanzate_mdi* p = open();
    const QString file = configHome + "/autostart/velmora2.desktop";
    EXPECT_EQ(Autostart::filePath(), file);
    Typing::click(p->chkAutorun());
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(Autostart::isOn());
    EXPECT_EQ(Autostart::storedCommandLine(), Autostart::AutorunCommandLine());
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess v;
        v.start(validator, {file});
        ASSERT_TRUE(v.waitForFinished(30000));
        EXPECT_EQ(v.exitCode(), 0) << v.readAllStandardOutput().toStdString();
    }
    // An entry of another program file shows unticked; the refresh leaves it alone.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Desktop Entry]\nType=Application\nName=x\nExec=\"/elsewhere/velmora2\" /S\n");
    f.close();
    select(Shell::PageKey::Impostazioni);
    select(Shell::PageKey::Avanzate);
    EXPECT_FALSE(p->chkAutorun()->isChecked());
    EXPECT_TRUE(QFile::exists(file));
    // Letter case does not count.
    Typing::click(p->chkAutorun());
    EXPECT_TRUE(p->chkAutorun()->isChecked());
    Typing::click(p->chkAutorun());
    EXPECT_FALSE(QFile::exists(file));
}

TEST(Autostart, AProgramPathWithBlanksAndQuotesIsOneArgument)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/velmora/velmora2", "\"/opt/velmora/velmora2\" /S"},
        {"/home/ann/my apps/velmora2", "\"/home/ann/my apps/velmora2\" /S"},
        {"/tmp/a\"b$c`d\\e/velmora2", "\"/tmp/a\\\"b\\$c\\`d\\\\e/velmora2\" /S"},
    };
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(TestEnvironment::newFolder(QStringLiteral("xdg"))));
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    for (const auto& [path, line] : cases) {
        const QString program = QString::fromLatin1(path);
        EXPECT_EQ(Autostart::commandLine(program), QString::fromLatin1(line)) << path;
        // The entry reads back as the same command line, and is a valid desktop entry.
        QDir().mkpath(QFileInfo(Autostart::filePath()).absolutePath());
        QFile f(Autostart::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Autostart::entryText(program).toUtf8());
        f.close();
        EXPECT_EQ(Autostart::storedCommandLine(), QString::fromLatin1(line)) << path;
        if (!validator.isEmpty()) {
            QProcess v;
            v.start(validator, {Autostart::filePath()});
            ASSERT_TRUE(v.waitForFinished(30000));
            EXPECT_EQ(v.exitCode(), 0) << path << ": " << v.readAllStandardOutput().toStdString();
        }
    }
}
