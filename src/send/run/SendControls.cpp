/*
 * Keeps control values as text under a key of name and index, filled from a snapshot or through
 * set. The checked, chosen and combo readers store nothing: they interpret that text at each call,
 * so a later set, remove or overlay shows in their next answer.
 */
#include "SendControls.h"

#include <QRegularExpression>
#include <QStringList>

#include "SnapshotValues.h"

QString SendControls::key(const QString& name, int index)
{
    // Lower-casing makes every lookup ignore the case of the name.
    return name.toLower() + QChar(' ') + QString::number(index);
}

SendControls SendControls::fromSnapshot(const QString& snapshot)
{
    SendControls c;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : snapshot.split(lineBreak, Qt::SkipEmptyParts)) {
        const qsizetype s1 = line.indexOf(QChar(' '));
        if (s1 <= 0)
            continue;
        // Only the first two spaces separate, so "Name 0 1 Some text" keeps "1 Some text" as its
        // value. A line without a whole-number index is skipped.
        const qsizetype s2 = line.indexOf(QChar(' '), s1 + 1);
        const QString name = line.left(s1);
        bool ok = false;
        const int index = (s2 < 0 ? line.mid(s1 + 1) : line.mid(s1 + 1, s2 - s1 - 1)).toInt(&ok);
        if (!ok)
            continue;
        // Unescaping comes after the splitting, so characters it restores cannot be taken for
        // separators.
        c.set(name, index, s2 < 0 ? QString() : modSnapshot::unescapeValue(line.mid(s2 + 1)));
    }
    return c;
}

bool SendControls::has(const QString& name, int index) const
{
    return m_values.contains(key(name, index));
}

QString SendControls::value(const QString& name, int index) const
{
    return m_values.value(key(name, index));
}

void SendControls::set(const QString& name, int index, const QString& value)
{
    m_values.insert(key(name, index), value);
}

void SendControls::remove(const QString& name, int index)
{
    m_values.remove(key(name, index));
}

void SendControls::overlay(const SendControls& other)
{
    // Controls that the other set lacks keep their values here.
    for (auto it = other.m_values.begin(); it != other.m_values.end(); ++it)
        m_values.insert(it.key(), it.value());
}

bool SendControls::checked(const QString& name, int index) const
{
    // A missing control reads as empty and so counts as not checked.
    const QString v = value(name, index).trimmed();
    return !v.isEmpty() && v != QLatin1String("0");
}

bool SendControls::chosen(const QString& name, int index) const
{
    const QString v = value(name, index).trimmed();
    return !v.isEmpty() && v != QLatin1String("0");
}

int SendControls::comboPosition(const QString& name, int index) const
{
    const QString v = value(name, index);
    const qsizetype sp = v.indexOf(QChar(' '));
    bool ok = false;
    // "1 Some text" gives 1; an empty or non-numeric start gives -1.
    const int pos = (sp < 0 ? v : v.left(sp)).toInt(&ok);
    return ok ? pos : -1;
}

QString SendControls::comboText(const QString& name, int index) const
{
    const QString v = value(name, index);
    const qsizetype sp = v.indexOf(QChar(' '));
    return sp < 0 ? QString() : v.mid(sp + 1);
}
