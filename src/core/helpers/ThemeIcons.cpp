/*
 * Maps each Name to its freedesktop icon name and fetches the icon through Qt's theme lookup. The
 * table is indexed directly by enum value, and a compile-time check holds the two in step. get
 * calls install before each lookup, because the result depends on the search paths, the theme and
 * the fallback theme that install sets up.
 */
#include "ThemeIcons.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <iterator>

namespace ThemeIcons {

namespace {

struct Entry
{
    Name name;
    const char* freedesktop;
};

// One row per Name, in its order.
constexpr Entry kNames[] = {
    {Name::AddressBook, "x-office-address-book"},
    {Name::AddressBookNew, "address-book-new"},
    {Name::Appointment, "appointment-new"},
    {Name::Calendar, "x-office-calendar"},
    {Name::ContactNew, "contact-new"},
    {Name::DialogInformation, "dialog-information"},
    {Name::DocumentOpen, "document-open"},
    {Name::DocumentPrintPreview, "document-print-preview"},
    {Name::DocumentProperties, "document-properties"},
    {Name::DocumentSaveAs, "document-save-as"},
    {Name::DriveHarddisk, "drive-harddisk"},
    {Name::EditCopy, "edit-copy"},
    {Name::EditCut, "edit-cut"},
    {Name::EditDelete, "edit-delete"},
    {Name::EditFind, "edit-find"},
    {Name::EditFindReplace, "edit-find-replace"},
    {Name::EditPaste, "edit-paste"},
    {Name::EditSelectAll, "edit-select-all"},
    {Name::FolderNew, "folder-new"},
    {Name::FolderOpen, "folder-open"},
    {Name::GoHome, "go-home"},
    {Name::HelpBrowser, "help-browser"},
    {Name::InternetMail, "internet-mail"},
    {Name::ListAdd, "list-add"},
    {Name::ListRemove, "list-remove"},
    {Name::MailForward, "mail-forward"},
    {Name::MailMessageNew, "mail-message-new"},
    {Name::MailReplySender, "mail-reply-sender"},
    {Name::MailSendReceive, "mail-send-receive"},
    {Name::MediaPlaybackPause, "media-playback-pause"},
    {Name::MediaPlaybackStart, "media-playback-start"},
    {Name::NotesEditor, "accessories-text-editor"},
    {Name::PackageGeneric, "package-x-generic"},
    {Name::PreferencesDesktop, "preferences-desktop"},
    {Name::PreferencesSystem, "preferences-system"},
    {Name::ProcessStop, "process-stop"},
    {Name::Spreadsheet, "x-office-spreadsheet"},
    {Name::SystemLockScreen, "system-lock-screen"},
    {Name::SystemSearch, "system-search"},
    {Name::SystemSettings, "applications-system"},
    {Name::SystemUsers, "system-users"},
    {Name::SystemMonitor, "utilities-system-monitor"},
    {Name::TextGeneric, "text-x-generic"},
    {Name::ViewRefresh, "view-refresh"},
    {Name::WebBrowser, "internet-web-browser"},
};

// Compares each row's Name with its position, so a missing, doubled or swapped row stops the build
// instead of yielding the wrong icon.
constexpr bool inOrder()
{
    for (int i = 0; i < int(std::size(kNames)); ++i) {
        if (int(kNames[i].name) != i) {
            return false;
        }
    }
    // WebBrowser is taken to be the last Name. Add new names before it: one placed after it
    // without a row would pass this check, and name() would then read past the table.
    return int(std::size(kNames)) == int(Name::WebBrowser) + 1;
}
static_assert(inOrder(), "one row per ThemeIcons::Name, in its order");

}  // namespace

const char* name(Name n)
{
    // No search and no range check: n must be one of the enumerators.
    return kNames[int(n)].freedesktop;
}

const std::vector<Name>& all()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<Name> names = [] {
        std::vector<Name> v;
        for (const Entry& e : kNames) {
            v.push_back(e.name);
        }
        return v;
    }();
    return names;
}

void install()
{
    // The initialiser of a static local runs once, so the fallback theme is set on the first call
    // only, however often get comes through here.
    static const bool named = [] {
        QIcon::setFallbackThemeName(QString::fromLatin1(ShippedTheme));
        return true;
    }();
    (void)named;
    // A platform without a desktop may leave the system's icon folders out of the search.
    static const QStringList folders = [] {
        QStringList clean;
        for (const QString& f : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                 QStringLiteral("icons"), QStandardPaths::LocateDirectory)) {
            // cleanPath removes a trailing slash, so "/usr/share/icons/" becomes
            // "/usr/share/icons". The test below can then recognise a folder listed in either
            // spelling.
            clean << QDir::cleanPath(f);
        }
        return clean;
    }();
    // The folder list is cached but the search paths are read anew each time, so a folder that has
    // since dropped out of them is added again. Appending keeps the platform's own paths first.
    QStringList paths = QIcon::themeSearchPaths();
    bool added = false;
    for (const QString& f : folders) {
        if (!paths.contains(f) && !paths.contains(f + QLatin1Char('/'))) {
            paths.append(f);
            added = true;
        }
    }
    // Once the folders are present, later calls leave Qt's setting alone.
    if (added) {
        QIcon::setThemeSearchPaths(paths);
    }
    // Such a platform may name no theme either, and then Qt looks in none, the fallback included:
    // the shipped theme stands in for the desktop's.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(QString::fromLatin1(ShippedTheme));
    }
}

QIcon get(Name n)
{
    // Must come before hasThemeIcon, which searches with the settings made here.
    install();
    const QString freedesktop = QString::fromLatin1(name(n));
    if (!QIcon::hasThemeIcon(freedesktop)) {
        // No picture rather than one that means something else; the tooltip still says what the
        // command does.
        static QSet<QString> told;
        // Remembers each missing name, so an icon asked for repeatedly is logged once while a
        // different missing one still gets its own line.
        if (!told.contains(freedesktop)) {
            told.insert(freedesktop);
            qWarning("icon \"%s\" is in no icon theme: is the theme %s installed?", qPrintable(freedesktop),
                ShippedTheme);
        }
        return QIcon();
    }
    return QIcon::fromTheme(freedesktop);
}

}  // namespace ThemeIcons
