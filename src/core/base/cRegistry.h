#pragma once

// A cursor on one value of the settings store, addressed the way the registry was: a root, a key
// path "Software\<application>[\<section>]" and a value name. The current user's root reads and
// writes the user's settings files, the local machine's root reads the machine-wide ones. Other
// roots and paths have no settings behind them: reads give Default, enumerations nothing.

#include <QString>
#include <QStringList>
#include <QVariant>

class cRegistry
{
public:
    enum ERegistryClassConstants : qint32 {
        HKEY_CLASSES_ROOT = qint32(0x80000000),
        HKEY_CURRENT_USER = qint32(0x80000001),
        HKEY_LOCAL_MACHINE = qint32(0x80000002),
    };
    enum ERegistryValueTypes : qint32 {
        REG_SZ = 1,
        REG_EXPAND_SZ = 2,
        REG_BINARY = 3,
        REG_DWORD = 4,
        REG_DWORD_BIG_ENDIAN = 5,
        REG_MULTI_SZ = 7,
    };
    // Errors the class raises through the error trap.
    static constexpr int ErrKey = 26001;
    static constexpr int ErrSetValue = qint32(0x800469A9);
    static constexpr int ErrEnumerate = qint32(0x800469AA);
    static constexpr int ErrParameterList = qint32(0x800469AC);
    static constexpr int ErrClassUndefined = qint32(0x800469AD);

    qint32 ClassKey() const { return m_classKey; }
    void setClassKey(qint32 eKey) { m_classKey = eKey; }
    QString SectionKey() const { return m_sectionKey; }
    void setSectionKey(const QString& sSectionKey) { m_sectionKey = sSectionKey; }
    QString ValueKey() const { return m_valueKey; }
    void setValueKey(const QString& sValueKey) { m_valueKey = sValueKey; }
    qint32 ValueType() const { return m_valueType; }
    void setValueType(qint32 eValueType) { m_valueType = eValueType; }
    QVariant Default() const { return m_default; }
    void setDefault(const QVariant& vDefault) { m_default = vDefault; }

    // True when the key names an application or section that holds values.
    bool KeyExists() const;
    // Makes the key exist (an empty section in the settings file); raises ErrKey when it cannot.
    bool CreateKey();
    // Deletes the section; raises ErrKey when there is none or it cannot be deleted.
    bool DeleteKey();
    // Deletes the value ValueKey; false when there was nothing to delete or it failed.
    bool DeleteValue();

    // The value as text (every value of the store is text), or Default when missing; a read that
    // finds the value sets ValueType to REG_SZ.
    QVariant Value();
    // Writes the value as text; raises ErrKey when the key cannot be written and ErrSetValue for a
    // type the store cannot hold.
    void setValue(const QVariant& vValue);

    // Value names of the key (1-based in the caller's eyes: the count is the list's size).
    bool EnumerateValues(QStringList& sKeyNames, int& iKeyCount);
    // Section names below "Software\<application>", in their stored order.
    bool EnumerateSections(QStringList& sSect, int& iSectCount);

    QVariant ValueEx(qint32 eKey, const QString& sSectionKey, const QString& sValueKey, qint32 eValueType,
        const QVariant& vDefault);
    void setValueEx(qint32 eKey, const QString& sSectionKey, const QString& sValueKey, qint32 eValueType,
        const QVariant& vDefault, const QVariant& NewValue);

    // Registers a document type for the user (a desktop entry with the verbs, its MIME type and
    // the user's default). A file that cannot be written raises ErrKey through the error trap.
    void CreateEXEAssociation(const QString& sExePath, const QString& sClassName,
        const QString& sClassDescription, const QString& sAssociation,
        const QString& sOpenMenuText = QStringLiteral("&Open"), bool bSupportPrint = false,
        const QString& sPrintMenuText = QStringLiteral("&Print"), bool bSupportNew = false,
        const QString& sNewMenuText = QStringLiteral("&New"), bool bSupportInstall = false,
        const QString& sInstallMenuText = QString(), qint32 lDefaultIconIndex = -1);
    // Adds verbs, given in threes (name, menu text, command line), to a type registered before.
    // Refusals are left as the last error (ErrParameterList, ErrClassUndefined), not shown.
    void CreateAdditionalEXEAssociations(const QString& sClassName, const QStringList& vItems);
    qint32 LastError() const { return m_lastError; }
    QString LastErrorText() const { return m_lastErrorText; }

private:
    struct Target
    {
        bool valid = false;
        bool machineWide = false;
        QString app;
        QString section;  // empty: the application key itself
    };
    Target target() const;

    qint32 m_classKey = 0;
    QString m_sectionKey;
    QString m_valueKey;
    qint32 m_valueType = 0;
    QVariant m_default;
    qint32 m_lastError = 0;
    QString m_lastErrorText;
};
