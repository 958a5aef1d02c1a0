// The settings store: names without regard to case, the machine-wide fallback, refused names,
// values kept verbatim, another process's writes, protected secrets and unwritable files.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <unistd.h>

#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "Settings.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"

using namespace Module1;

namespace {

// Exercises the settings store against a fresh user folder and a fresh machine folder for each
// test, so no real settings are touched. Writes go to the user folder, in one file per
// application; plain reads look there alone, and only the any-user read goes on to the machine
// folder. Both folders and the write-failure handler are process-wide, so they are put back after
// a test. The tests also cover writes by a second process, failed writes and the password that is
// stored encrypted under a separate key file.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = TestEnvironment::newFolder("user");
        machine = TestEnvironment::newFolder("machine");
        Settings::setUserFolder(user);
        Settings::setMachineFolder(machine);
    }
    void TearDown() override
    {
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
        Settings::setWriteFailureHandler(nullptr);
    }
    void writeMachine(const QString& app, const QString& section, const QString& key, const QString& value)
    {
        // Writes the file directly with QSettings, because the store's own save goes to the user
        // folder. The section becomes the group in the file, and the sync puts it on disk before
        // the store reads it.
        QSettings s(machine + "/" + app + ".ini", QSettings::IniFormat);
        s.setValue(section + "/" + key, value);
        s.sync();
    }
    QString user;
    QString machine;
};

}  // namespace

TEST_F(SettingsTest, NamesMatchWithoutRegardToCase)
{
    SaveSettingX("VelmoraInt2", "Main", "Charset", "utf-8");
    EXPECT_EQ(GetSettingX("velmoraint2", "main", "charset"), "utf-8");
    SaveSettingX("VELMORAINT2", "MAIN", "CHARSET", "iso-8859-2");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "Charset"), "iso-8859-2");
    // One value, not two spellings of it.
    EXPECT_EQ(Settings::keys("VelmoraInt2", "Main"), QStringList{"Charset"});
    // The plug-in list is one application whatever the spelling.
    SaveSettingX("VL2PlugIns", "Mailer", "Path", "/opt/mailer");
    EXPECT_EQ(GetSettingX("VL2Plugins", "mailer", "path"), "/opt/mailer");
}

TEST_F(SettingsTest, MissingValuesReadAsEmptyOrTheCallersDefault)
{
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "Nothing"), QString());
    EXPECT_EQ(GetSettingX("VelmoraInt2", "NoSuchSection", "Nothing", "25"), "25");
    SaveSettingX("VelmoraInt2", "Main", "Empty", "");
    // A stored empty text is a value: the default is for a missing one.
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "Empty", "x"), QString());
}

TEST_F(SettingsTest, AnyUserFallsBackToTheMachineWideValue)
{
    writeMachine("VL2Languages", "IT", "Path", "/usr/share/lang/it/");
    EXPECT_EQ(GetSettingXAnyUser("VL2Languages", "it", "path"), "/usr/share/lang/it/");
    // The plain read does not see the machine-wide value, even though the any-user read just found
    // it.
    EXPECT_EQ(GetSettingX("VL2Languages", "IT", "Path"), QString());

    SaveSettingX("VL2Languages", "IT", "Path", "");
    EXPECT_EQ(GetSettingXAnyUser("VL2Languages", "IT", "Path"), "/usr/share/lang/it/")
        << "an empty per-user value falls back as well";

    SaveSettingX("VL2Languages", "IT", "Path", "/home/me/it/");
    EXPECT_EQ(GetSettingXAnyUser("VL2Languages", "IT", "Path"), "/home/me/it/");
    // FR is in neither folder, so the caller's default is the last resort.
    EXPECT_EQ(GetSettingXAnyUser("VL2Languages", "FR", "Path", "dflt"), "dflt");
}

TEST_F(SettingsTest, NamesThatCouldReachOtherSectionsAreRefused)
{
    SaveSettingX("VelmoraInt2", "Main", "Path", "/opt/velmora");
    // The list covers both kinds of slash, parent steps, the empty name, a name of 65 characters
    // and a line break. In a store that joins section and key with a slash, "Main/Path" could
    // otherwise reach into another section.
    const QString evil[] = {
        "a\\..\\Main", "a/../Main", "../Main", "Main/Path", "", QString(65, 'x'), "Ma\nin"};
    for (const QString& name : evil) {
        SaveSettingX("VL2PlugIns", name, "Path", "/tmp/evil");
        EXPECT_EQ(GetSettingX("VL2PlugIns", name, "Path"), QString()) << name.toStdString();
        EXPECT_FALSE(Settings::isValidSectionName(name)) << name.toStdString();
    }
    // A slash in the key and a backslash in the section are refused as well. The checks below show
    // that nothing was written: the real Path is unchanged, Main is the only section and the
    // plug-in list is still empty.
    SaveSettingX("VelmoraInt2", "Main", "a/b", "x");
    SaveSettingX("VelmoraInt2", "Main\\Sub", "Path", "x");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "Path"), "/opt/velmora");
    EXPECT_EQ(Settings::sections("VelmoraInt2"), QStringList{"Main"});
    EXPECT_EQ(Settings::sections("VL2PlugIns"), QStringList());
    EXPECT_TRUE(Settings::isValidSectionName("My plug-in_2.0"));
}

