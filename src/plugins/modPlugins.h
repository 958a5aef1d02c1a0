#pragma once

// The plug-in table: the plug-ins that outside installers registered, read once at start.
//
// A plug-in registers in the settings store under the application name "VL2PlugIns" (the file
// VL2PlugIns.ini of the user's settings folder), one section per plug-in, the section's name being
// the plug-in's registry name:
//
//     [mytool]
//     Path="/opt/mytool/mytool"
//     Disabled="0"
//     AutoRunOnExit="0"
//
// Beside the executable stand its descriptor plugin.ini (Title, Mode, Actions, Location) and an
// optional icon plugin.ico or plugin.png. LoadPlugins turns the registrations into the table that
// every page offers plug-ins from; a plug-in is named everywhere by "plugin" and its table index.
//
// The preferences page lists the table (Table(), switched-off plug-ins included) and switches a
// plug-in on or off with SetPluginEnabled (which takes effect at the next start).
//
// A registration whose executable is there but whose plugin.ini is no regular file (a FIFO, a
// device, a folder), is empty or cannot be read is not in the table: NotLoaded() lists it with
// the reason, the plug-in picker shows that list, and the error log says so once, at the first
// start that finds the fault (the settings remember what was said, and forget it once the
// plug-in loads again or its registration is gone).

#include <QString>
#include <QStringList>

#include <vector>

namespace modPlugins {

// The application name of the registrations in the settings store.
inline constexpr const char* RegistryApp = "VL2PlugIns";

// Location bits: the places that offer a plug-in. 0 counts as general only.
enum LocationBit : int {
    General = 1,
    ListsToolbar = 2,
    ContactsToolbar = 4,
    ComposerToolbar = 8,
    EditorToolbar = 16,
};

// One row of the table.
struct PluginEntry
{
    QString registryName;
    QString exePath;  // never empty for a loaded plug-in
    QString iconPath;  // plugin.ico or plugin.png of its folder, or empty
    qint16 mode = 0;  // 1 start and go on, 2 start, wait and read the answer, 3 start and quit
    QString title;
    QString actions;  // the words run before the start
    qint32 location = 0;
    bool enabled = false;  // the Disabled flag was not set at start
};

// Why a plug-in's descriptor gave nothing.
enum class DescriptorFault {
    None,
    Fifo,  // a FIFO, never opened
    NotAFile,  // a device, a folder, a socket: no regular file
    Empty,  // nothing but blanks
    Unreadable,  // it cannot be opened or read (missing, no permission, a read error)
};

// A registration left out of the table for its descriptor.
struct NotLoadedPlugin
{
    QString registryName;
    QString descriptorPath;
    DescriptorFault fault = DescriptorFault::None;
    QString detail;  // the system's reason of an unreadable file
};

// Reads the registrations and fills the table, the exit list and the plug-ins not loaded
// (replacing what they held).
void LoadPlugins();

// The registrations the last LoadPlugins left out for their descriptor, in registration order.
const std::vector<NotLoadedPlugin>& NotLoaded();
// The line that says why: "<registry name>: <reason>", in the interface's language.
QString NotLoadedText(const NotLoadedPlugin& p);
// The settings section that remembers which faults the log has already been told.
inline constexpr const char* NotLoadedSection = "PluginsNotLoaded";

// The table, index 0 an empty row, the plug-ins at 1 to n.
const std::vector<PluginEntry>& Table();
// n, the highest index (0 when no plug-in is loaded).
int PluginCount();
// The row of index i, or nullptr outside 1 to n.
PluginEntry* Plugin(int i);
// "plugin" followed by the index: the key every command that starts a plug-in carries.
QString PluginKey(int i);

// The indexes of the plug-ins to start when the program ends, "2|5"; "" when none.
QString ExitPluginsList();
void SetExitPluginsList(const QString& list);

QString GetPluginExe(const QString& RegistryName);
QString GetPluginDir(const QString& RegistryName);
QString GetPluginIco(const QString& RegistryName);
QString GetPluginIniProperty(const QString& RegistryName, const QString& IniProperty);
bool GetPluginEnabled(const QString& RegistryName);
void SetPluginEnabled(const QString& RegistryName, bool b);
bool GetPluginRunOnExit(const QString& RegistryName);

// The enabled plug-ins offered in the places of lType (every bit of it in Location; Location 0
// counts for lType 1 only); lType 0 counts every loaded plug-in.
int CountPlugins(int lType);
// Whether one plug-in is offered in the places of lType (the rule CountPlugins counts by).
bool OfferedIn(const PluginEntry& p, int lType);

// The quote-aware splitter of a plug-in's answer: the number of parts; PluginArgumentPart(n) is
// part n (1-based) of the last split, "" outside 1 to that number.
int PluginArgumentSplit(const QString& sTesto, const QString& sSeparator);
QString PluginArgumentPart(int n);

// The descriptor value of a key, found in the descriptor's whole text (see the .cpp).
QString DescriptorValue(const QString& text, const QString& key);

// The number a text begins with (blanks skipped, sign, digits, decimal point, exponent, &H and &O
// prefixes), 0 when it begins with none.
double LeadingNumber(const QString& text);
// A flag value: set when its leading number is 1 or -1, or it reads TRUE.
bool FlagSet(const QString& value);
// Mode: the leading number rounded half to even; 0 when out of the 16-bit range.
qint16 ModeValue(const QString& text);
// Location: the whole text a 32-bit number (decimal, or hexadecimal after &H); else 0.
qint32 LocationValue(const QString& text);

}  // namespace modPlugins
