// The one key that says two addresses are the same recipient, and its forms in SQL: the
// SAMEADDRESS collation and ADDRESSKEY on a real connection.

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

#include "Database.h"
#include "SameAddress.h"
#include "TestEnvironment.h"

namespace {

struct Case
{
    QString a;
    QString b;
    bool same;
};

std::vector<Case> cases()
{
    const QChar nbsp(0x00A0);
    return {
        {QStringLiteral("Mario.Rossi@Example.COM"), QStringLiteral("mario.rossi@example.com"), true},
        {QStringLiteral("  a@example.com "), QStringLiteral("a@example.com"), true},
        {QStringLiteral("\ta@example.com\r\n"), QStringLiteral("a@example.com"), true},
        {QString(nbsp) + QStringLiteral("a@example.com") + nbsp, QStringLiteral("a@example.com"), true},
        {QStringLiteral("ÀNNA@example.com"), QStringLiteral("ànna@example.com"), true},
        // Case in every script, letter by letter: "ß" stays one letter, its capital is "ẞ".
        {QStringLiteral("ÄNNE@example.de"), QStringLiteral("änne@example.de"), true},
        {QStringLiteral("STRAẞE@example.de"), QStringLiteral("straße@example.de"), true},
        {QStringLiteral("STRASSE@example.de"), QStringLiteral("straße@example.de"), false},
        {QStringLiteral("ΣΟΦΊΑΣ@example.gr"), QStringLiteral("σοφίας@example.gr"), true},
        {QStringLiteral("\u212Aate@example.com"), QStringLiteral("kate@example.com"),
            true},  // the Kelvin sign
        {QStringLiteral("\u0130lker@example.com"), QStringLiteral("i\u0307lker@example.com"), true},
        {QStringLiteral("\u3000ümit@example.com\u2003"), QStringLiteral("ÜMIT@example.com"), true},
        // Inside the address every character counts.
        {QStringLiteral("a b@example.com"), QStringLiteral("ab@example.com"), false},
        {QStringLiteral("a@example.com."), QStringLiteral("a@example.com"), false},
        {QStringLiteral("a@example.com"), QStringLiteral("b@example.com"), false},
        {QStringLiteral("ä@example.com"), QStringLiteral("a@example.com"), false},
        {QString(), QStringLiteral(" "), true},
    };
}

TEST(SameAddress, IgnoresCaseAndWhiteSpaceAtBothEndsOnly)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(SameAddress::same(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(SameAddress::key(c.a), SameAddress::key(SameAddress::key(c.a))) << "the key is its own key";
        // The key of the stored bytes, for plain ASCII, without a QString: the same key.
        for (const QString& s : {c.a, c.b}) {
            QVarLengthArray<char16_t, 128> k;
            const bool ascii = SameAddress::asciiKey(s.toUtf8(), &k);
            EXPECT_EQ(ascii, std::all_of(s.cbegin(), s.cend(), [](QChar ch) { return ch.unicode() < 0x80; }))
                << s.toStdString();
            if (ascii) {
                EXPECT_EQ(QStringView(k.constData(), k.size()), SameAddress::key(s)) << s.toStdString();
            }
        }
    }
}

// Every rule the copies of it had still holds: the lower case with the blanks trimmed, and Qt's
// case-blind comparison; and the key of every character is its own key.
TEST(SameAddress, JoinsWhatEveryEarlierRuleJoinedForEveryCharacter)
{
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const QString s = QString::fromUcs4(&c, 1);
        const QString k = SameAddress::key(s);
        ASSERT_EQ(SameAddress::key(k), k) << unsigned(c);
        for (const QString& t : {s.toUpper(), s.toLower(), s.toCaseFolded(), s.toUpper().toLower()}) {
            if (s.trimmed().toLower() == t.trimmed().toLower() || s.compare(t, Qt::CaseInsensitive) == 0) {
                ASSERT_TRUE(SameAddress::same(s, t)) << unsigned(c);
            }
        }
    }
}

TEST(SameAddress, TheDatabaseComparesByTheSameKey)
{
    auto db = vdb::Database::open(
        TestEnvironment::newFolder() + QLatin1String("/k.db"), QString(), vdb::OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (v TEXT)"));
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT ? = ? COLLATE SAMEADDRESS"), {c.a, c.b}).toInt(),
            c.same ? 1 : 0);
        EXPECT_EQ(
            db->scalar(QStringLiteral("SELECT ADDRESSKEY(?)"), {c.a}).toString(), SameAddress::key(c.a));
        // The order the collation gives is the order of the keys, plain ASCII or not.
        const int order = SameAddress::key(c.a).compare(SameAddress::key(c.b));
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT ? < ? COLLATE SAMEADDRESS"), {c.a, c.b}).toInt(),
            order < 0 ? 1 : 0);
        db->exec(QStringLiteral("INSERT INTO t (v) VALUES (?), (?)"), {c.a, c.b});
    }
    EXPECT_FALSE(db->scalar(QStringLiteral("SELECT ADDRESSKEY(NULL)")).isValid());
    // One row per recipient, whatever the rows' case and blanks.
    QSet<QString> keys;
    for (const Case& c : cases()) {
        keys << SameAddress::key(c.a) << SameAddress::key(c.b);
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(DISTINCT v COLLATE SAMEADDRESS) FROM t")).toLongLong(),
        keys.size());
}

}  // namespace
