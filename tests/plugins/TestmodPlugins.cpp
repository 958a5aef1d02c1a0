// The plug-in table: descriptors, registrations, counts and the answer splitter.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ErrorTrap.h"
#include "PluginTestSupport.h"
#include "PluginTexts.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "Texts.h"
#include "modPlugins.h"

namespace {

using namespace PluginTest;

// The plug-in table belongs to the process, and not to a test. Each test works on its own settings
// folder, and TearDown leads the settings away from it and reads the table again, so that no
// registration of one test is seen by the next.
class PluginTable : public ::testing::Test
{
protected:
    void SetUp() override { useSettingsFolder(); }
    void TearDown() override
    {
        Settings::setUserFolder(QString());
        modPlugins::LoadPlugins();
        qunsetenv("XDG_CONFIG_HOME");
    }
};

struct DescriptorCase
{
    const char* text;
    const char* key;
    const char* value;
};

// The lookup is a plain search without regard to case, not a parser of lines: it does not care
// whether the key starts a line. That is why "SubTitle=Extra" answers for "Title".
TEST(PluginDescriptor, AKeyIsFoundInTheWholeTextAndItsValueIsTheRestOfItsLine)
{
    const DescriptorCase cases[] = {
        {"title = My tool\r\nMODE=2\r\nLocation=5\r\n", "Title", "My tool"},
        {"title = My tool\r\nMODE=2\r\nLocation=5\r\n", "Mode", "2"},
        {"title = My tool\r\nMODE=2\r\nLocation=5\r\n", "Location", "5"},
        // Up to three blanks before "=" vanish; the fourth hides the key.
        {"Title   =Three\r\n", "Title", "Three"},
        {"Title    =Four\r\n", "Title", ""},
        // A tab is deleted, but a blank before it stays and hides the key.
        {"Title\t=Tabbed\r\n", "Title", "Tabbed"},
        {"Title \t=Hidden\r\n", "Title", ""},
        // The first occurrence wins, wherever it stands.
        {"SubTitle=Extra\r\nTitle=Main\r\n", "Title", "Extra"},
        {"; Mode=1 old\r\nMode=2\r\n", "Mode", "1 old"},
        // Lines ending in LF alone read as lines ending in CR LF, and CR alone too.
        {"Title=Main\nMode=2\n", "Title", "Main"},
        {"Title=Main\rMode=2\r", "Title", "Main"},
        {"Title=   \nMode=2\n", "Title", ""},
        {"Mode=2", "Title", ""},
    };
    // The text is read as UTF-8 and printed together with the key, because several cases share the
    // same descriptor.
    for (const DescriptorCase& c : cases) {
        EXPECT_EQ(modPlugins::DescriptorValue(QString::fromUtf8(c.text), QString::fromLatin1(c.key)),
            QString::fromUtf8(c.value))
            << c.text << " / " << c.key;
    }
    // A key beyond the 32,767th character is not found.
    const QString far = QString(32767, QLatin1Char('x')) + QStringLiteral("Title=Far");
    // Here the key starts at character 32,768, one too far. Below it starts at 32,767 and is
    // found, although its value lies beyond that mark: the limit is on where the key starts.
    EXPECT_EQ(modPlugins::DescriptorValue(far, QStringLiteral("Title")), QString());
    const QString near = QString(32766, QLatin1Char('x')) + QStringLiteral("Title=Near");
    EXPECT_EQ(modPlugins::DescriptorValue(near, QStringLiteral("Title")), QStringLiteral("Near"));
}

// Reads as far as the text makes a number, and takes 0 where there is none. A half goes to the
// even neighbour, so 1.5 and 2.5 both give 2. Blanks between digits are skipped (" 1 2" is 12).
// The result is a signed 16-bit number: 40000 does not fit and gives 0, while &HFFFF is -1.
TEST(PluginDescriptor, ModeTakesTheLeadingNumberRoundedHalfToEven)
{
    const std::pair<const char*, int> cases[] = {
        {"2", 2},
        {"2.5", 2},
        {"1.5", 2},
        {"0.4", 0},
        {"3 ; quits", 3},
        {"", 0},
        {"abc", 0},
        {"-1", -1},
        {"&H2", 2},
        {" 1 2", 12},
        {"40000", 0},
        {"1e1", 10},
        {"+3", 3},
        {"&HFFFF", -1},
    };
    for (const auto& [text, mode] : cases) {
        EXPECT_EQ(modPlugins::ModeValue(QString::fromLatin1(text)), mode) << text;
    }
}

// Stricter than the mode: anything behind the number makes the whole value 0, so "4 ; contacts" is
// 0 where the mode would read 4. The range is 32 bits: &HFFFFFFFF is -1, and 99999999999 does not
// fit and gives 0.
TEST(PluginDescriptor, LocationMustBeANumberAsAWhole)
{
    const std::pair<const char*, int> cases[] = {
        {"5", 5},
        {" 5 ", 5},
        {"4 ; contacts", 0},
        {"", 0},
        {"abc", 0},
        {"-1", -1},
        {"&H10", 16},
        {"&HFFFFFFFF", -1},
        {"99999999999", 0},
        {"&H", 0},
        {"12abc", 0},
    };
    for (const auto& [text, location] : cases) {
        EXPECT_EQ(modPlugins::LocationValue(QString::fromLatin1(text)), location) << text;
    }
}

// A number counts by its leading part, so "1.0" and "1abc" are on. Not every number other than 0
// is: "2" leaves the flag off.
TEST(PluginDescriptor, AFlagIsSetByOneMinusOneOrTrue)
{
    for (const char* on : {"TRUE", " true ", "1", "-1", "1.0", "1abc"}) {
        EXPECT_TRUE(modPlugins::FlagSet(QString::fromLatin1(on))) << on;
    }
    for (const char* off : {"0", "2", "yes", "", "false"}) {
        EXPECT_FALSE(modPlugins::FlagSet(QString::fromLatin1(off))) << off;
    }
}

// Seven plug-ins are registered and three are usable. One each fails for want of a title, an
// executable, a mode other than 0 and a descriptor. The gaps are closed, so Delta gets index 2
// although others were registered before it.
TEST_F(PluginTable, LoadPluginsTakesTheUsableRegistrationsInOrderWithTheirExitList)
{
    const Installed alpha = install(QStringLiteral("alpha"), "Title=Alpha\r\nMode=1\r\n");
    install(QStringLiteral("bravo"), "Title=\r\nMode=1\r\n");  // no title
    const Installed charlie = install(QStringLiteral("charlie"), "Title=Charlie\r\nMode=1\r\n");
    QFile::remove(charlie.exe);  // the executable is gone
    install(QStringLiteral("charlie2"), "Title=Zero\r\nMode=0.4\r\n");  // Mode 0
    const Installed delta =
        install(QStringLiteral("delta"), "Title=Delta\nMode=2\nLocation=5\nActions=SELECTSEND\n");
    const Installed echo = install(QStringLiteral("echo"), "Title=Echo\r\nMode=3\r\nLocation=&H1F\r\n");
    install(QStringLiteral("foxtrot"), QByteArray());  // no descriptor at all
    // Written with the other spelling of the application name: the same registrations.
    const QString other = QStringLiteral("VL2Plugins");
    Module1::SaveSettingX(
        other, QStringLiteral("delta"), QStringLiteral("AutoRunOnExit"), QStringLiteral("1"));
    Module1::SaveSettingX(
        other, QStringLiteral("echo"), QStringLiteral("AutoRunOnExit"), QStringLiteral("TRUE"));
    Module1::SaveSettingX(other, QStringLiteral("echo"), QStringLiteral("Disabled"), QStringLiteral("1abc"));
    // Any file will do as content: the table only notes that a plugin.png lies in the folder and
    // does not check that it is a picture.
    QFile::copy(exampleFolder() + QStringLiteral("plugin.ini"), delta.folder + QStringLiteral("plugin.png"));

    modPlugins::LoadPlugins();

    ASSERT_EQ(modPlugins::PluginCount(), 3);
    const auto& t = modPlugins::Table();
    // Entry 0 is a blank placeholder. Plug-ins are numbered from 1 to PluginCount(), and the exit
    // list uses these numbers.
    EXPECT_TRUE(t[0].title.isEmpty());
    EXPECT_EQ(t[1].registryName, QStringLiteral("alpha"));
    EXPECT_EQ(t[1].exePath, alpha.exe);
    EXPECT_EQ(t[1].mode, 1);
    EXPECT_EQ(t[1].location, 0);
    EXPECT_TRUE(t[1].enabled);
    EXPECT_TRUE(t[1].iconPath.isEmpty());
    EXPECT_EQ(t[2].title, QStringLiteral("Delta"));
    EXPECT_EQ(t[2].mode, 2);
    EXPECT_EQ(t[2].location, 5);
    EXPECT_EQ(t[2].actions, QStringLiteral("SELECTSEND"));
    EXPECT_EQ(t[2].iconPath, delta.folder + QStringLiteral("plugin.png"));
    EXPECT_EQ(t[3].registryName, QStringLiteral("echo"));
    // &H1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(t[3].location, 31);
    // Stored as "1abc", which counts as set by the same rule as the other flags. A disabled
    // plug-in keeps its place in the table.
    EXPECT_FALSE(t[3].enabled);
    // Echo is switched off: only Delta runs at exit.
    EXPECT_EQ(modPlugins::ExitPluginsList(), QStringLiteral("2"));
    EXPECT_EQ(modPlugins::GetPluginDir(QStringLiteral("delta")), delta.folder);
    // Property names are found without regard to case here as well.
    EXPECT_EQ(modPlugins::GetPluginIniProperty(QStringLiteral("delta"), QStringLiteral("actions")),
        QStringLiteral("SELECTSEND"));
    // The registration still names a path, but with the file gone the answer is empty.
    EXPECT_EQ(modPlugins::GetPluginExe(QStringLiteral("charlie")), QString());
    EXPECT_EQ(modPlugins::GetPluginDir(QStringLiteral("nobody")), QString());
    // A name without a registration counts as enabled, since nothing says that it is disabled.
    EXPECT_TRUE(modPlugins::GetPluginEnabled(QStringLiteral("nobody")));
}

TEST_F(PluginTable, ARelativePathNamesNoPlugin)
{
    const Installed p = install(QStringLiteral("relative"), "Title=Relative\r\nMode=1\r\n");
    const QString before = QDir::currentPath();
    // The current folder is the plug-in's own, so the relative name would lead to a real
    // executable. The refusal can then only come from the path being relative.
    QDir::setCurrent(p.folder);
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), p.name, QStringLiteral("Path"),
        QStringLiteral("example-plugin"));
    modPlugins::LoadPlugins();
    QDir::setCurrent(before);
    EXPECT_EQ(modPlugins::PluginCount(), 0);
}

