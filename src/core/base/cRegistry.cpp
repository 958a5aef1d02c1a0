/*
 * Offers registry-style access to keys, sections and values on top of the text store in Settings.
 * The key, section, value name, type and default are kept as fields, so they must be set before a
 * call, or passed in through ValueEx and setValueEx. The settings methods first let target()
 * translate key and section into an application and a section of the store. Reads fall back to the
 * default, writes to machine-wide settings are refused, and file associations go to
 * DesktopIntegration instead.
 */
#include "cRegistry.h"

#include <QFile>
#include <QSettings>

#include "DesktopIntegration.h"
#include "ErrorTrap.h"
#include "Settings.h"
#include "SettingsStore.h"

namespace {

// Throws, so nothing after it in a trapped block runs; this is why CreateKey and DeleteKey set
// their result to true only as the block's last step.
[[noreturn]] void raise(int number, const QString& text)
{
    throw RuntimeError(number, text, QStringLiteral("velmora2.cRegistry"));
}

}  // namespace

// Accepts two or three parts under "Software" and leaves the result not valid for the rest.
// "Software\App" gives app "App" with an empty section, "Software\App\Main" adds section "Main",
// and "Software\App\Main\Sub" is refused because the store has no deeper level. Callers must test
// valid before they use the other members.
cRegistry::Target cRegistry::target() const
{
    Target t;
    if (m_classKey != HKEY_CURRENT_USER && m_classKey != HKEY_LOCAL_MACHINE) {
        return t;
    }
    const QStringList parts = m_sectionKey.split('\\');
    if (parts.size() < 2 || parts.size() > 3 || parts[0].compare("Software", Qt::CaseInsensitive) != 0) {
        return t;
    }
    if (!Settings::isValidSectionName(parts[1])
        || (parts.size() == 3 && !Settings::isValidSectionName(parts[2]))) {
        return t;
    }
    t.valid = true;
    t.machineWide = m_classKey == HKEY_LOCAL_MACHINE;
    t.app = parts[1];
    t.section = parts.size() == 3 ? parts[2] : QString();
    return t;
}

