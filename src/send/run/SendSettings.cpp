#include "SendSettings.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "RunSettings.h"
#include "SecretBox.h"
#include "SendControls.h"
#include "SendPageRules.h"
#include "frmInviaScheduled.h"
#include "SnapshotValues.h"

namespace {

// The key that seals passwords held in memory: random, made once per process, never stored.
const unsigned char* processKey()
{
    static unsigned char key[crypto_secretbox_KEYBYTES];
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
    if (clear.isEmpty()) {
        return p;
    }
    const unsigned char* key = processKey();
    if (!key) {
        throw std::runtime_error("the secret box library cannot start");
    }
    const QByteArray plain = clear.toUtf8();
    QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key);
    p.m_sealed = out;
    return p;
}

QString SealedPassword::open() const
{
    if (m_sealed.isEmpty()) {
        return {};
    }
    const unsigned char* key = processKey();
    const qsizetype head = crypto_secretbox_NONCEBYTES;
    if (!key || m_sealed.size() < head + qsizetype(crypto_secretbox_MACBYTES)) {
        return {};
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(m_sealed.constData());
    QByteArray plain(m_sealed.size() - head - qsizetype(crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + head,
                                   static_cast<unsigned long long>(m_sealed.size() - head), nonce, key)
        != 0) {
        return {};
    }
    const QString clear = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return clear;
}

bool SealedPassword::protectForDataFolder(QString* out) const
{
    QString clear = open();
    const bool ok = SecretBox::forDataFolder().protect(clear, out);
    clear.fill(QChar(' '));
    return ok;
}

SendSettings SendSettings::fromRow(const SmtpSettingsRow::Values& row, const QString& localHostName)
{
    auto text = [&row](const char* column) { return row.value(QLatin1String(column)).toString(); };
    auto flag = [&row](const char* column) { return row.value(QLatin1String(column)).toBool(); };
    auto number = [&row](const char* column) { return row.value(QLatin1String(column)).toInt(); };
    SendSettings s;
    s.sender = text("sender");
    s.senderName = text("sendername");
    s.replyTo = text("replyto");
    s.server = text("server");
    s.port = text("portnumber");
    s.ssl = flag("SSL");
    s.authenticate = flag("auth");
    s.userName = text("username");
    s.password = SealedPassword::seal(text("password"));
    s.relay = flag("relay");
    s.retryDirect = flag("retrydirect");
    s.retrySmtp = flag("retrysmtp");
    s.specialDns = flag("specialdns");
    s.dns = text("dns");
    s.blockSize = text("block");
    s.blockPause = text("pause");
    s.messagePause = text("pausemsg");
    s.timeout = text("timeout");
    s.connections = text("connections");
    s.retries = text("retries");
    s.retryPause = text("retriespause");
    s.encoding = number("encoding") > 0 ? 1 : 0;
    s.xMailerText = text("xmailertext");
    s.xMailerType = number("xmailertype");
    s.domainType = std::clamp(number("domaintype"), 0, 2);
    s.domainText = text("domaintext");
    // What the send page shows for each domain type.
    if (s.domainType == 0) {
        s.shownDomain = SendPageRules::CorrectDomain(localHostName);
    } else if (s.domainType == 2) {
        s.shownDomain = s.domainText;
    }
    for (size_t i = 0; i < 10; ++i) {
        s.headerName[i] = text(("headername" + std::to_string(i)).c_str());
        s.headerValue[i] = text(("headervalue" + std::to_string(i)).c_str());
    }
    s.deliveryNotification = flag("deliverynotification");
    s.highPriority = flag("highpriority");
    s.listUnsubscribe = flag("listunsubscribe");
    return s;
}

SmtpSettingsRow::Values SendSettings::toRow() const
{
    SmtpSettingsRow::Values v;
    auto put = [&v](const char* column, const QVariant& value) { v.insert(QLatin1String(column), value); };
    put("sender", sender);
    put("sendername", senderName);
    put("replyto", replyTo);
    put("server", server);
    put("portnumber", port);
    put("SSL", ssl);
    put("auth", authenticate);
    put("username", userName);
    put("password", password.open());
    put("relay", relay);
    put("retrydirect", retryDirect);
    put("retrysmtp", retrySmtp);
    put("specialdns", specialDns);
    put("dns", dns);
    put("block", blockSize);
    put("pause", blockPause);
    put("pausemsg", messagePause);
    put("timeout", timeout);
    put("connections", connections);
    put("retries", retries);
    put("retriespause", retryPause);
    put("encoding", encoding);
    put("xmailertext", xMailerText);
    put("xmailertype", xMailerType);
    put("domaintype", domainType);
    put("domaintext", domainText);
    for (size_t i = 0; i < 10; ++i) {
        put(("headername" + std::to_string(i)).c_str(), headerName[i]);
        put(("headervalue" + std::to_string(i)).c_str(), headerValue[i]);
    }
    put("deliverynotification", deliveryNotification);
    put("highpriority", highPriority);
    put("listunsubscribe", listUnsubscribe);
    return v;
}

SendSettings SendSettings::fromControls(const SendControls& c, RunKind kind)
{
    const bool unattended = kind == RunKind::Unattended;
    auto box = [&c](int index) { return c.text(QStringLiteral("txtSMTP"), index); };
    auto ticked = [&c](const char* name) { return c.checked(QLatin1String(name)); };
    SendSettings s;
    s.sender = box(SmtpBox::Sender);
    s.senderName = box(SmtpBox::SenderName);
    s.replyTo = box(SmtpBox::ReplyTo);
    s.server = box(SmtpBox::Server);
    s.port = box(SmtpBox::Port);
    s.ssl = ticked("chkSSL");
    s.authenticate = ticked("chkAuth");
    s.userName = box(SmtpBox::UserName);
    s.password = SealedPassword::seal(box(SmtpBox::Password));
    if (unattended) {
        // The route buttons decide; without lines for them relay stays on.
        s.relay = !c.chosen(QStringLiteral("optRelay"), RouteButton::Direct)
            || c.chosen(QStringLiteral("optRelay"), RouteButton::Relay);
    } else {
        s.relay = ticked("chkUseRelay");
    }
    // A snapshot without a line for it keeps its initial tick.
    s.retryDirect = (unattended && !c.has(QStringLiteral("chkRetryDirect"))) || ticked("chkRetryDirect");
    s.retrySmtp = ticked("chkRetrySmtp");
    s.specialDns = ticked("chkDNS");
    s.dns = box(SmtpBox::DnsServer);
    s.blockSize = box(SmtpBox::BlockSize);
    s.blockPause = box(SmtpBox::BlockPause);
    s.timeout = box(SmtpBox::Timeout);
    s.messagePause = box(SmtpBox::MessagePause);
    s.connections = box(SmtpBox::Connections);
    s.retries = box(SmtpBox::Retries);
    s.retryPause = box(SmtpBox::RetryPause);
    s.encoding = c.comboPosition(QStringLiteral("cboEncoding")) == 1 ? 1 : 0;
    s.xMailerText = c.comboText(QStringLiteral("cboXMailer"));
    if (unattended) {
        s.xMailerType = c.comboPosition(QStringLiteral("cboXMailer"));
    } else {
        const double t = RunSettings::readNumber(c.text(QStringLiteral("txtXmailer")));
        s.xMailerType = t == 0 ? 0 : (t == 1 ? 1 : -1);
    }
    s.domainType = std::clamp(c.comboPosition(QStringLiteral("cboDomainType")), 0, 2);
    s.domainText = c.text(QStringLiteral("txtDomainText"));
    s.shownDomain = box(SmtpBox::HeloName);
    // An unattended run of a mailing scheduled without a HELO name announces its own machine.
    if (unattended && c.comboPosition(QStringLiteral("cboDomainType")) == 1) {
        s.shownDomain.clear();
    }
    for (int i = 0; i < 10; ++i) {
        s.headerName[size_t(i)] = c.text(QStringLiteral("txtHeaderName"), i);
        s.headerValue[size_t(i)] = c.text(QStringLiteral("txtHeaderValue"), i);
    }
    s.deliveryNotification = ticked("chkDelivery");
    s.highPriority = ticked("chkPriority");
    s.listUnsubscribe = ticked("chkListUnsubscribe");
    s.ignoreSocketErrors = ticked("chkIgnoreSocket");
    s.showErrors = ticked("chkShowErrors");
    s.writeDebugLog = ticked("chkWriteDebugLog");
    s.useCache = ticked("chkUseCache");
    s.compatibility = ticked("chkCompatible");
    return s;
}

SendSettings SendSettings::fromSnapshot(const QString& snapshot, const QString& storedPassword)
{
    frmInviaScheduled holder;
    holder.restoreSnapshot(snapshot, storedPassword);
    return holder.sendSettings();
}

QString SendSettings::toSnapshot() const
{
    QString out;
    auto line = [&out](const char* name, int index, const QString& value) {
        out += QLatin1String(name) + QLatin1Char(' ') + QString::number(index) + QLatin1Char(' ')
            + modSnapshot::escapeValue(value) + QLatin1String("\r\n");
    };
    auto check = [&line](const char* name, bool on) { line(name, -1, on ? QStringLiteral("1") : QStringLiteral("0")); };
    const QString boxes[SmtpBox::Count] = {sender, server, userName, QString(), blockSize, blockPause,
        timeout, dns, messagePause, connections, retries, retryPause, senderName, shownDomain, replyTo, port};
    for (int i = 0; i < SmtpBox::Count; ++i) {
        if (i == SmtpBox::Password) {
            QString stored;
            if (password.isEmpty()) {
                line("txtSMTP", SmtpBox::Password, QString());
            } else if (password.protectForDataFolder(&stored)) {
                line("txtSMTP", SmtpBox::Password, stored);
            }
            continue;
        }
        line("txtSMTP", i, boxes[i]);
    }
    line("optRelay", RouteButton::Relay, relay ? QStringLiteral("-1") : QStringLiteral("0"));
    line("optRelay", RouteButton::Direct, relay ? QStringLiteral("0") : QStringLiteral("-1"));
    check("chkSSL", ssl);
    check("chkAuth", authenticate);
    check("chkRetryDirect", retryDirect);
    check("chkRetrySmtp", retrySmtp);
    check("chkDNS", specialDns);
    line("cboEncoding", -1, QString::number(encoding) + QLatin1Char(' '));
    line("cboXMailer", -1, QString::number(xMailerType) + QLatin1Char(' ') + xMailerText);
    line("cboDomainType", -1, QString::number(domainType) + QLatin1Char(' '));
    line("txtDomainText", -1, domainText);
    for (int i = 0; i < 10; ++i) {
        line("txtHeaderName", i, headerName[size_t(i)]);
        line("txtHeaderValue", i, headerValue[size_t(i)]);
    }
    check("chkDelivery", deliveryNotification);
    check("chkPriority", highPriority);
    check("chkListUnsubscribe", listUnsubscribe);
    check("chkIgnoreSocket", ignoreSocketErrors);
    check("chkShowErrors", showErrors);
    check("chkWriteDebugLog", writeDebugLog);
    check("chkUseCache", useCache);
    check("chkCompatible", compatibility);
    return out;
}
