/*
 * Turns the bytes of a vCard file into rows of 27 strings. read() loads the file and hands it to
 * parse(), which cuts physical lines, joins continued ones and has parseLine() take each complete
 * line apart. The properties of an open card gather in a CardBuilder, whose card() lays them out
 * by field number once the card ends. Lines and parameters are found on raw bytes, and toText()
 * decodes each value by itself, so the values of one file may use different charsets.
 */
#include "VCardReader.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

#include "Charsets.h"
#include "CsvRecordStream.h"
#include "ErrorTrap.h"

namespace ContactImport {

namespace {

// One logical line taken apart, its value still undecoded bytes. CardBuilder::add() skips a
// property whose name is empty.
struct Property
{
    QByteArray name;  // upper case, group removed
    QList<QByteArray> types;  // upper case: HOME, WORK, CELL, FAX, PREF, ...
    QByteArray charset;
    bool quotedPrintable = false;
    bool binary = false;
    int pref = 100;  // lower is more preferred
    QByteArray value;
};

// Splits at `sep` outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray& s, char sep)
{
    QList<QByteArray> parts;
    QByteArray cur;
    bool quoted = false;
    for (char c : s) {
        // Quotes only switch the state and are dropped: TYPE="home,work" leaves the split at ";"
        // as TYPE=home,work, which the later split at "," turns into two types.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == sep && !quoted) {
            parts.append(cur);
            cur.clear();
            continue;
        }
        cur.append(c);
    }
    // The last part is added even when empty, so the result has at least one element.
    parts.append(cur);
    return parts;
}

// Finds the colon that parts the name and parameters from the value, or -1. A colon within a
// quoted parameter does not count.
qsizetype colonOutsideQuotes(const QByteArray& line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"') {
            quoted = !quoted;
        } else if (line.at(i) == ':' && !quoted) {
            return i;
        }
    }
    return -1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes to bytes, not characters: "=C3=A9" becomes the two bytes that toText() then reads in the
// value's charset. A "=" not followed by two hex digits stays as written, unless it is the last
// character.
QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            const int hi = hexValue(in.at(i + 1));
            const int lo = hexValue(in.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        if (c == '=' && i == in.size() - 1) {
            break;  // a soft line break left at the end
        }
        out.append(c);
    }
    return out;
}

Property parseLine(const QByteArray& line)
{
    Property p;
    const qsizetype colon = colonOutsideQuotes(line);
    if (colon < 0) {
        return p;
    }
    const QList<QByteArray> head = splitOutsideQuotes(line.left(colon), ';');
    QByteArray name = head.value(0).trimmed().toUpper();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        name = name.mid(dot + 1);  // "item1.EMAIL"
    }
    p.name = name;
    // Kept raw, because the encoding and charset that tell how to read it are only found in the
    // loop below.
    p.value = line.mid(colon + 1);
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray param = head.at(i).trimmed();
        const qsizetype eq = param.indexOf('=');
        const QByteArray key = (eq < 0 ? param : param.left(eq)).trimmed().toUpper();
        const QByteArray val = eq < 0 ? QByteArray() : param.mid(eq + 1).trimmed();
        if (eq < 0) {
            // vCard 2.1 writes types and encodings bare.
            if (key == "QUOTED-PRINTABLE") {
                p.quotedPrintable = true;
            } else if (key == "BASE64" || key == "B") {
                p.binary = true;
            } else {
                p.types.append(key);
            }
            continue;
        }
        if (key == "TYPE") {
            for (const QByteArray& t : splitOutsideQuotes(val, ',')) {
                p.types.append(t.trimmed().toUpper());
            }
        } else if (key == "ENCODING") {
            const QByteArray e = val.toUpper();
            if (e == "QUOTED-PRINTABLE") {
                p.quotedPrintable = true;
            } else if (e == "B" || e == "BASE64") {
                p.binary = true;
            }
        } else if (key == "CHARSET") {
            p.charset = val;
        } else if (key == "PREF") {
            p.pref = std::max(1, val.toInt());
        }
    }
    // The type PREF ranks as 1, level with the parameter PREF=1, so both notations sort together.
    if (p.types.contains("PREF")) {
        p.pref = std::min(p.pref, 1);
    }
    return p;
}

