#pragma once

// A command's icon by its freedesktop name. The desktop's own icon theme is asked first; the icon
// theme installed with the program (scripts/deps run: tango-icon-theme, public domain) is Qt's
// fallback theme, so that on a desktop without a theme of its own (a bare X session, openbox, a
// server) each icon still means what its command does, and never turns into an unrelated picture
// of the widget style.
//
// Every name the program asks for is one of Name: a name outside it cannot be asked for, and the
// tests check that each resolves.

#include <QIcon>

#include <vector>

namespace ThemeIcons {

// The theme installed with the program, by the name its index.theme gives it.
inline constexpr const char* ShippedTheme = "Tango";

enum class Name {
    AddressBook,
    AddressBookNew,
    Appointment,
    Calendar,
    ContactNew,
    DialogInformation,
    DocumentOpen,
    DocumentPrintPreview,
    DocumentProperties,
    DocumentSaveAs,
    DriveHarddisk,
    EditCopy,
    EditCut,
    EditDelete,
    EditFind,
    EditFindReplace,
    EditPaste,
    EditSelectAll,
    FolderNew,
    FolderOpen,
    GoHome,
    HelpBrowser,
    InternetMail,
    ListAdd,
    ListRemove,
    MailForward,
    MailMessageNew,
    MailReplySender,
    MailSendReceive,
    MediaPlaybackPause,
    MediaPlaybackStart,
    NotesEditor,
    PackageGeneric,
    PreferencesDesktop,
    PreferencesSystem,
    ProcessStop,
    Spreadsheet,
    SystemLockScreen,
    SystemSearch,
    SystemSettings,
    SystemUsers,
    SystemMonitor,
    TextGeneric,
    ViewRefresh,
    WebBrowser,
};

// The freedesktop name of `name` ("edit-cut").
const char* name(Name name);
// Every name the program asks for.
const std::vector<Name>& all();

// Names the shipped theme as Qt's fallback theme and, while the platform names no icon theme at
// all, as the theme; adds the system's icon folders where the platform left them out. get() calls
// it.
void install();

// The icon of `name`: from the desktop's theme, else from the shipped one; empty (and said once on
// the log) when neither holds it, as where the shipped theme is not installed.
QIcon get(Name name);

}  // namespace ThemeIcons