TEST_F(SettingsTest, ValuesAreStoredVerbatim)
{
    // Several of these mean something in the INI format of QSettings: a leading "@" marks an
    // encoded type, and a bare comma can split a text into a list. Each must come back as the same
    // single text.
    const QString values[] = {"%TEMP%\\x", "a, b, c", "@Invalid()", "@String(x)", "  spaced  ",
        "line1\nline2", "tab\there", "ünïcødé – ✓", "=;#[]", "\"quoted\""};
    int i = 0;
    for (const QString& v : values) {
        // Each value gets a key of its own, V0, V1 and so on, so none is read back from an earlier
        // write.
        const QString key = QString("V%1").arg(i++);
        SaveSettingX("VelmoraInt2", "Main", key, v);
        EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", key), v) << v.toStdString();
    }
}

TEST_F(SettingsTest, DeleteRemovesOneValueOrASectionAndIgnoresMissingOnes)
{
    SaveSettingX("VelmoraInt2", "Recent", "Sender0", "a@example.org");
    SaveSettingX("VelmoraInt2", "Recent", "Sender1", "b@example.org");
    DeleteSettingX("VelmoraInt2", "recent", "SENDER0");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Recent", "Sender0", "gone"), "gone");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Recent", "Sender1"), "b@example.org");
    // Deleting something that is missing, at the level of value, section or application, must
    // neither fail nor disturb the neighbouring Sender1.
    DeleteSettingX("VelmoraInt2", "Recent", "NoSuchValue");
    DeleteSettingX("VelmoraInt2", "NoSuchSection", "NoSuchValue");
    DeleteSettingX("NoSuchApp", "NoSuchSection");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Recent", "Sender1"), "b@example.org");
    // Without a value name the whole section goes, again whatever the case of its name.
    DeleteSettingX("VelmoraInt2", "RECENT");
    EXPECT_EQ(Settings::sections("VelmoraInt2"), QStringList());
}

// Run as a second process by ValueWrittenByAnotherProcessIsRead: writes one value and exits.
TEST(SettingsChild, WriteOneValue)
{
    // The parent passes its user folder in this variable. In an ordinary run it is unset, and the
    // test skips so that it does not write a value nobody asked for.
    const QString folder = qEnvironmentVariable("VELMORA_SETTINGS_CHILD");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "only run as the second process of another test";
    }
    Settings::setUserFolder(folder);
    SaveSettingX("VelmoraInt2", "PluginReturn", "Action", "reload");
    Settings::setUserFolder(QString());
}

TEST_F(SettingsTest, ValueWrittenByAnotherProcessIsRead)
{
    SaveSettingX("VelmoraInt2", "PluginReturn", "Action", "none");
    // Reading before the child runs gives this process a chance to hold on to "none", which the
    // read after the child's write must not return.
    EXPECT_EQ(GetSettingX("VelmoraInt2", "PluginReturn", "Action"), "none");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_SETTINGS_CHILD", user);
    child.setProcessEnvironment(env);
    // Starts this same test program again, filtered down to the one test that writes.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsChild.WriteOneValue"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A skipped test also exits with 0, so this alone does not prove that the child wrote; the
    // read of "reload" below does.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    EXPECT_EQ(GetSettingX("VelmoraInt2", "PluginReturn", "Action"), "reload");
    // The other process's write did not lose what this one stored before it.
    SaveSettingX("VelmoraInt2", "PluginReturn", "Parameter", "p");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "PluginReturn", "Action"), "reload");
}

