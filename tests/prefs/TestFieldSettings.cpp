// The rules of the field names: which fifteen names may be saved, and how names, default values
// and subject words reach their rows.
#include <QDir>

#include <gtest/gtest.h>

#include "Database.h"
#include "FieldSettings.h"
#include "Schema.h"
#include "TestEnvironment.h"

namespace {

// Fifteen names in field order, `changes` put over the design names.
QStringList names(std::initializer_list<std::pair<int, const char*>> changes)
{
    // The index is the field number the tests use: 0 is the e-mail field and 14 is Notes4.
    QStringList n = {"Email", "Name", "Company", "Address", "City", "Zip", "Country", "Phone", "Mobile",
        "Fax", "Web", "Notes1", "Notes2", "Notes3", "Notes4"};
    for (const auto& [k, text] : changes) {
        // The key must lie in 0 to 14, since it overwrites an existing entry and never adds one.
        // The text is read as UTF-8 because one case spells its accent in raw bytes.
        n[k] = QString::fromUtf8(text);
    }
    return n;
}

// One row of the table below; `accepted` means that the check returns an empty refusal.
struct NameCase
{
    const char* what;
    QStringList names;
    bool accepted;
};

}  // namespace

TEST(FieldSettingsRules, NamesAreRefusedOnlyForDuplicatesNumbersAndTakenTags)
{
    // Each row changes just enough to set off one rule. Field 2 is already "Company", so putting
    // it in field 3 as well makes a duplicate. Where field 0 takes "Address", field 3 becomes
    // "Street", or the row would be refused as a plain duplicate.
    const NameCase cases[] = {
        {"design names", names({}), true},
        {"same name, other case and blanks", names({{3, "Company"}, {14, " company "}}), false},
        {"a blank inside makes another name", names({{3, "First name"}, {4, "Firstname"}}), true},
        {"a number", names({{7, "12"}}), false},
        {"zero", names({{0, "0"}}), false},
        {"a number with a decimal point", names({{5, "7.5"}}), false},
        {"a number and a letter", names({{7, "12b"}}), true},
        {"a word before the number", names({{7, "No. 7"}}), true},
        {"five empty names", names({{2, ""}, {4, ""}, {6, "  "}, {8, ""}, {10, ""}}), true},
        {"two names, one tag", names({{5, "a b"}, {6, "a_b"}}), false},
        {"accents fold to the same tag", names({{5, "Citt\xc3\xa0"}, {6, "Citta"}}), false},
        {"the e-mail tag on another field",
            names({{0, "Address"}, {3, "Street"}, {9, "E-mail"}, {10, "email"}}), false},
        {"the e-mail field keeps its own tag", names({{0, "EMAIL"}}), true},
        {"a quote and an apostrophe", names({{2, "O'Brien \"Ltd\""}}), true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(FieldSettings::check(c.names).isEmpty(), c.accepted) << c.what;
    }
    // Every rule runs: a duplicate and a number are both found.
    const FieldSettings::Refusal r = FieldSettings::check(names({{3, "City"}, {9, "3"}}));
    // "City" now stands in fields 3 and 4, and the pair gives one entry, not two.
    EXPECT_EQ(r.duplicates.size(), 1);
    // The list holds the field's index, 9, and not the number typed there, 3.
    EXPECT_EQ(r.numbers, QList<int>({9}));
}

TEST(FieldSettingsRules, LeadingNumberStopsAtTheFirstOtherCharacter)
{
    // An exponent counts only when digits follow it: "1.5e3x" gives 1500, but "2e" gives 2. Text
    // without a leading number gives 0, so the result alone cannot tell "abc" from "0".
    const std::pair<const char*, double> cases[] = {
        {"12", 12},
        {"7a", 7},
        {"1.5e3x", 1500},
        {"2e", 2},
        {"-4", -4},
        {"abc", 0},
        {"", 0},
        {".5", 0.5},
        {".", 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(FieldSettings::leadingNumber(QString::fromLatin1(text)), value) << text;
    }
    EXPECT_TRUE(FieldSettings::isNumericName(QStringLiteral("1e3")));
    EXPECT_FALSE(FieldSettings::isNumericName(QStringLiteral("inf")));
    EXPECT_FALSE(FieldSettings::isNumericName(QStringLiteral("1,000")));
}

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with freshly created list and
// helper files and may change or delete rows freely.
class FieldSettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::newFolder("fields");
        QDir(folder).mkpath("data");
        Schema::createFile(folder + "/data/list.db", Schema::Kind::List);
        Schema::createFile(folder + "/data/helper.db", Schema::Kind::Helper);
        list = vdb::Database::open(folder + "/data/list.db");
        helper = vdb::Database::open(folder + "/data/helper.db");
    }
    QString listText(const char* column)
    {
        // A column name cannot be bound as an SQL parameter, so it is put into the text; pass only
        // fixed names. There is no WHERE because the table holds a single row.
        return list->scalar(QStringLiteral("SELECT %1 FROM fieldnames").arg(QLatin1String(column)))
            .toString();
    }
    QString helperText(const QString& column)
    {
        return helper->scalar(QStringLiteral("SELECT %1 FROM advancedsettings").arg(column)).toString();
    }
    QString folder;
    std::unique_ptr<vdb::Database> list;
    std::unique_ptr<vdb::Database> helper;
};

}  // namespace

