/*
 * Reads address lists from typed text with a scanner of its own and from raw headers with GMime,
 * and writes them back as text. parse() walks from one unquoted separator to the next; a piece
 * without an address waits, to be joined to a later piece or to stand alone, and parseMailbox()
 * splits a finished text into name and address. findUnquoted() makes the cuts, so a separator
 * inside quotes or a comment does not count. displayPhrase() adds the quotes and escapes that
 * unquote() strips on the next reading.
 */
#include "AddressList.h"

#include <gmime/gmime.h>

#include "GMimeLibrary.h"

namespace {

using AddressList::Mailbox;

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString unquote(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QChar('"')) && s.endsWith(QChar('"'))) {
        s = s.mid(1, s.size() - 2);
        QString out;
        for (int i = 0; i < s.size(); ++i) {
            // A backslash gives way to the character after it; one at the very end has nothing to
            // escape and stays.
            if (s.at(i) == QChar('\\') && i + 1 < s.size())
                ++i;
            out += s.at(i);
        }
        return out;
    }
    return s;
}

// Index of the first `wanted` character outside quotes, comments and angle brackets (the
// brackets themselves count as outside), -1 when there is none.
qsizetype findUnquoted(const QString& s, QChar wanted, qsizetype from = 0, bool last = false)
{
    // The scan starts outside quotes and comments, so `from` must not point into one: a closing
    // quote would then be read as an opening one.
    bool quoted = false;
    int paren = 0;
    qsizetype found = -1;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted) {
            if (c == QChar('\\'))
                ++i;
            else if (c == QChar('"'))
                quoted = false;
            continue;
        }
        if (paren > 0) {
            if (c == QChar('\\'))
                ++i;
            else if (c == QChar('('))
                ++paren;
            else if (c == QChar(')'))
                --paren;
            // The outermost closing parenthesis goes on to the match test only when it is the
            // character wanted.
            if (paren > 0 || wanted != QChar(')'))
                continue;
        }
        // Testing before the state changes lets an opening parenthesis be found itself, as
        // parseMailbox() needs.
        if (c == wanted) {
            if (!last)
                return i;
            found = i;
        }
        if (c == QChar('"'))
            quoted = true;
        else if (c == QChar('('))
            paren = 1;
    }
    return found;
}

Mailbox parseMailbox(const QString& piece)
{
    Mailbox mb;
    // The last bracket starts the address and earlier ones stay in the name: "a <b> <c@d>" gives
    // the name "a <b>" and the address "c@d".
    const qsizetype lt = findUnquoted(piece, QChar('<'), 0, true);
    if (lt >= 0) {
        const qsizetype gt = piece.indexOf(QChar('>'), lt);
        // Without a closing bracket, the length -1 takes the rest of the text.
        mb.address = piece.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1).trimmed();
        const QString written = piece.left(lt).trimmed();
        mb.quoted = written.size() >= 2 && written.startsWith(QChar('"')) && written.endsWith(QChar('"'));
        mb.name = unquote(written);
        return mb;
    }
    const qsizetype paren = findUnquoted(piece, QChar('('));
    if (paren >= 0) {
        // "a@b (Comment)": the comment is the old way of naming the person.
        mb.address = piece.left(paren).trimmed();
        // In that example paren is 4 and close is 12, so mid(5, 7) gives "Comment"; an unclosed
        // comment runs to the end.
        const qsizetype close = piece.lastIndexOf(QChar(')'));
        mb.name = piece.mid(paren + 1, close > paren ? close - paren - 1 : -1).trimmed();
        return mb;
    }
    mb.address = piece.trimmed();
    return mb;
}

// A display name or group name as shown to the user: quoted only where our own reading would
// otherwise take it apart.
QString displayPhrase(const QString& name)
{
    static const QString specials = QStringLiteral(",;:<>@()");
    // unquote() would strip quotes that enclose the whole name, so such a name is quoted once more
    // and its own quotes are escaped.
    bool quote = name.size() >= 2 && name.startsWith(QChar('"')) && name.endsWith(QChar('"'));
    for (QChar c : name)
        quote = quote || specials.contains(c);
    if (!quote)
        return name;
    QString out = QStringLiteral("\"");
    for (QChar c : name) {
        if (c == QChar('"') || c == QChar('\\'))
            out += QChar('\\');
        out += c;
    }
    return out + QChar('"');
}

}  // namespace

