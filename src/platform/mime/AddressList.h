// Address lists of the message's address headers: the text people and our own merge type, read
// into mailboxes and groups; a header's written form (encoded words, quoting, folding) read by
// GMime into the same; and the items written back as a list, shown to the user or, through the
// caller's own writers of a mailbox and a group name, as a header's value.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace AddressList {

struct Mailbox
{
    QString name;
    QString address;
    bool quoted = false;  // the name was a quoted string: text, never encoded words
};

struct Item
{
    bool isGroup = false;
    QString groupName;
    QList<Mailbox> mailboxes;  // one for a mailbox, the members for a group
};

// Address text as people and our own merge write it: "Name <a@b>", "\"Doe, John\" <a@b>", a bare
// "a@b", "a@b (Comment)", groups "Friends: a@b, c@d;". A display name is the text before the
// angle bracket, unquoted only when it is quoted as a whole, so quote characters inside it stay
// part of the name. An unquoted comma in a name ("Doe, John <j@x>") does not split the mailbox.
QList<Item> parse(const QString& text);

// The address list of a header as written (encoded words, quoting, folding; one line, unfolded),
// read by GMime. False when it holds no mailbox or group.
bool readHeader(const QByteArray& flatRaw, QList<Item>* items);

// The items as the user sees them, in the form parse() reads back: a name that holds a comma
// (or any other character of the list's syntax) comes quoted.
QString display(const QList<Item>& items);

// The items as an address list, "a, Group: b, c;, d": each mailbox written by `mailbox`, each
// group's name by `groupName`, in the order they stand (a group's members before its name, as an
// encoder that folds counts what it has written).
template <typename MailboxText, typename GroupNameText>
QString join(const QList<Item>& items, MailboxText mailbox, GroupNameText groupName)
{
    QStringList out;
    for (const Item& item : items) {
        if (!item.isGroup) {
            out.append(mailbox(item.mailboxes.value(0)));
            continue;
        }
        QStringList members;
        for (const Mailbox& mb : item.mailboxes)
            members.append(mailbox(mb));
        const QString name = groupName(item.groupName);
        out.append(name + QStringLiteral(": ") + members.join(QStringLiteral(", ")) + QChar(';'));
    }
    return out.join(QStringLiteral(", "));
}

}  // namespace AddressList
