/*
 * Checks the text functions and the collation that a vdb database adds to SQLite: UCASE, LCASE,
 * JETLIKE and VNOCASE. GoogleTest builds a new fixture for each test, and its SetUp opens a
 * database and fills a small address table before the test body runs. The tests then send SQL
 * through that connection and compare single values, row counts or row order, with bound
 * parameters as well as literals. The expected counts rest on the six seeded names, so changing
 * those rows shifts results in several tests.
 */
#include "SqlFunctions.h"

#include <gtest/gtest.h>

#include "Database.h"
#include "TestEnvironment.h"

using vdb::Database;

namespace {

class SqlFunctions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::open(
            TestEnvironment::newFolder() + QLatin1String("/f.db"), QString(), vdb::OpenMode::Create);
        // IDs follow the insert order, 1 to 6. Rows 2 and 6 are one accented name in two
        // spellings, for folding and ties; row 4 is NULL, to show that a missing name is not
        // counted as a match.
        db->execScript(QStringLiteral(
            "CREATE TABLE addresses (ID INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO addresses (name) VALUES ('xannax'), ('\u00c9lodie'), ('Bob'), (NULL), "
            "  ('Anna'), ('\u00e9LODIE');"));
    }
    QVariant one(const QString& sql, const std::vector<QVariant>& values = {})
    {
        return db->scalar(sql, values);
    }
    std::unique_ptr<Database> db;
};

TEST_F(SqlFunctions, UcaseAndLcaseAreUnicodeAware)
{
    EXPECT_EQ(one(QStringLiteral("SELECT UCASE(?)"), {QStringLiteral("\u00e9lodie")}).toString(),
        QStringLiteral("\u00c9LODIE"));
    EXPECT_EQ(one(QStringLiteral("SELECT UCASE('\u00e9lodie') = '\u00c9LODIE'")).toInt(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT lcase(?)"), {QStringLiteral("\u00c9LODIE \u03a3")}).toString(),
        QStringLiteral("\u00e9lodie \u03c3"));
    EXPECT_EQ(one(QStringLiteral("SELECT UCASE(12)")).toString(), QStringLiteral("12"));
    // NULL in gives NULL out, read here as an invalid QVariant rather than an empty string.
    EXPECT_FALSE(one(QStringLiteral("SELECT UCASE(NULL)")).isValid());
    EXPECT_FALSE(one(QStringLiteral("SELECT LCASE(NULL)")).isValid());
    // SQLite's own upper() leaves the accented letter alone; ours is what queries use.
    EXPECT_EQ(one(QStringLiteral("SELECT upper('\u00e9')")).toString(), QStringLiteral("\u00e9"));
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM addresses WHERE UCASE(name) = UCASE(?)"),
                  {QStringLiteral("\u00e9LODIE")})
                  .toInt(),
        2);
    // Letter for letter: a letter whose upper case is two letters in Qt's whole-text change keeps
    // its one-letter mapping, so two different texts never become equal by their case alone.
    struct Case
    {
        const char* sql;
        // For the dotted capital I, a full lower-case mapping gives two characters and a length of
        // 9; one-to-one mapping keeps 8. The last input starts with a surrogate pair, which must
        // come through whole.
        QString in, out;
    } cases[] = {
        {"SELECT UCASE(?)", QStringLiteral("stra\u00dfe"), QStringLiteral("STRA\u00dfE")},
        {"SELECT UCASE(?)", QStringLiteral("\ufb01le"), QStringLiteral("\ufb01LE")},
        {"SELECT length(LCASE(?))", QStringLiteral("\u0130STANBUL"), QStringLiteral("8")},
        {"SELECT UCASE(?)", QStringLiteral("\U0001d400 x"), QStringLiteral("\U0001d400 X")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one(QString::fromLatin1(c.sql), {c.in}).toString(), c.out) << c.in.toStdString();
    }
    // A full mapping would turn both sides into STRASSE and give 1.
    EXPECT_EQ(one(QStringLiteral("SELECT UCASE(?) = UCASE(?)"),
                  {QStringLiteral("stra\u00dfe"), QStringLiteral("strasse")})
                  .toInt(),
        0);
    EXPECT_EQ(vdb::upperCase(QStringLiteral("stra\u00dfe")), QStringLiteral("STRA\u00dfE"));
}

