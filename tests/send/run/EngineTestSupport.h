#pragma once

// Helpers of the engine tests: data folders made by our schema code with a list of contacts, the
// built-in language of the build, and messages parsed back by an independent parser
// (/usr/bin/python3's email package).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <vector>

namespace EngineTest {

// Points the language lookups at the build's English texts (once per program).
void useBuiltInLanguage();
// The field tags the merge tests write with: "#e_mail#", "#first_name#" and "#city#" (info1).
void useTestFieldTags();

struct Contact
{
    Contact(const QString& e, const QString& n, const QString& i = QString(), bool a = true, bool en = true)
        : email(e)
        , name(n)
        , info1(i)
        , active(a)
        , enabled(en)
    {
    }
    QString email;
    QString name;
    QString info1;
    bool active = true;
    bool enabled = true;
};

// A fresh data folder (ServerPath is set to it) with one list "News" (code "N1") holding the
// contacts; returns the list's ID.
qint64 freshFolderWithList(const std::vector<Contact>& contacts, QString* folder = nullptr,
    const QString& listName = QStringLiteral("News"));
// Adds `count` contacts "user<n>@example.com" to the list in one transaction.
void addManyContacts(const QString& folder, qint64 listId, int count, int firstNumber = 0);

// Writes a composed message file (HTML + text alternative) into the work folder; its path.
QString writeMessageFile(const QString& to, const QString& subject, const QString& html, const QString& text,
    const QString& charset = QStringLiteral("utf-8"));

// One received message parsed by Python's email package (policy.default): header name (lower
// case) -> decoded values, plus "__html__" and "__text__" for the bodies and "__to_addresses__"
// for the parsed To mailboxes (addr-spec, one per value).
QMap<QString, QStringList> parseMessage(const QByteArray& raw);
// The same for several messages in one Python run.
std::vector<QMap<QString, QStringList>> parseMessages(const QList<QByteArray>& raws);

// Rows of history_addresses of a mailing: email -> outcome, in ID order.
std::vector<std::pair<QString, int>> historyRows(const QString& folder, qint64 mailingId);
// The same as a map by address (the last row of an address counts).
std::map<QString, int> historyOutcomes(const QString& folder, qint64 mailingId);
QVariant historyScalar(const QString& folder, const QString& sql, const std::vector<QVariant>& values = {});

QByteArray readFile(const QString& path);

// A message source with its multipart boundaries numbered in order of appearance and its own
// Date and Message-ID lines taken out: what two writings of one message must share. The
// Message-ID line, when asked for, goes to `messageId`.
QByteArray comparableSource(QByteArray src, QByteArray* messageId = nullptr);

}  // namespace EngineTest