namespace AddressList {

QList<Item> parse(const QString& text)
{
    QList<Item> items;
    Item group;
    bool inGroup = false;
    QString pending;  // pieces without an address, waiting to become the next mailbox's name

    auto emitMailbox = [&](const Mailbox& mb) {
        if (mb.address.isEmpty() && mb.name.isEmpty())
            return;
        if (inGroup)
            group.mailboxes.append(mb);
        else
            items.append({false, QString(), {mb}});
    };
    auto flushPending = [&] {
        if (!pending.isEmpty())
            emitMailbox(parseMailbox(pending));
        pending.clear();
    };
    auto finishPiece = [&](const QString& raw) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            return;
        // A bracket completes a mailbox and takes the waiting text as the start of its name: "Doe,
        // John <j@x>" arrives as "Doe" and "John <j@x>" and is joined again.
        if (findUnquoted(piece, QChar('<')) >= 0) {
            emitMailbox(parseMailbox(pending.isEmpty() ? piece : pending + QStringLiteral(", ") + piece));
            pending.clear();
        } else if (findUnquoted(piece, QChar('@')) >= 0) {
            // Waiting text is no name for a bare address and becomes an entry of its own: "Bob,
            // a@b" gives two mailboxes, the first with "Bob" as its address.
            flushPending();
            emitMailbox(parseMailbox(piece));
        } else {
            pending = pending.isEmpty() ? piece : pending + QStringLiteral(", ") + piece;
        }
    };

    qsizetype start = 0;
    qsizetype i = 0;
    // The bound includes text.size(): after the trailing comma of "Bob," one more round with an
    // empty piece reaches flushPending(), without which "Bob" would be lost.
    while (i <= text.size()) {
        qsizetype comma = findUnquoted(text, QChar(','), i);
        // Groups do not nest: inside one a colon is ordinary text, and only there does a semicolon
        // separate.
        qsizetype colon = inGroup ? -1 : findUnquoted(text, QChar(':'), i);
        qsizetype semi = inGroup ? findUnquoted(text, QChar(';'), i) : -1;
        // Colons inside angle brackets (source routes) are not group syntax.
        if (colon >= 0) {
            const qsizetype lt = findUnquoted(text, QChar('<'), i);
            if ((lt >= 0 && lt < colon) || findUnquoted(text, QChar(';'), colon) < 0)
                colon = -1;
        }
        qsizetype next = text.size();
        for (qsizetype c : {comma, colon, semi})
            if (c >= 0 && c < next)
                next = c;
        const QString piece = text.mid(start, next - start);
        if (next == text.size()) {
            finishPiece(piece);
            flushPending();
            break;
        }
        if (next == colon) {
            group =
                Item{true, unquote(pending.isEmpty() ? piece : pending + QStringLiteral(", ") + piece), {}};
            pending.clear();
            inGroup = true;
        } else if (next == semi) {
            // The last member has no comma behind it, so it is finished here, while inGroup still
            // sends it to the group.
            finishPiece(piece);
            flushPending();
            items.append(group);
            inGroup = false;
        } else {
            finishPiece(piece);
        }
        start = i = next + 1;
    }
    if (inGroup)
        items.append(group);
    return items;
}

QString display(const QList<Item>& items)
{
    auto mailbox = [](const Mailbox& mb) {
        return mb.name.isEmpty() ? mb.address
                                 : displayPhrase(mb.name) + QStringLiteral(" <") + mb.address + QChar('>');
    };
    return join(items, mailbox, displayPhrase);
}

bool readHeader(const QByteArray& flatRaw, QList<Item>* items)
{
    GMimeLibrary::ensureInitialised();
    InternetAddressList* list = internet_address_list_parse(nullptr, flatRaw.constData());
    if (!list)
        return false;
    // Callers check the type first, since the cast holds only for a mailbox. `quoted` keeps its
    // default, false.
    auto mailbox = [](InternetAddress* a) {
        return Mailbox{fromUtf8(internet_address_get_name(a)).trimmed(),
            fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))};
    };
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            Item g{true, fromUtf8(internet_address_get_name(a)).trimmed(), {}};
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
            const int m = members ? internet_address_list_length(members) : 0;
            for (int j = 0; j < m; ++j) {
                InternetAddress* member = internet_address_list_get_address(members, j);
                if (INTERNET_ADDRESS_IS_MAILBOX(member))
                    g.mailboxes.append(mailbox(member));
            }
            items->append(g);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            items->append({false, QString(), {mailbox(a)}});
        }
    }
    // What was kept are QString copies, so the list can go; the members belong to their group and
    // get no unref here.
    g_object_unref(list);
    // This tests the caller's whole list, so the answer speaks for this header only if `items`
    // came in empty.
    return !items->isEmpty();
}

}  // namespace AddressList