// GetPluginEnabled() asks the settings each time, while Table() keeps what LoadPlugins() read. A
// switch therefore reaches the table only at the next load.
TEST_F(PluginTable, SwitchingAPluginOffAndOnChangesTheRegistrationNotTheLoadedTable)
{
    install(QStringLiteral("one"), "Title=One\r\nMode=1\r\n");
    modPlugins::LoadPlugins();
    modPlugins::SetPluginEnabled(QStringLiteral("one"), false);
    EXPECT_EQ(Module1::GetSettingX(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("one"),
                  QStringLiteral("Disabled")),
        QStringLiteral("-1"));
    EXPECT_FALSE(modPlugins::GetPluginEnabled(QStringLiteral("one")));
    EXPECT_TRUE(modPlugins::Table()[1].enabled);
    modPlugins::SetPluginEnabled(QStringLiteral("one"), true);
    EXPECT_TRUE(modPlugins::GetPluginEnabled(QStringLiteral("one")));
    // Switching on removes the "Disabled" value instead of writing a 0.
    EXPECT_FALSE(Settings::keys(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("one"))
                     .contains(QStringLiteral("Disabled"), Qt::CaseInsensitive));
}

// A plug-in counts when its location holds all the bits asked for: 5 is met by location 5, but not
// by 4 or 3. Type 0 gives the size of the table, the disabled plug-in included.
TEST_F(PluginTable, CountPluginsCountsTheEnabledPluginsOfEveryBitAsked)
{
    install(QStringLiteral("p1"), "Title=L0\r\nMode=1\r\nLocation=0\r\n");
    install(QStringLiteral("p2"), "Title=L3\r\nMode=1\r\nLocation=3\r\n");
    install(QStringLiteral("p3"), "Title=L5\r\nMode=1\r\nLocation=5\r\n");
    install(QStringLiteral("p4"), "Title=L4\r\nMode=1\r\nLocation=4\r\n");
    // Location -1 has every bit set, so this plug-in would show up in each count if being disabled
    // did not keep it out.
    install(QStringLiteral("p5"), "Title=Off\r\nMode=1\r\nLocation=-1\r\n");
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("p5"),
        QStringLiteral("Disabled"), QStringLiteral("true"));
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::PluginCount(), 5);
    // Type 1 gives 3: locations 3 and 5 have that bit, and location 0 is counted as 1. Type 8
    // gives 0 because only the disabled plug-in has that bit.
    const std::pair<int, int> cases[] = {{0, 5}, {1, 3}, {2, 1}, {3, 1}, {4, 2}, {8, 0}, {5, 1}};
    for (const auto& [lType, count] : cases) {
        EXPECT_EQ(modPlugins::CountPlugins(lType), count) << "lType " << lType;
    }
}