QString toText(const Property& p, const QByteArray& raw)
{
    // Quoted-printable is undone first, since the charset describes the bytes behind that
    // encoding. When the conversion does not report success, the bytes are decoded as if no
    // charset had been named.
    QByteArray bytes = p.quotedPrintable ? decodeQuotedPrintable(raw) : raw;
    if (!p.charset.isEmpty()) {
        bool ok = false;
        const QString t = Charsets::toUnicode(bytes, QString::fromLatin1(p.charset), &ok);
        if (ok) {
            return t;
        }
    }
    return CsvRecordStream::decodeAll(bytes);
}

QString unescape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Both characters are consumed at once, so two backslashes followed by "n" give one
        // backslash and an "n", not a line break. A single backslash at the very end stays.
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s.at(i + 1);
            if (n == QLatin1Char('n') || n == QLatin1Char('N')) {
                out += QLatin1Char('\n');
            } else {
                out += n;  // \, \; \\ \:
            }
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// The parts of a structured value (N, ADR, ORG), split at every ";" not escaped.
QStringList components(const QString& s)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // The escape is copied undecoded so that its ";" does not split; unescape() resolves it
        // once the part is complete. "a\;b;c" gives "a;b" and "c".
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            cur += c;
            cur += s.at(i + 1);
            ++i;
            continue;
        }
        if (c == QLatin1Char(';')) {
            parts.append(unescape(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    parts.append(unescape(cur));
    return parts;
}

// A value that may occur several times in a card, with its types and rank to choose by. E-mails
// and phones use `value`, addresses use `parts`.
struct Typed
{
    QString value;
    QStringList parts;
    QList<QByteArray> types;
    int pref = 100;
    int order = 0;
};

// Collects the properties of one card; the choice among several e-mails, phones or addresses waits
// for card(), when all of them are known. A later FN or N replaces the earlier one, while
// NICKNAME, TITLE, URL, BDAY and NOTE keep their first value that is not empty.
class CardBuilder
{
public:
    void add(const Property& p, bool v21)
    {
        if (p.binary || p.name.isEmpty()) {
            return;
        }
        const QString text = toText(p, p.value);
        Q_UNUSED(v21);
        if (p.name == "FN") {
            fn = unescape(text).trimmed();
        } else if (p.name == "N") {
            // The text goes in still escaped: unescaping first would turn an escaped ";" into a
            // separator.
            n = components(text);
        } else if (p.name == "NICKNAME") {
            if (nickname.isEmpty())
                nickname = unescape(text).trimmed();
        } else if (p.name == "EMAIL") {
            QString v = unescape(text).trimmed();
            if (v.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                v = v.mid(7);
            // Empty addresses are left out so that they cannot take one of the three e-mail
            // fields.
            if (!v.isEmpty())
                emails.push_back({v, {}, p.types, p.pref, int(emails.size())});
        } else if (p.name == "TEL") {
            QString v = unescape(text).trimmed();
            if (v.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                v = v.mid(4);
            if (!v.isEmpty())
                tels.push_back({v, {}, p.types, p.pref, int(tels.size())});
        } else if (p.name == "ADR") {
            adrs.push_back({QString(), components(text), p.types, p.pref, int(adrs.size())});
        } else if (p.name == "ORG") {
            if (org.isEmpty())
                org = components(text);
        } else if (p.name == "TITLE") {
            if (title.isEmpty())
                title = unescape(text).trimmed();
        } else if (p.name == "URL") {
            if (url.isEmpty())
                url = unescape(text).trimmed();
        } else if (p.name == "BDAY") {
            if (bday.isEmpty())
                bday = unescape(text).trimmed();
        } else if (p.name == "NOTE") {
            if (note.isEmpty())
                note = unescape(text);
        }
    }

    VCardReader::Card card() const
    {
        VCardReader::Card c;
        // value(i) gives an empty string past the end of the list, so a short N, ADR or ORG needs
        // no length check.
        auto part = [](const QStringList& l, int i) { return l.value(i).trimmed(); };
        // N puts the family name first: "Doe;John;Q" fills field 2 with "John", 3 with "Doe" and 4
        // with "Q".
        c[2] = part(n, 1);
        c[3] = part(n, 0);
        c[4] = part(n, 2);
        c[5] = fn;
        if (c[5].isEmpty()) {
            QStringList bits;
            // Given, middle, family: the N above gives "John Q Doe", and empty parts leave no
            // double blank.
            for (const QString& b : {c[2], c[4], c[3]}) {
                if (!b.isEmpty())
                    bits << b;
            }
            c[5] = bits.join(QLatin1Char(' '));
        }
        c[6] = nickname;
        std::vector<Typed> mails = emails;
        // A stable sort keeps file order among equal ranks: prefs 100, 1, 100 come out as second,
        // first, third. It works on a copy because card() is const.
        std::stable_sort(
            mails.begin(), mails.end(), [](const Typed& a, const Typed& b) { return a.pref < b.pref; });
        for (size_t i = 0; i < mails.size() && i < 3; ++i) {
            c[7 + i] = mails[i].value;
        }
        auto has = [](const Typed& t, const char* type) { return t.types.contains(QByteArray(type)); };
        auto firstTel = [&](auto pred) {
            for (const Typed& t : tels) {
                if (pred(t))
                    return t.value;
            }
            return QString();
        };
        // Fax and cell numbers are kept out here, so one typed HOME and FAX goes to field 13 and
        // not to 10. A number typed both HOME and WORK fills 10 and 11.
        c[10] = firstTel([&](const Typed& t) { return has(t, "HOME") && !has(t, "FAX") && !has(t, "CELL"); });
        c[11] = firstTel([&](const Typed& t) { return has(t, "WORK") && !has(t, "FAX") && !has(t, "CELL"); });
        c[12] = firstTel([&](const Typed& t) { return has(t, "CELL"); });
        c[13] = firstTel([&](const Typed& t) { return has(t, "FAX"); });
        c[14] = tels.empty() ? QString() : tels.front().value;
        const Typed* home = nullptr;
        const Typed* work = nullptr;
        for (const Typed& a : adrs) {
            if (!home && has(a, "HOME"))
                home = &a;
            if (!work && has(a, "WORK"))
                work = &a;
        }
        // Without an address marked HOME, the first one not marked WORK stands in; if all are
        // marked WORK, fields 15 to 19 stay empty.
        if (!home) {
            for (const Typed& a : adrs) {
                if (!has(a, "WORK")) {
                    home = &a;
                    break;
                }
            }
        }
        if (home) {
            // ADR holds extended address, street, city, region, postal code and country at 1 to 6.
            // The extended address is used only when the street is empty, and 5 comes before 4
            // because field 17 is the postal code and 18 the region.
            c[15] = part(home->parts, 2).isEmpty() ? part(home->parts, 1) : part(home->parts, 2);
            c[16] = part(home->parts, 3);
            c[17] = part(home->parts, 5);
            c[18] = part(home->parts, 4);
            c[19] = part(home->parts, 6);
        }
        if (work) {
            QStringList bits;
            // Same order as the home fields: ";;1 Main St;Springfield;IL;62701;USA" becomes "1
            // Main St, Springfield, 62701, IL, USA".
            for (int i : {2, 3, 5, 4, 6}) {
                if (!part(work->parts, i).isEmpty())
                    bits << part(work->parts, i);
            }
            c[20] = bits.join(QStringLiteral(", "));
        }
        c[21] = part(org, 0);
        c[22] = part(org, 1);
        c[23] = title;
        c[24] = url;
        c[25] = bday;
        c[26] = note;
        return c;
    }

    QString fn, nickname, title, url, bday, note;
    QStringList n, org;
    std::vector<Typed> emails, tels, adrs;
};

bool startsWithBlank(const QByteArray& l)
{
    return !l.isEmpty() && (l.at(0) == ' ' || l.at(0) == '\t');
}

}  // namespace

// Results of an earlier read are cleared first, so cards() and errorString() speak of this path
// alone.
bool VCardReader::read(const QString& path)
{
    VBW_PROC("VCardReader", "read", VBW_ARG(path));
    m_cards.clear();
    m_error.clear();
    QFile f(path);
    if (path.trimmed().isEmpty()) {
        m_error = QStringLiteral("No file was chosen.");
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        m_error =
            QFileInfo::exists(path) ? QStringLiteral("Not a regular file.") : QStringLiteral("No such file.");
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll() has no way to report an error in its result, so a read that broke off shows only
    // here.
    if (f.error() != QFileDevice::NoError) {
        m_error = f.errorString();
        return false;
    }
    parse(bytes);
    // An empty or blank file is no error: it reads as a book without cards.
    if (m_cards.empty() && !bytes.trimmed().isEmpty() && !bytes.toUpper().contains("BEGIN:VCARD")) {
        m_error = QStringLiteral("The file holds no vCard.");
        return false;
    }
    return true;
}

void VCardReader::parse(const QByteArray& input)
{
    m_cards.clear();
    QByteArray bytes = input;
    // UTF-16 has to become UTF-8 first, as the scan below compares single bytes. The UTF-8 mark is
    // cut off, or the first line's name would not equal BEGIN.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        bytes = CsvRecordStream::decodeAll(bytes).toUtf8();
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    // Physical lines at CR LF, LF or CR.
    QList<QByteArray> lines;
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes.at(i);
            if (c == '\r' || c == '\n') {
                lines.append(bytes.mid(start, i - start));
                // CR LF counts as one line end. Taken as two, it would put an empty line before
                // each folded line and cut it off from its property.
                if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
                    ++i;
                }
                start = i + 1;
            }
        }
        if (start < bytes.size()) {
            lines.append(bytes.mid(start));
        }
    }
    // 0 outside any card, 1 inside a card, 2 or more inside nested ones.
    int depth = 0;
    bool v21 = true;
    // A card nested in another stands behind the outer card's AGENT property (2.1). Any other
    // BEGIN inside a card starts the next card: the one before it lacked its END, and is kept.
    bool agentBefore = false;
    CardBuilder card;
    QByteArray logical;
    // Looks only left of the colon, so a "=" ending an ordinary value, such as a web address, is
    // not taken for a soft line break.
    auto isQp = [](const QByteArray& l) {
        const qsizetype colon = colonOutsideQuotes(l);
        return colon >= 0 && l.left(colon).toUpper().contains("QUOTED-PRINTABLE");
    };
    // Handles the logical line once it is known to be complete, then empties it.
    auto flush = [&]() {
        if (logical.isEmpty()) {
            return;
        }
        const Property p = parseLine(logical);
        logical.clear();
        // Taken before the flag is set anew: it tells whether the previous logical line was the
        // AGENT property, and any other property in between clears it.
        const bool agent = agentBefore;
        agentBefore = depth == 1 && p.name == "AGENT" && p.value.trimmed().isEmpty();
        if (p.name == "BEGIN" && p.value.trimmed().toUpper() == "VCARD") {
            // BEGIN, FN:A, BEGIN, FN:B, END gives two cards; depth stays at 1 throughout, so the
            // one END closes the second.
            if (depth == 1 && !agent) {
                m_cards.push_back(card.card());
                card = CardBuilder();
                v21 = true;
                return;
            }
            // Only the step from 0 to 1 starts a new builder; a nested BEGIN leaves what the outer
            // card has gathered.
            if (++depth == 1) {
                card = CardBuilder();
                v21 = true;
            }
            return;
        }
        if (p.name == "END" && p.value.trimmed().toUpper() == "VCARD") {
            // An END outside any card is ignored, and the END of a nested card only returns to the
            // outer one.
            if (depth > 0 && --depth == 0) {
                m_cards.push_back(card.card());
            }
            return;
        }
        if (depth != 1) {
            return;  // outside a card, or inside a nested one
        }
        if (p.name == "VERSION") {
            // Decides how folded lines are joined below; until a VERSION line is seen, a card
            // counts as 2.1.
            v21 = p.value.trimmed() == "2.1";
            return;
        }
        card.add(p, v21);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& l = lines.at(i);
        // Must come before the folding test: after a soft break the next line belongs to the value
        // whole, even when it starts with a blank. "ab=" and " cd" give "ab cd".
        if (!logical.isEmpty() && logical.endsWith('=') && isQp(logical)) {
            // A quoted-printable soft line break: the value goes on in the next line.
            logical.chop(1);
            logical += l;
            continue;
        }
        if (startsWithBlank(l) && !logical.isEmpty()) {
            // Folding: 3.0 and 4.0 remove the one blank; 2.1 keeps it.
            logical += v21 ? l : l.mid(1);
            continue;
        }
        flush();
        logical = l;
    }
    // No further line follows to complete the last one. This has to precede the depth test, as
    // that line may be the closing END or a property of the open card.
    flush();
    if (depth > 0) {
        // The file ends inside a card (its END line missing): what it holds is kept.
        m_cards.push_back(card.card());
    }
}

}  // namespace ContactImport
