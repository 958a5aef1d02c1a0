/*
 * Converts the settings between their storage forms by walking the SendField table, and seals the
 * password while it is in memory. fromRow and toRow deal with the database row, fromControls and
 * toControls with control values, and toSnapshot with the stored text. Each reading conversion
 * first fills every setting it can from the table and then applies the rules that join settings or
 * depend on the kind of run. The sealing key is shared by the whole process, so sealed bytes mean
 * nothing to another process.
 */
#include "SendSettings.h"

#include <QStringList>

#include <algorithm>
#include <stdexcept>

#include <sodium.h>

#include "RunSettings.h"
#include "SecretBox.h"
#include "SendControls.h"
#include "SendField.h"
#include "SendPageRules.h"
#include "frmInviaScheduled.h"
#include "SnapshotValues.h"

namespace {

// The key that seals passwords held in memory: random, made once per process, never stored.
const unsigned char* processKey()
{
    static unsigned char key[crypto_secretbox_KEYBYTES];
    // The initialiser runs once, even with several threads, and fills the key before any caller
    // gets it. sodium_init returns 1 when the library is already started, so only a negative
    // result is a failure; that failure is remembered, and later calls give nullptr too.
    static const bool made = [] {
        if (sodium_init() < 0) {
            return false;
        }
        randombytes_buf(key, sizeof key);
        return true;
    }();
    return made ? key : nullptr;
}

}  // namespace

SealedPassword SealedPassword::seal(const QString& clear)
{
    SealedPassword p;
    // An empty password stays as empty bytes, so isEmpty() can answer without the key.
    if (clear.isEmpty()) {
        return p;
    }
    const unsigned char* key = processKey();
    if (!key) {
        // Returning an empty value here would look like having no password, so the failure is
        // thrown instead.
        throw std::runtime_error("the secret box library cannot start");
    }
    p.m_sealed = SecretBox::seal(clear, key);
    return p;
}

QString SealedPassword::open() const
{
    if (m_sealed.isEmpty()) {
        return {};
    }
    const unsigned char* key = processKey();
    if (!key) {
        return {};
    }
    // Bytes that do not open give an empty text, as a missing key does, so only isEmpty() tells
    // whether a password was sealed.
    return SecretBox::open(m_sealed, key).value_or(QString());
}

bool SealedPassword::protectForDataFolder(QString* out) const
{
    QString clear = open();
    // The result is held back so that the fill below runs on success and on failure alike.
    const bool ok = SecretBox::forDataFolder().protect(clear, out);
    clear.fill(QChar(' '));
    return ok;
}

namespace {

using Form = SendField::Form;

// The value form of a field's control in `c`.
QString readControl(const SendField& f, const SendControls& c)
{
    const QString name = QLatin1String(f.control);
    switch (f.form) {
    case Form::Text:
    case Form::Password:
        return c.text(name, f.index);
    case Form::Check:
        return SendField::flag(c.checked(name, f.index));
    // Direct "-1" with relay "0" gives "0"; if both are "-1", relay wins and the result is "1".
    case Form::Route:
        // Without lines for the buttons relay stays on.
        return SendField::flag(!c.chosen(name, RouteButton::Direct) || c.chosen(name, RouteButton::Relay));
    case Form::ComboPosition:
        return QString::number(c.comboPosition(name));
    case Form::ComboText:
        return c.comboText(name);
    }
    return {};
}

// The controls as a snapshot keeps them; the password in clear when `withPassword`.
SendControls controlsOf(const SendSettings& s, bool withPassword)
{
    SendControls c;
    for (const SendField& f : SendField::all()) {
        const QString name = QLatin1String(f.control);
        // The check comes before get, so the password is not opened at all when the caller does
        // not want it.
        if (f.form == Form::Password && !withPassword) {
            continue;
        }
        const QString v = f.get(s);
        switch (f.form) {
        case Form::Text:
        case Form::Password:
        case Form::Check:
            c.set(name, f.index, v);
            break;
        case Form::Route: {
            const bool relay = SendField::isFlag(v);
            c.set(name, RouteButton::Relay, relay ? QStringLiteral("-1") : QStringLiteral("0"));
            c.set(name, RouteButton::Direct, relay ? QStringLiteral("0") : QStringLiteral("-1"));
            break;
        }
        // A combo's value is "position text"; its position and its text may be two settings.
        case Form::ComboPosition:
            // The text already stored for this combo is kept behind the new position. With
            // X-Mailer type 2 and text "Mailer A", this step writes "2 " and the text entry then
            // makes it "2 Mailer A".
            c.set(name, -1, v + QLatin1Char(' ') + c.comboText(name));
            break;
        case Form::ComboText:
            // A text with no position stored before it gets -1, the position of a typed text.
            c.set(name, -1, QString::number(c.has(name) ? c.comboPosition(name) : -1) + QLatin1Char(' ') + v);
            break;
        }
    }
    return c;
}

}  // namespace