// Even without plug-ins the calls must stay usable. Plugin(0) is null because the placeholder
// entry is not handed out as a plug-in.
TEST_F(PluginTable, NoRegistrationsGiveAnEmptyTable)
{
    modPlugins::LoadPlugins();
    EXPECT_EQ(modPlugins::PluginCount(), 0);
    EXPECT_EQ(modPlugins::CountPlugins(0), 0);
    EXPECT_EQ(modPlugins::CountPlugins(1), 0);
    EXPECT_EQ(modPlugins::ExitPluginsList(), QString());
    EXPECT_EQ(modPlugins::Plugin(0), nullptr);
    EXPECT_EQ(modPlugins::Plugin(1), nullptr);
}

struct SplitCase
{
    const char* text;
    std::vector<const char*> parts;
};

// PluginArgumentSplit() keeps its parts for PluginArgumentPart(), which counts from 1, so each
// split replaces the answer of the one before.
TEST(PluginArguments, TheSplitterKeepsQuotedBlanksAndCountsEmptyParts)
{
    // Two blanks in a row, or one at either end, make an empty part, but an empty text makes none.
    // Quotes keep blanks together, a doubled quote inside them stands for one, and the blanks just
    // inside the quotes are trimmed. Byte 1 becomes a quote and byte 2 a blank after splitting.
    // That literal is in two pieces because "\x02c" would be read as one longer hex number.
    const SplitCase cases[] = {
        {"", {}},
        {" a ", {"", "a", ""}},
        {"RELOADMESSAGE \"/tmp/my file.eml\"", {"RELOADMESSAGE", "/tmp/my file.eml"}},
        {"CHOOSELIST  5", {"CHOOSELIST", "", "5"}},
        {"say \"he said \"\"hi\"\"\"", {"say", "he said \"hi\""}},
        {"\"\"", {"\""}},
        {"x \" padded \"", {"x", "padded"}},
        {"a\x01 b\x02"
         "c",
            {"a\"", "b c"}},
        {"SELECTCONTACTS CHOOSELIST 5 RELOADCONTACTS",
            {"SELECTCONTACTS", "CHOOSELIST", "5", "RELOADCONTACTS"}},
    };
    for (const SplitCase& c : cases) {
        const int n = modPlugins::PluginArgumentSplit(QString::fromUtf8(c.text), QStringLiteral(" "));
        // Fatal, because the loop below uses n as an index into the expected parts.
        ASSERT_EQ(n, int(c.parts.size())) << c.text;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(modPlugins::PluginArgumentPart(i + 1), QString::fromUtf8(c.parts[size_t(i)])) << c.text;
        }
        EXPECT_EQ(modPlugins::PluginArgumentPart(0), QString());
        EXPECT_EQ(modPlugins::PluginArgumentPart(n + 1), QString());
    }
}

}  // namespace