TEST_F(SettingsTest, UnwritableFileIsReportedOnce)
{
    SaveSettingX("VelmoraInt2", "Main", "Style", "1");
    const QString file = Settings::filePath("VelmoraInt2");
    ASSERT_TRUE(QFileInfo::exists(file));
    if (::geteuid() == 0) {
        // Permissions do not stop root; a folder where the file should be does.
        Settings::setUserFolder(TestEnvironment::newFolder("blocked"));
        // The path is asked for again after the folder changed, since it depends on the user
        // folder. Making a folder of that name means no file can be opened there for writing.
        QDir().mkpath(Settings::filePath("VelmoraInt2"));
    } else {
        QFile::setPermissions(file, QFileDevice::ReadOwner);
    }
    QStringList reported;
    Settings::setWriteFailureHandler([&](const QString& f) { reported.append(f); });
    SaveSettingX("VelmoraInt2", "Main", "Style", "2");
    SaveSettingX("VelmoraInt2", "Main", "SmallIcons", "1");
    // Both saves fail on the same file, yet the handler hears of it once. writeValue still returns
    // false for a later failure, so callers can rely on its result.
    EXPECT_EQ(reported.size(), 1);
    EXPECT_FALSE(Settings::writeValue("VelmoraInt2", "Main", "Style", "3"));
    // The failed value must not be served from memory: the read gives the old "1", or an empty
    // text where the blocked folder is used.
    EXPECT_NE(GetSettingX("VelmoraInt2", "Main", "Style"), "2");
}

TEST_F(SettingsTest, DefaultWarningUsesTheDialogServiceOnce)
{
    ScriptedDialogs dialogs;
    Settings::setUserFolder(TestEnvironment::newFolder("blocked"));
    QDir().mkpath(Settings::filePath("VelmoraInt2"));
    // A null handler brings back the default one, which warns through the dialog service; the
    // scripted dialogs record that warning instead of showing it.
    Settings::setWriteFailureHandler(nullptr);
    SaveSettingX("VelmoraInt2", "Main", "Style", "2");
    SaveSettingX("VelmoraInt2", "Main", "Style", "3");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    EXPECT_TRUE(dialogs.messages[0].text.contains(Settings::filePath("VelmoraInt2")));
}

TEST_F(SettingsTest, TrackingPasswordIsKeptProtected)
{
    // The trailing space and the character outside ASCII would reveal trimming or a lossy
    // conversion.
    const QString password = "s3cr3t pass ✓ ";
    SaveSettingX("VelmoraInt2", "Ravenmark", "Password", password);
    EXPECT_EQ(GetSettingX("VelmoraInt2", "ravenmark", "password"), password)
        << "never trimmed, read back clear";

    QFile file(Settings::filePath("VelmoraInt2"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the file as bytes, past the store, because GetSettingX already returns the clear text.
    // The "enc1:" prefix marks a protected value.
    const QByteArray raw = file.readAll();
    EXPECT_FALSE(raw.contains("s3cr3t"));
    EXPECT_TRUE(raw.contains("enc1:"));
    // The mask keeps the owner, user, group and other bits, so the comparison fails if group or
    // others have any access. Qt reports both owner and user flags for a file of one's own.
    EXPECT_EQ(QFileInfo(Settings::secretKeyFile()).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // A clear value from an older version is accepted as it is.
    Settings::writeValue("VelmoraInt2", "Ravenmark", "Password", "oldclear");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Ravenmark", "Password"), "oldclear");

    // Without its key the value cannot be opened and reads as missing.
    SaveSettingX("VelmoraInt2", "Ravenmark", "Password", password);
    QFile::remove(Settings::secretKeyFile());
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Ravenmark", "Password", "none"), "none");
}

TEST(SecretBox, ProtectsUnderItsOwnKeyOnly)
{
    const QString folder = TestEnvironment::newFolder("secret");
    // The data folder does not exist yet, so the first protect has to create it along with the
    // key.
    SecretBox box(folder + "/data/secret.key");
    QString stored;
    ASSERT_TRUE(box.protect("pw", &stored));
    EXPECT_TRUE(stored.startsWith("enc1:"));
    QString again;
    ASSERT_TRUE(box.protect("pw", &again));
    EXPECT_NE(stored, again) << "a fresh nonce every time";

    QString plain;
    ASSERT_TRUE(box.unprotect(stored, &plain));
    EXPECT_EQ(plain, "pw");

    SecretBox other(folder + "/other.key");
    ASSERT_TRUE(other.protect("x", &again));  // makes the other key
    EXPECT_FALSE(other.unprotect(stored, &plain));

    QString damaged = stored;
    // Swaps one character for a different one: an "A" becomes "B" and anything else becomes "A",
    // so the text is certain to change. Opening it must then fail instead of giving altered text.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(box.unprotect(damaged, &plain));
    EXPECT_FALSE(box.unprotect("enc1:", &plain));
    EXPECT_FALSE(box.unprotect("enc1:!!notbase64", &plain));

    // Braces are needed here, since round brackets would declare a function. With an empty key
    // path there is nowhere to keep a key, so protect must refuse.
    SecretBox none{QString()};
    EXPECT_FALSE(none.protect("pw", &stored));
}