TEST_F(SqlFunctions, JetLikeFiltersRowsWithBoundPatterns)
{
    EXPECT_EQ(one(QStringLiteral("SELECT JETLIKE('*ANN*', 'xannax')")).toInt(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT JETLIKE('*ANN*', 'xanax')")).toInt(), 0);
    EXPECT_FALSE(one(QStringLiteral("SELECT JETLIKE('*', NULL)")).isValid());
    EXPECT_FALSE(one(QStringLiteral("SELECT JETLIKE(NULL, 'a')")).isValid());

    vdb::Statement st =
        db->prepare(QStringLiteral("SELECT name FROM addresses WHERE JETLIKE(?, name) ORDER BY ID"));
    st.bind(1, QStringLiteral("*ANN*"));
    std::vector<QString> names;
    while (st.next()) {
        names.push_back(st.text(0));
    }
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("xannax"), QStringLiteral("Anna")}));
    // The range ignores case too: Bob and Anna start within a-c and drop out, the NULL row yields
    // NULL, and xannax and the two accented names remain.
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM addresses WHERE JETLIKE(?, name)"),
                  {QStringLiteral("[!a-c]*")})
                  .toInt(),
        3);
    // NOT applied to NULL is still NULL, so the row without a name is not counted here either.
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM addresses WHERE NOT JETLIKE(?, name)"),
                  {QStringLiteral("*")})
                  .toInt(),
        0);
}

TEST_F(SqlFunctions, JetLikeAnswersOnPathologicalPattern)
{
    // The text has no b, so the match must fail. A matcher that retries every split between the
    // stars would multiply its work with each star before answering.
    db->exec(QStringLiteral("INSERT INTO addresses (name) VALUES (?)"), {QString(10000, QLatin1Char('a'))});
    EXPECT_EQ(
        one(QStringLiteral("SELECT count(*) FROM addresses WHERE JETLIKE('*a*a*a*a*a*b', name)")).toInt(), 0);
}

TEST_F(SqlFunctions, VnocaseCollationFoldsEveryScript)
{
    EXPECT_EQ(one(QStringLiteral("SELECT '\u00e9lodie' = '\u00c9LODIE' COLLATE VNOCASE")).toInt(), 1);
    // SQLite's NOCASE folds ASCII letters only, so the accented first letters still differ.
    EXPECT_EQ(one(QStringLiteral("SELECT '\u00e9lodie' = '\u00c9LODIE' COLLATE NOCASE")).toInt(), 0);
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM addresses WHERE name = ? COLLATE VNOCASE"),
                  {QStringLiteral("\u00c9LODIE")})
                  .toInt(),
        2);
    db->exec(QStringLiteral("CREATE TABLE u (v TEXT COLLATE VNOCASE UNIQUE)"));
    db->exec(QStringLiteral("INSERT INTO u VALUES (?)"), {QStringLiteral("\u00c4rger")});
    // The UNIQUE index compares with the column's collation, so a second spelling of the same word
    // is a duplicate.
    EXPECT_THROW(
        db->exec(QStringLiteral("INSERT INTO u VALUES (?)"), {QStringLiteral("\u00e4RGER")}), vdb::DbError);
    vdb::Statement st = db->prepare(QStringLiteral("SELECT name FROM addresses WHERE name IS NOT NULL "
                                                   "ORDER BY name COLLATE VNOCASE, ID"));
    std::vector<QString> order;
    while (st.next()) {
        order.push_back(st.text(0));
    }
    // Accented names sort after xannax, not beside E as in a dictionary. The two spellings tie,
    // and ID puts row 2 before row 6.
    EXPECT_EQ(order,
        (std::vector<QString>{QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("xannax"),
            QStringLiteral("\u00c9lodie"), QStringLiteral("\u00e9LODIE")}));
}

}  // namespace