namespace {

// Bytes this process has read through read() so far.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

}  // namespace

// Opening a FIFO for reading normally blocks until somebody opens it for writing, so one such
// descriptor could hold up the whole start.
TEST_F(PluginTable, ADescriptorThatIsAFifoIsNotOpenedAndTheStartGoesOn)
{
    const Installed fifo = install(QStringLiteral("fifo"), QByteArray());
    const QByteArray path = QFile::encodeName(fifo.folder + QStringLiteral("plugin.ini"));
    // Works because install() with no content leaves plugin.ini out; mkfifo() fails on a name that
    // is already there.
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    install(QStringLiteral("plain"), "Title=Plain\r\nMode=1\r\n");
    // A writer that frees a reader stuck in opening the FIFO, and notes that it had to.
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    // Needed so that a failing test ends instead of hanging: a reader blocked in open() is
    // released as soon as this thread opens the other end.
    std::thread writer([&] {
        while (!done) {
            // With O_NONBLOCK this open fails at once while nobody reads, so success is proof that
            // the FIFO was opened.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {  // only possible while someone holds the FIFO open for reading
                freed = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    modPlugins::LoadPlugins();
    // Must be set before join(), or the thread would go round forever.
    done = true;
    writer.join();
    EXPECT_FALSE(freed) << "the FIFO was opened: the start would have waited for a writer";
    ASSERT_EQ(modPlugins::PluginCount(), 1);
    EXPECT_EQ(modPlugins::Table()[1].title, QStringLiteral("Plain"));
    // Asking for a single property takes the same care. The helper thread has ended by now, so
    // nothing would release a blocked open.
    EXPECT_EQ(modPlugins::GetPluginIniProperty(QStringLiteral("fifo"), QStringLiteral("Title")), QString());
}

// Only the beginning of a descriptor can matter, as keys far into the text are not found. The file
// is 400 MB long, and the load may read less than 16 MB.
TEST_F(PluginTable, AHugeDescriptorIsReadOnlyAsFarAsItsKeysAreLookedFor)
{
    const Installed big = install(QStringLiteral("big"), QByteArray());
    QFile f(big.folder + QStringLiteral("plugin.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // UTF-8 whose characters the read's end may cut: the text still reads as UTF-8.
    f.write("Title=Gro\xC3\x9F\r\nMode=1\r\n");
    // Each line is 19 bytes with a three-byte character in it, so that a read ending at some fixed
    // size can fall inside a character.
    for (int i = 0; f.size() < 300 * 1024; ++i) {
        f.write("; \xE2\x82\xAC filler line\r\n");
    }
    ASSERT_TRUE(f.resize(400LL * 1024 * 1024));  // the rest is a hole: no disk is spent
    f.close();
    const qint64 before = bytesReadSoFar();
    modPlugins::LoadPlugins();
    const qint64 read = bytesReadSoFar() - before;
    ASSERT_EQ(modPlugins::PluginCount(), 1);
    // The sharp s shows that the text was still taken as UTF-8, cut or not.
    EXPECT_EQ(modPlugins::Table()[1].title, QString::fromUtf8("Gro\xC3\x9F"));
    EXPECT_EQ(modPlugins::Table()[1].mode, 1);
    EXPECT_LT(read, 16LL * 1024 * 1024) << "the whole descriptor was read";
}

namespace {

// An existing file is emptied first. True means that every byte was accepted, not merely that the
// file could be opened.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Reads what was added to the error log after offset, a size taken earlier with logSize(). A log
// that does not exist yet gives an empty text.
QString logSince(qint64 offset)
{
    QFile log(VBWPROTECTOR::unattendedLogName());
    if (!log.open(QIODevice::ReadOnly)) {
        return QString();
    }
    log.seek(offset);
    return QString::fromUtf8(log.readAll());
}

// A missing log counts as 0 bytes, so a later logSince() begins at its first line.
qint64 logSize()
{
    const QFileInfo info(VBWPROTECTOR::unattendedLogName());
    return info.exists() ? info.size() : 0;
}

}  // namespace

// A registration whose executable is there but whose plugin.ini gives nothing (a FIFO, a folder,
// nothing but blanks, missing, a read that fails, no permission) stays out of the table and is
// listed with the reason; the error log tells each once, however often the table is read again,
// and tells it anew when the same plug-in breaks again after it had loaded.
TEST_F(PluginTable, APluginWhoseDescriptorGivesNothingIsListedWithTheReasonAndLoggedOnce)
{
    using Fault = modPlugins::DescriptorFault;
    // make() turns an absent plugin.ini into the broken one at the given path and tells whether
    // that worked; text is the number of the message that must explain the fault.
    const struct
    {
        const char* name;
        std::function<bool(const QString& path)> make;
        Fault fault;
        int text;
    } cases[] = {
        {"fifo", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
            Fault::Fifo, PluginTexts::DescriptorFifo},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }, Fault::NotAFile,
            PluginTexts::DescriptorNotAFile},
        {"empty", [](const QString& path) { return writeBytes(path, QByteArray()); }, Fault::Empty,
            PluginTexts::DescriptorEmpty},
        {"blanks", [](const QString& path) { return writeBytes(path, " \r\n\t \r\n"); }, Fault::Empty,
            PluginTexts::DescriptorEmpty},
        {"missing", [](const QString&) { return true; }, Fault::Unreadable,
            PluginTexts::DescriptorUnreadable},
        // The kernel's file of this very process's memory opens as a regular file, and reading
        // it from the start fails: a real read error.
        {"readfails", [](const QString& path) { return QFile::link(QStringLiteral("/proc/self/mem"), path); },
            Fault::Unreadable, PluginTexts::DescriptorUnreadable},
        // Root reads whatever the permissions say.
        {"locked",
            [](const QString& path) {
                // The content itself is valid, so only the missing permissions can keep this
                // plug-in out.
                return writeBytes(path, "Title=Locked\r\nMode=1\r\n") && QFile::setPermissions(path, {});
            },
            ::geteuid() == 0 ? Fault::None : Fault::Unreadable, PluginTexts::DescriptorUnreadable},
    };
    // Filled in the order of the cases, so installed[i] belongs to cases[i]; the checks below rely
    // on that.
    std::vector<Installed> installed;
    // A sound plug-in among the broken ones shows that they do not stop the load.
    install(QStringLiteral("fine"), "Title=Fine\r\nMode=1\r\n");
    for (const auto& c : cases) {
        installed.push_back(install(QString::fromLatin1(c.name), QByteArray()));
        ASSERT_TRUE(c.make(installed.back().folder + QStringLiteral("plugin.ini"))) << c.name;
    }
    // Taken before the load, so that only lines written by this test are looked at.
    const qint64 start = logSize();
    modPlugins::LoadPlugins();

    const std::vector<modPlugins::NotLoadedPlugin> notLoaded = modPlugins::NotLoaded();
    QStringList loaded;
    for (int i = 1; i <= modPlugins::PluginCount(); ++i) {
        loaded << modPlugins::Table()[size_t(i)].registryName;
    }
    EXPECT_EQ(loaded,
        ::geteuid() == 0 ? QStringList({QStringLiteral("fine"), QStringLiteral("locked")})
                         : QStringList{QStringLiteral("fine")});
    // Asks the current list at each call; nullptr means that the plug-in is not listed.
    auto find = [](const QString& name) -> const modPlugins::NotLoadedPlugin* {
        for (const modPlugins::NotLoadedPlugin& p : modPlugins::NotLoaded()) {
            if (p.registryName == name) {
                return &p;
            }
        }
        return nullptr;
    };
    const QString told = logSince(start);
    size_t faulty = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const modPlugins::NotLoadedPlugin* p = find(QString::fromLatin1(c.name));
        // Reached only as root, where the locked file can be read: the plug-in must then be
        // neither listed nor logged.
        if (c.fault == Fault::None) {
            EXPECT_EQ(p, nullptr);
            EXPECT_FALSE(told.contains(QString::fromLatin1(c.name)));
            continue;
        }
        ++faulty;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->descriptorPath, installed[i].folder + QStringLiteral("plugin.ini"));
        EXPECT_EQ(p->fault, c.fault);
        // The detail is filled exactly when reading failed; the other faults are explained by
        // their message alone.
        EXPECT_EQ(p->detail.isEmpty(), c.fault != Fault::Unreadable) << p->detail.toStdString();
        const QString line = modPlugins::NotLoadedText(*p);
        // The line is built in two steps: the reason takes the path and the detail, and the result
        // goes into the frame that names the plug-in.
        EXPECT_EQ(line.toStdString(),
            Texts::text(PluginTexts::NotLoadedLine, p->registryName,
                Texts::text(c.text, p->descriptorPath, p->detail))
                .toStdString());
        EXPECT_EQ(told.count(line), 1) << told.toStdString();
    }
    // Seven faults, or six as root. An extra entry in the list would be noticed here, because the
    // loop only looks for the expected names.
    EXPECT_EQ(notLoaded.size(), faulty);

    // Read again (as at the next start): the log is told nothing more.
    const qint64 second = logSize();
    modPlugins::LoadPlugins();
    EXPECT_EQ(modPlugins::NotLoaded().size(), notLoaded.size());
    // The list is filled again at each load, but the log stays as it was.
    EXPECT_EQ(logSince(second), QString());

    // Mended, it loads and is forgotten; broken again, it is told again, once.
    const QString emptyPath = installed[2].folder + QStringLiteral("plugin.ini");
    // Guards the fixed index 2: if the cases are put in another order, this fails instead of
    // mending the wrong plug-in.
    ASSERT_EQ(installed[2].name, QStringLiteral("empty"));
    ASSERT_TRUE(writeBytes(emptyPath, "Title=Mended\r\nMode=1\r\n"));
    modPlugins::LoadPlugins();
    EXPECT_EQ(modPlugins::NotLoaded().size(), notLoaded.size() - 1);
    // The note kept in the settings under the plug-in's name has to go once it loads; were it
    // kept, the next fault would be taken for one already told.
    EXPECT_FALSE(Settings::keys(
        QString::fromLatin1(Module1::AppName), QString::fromLatin1(modPlugins::NotLoadedSection))
                     .contains(QStringLiteral("empty"), Qt::CaseInsensitive));
    ASSERT_TRUE(writeBytes(emptyPath, QByteArray()));
    const qint64 third = logSize();
    modPlugins::LoadPlugins();
    // The second load finds the same fault again and must add nothing.
    modPlugins::LoadPlugins();
    const QString again = logSince(third);
    ASSERT_NE(find(QStringLiteral("empty")), nullptr);
    EXPECT_EQ(again.count(modPlugins::NotLoadedText(*find(QStringLiteral("empty")))), 1)
        << again.toStdString();
    // The FIFO has been broken all along, so the new fault of another plug-in must not bring its
    // line back.
    EXPECT_EQ(again.count(QStringLiteral("fifo")), 0) << again.toStdString();
}
