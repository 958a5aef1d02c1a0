/*
 * Splits a typed server into host and port text. splitTyped takes the result of split and holds it
 * back while the text may still be the start of an IPv6 address.
 */
#include "ServerAddress.h"

#include <QHostAddress>

namespace ServerAddress {

std::optional<HostAndPortText> split(const QString& text)
{
    const qsizetype n = text.size();
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // For "[::1]:25", close is 4 and n is 8, giving "::1" and "25". The bounds demand a host
        // and a port text, and keep text[close + 1] in range.
        if (close > 1 && close + 1 < n - 1 && text[close + 1] == QLatin1Char(':')) {
            return HostAndPortText{text.mid(1, close - 1), text.mid(close + 2)};
        }
        return std::nullopt;
    }
    if (text.count(QLatin1Char(':')) > 1) {
        QHostAddress address;
        if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol) {
            return std::nullopt;
        }
    }
    const qsizetype p = text.indexOf(QLatin1Char(':'));
    if (p <= 0 || p >= n - 1) {
        return std::nullopt;
    }
    return HostAndPortText{text.left(p), text.mid(p + 1)};
}

std::optional<HostAndPortText> splitTyped(const QString& text)
{
    const auto parts = split(text);
    if (!parts || parts->portText.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : parts->portText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    if (!text.startsWith(QLatin1Char('['))) {
        const QString& host = parts->host;
        // "cafe:25" waits, since four hex digits can be an IPv6 group; "cafes:25" and "mail:25"
        // split. Brackets already mark where the host ends, so they skip this test.
        bool hexGroup = !host.isEmpty() && host.size() <= 4;
        for (const QChar c : host) {
            const char a = c.toLatin1();
            if (!((a >= '0' && a <= '9') || (a >= 'a' && a <= 'f') || (a >= 'A' && a <= 'F'))) {
                hexGroup = false;
                break;
            }
        }
        if (hexGroup) {
            return std::nullopt;
        }
    }
    return parts;
}

}  // namespace ServerAddress
