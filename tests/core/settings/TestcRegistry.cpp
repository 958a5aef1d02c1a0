// The registry cursor over the settings store, and the document-type and autostart entries it
// and the settings page write for the desktop.

#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include "DesktopIntegration.h"
#include "ErrorTrap.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "cRegistry.h"

namespace {

// Checks that cRegistry turns registry-style paths into reads and writes of the settings store,
// and that file types and autostart end up as desktop entry files. A cursor is set up first with
// root, section path and value name, and then read, written, listed or deleted through. The
// current-user root leads to the user folder and the local-machine root to the machine folder, so
// both are replaced for each test. The desktop tests read the written files back as text.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setUserFolder(TestEnvironment::newFolder("user"));
        Settings::setMachineFolder(TestEnvironment::newFolder("machine"));
        // A failure the class raises is then given up and logged instead of asking a person.
        VBWPROTECTOR::setUnattended(true);
    }
    void TearDown() override
    {
        VBWPROTECTOR::setUnattended(false);
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
    }
};

QString readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing entry fails the text checks that
    // follow.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST_F(RegistryTest, NewInstanceFindsNothing)
{
    cRegistry r;
    r.setDefault("dflt");
    EXPECT_EQ(r.Value().toString(), "dflt");
    EXPECT_FALSE(r.KeyExists());
    // The outputs start with leftovers to show that a listing which finds nothing still succeeds
    // and clears both of them.
    QStringList names{"stale"};
    int count = 7;
    EXPECT_TRUE(r.EnumerateSections(names, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(r.CreateKey()) << "no root: the key cannot be made";
}

TEST_F(RegistryTest, ValuesSectionsAndDeletes)
{
    cRegistry r;
    r.setClassKey(cRegistry::HKEY_CURRENT_USER);
    // The part after "Software" is the application and the next one the section, so this path with
    // the value Style is the same setting that GetSettingX reads below.
    r.setSectionKey("Software\\VelmoraInt2\\Main");
    r.setValueKey("Style");
    r.setValueType(cRegistry::REG_SZ);
    r.setValue("1");
    EXPECT_EQ(Module1::GetSettingX("VelmoraInt2", "Main", "Style"), "1");

    cRegistry reader;
    reader.setClassKey(cRegistry::HKEY_CURRENT_USER);
    reader.setSectionKey("software\\velmoraint2\\main");
    reader.setValueKey("style");
    EXPECT_EQ(reader.Value().toString(), "1");
    // The type was never set on this cursor; the successful read filled it in.
    EXPECT_EQ(reader.ValueType(), cRegistry::REG_SZ);
    reader.setValueKey("Missing");
    reader.setValueType(cRegistry::REG_DWORD);
    EXPECT_FALSE(reader.Value().isValid());
    EXPECT_EQ(reader.ValueType(), cRegistry::REG_DWORD) << "a read that finds nothing keeps the type";

    EXPECT_TRUE(reader.KeyExists());
    reader.setValueKey("Style");
    EXPECT_TRUE(reader.DeleteValue());
    // The value is already gone, and a second delete reports that with false.
    EXPECT_FALSE(reader.DeleteValue());

    // ValueEx writes Default in place of an empty text.
    cRegistry ex;
    ex.setValueEx(cRegistry::HKEY_CURRENT_USER, "Software\\VelmoraInt2\\Main", "Charset", cRegistry::REG_SZ,
        "windows-1252", "");
    EXPECT_EQ(Module1::GetSettingX("VelmoraInt2", "Main", "Charset"), "windows-1252");

    // Binary values have no place in a store of texts.
    ex.setValueType(cRegistry::REG_BINARY);
    ex.setValueKey("Blob");
    ex.setValue(QByteArray("\x01\x02", 2));
    EXPECT_EQ(Module1::GetSettingX("VelmoraInt2", "Main", "Blob", "none"), "none");
}

TEST_F(RegistryTest, SectionsOfTheLanguageAndPlugInLists)
{
    Module1::SaveSettingX("VL2Languages", "IT", "Path", "/l/it");
    Module1::SaveSettingX("VL2Languages", "EN", "Path", "/l/en");
    {
        // The true asks for the machine-wide file. The inner block ends the QSettings object,
        // which writes the file out before the cursor looks at it.
        QSettings m(Settings::filePath("VL2Plugins", true), QSettings::IniFormat);
        m.setValue("Mailer/Path", "/opt/m");
    }
    cRegistry r;
    r.setClassKey(cRegistry::HKEY_CURRENT_USER);
    r.setSectionKey("Software\\VL2Languages");
    QStringList names;
    int count = 0;
    EXPECT_TRUE(r.EnumerateSections(names, count));
    EXPECT_EQ(count, 2);
    // The names come back sorted, not in the order they were saved.
    EXPECT_EQ(names, (QStringList{"EN", "IT"}));

    r.setClassKey(cRegistry::HKEY_LOCAL_MACHINE);
    r.setSectionKey("Software\\VL2PlugIns");
    EXPECT_TRUE(r.EnumerateSections(names, count));
    EXPECT_EQ(names, QStringList{"Mailer"});
    r.setSectionKey("Software\\VL2PlugIns\\Mailer");
    r.setValueKey("Path");
    EXPECT_EQ(r.Value().toString(), "/opt/m");

    // Paths that lead outside the store find nothing.
    r.setSectionKey("Software\\VL2PlugIns\\..\\VelmoraInt2");
    EXPECT_FALSE(r.KeyExists());
    r.setSectionKey("SOFTWARE\\Microsoft\\Internet Explorer");
    r.setValueKey("Version");
    // An invalid default makes "nothing found" visible, since the read returns the default when
    // there is no value.
    r.setDefault(QVariant());
    EXPECT_FALSE(r.Value().isValid());
}

TEST_F(RegistryTest, DocumentTypeIsRegisteredForTheUser)
{
    cRegistry r;
    // The blanks around the program path are trimmed, but the one inside "velmora 2" stays, so the
    // path has to be quoted in each Exec line. The class name also gives the MIME type, in lower
    // case.
    r.CreateEXEAssociation("  /opt/velmora 2/bin/velmora2  ", "VelmoraSnapshot", "Velmora snapshot", "snp",
        "", true, "", false, "", true, "", 0);
    const QString entry = readAll(DesktopIntegration::desktopFile("VelmoraSnapshot"));
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_TRUE(entry.contains("Exec=\"/opt/velmora 2/bin/velmora2\" %f\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=application/x-velmorasnapshot;"));
    EXPECT_TRUE(entry.contains("Actions=print;add;"));
    EXPECT_TRUE(
        entry.contains("[Desktop Action print]\nName=Print\nExec=\"/opt/velmora 2/bin/velmora2\" \"/p\" %f"));
    EXPECT_TRUE(entry.contains("[Desktop Action add]\nName=Install snp\n"));
    EXPECT_TRUE(entry.contains("Icon=velmora2"));
    EXPECT_TRUE(
        readAll(DesktopIntegration::mimeFile("VelmoraSnapshot")).contains("<glob pattern=\"*.snp\"/>"));
    EXPECT_TRUE(readAll(DesktopIntegration::mimeAppsFile())
                    .contains("application/x-velmorasnapshot=velmora2-VelmoraSnapshot.desktop;"));
    // Registering leaves the cursor on the local-machine root, so a caller that goes on using it
    // must set its root again.
    EXPECT_EQ(r.ClassKey(), cRegistry::HKEY_LOCAL_MACHINE);

    // Verbs in threes only, and only for a type that exists.
    r.CreateAdditionalEXEAssociations("VelmoraSnapshot", {"a", "b", "c", "d", "e"});
    EXPECT_EQ(r.LastError(), cRegistry::ErrParameterList);
    r.CreateAdditionalEXEAssociations("NoSuchType", {"edit", "&Edit", "\"/bin/ed\" \"%1\""});
    EXPECT_EQ(r.LastError(), cRegistry::ErrClassUndefined);
    // The "&" that marks a menu shortcut is dropped from the label, "%1" becomes "%f", and the
    // arguments are quoted one by one. The new verb joins print and add instead of replacing them.
    r.CreateAdditionalEXEAssociations("VelmoraSnapshot", {"edit", "&Edit", "\"/bin/my editor\" -x \"%1\""});
    EXPECT_EQ(r.LastError(), 0);
    const QString more = readAll(DesktopIntegration::desktopFile("VelmoraSnapshot"));
    EXPECT_TRUE(more.contains("Actions=print;add;edit;"));
    EXPECT_TRUE(more.contains("[Desktop Action edit]\nName=Edit\nExec=\"/bin/my editor\" \"-x\" %f"));
}

TEST_F(RegistryTest, NamesAndArgumentsCannotBreakOutOfTheEntry)
{
    QString error;
    DesktopIntegration::Association a;
    a.exePath = "/opt/v";
    // The class name becomes part of file names, so a parent step in it is refused, as is a blank
    // in the extension below.
    a.className = "../evil";
    a.extension = "snp";
    EXPECT_FALSE(DesktopIntegration::writeAssociation(a, &error));
    a.className = "Good";
    a.extension = "s p";
    EXPECT_FALSE(DesktopIntegration::writeAssociation(a, &error));
    a.extension = "snp";
    a.description = "Line\nExec=/bin/evil";
    ASSERT_TRUE(DesktopIntegration::writeAssociation(a, &error));
    const QString entry = readAll(DesktopIntegration::desktopFile("Good"));
    // Had the line break in the description been written as it is, the entry would hold a second
    // Exec line; the count must stay at one.
    EXPECT_EQ(entry.count("\nExec="), 1) << entry.toStdString();

    // Inside the quotes a double quote, dollar sign, backtick and backslash each get a backslash.
    // The percent sign is doubled instead, because a single one starts a field code in a desktop
    // entry.
    EXPECT_EQ(DesktopIntegration::execQuote("a \"b\" $HOME `x` 100% \\"),
        "\"a \\\"b\\\" \\$HOME \\`x\\` 100%% \\\\\"");
}

TEST_F(RegistryTest, StartWithTheDesktopIsAnAutostartEntry)
{
    EXPECT_FALSE(DesktopIntegration::startsWithDesktop());
    ASSERT_TRUE(DesktopIntegration::setStartWithDesktop(true, "\"/opt/velmora/bin/velmora2\""));
    EXPECT_TRUE(DesktopIntegration::startsWithDesktop());
    // The "/S" argument is added to the command by the function, not by the caller.
    EXPECT_TRUE(
        readAll(DesktopIntegration::autostartFile()).contains("Exec=\"/opt/velmora/bin/velmora2\" /S\n"));
    // Switching off needs no command, so an empty one is accepted here.
    ASSERT_TRUE(DesktopIntegration::setStartWithDesktop(false, QString()));
    EXPECT_FALSE(DesktopIntegration::startsWithDesktop());
}