TEST_F(FieldSettingsStore, NamesAreTrimmedCutAndStoredVerbatim)
{
    // Two blanks and 60 characters: trimming leaves 60 and the cut leaves 50. Cutting first would
    // leave only 48.
    const QString longName =
        QStringLiteral("  ") + QString(60, QLatin1Char('x')).replace(0, 3, QStringLiteral("abc"));
    QStringList n = names({{2, "O'Brien \"Ltd\""}});
    // Fields 0 and 1 have columns of their own, so field k from 2 on is stored in info(k-1): field
    // 4 in info3, field 14 in info13.
    n[4] = longName;
    const QString valuesBefore = helperText(QStringLiteral("defval1"));
    FieldSettings::saveNames(*list, n);
    EXPECT_EQ(listText("email"), "Email");
    EXPECT_EQ(listText("name"), "Name");
    EXPECT_EQ(listText("info1"), "O'Brien \"Ltd\"");
    EXPECT_EQ(listText("info3"), longName.trimmed().left(50));
    EXPECT_EQ(listText("info3").size(), 50);
    EXPECT_EQ(listText("info13"), "Notes4");
    // The save changes the existing row and adds no second one.
    EXPECT_EQ(list->scalar("SELECT count(*) FROM fieldnames").toInt(), 1);
    EXPECT_EQ(helperText(QStringLiteral("defval1")), valuesBefore);
}

TEST_F(FieldSettingsStore, ValuesAreTrimmedAndCutSubjectsKeptAsTyped)
{
    QStringList values;
    for (int k = 0; k < 15; ++k) {
        // Values count from 0 and columns from 1, so " v1 " at index 0 ends up in defval1 as "v1".
        values << QStringLiteral(" v%1 ").arg(k + 1);
    }
    values[1] = QString(300, QLatin1Char('n'));
    values[2] = QStringLiteral("it's \"quoted\"");
    const QString namesBefore = listText("info1");
    FieldSettings::saveValues(*helper, values);
    EXPECT_EQ(helperText("defval1"), "v1");
    EXPECT_EQ(helperText("defval2"), QString(255, QLatin1Char('n')));
    EXPECT_EQ(helperText("defval3"), "it's \"quoted\"");
    EXPECT_EQ(helperText("defval15"), "v15");
    EXPECT_EQ(listText("info1"), namesBefore);

    FieldSettings::saveSubject(*helper, 0, QStringLiteral("  join  "));
    // Index 0 is the subscribe word and 1 the unsubscribe word. A null string must read back as
    // empty.
    FieldSettings::saveSubject(*helper, 1, QString());
    EXPECT_EQ(helperText("subscribesubj"), "  join  ");
    EXPECT_EQ(helperText("unsubscribesubj"), "");
}

TEST_F(FieldSettingsStore, AMissingRowIsReportedNotIgnored)
{
    // An SQL UPDATE that matches no row is not an error in itself, so the save has to notice the
    // missing row and throw.
    list->exec("DELETE FROM fieldnames");
    try {
        FieldSettings::saveNames(*list, names({}));
        FAIL() << "a save without a row succeeded";
    } catch (const vdb::DbError& e) {
        EXPECT_EQ(e.jetNumber(), vdb::JetError::RecordDeleted);
    }
}