bool cRegistry::KeyExists() const
{
    VBW_PROC("cRegistry", "KeyExists");
    const Target t = target();
    if (!t.valid) {
        return false;
    }
    if (t.section.isEmpty()) {
        return QFile::exists(Settings::filePath(t.app, t.machineWide));
    }
    for (const QString& s : Settings::sections(t.app, false)) {
        if (!t.machineWide && s.compare(t.section, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    // Machine-wide sections are looked up in that file directly, because the loop above lists the
    // sections with the machine-wide flag off and accepts a match only for the user's key.
    if (t.machineWide) {
        const QString file = Settings::filePath(t.app, true);
        QSettings s(file, QSettings::IniFormat);
        for (const QString& g : s.childGroups()) {
            if (g.compare(t.section, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

bool cRegistry::CreateKey()
{
    VBW_PROC("cRegistry", "CreateKey");
    bool done = false;
    // A key that already exists counts as success and is left as it is; only a missing one gets
    // the marker value.
    VBW_TRAP({
        const Target t = target();
        // The machine-wide settings are never written by the program.
        if (!t.valid || t.machineWide) {
            raise(ErrKey, QStringLiteral("Failed to create registry Key: '") + m_sectionKey);
        }
        if (!KeyExists()) {
            // A section exists once it holds a value; an empty marker value makes it exist.
            if (t.section.isEmpty()
                    ? !Settings::writeValue(t.app, QStringLiteral("General"), QStringLiteral("_"), QString())
                    : !Settings::writeValue(t.app, t.section, QStringLiteral("_"), QString())) {
                raise(ErrKey, QStringLiteral("Failed to create registry Key: '") + m_sectionKey);
            }
        }
        done = true;
    });
    return done;
}

bool cRegistry::DeleteKey()
{
    VBW_PROC("cRegistry", "DeleteKey");
    bool done = false;
    // Stricter than DeleteValue: a missing section is an error here, not a quiet false. An
    // application-level key such as "Software\App" is refused too, so one call cannot take away
    // all of an application's settings. The null name stands where DeleteValue passes its value
    // name.
    VBW_TRAP({
        const Target t = target();
        if (!t.valid || t.machineWide || t.section.isEmpty() || !KeyExists()
            || !Settings::removeValue(t.app, t.section, QString())) {
            raise(ErrKey,
                QStringLiteral("Failed to delete registry Key: '%1',Section: '%2")
                    .arg(m_classKey)
                    .arg(m_sectionKey));
        }
        done = true;
    });
    return done;
}

bool cRegistry::DeleteValue()
{
    VBW_PROC("cRegistry", "DeleteValue");
    const Target t = target();
    if (!t.valid || t.machineWide || t.section.isEmpty()) {
        return false;
    }
    // Reads the value only to learn whether it is there, so that deleting a missing value returns
    // false without calling removeValue.
    bool found = false;
    Settings::readValue(t.app, t.section, m_valueKey, false, &found);
    return found && Settings::removeValue(t.app, t.section, m_valueKey);
}

QVariant cRegistry::Value()
{
    VBW_PROC("cRegistry", "Value[Get]");
    const Target t = target();
    if (!t.valid || t.section.isEmpty()) {
        return m_default;
    }
    bool found = false;
    const QString v = Settings::readValue(t.app, t.section, m_valueKey, t.machineWide, &found);
    if (!found) {
        return m_default;
    }
    // What was found comes back as text whatever type was asked for: a REG_DWORD of 5 is returned
    // as the string "5". The type field follows suit, and a later setValue() is checked against
    // REG_SZ. When the default is returned, the type stays unchanged.
    m_valueType = REG_SZ;
    return v;
}

void cRegistry::setValue(const QVariant& vValue)
{
    VBW_PROC("cRegistry", "Value[Let]");
    // The failure text is built first because each check below reports it. Section, name and value
    // go in with one arg() call, so a "%4" inside a section name is not taken for a marker.
    VBW_TRAP({
        const QString text = vValue.toString();
        const QString failure =
            QStringLiteral("Failed to set registry value Key: '%1',Section: '%2',Key: '%3' to value: '%4'")
                .arg(m_classKey)
                .arg(m_sectionKey, m_valueKey, text);
        const Target t = target();
        if (!t.valid || t.machineWide || t.section.isEmpty()) {
            raise(ErrKey, failure);
        }
        if (m_valueType != REG_SZ && m_valueType != REG_EXPAND_SZ && m_valueType != REG_DWORD
            && m_valueType != REG_DWORD_BIG_ENDIAN) {
            // Binary and list values have no place in a store of texts.
            raise(ErrSetValue, failure);
        }
        if (!Settings::writeValue(t.app, t.section, m_valueKey, text)) {
            raise(ErrSetValue, failure);
        }
    });
}

// Returns true even when the key cannot be used; the caller sees that only as an empty list and a
// count of 0. EnumerateSections does the same.
bool cRegistry::EnumerateValues(QStringList& sKeyNames, int& iKeyCount)
{
    VBW_PROC("cRegistry", "EnumerateValues");
    sKeyNames.clear();
    iKeyCount = 0;
    const Target t = target();
    if (t.valid && !t.section.isEmpty()) {
        sKeyNames = Settings::keys(t.app, t.section, t.machineWide);
        iKeyCount = int(sKeyNames.size());
    }
    return true;
}

bool cRegistry::EnumerateSections(QStringList& sSect, int& iSectCount)
{
    VBW_PROC("cRegistry", "EnumerateSections");
    sSect.clear();
    iSectCount = 0;
    const Target t = target();
    // Only an application-level key has sections to list, since target() allows nothing below a
    // section.
    if (!t.valid || !t.section.isEmpty()) {
        return true;
    }
    const QString file = Settings::filePath(t.app, t.machineWide);
    if (file.isEmpty() || !QFile::exists(file)) {
        return true;
    }
    QSettings s(file, QSettings::IniFormat);
    for (const QString& g : s.childGroups()) {
        // Names from another program's file that the store could never address are left out.
        if (Settings::isValidSectionName(g)) {
            sSect.append(g);
        }
    }
    // Counted after the filter, so the count matches the list.
    iSectCount = int(sSect.size());
    return true;
}

QVariant cRegistry::ValueEx(qint32 eKey, const QString& sSectionKey, const QString& sValueKey,
    qint32 eValueType, const QVariant& vDefault)
{
    VBW_PROC("cRegistry", "ValueEx");
    // These fields stay set after the call, so a later Value() or setValue() works on the same
    // entry.
    m_classKey = eKey;
    m_sectionKey = sSectionKey;
    m_valueKey = sValueKey;
    m_valueType = eValueType;
    m_default = vDefault;
    return Value();
}

void cRegistry::setValueEx(qint32 eKey, const QString& sSectionKey, const QString& sValueKey,
    qint32 eValueType, const QVariant& vDefault, const QVariant& NewValue)
{
    m_classKey = eKey;
    m_sectionKey = sSectionKey;
    m_valueKey = sValueKey;
    m_valueType = eValueType;
    m_default = vDefault;
    // An empty new text means "back to the default" for REG_SZ only: with default "A4", writing ""
    // stores "A4". For the other types the empty text is passed on as it is.
    if (m_valueType == REG_SZ && NewValue.toString().isEmpty()) {
        setValue(m_default);
    } else {
        setValue(NewValue);
    }
}

void cRegistry::CreateEXEAssociation(const QString& sExePath, const QString& sClassName,
    const QString& sClassDescription, const QString& sAssociation, const QString& sOpenMenuText,
    bool bSupportPrint, const QString& sPrintMenuText, bool bSupportNew, const QString& sNewMenuText,
    bool bSupportInstall, const QString& sInstallMenuText, qint32 lDefaultIconIndex)
{
    VBW_PROC(
        "cRegistry", "CreateEXEAssociation", VBW_ARG(sExePath), VBW_ARG(sClassName), VBW_ARG(sAssociation));
    QString path = sExePath.trimmed();
    if (!path.startsWith('"')) {
        path.prepend('"');
    }
    // The size test is for an empty path: the step above makes it a lone quote, which both starts
    // and ends with one, and a second is still needed to give "". A path already in quotes is left
    // alone.
    if (!path.endsWith('"') || path.size() == 1) {
        path.append('"');
    }
    DesktopIntegration::Association a;
    a.exePath = path;
    a.className = sClassName;
    a.description = sClassDescription;
    a.extension = sAssociation;
    a.openMenuText = sOpenMenuText.isEmpty() ? QStringLiteral("&Open") : sOpenMenuText;
    // Each command joins the quoted program path, a switch and a quoted "%1". That marker has to
    // reach the association unfilled, so the commands are put together with + and not with arg().
    if (bSupportPrint) {
        a.verbs.append(
            {QStringLiteral("print"), sPrintMenuText.isEmpty() ? QStringLiteral("&Print") : sPrintMenuText,
                path + QStringLiteral(" /p \"%1\"")});
    }
    if (bSupportInstall) {
        a.verbs.append({QStringLiteral("add"),
            sInstallMenuText.isEmpty() ? QStringLiteral("&Install ") + sAssociation : sInstallMenuText,
            path + QStringLiteral(" /a \"%1\"")});
    }
    if (bSupportNew) {
        a.verbs.append({QStringLiteral("new"), sNewMenuText.isEmpty() ? QStringLiteral("&New") : sNewMenuText,
            path + QStringLiteral(" /n \"%1\"")});
    }
    // Only the sign of the index counts: 0 and 3 both ask for an icon, -1 for none.
    a.withIcon = lDefaultIconIndex >= 0;
    VBW_TRAP({
        QString error;
        if (!DesktopIntegration::writeAssociation(a, &error)) {
            raise(ErrKey,
                QStringLiteral("Failed to set registry value Key: '%1',Section: '%2',Key: '' to value: '%3'")
                    .arg(m_classKey)
                    .arg(sClassName, error));
        }
    });
    // The object now points at the class instead of the caller's settings. Set key and section
    // again before using it for settings, as the write methods refuse HKEY_LOCAL_MACHINE.
    m_classKey = HKEY_LOCAL_MACHINE;
    m_valueType = REG_SZ;
    m_valueKey.clear();
    m_sectionKey = sClassName;
}

void cRegistry::CreateAdditionalEXEAssociations(const QString& sClassName, const QStringList& vItems)
{
    VBW_PROC("cRegistry", "CreateAdditionalEXEAssociations", VBW_ARG(sClassName));
    m_lastError = 0;
    m_lastErrorText.clear();
    // The items are triples of name, text and command: six make two verbs, starting at 0 and 3,
    // while seven are refused before anything is written. An empty list passes this test and adds
    // no verbs, but the class must still exist.
    if (vItems.size() % 3 != 0) {
        m_lastError = ErrParameterList;
        m_lastErrorText =
            QStringLiteral("Invalid parameter list passed to CreateAdditionalEXEAssociations - expected "
                           "Name/Text/Command");
        return;
    }
    if (!DesktopIntegration::associationExists(sClassName)) {
        m_lastError = ErrClassUndefined;
        m_lastErrorText =
            QStringLiteral("Error - attempt to create additional associations before class defined.");
        return;
    }
    QList<DesktopIntegration::Verb> verbs;
    for (int i = 0; i + 2 < vItems.size(); i += 3) {
        verbs.append({vItems[i], vItems[i + 1], vItems[i + 2]});
    }
    QString error;
    if (!verbs.isEmpty() && !DesktopIntegration::addVerbs(sClassName, verbs, &error)) {
        // Failures of this member stay with the caller as its last error.
        m_lastError = ErrKey;
        m_lastErrorText = error;
        return;
    }
    m_classKey = HKEY_LOCAL_MACHINE;
    m_valueType = REG_SZ;
    m_valueKey.clear();
}