SendSettings SendSettings::fromRow(const SmtpSettingsRow::Values& row, const QString& localHostName)
{
    using Kind = SmtpSettingsRow::Kind;
    SendSettings s;
    for (const SendField& f : SendField::all()) {
        if (!f.column) {
            continue;
        }
        // A column missing from the row gives an invalid QVariant, which reads as false, 0 or an
        // empty text. It therefore replaces the member's initial value: without "retrydirect" the
        // setting becomes false, although it starts as true.
        const QVariant v = row.value(QLatin1String(f.column));
        switch (f.columnKind()) {
        case Kind::Bool:
            f.set(s, SendField::flag(v.toBool()));
            break;
        case Kind::Int:
            f.set(s, QString::number(v.toInt()));
            break;
        case Kind::Text:
        case Kind::Password:
            f.set(s, v.toString());
            break;
        }
    }
    // The page offers two encodings and three kinds of HELO name.
    s.encoding = s.encoding > 0 ? 1 : 0;
    // A stored 5 becomes 2 and a stored -1 becomes 0. This must come before the tests below, which
    // rely on the limited value; type 1 passes both and leaves the shown name empty.
    s.domainType = std::clamp(s.domainType, 0, 2);
    // What the send page shows for each domain type.
    if (s.domainType == 0) {
        s.shownDomain = SendPageRules::CorrectDomain(localHostName);
    } else if (s.domainType == 2) {
        s.shownDomain = s.domainText;
    }
    return s;
}

SmtpSettingsRow::Values SendSettings::toRow() const
{
    using Kind = SmtpSettingsRow::Kind;
    SmtpSettingsRow::Values v;
    for (const SendField& f : SendField::all()) {
        if (!f.column) {
            continue;
        }
        // Bool and Int columns are turned back from text into typed values, so the row does not
        // receive "1" where it expects true.
        const QString value = f.get(*this);
        switch (f.columnKind()) {
        case Kind::Bool:
            v.insert(QLatin1String(f.column), SendField::isFlag(value));
            break;
        case Kind::Int:
            v.insert(QLatin1String(f.column), value.toInt());
            break;
        case Kind::Text:
        case Kind::Password:
            v.insert(QLatin1String(f.column), value);
            break;
        }
    }
    return v;
}

SendSettings SendSettings::fromControls(const SendControls& c, RunKind kind)
{
    const bool unattended = kind == RunKind::Unattended;
    SendSettings s;
    for (const SendField& f : SendField::all()) {
        // The whole table is read first, because the rules below replace some of these results and
        // would be overwritten if they ran earlier.
        f.set(s, readControl(f, c));
    }
    // What the kinds of run read differently. An interactive run follows the page's hidden
    // mirrors of the route and of the X-Mailer's position.
    if (!unattended) {
        s.relay = c.checked(QStringLiteral("chkUseRelay"));
        const double t = RunSettings::readNumber(c.text(QStringLiteral("txtXmailer")));
        // Only exactly 0 and 1 keep their meaning. Anything else, such as 2 or 1.5, becomes -1,
        // which selects the typed X-Mailer text.
        s.xMailerType = t == 0 ? 0 : (t == 1 ? 1 : -1);
    }
    // A snapshot without a line for it keeps its initial tick.
    if (unattended && !c.has(QStringLiteral("chkRetryDirect"))) {
        // The pass over the table has already replaced the member's initial value, so it has to be
        // set again here.
        s.retryDirect = true;
    }
    // Only position 1 selects Base64 here, so 2 gives 0, whereas fromRow takes any positive number
    // as 1.
    s.encoding = s.encoding == 1 ? 1 : 0;
    s.domainType = std::clamp(s.domainType, 0, 2);
    // An unattended run of a mailing scheduled without a HELO name announces its own machine.
    if (unattended && s.domainType == 1) {
        // An empty shown name makes the run use its fallback greeting.
        s.shownDomain.clear();
    }
    return s;
}

SendControls SendSettings::toControls() const
{
    return controlsOf(*this, true);
}

SendSettings SendSettings::fromSnapshot(const QString& snapshot, const QString& storedPassword)
{
    // The text is restored into a temporary holder, which must happen before its settings are
    // read. They are returned by value and outlive it.
    frmInviaScheduled holder;
    holder.restoreSnapshot(snapshot, storedPassword);
    return holder.sendSettings();
}

QString SendSettings::toSnapshot() const
{
    // The password is left out of these controls, so its clear text does not enter the map; its
    // line is made separately below.
    const SendControls c = controlsOf(*this, false);
    QString out;
    auto line = [&out](const char* name, int index, const QString& value) {
        out += QLatin1String(name) + QLatin1Char(' ') + QString::number(index) + QLatin1Char(' ')
            + modSnapshot::escapeValue(value) + QLatin1String("\r\n");
    };
    QStringList combos;  // written already
    for (const SendField& f : SendField::all()) {
        const QString name = QLatin1String(f.control);
        switch (f.form) {
        case Form::Password: {
            QString stored;
            // An empty password still gets a line, with an empty value, while one that cannot be
            // protected gets none. The two cases stay distinguishable in the text.
            if (password.isEmpty()) {
                line(f.control, f.index, QString());
            } else if (password.protectForDataFolder(&stored)) {
                line(f.control, f.index, stored);
            }
            break;
        }
        // Both buttons are written because readControl takes a missing direct line to mean relay.
        case Form::Route:
            line(f.control, RouteButton::Relay, c.value(name, RouteButton::Relay));
            line(f.control, RouteButton::Direct, c.value(name, RouteButton::Direct));
            break;
        case Form::ComboPosition:
        case Form::ComboText:
            // One line for the combo, where its first setting stands.
            if (!combos.contains(name)) {
                line(f.control, -1, c.value(name));
                combos << name;
            }
            break;
        case Form::Text:
        case Form::Check:
            line(f.control, f.index, c.value(name, f.index));
            break;
        }
    }
    return out;
}
