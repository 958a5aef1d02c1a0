#pragma once

// The lines of a send page snapshot, addressed by control name and index exactly as the page
// names them ("txtSMTP" 3, "optRelay" 1, "chkAuth" -1): how a scheduled mailing's stored settings
// are parsed before they become a SendSettings value (SendSettings::fromControls).
//
// Values are kept in the snapshot's value form: text boxes their text, check boxes "0", "1" or
// "2" (greyed), option buttons "-1" chosen or "0", combos "position text".

#include <QHash>
#include <QString>

class SendControls
{
public:
    // The lines of a snapshot text ("name index value", escaped values). Lines that do not parse
    // are skipped.
    static SendControls fromSnapshot(const QString& snapshot);

    bool has(const QString& name, int index = -1) const;
    // The raw value, "" when the control has none.
    QString value(const QString& name, int index = -1) const;
    void set(const QString& name, int index, const QString& value);
    void remove(const QString& name, int index = -1);
    // Applies every value of `other` over this one's.
    void overlay(const SendControls& other);

    // Readings by kind.
    QString text(const QString& name, int index = -1) const { return value(name, index); }
    // A check box that is not unchecked (ticked or greyed).
    bool checked(const QString& name, int index = -1) const;
    // An option button that is chosen.
    bool chosen(const QString& name, int index = -1) const;
    // A combo's list position (-1 for a typed text or nothing chosen) and its text.
    int comboPosition(const QString& name, int index = -1) const;
    QString comboText(const QString& name, int index = -1) const;

private:
    static QString key(const QString& name, int index);
    QHash<QString, QString> m_values;
};
