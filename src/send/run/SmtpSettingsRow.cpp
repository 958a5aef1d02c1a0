/*
 * Moves the SMTP settings between the row of table smtp and a hash keyed by column name. The
 * column list comes from SendField and drives both directions: read() builds its SELECT from it
 * and turns each field into the page's type, and write() walks it to build an UPDATE of the
 * changed columns. The password passes through the secret box both ways, so callers handle it in
 * clear.
 */
#include "SmtpSettingsRow.h"

#include <QStringList>

#include "Database.h"
#include "NumberText.h"
#include "RuntimeError.h"
#include "SecretBox.h"
#include "SendField.h"

namespace {

constexpr int kNoRowError = vdb::JetError::RecordDeleted;
// The secret box could not protect or open the password.
constexpr int kSecretError = 30999;

}  // namespace

const std::vector<SmtpSettingsRow::Column>& SmtpSettingsRow::columns()
{
    static const std::vector<Column> cols = [] {
        std::vector<Column> c;
        for (const SendField& f : SendField::all()) {
            if (f.column) {
                c.push_back({f.column, f.columnKind()});
            }
        }
        return c;
    }();
    return cols;
}

SmtpSettingsRow::Kind SmtpSettingsRow::kindOf(const QString& column)
{
    for (const Column& c : columns()) {
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            return c.kind;
        }
    }
    // An unknown name counts as Text, so the caller gets no sign of a misspelt column.
    return Kind::Text;
}

QVariant SmtpSettingsRow::normalise(Kind kind, const QVariant& stored)
{
    switch (kind) {
    case Kind::Bool:
        // Old files hold -1 for yes.
        return QVariant(stored.isValid() && NumberText::read(stored.toString()) != 0);
    case Kind::Int:
        // "587" gives 587, while text that is not a number falls back to 0.
        return QVariant(int(NumberText::readInt32(stored.toString()).value_or(0)));
    case Kind::Text:
    case Kind::Password:
        break;
    }
    return QVariant(stored.isValid() ? stored.toString() : QString(QLatin1String("")));
}

SmtpSettingsRow::Values SmtpSettingsRow::read()
{
    QStringList names;
    for (const Column& c : columns()) {
        names << QLatin1String(c.name);
    }
    vdb::Statement st = m_db->prepare(QStringLiteral("SELECT ") + names.join(QStringLiteral(", "))
        + QStringLiteral(" FROM smtp ORDER BY rowid LIMIT 1"));
    if (!st.next()) {
        throw vdb::DbError(0, kNoRowError, QStringLiteral("The table smtp holds no row."));
    }
    Values v;
    int i = 0;
    for (const Column& c : columns()) {
        // The index follows the SELECT list, which was built from the same columns(); both loops
        // must keep that order or values land under the wrong names.
        QVariant value = normalise(c.kind, st.value(i++));
        if (c.kind == Kind::Password) {
            QString plain;
            if (!SecretBox::forDataFolder().unprotect(value.toString(), &plain)) {
                throw RuntimeError(
                    kSecretError, QStringLiteral("The stored SMTP password cannot be opened."));
            }
            value = plain;
        }
        v.insert(QLatin1String(c.name), value);
    }
    return v;
}

void SmtpSettingsRow::write(const Values& changed)
{
    if (changed.isEmpty()) {
        return;
    }
    QStringList sets;
    std::vector<QVariant> values;
    for (const Column& c : columns()) {
        const QString name = QLatin1String(c.name);
        // Walking columns() instead of `changed` means a key that is not a column never reaches
        // the SQL text. Case counts in this lookup, unlike in kindOf().
        if (!changed.contains(name)) {
            continue;
        }
        const QVariant v = changed.value(name);
        sets << name + QStringLiteral(" = ?");
        switch (c.kind) {
        case Kind::Bool:
            values.emplace_back(v.toBool() ? 1 : 0);
            break;
        case Kind::Int:
            values.emplace_back(v.toInt());
            break;
        case Kind::Text:
            values.emplace_back(v.toString().left(255));
            break;
        case Kind::Password: {
            QString stored;
            const QString plain = v.toString();
            if (plain.isEmpty()) {
                stored = QLatin1String("");
            } else if (!SecretBox::forDataFolder().protect(plain, &stored)) {
                throw RuntimeError(
                    kSecretError, QStringLiteral("The SMTP password cannot be protected for storing."));
            }
            values.emplace_back(stored);
            break;
        }
        }
    }
    // MIN(rowid) picks the same row that read() finds with ORDER BY rowid LIMIT 1. Names and
    // values were added in the same pass, so each "?" meets its own value.
    const QString sql = QStringLiteral("UPDATE smtp SET ") + sets.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE rowid = (SELECT MIN(rowid) FROM smtp)");
    // On an empty table the subselect yields NULL, which matches no rowid, so no row is changed.
    if (m_db->exec(sql, values) == 0) {
        throw vdb::DbError(0, kNoRowError, QStringLiteral("The table smtp holds no row."));
    }
}
