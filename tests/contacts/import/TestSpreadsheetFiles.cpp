// Files written by another program's CSV writer read to the values that program reads back:
// Python's csv module writes them (quoted fields, doubled quotes, multi-line cells, each of the
// separators) and reads them back as the reference.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "ContactCsvReader.h"
#include "TestEnvironment.h"

namespace {

const char* const kWriter = R"PY(
import csv, json, sys
path, sep = sys.argv[1], sys.argv[2]
rows = [
    ["Name", "E-mail", "Notes", "City"],
    ["Ann \"The Hammer\" Smith", "ann@example.com", "line one\nline two\r\nline three", "K\u00f6ln"],
    ["Smith; John, Jr.", "john@example.com", "tab\there", "S\u00e3o Paulo"],
    ["", "empty@example.com", "", ""],
    ["\"", "quote@example.com", "a \"\" b", "x|y"],
    ["multi\n\nblank lines", "ml@example.com", "end", "z"],
]
with open(path, "w", newline="", encoding="utf-8") as f:
    csv.writer(f, delimiter=sep).writerows(rows)
with open(path, newline="", encoding="utf-8") as f:
    back = list(csv.reader(f, delimiter=sep))
json.dump(back, sys.stdout)
)PY";

TEST(SpreadsheetFiles, ReadToTheValuesTheWriterReadsBack)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        GTEST_SKIP() << "no /usr/bin/python3";
    }
    // Each separator also stands inside a cell: ";" and "," in "Smith; John, Jr.", the tab in
    // "tab\there", "|" in "x|y". Every round therefore has a field that splits wrongly if its
    // quotes are ignored.
    for (const char* sep : {";", ",", "\t", "|"}) {
        const QString path = TestEnvironment::newFolder(QStringLiteral("py")) + QStringLiteral("/sheet.csv");
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(kWriter), path, QString::fromLatin1(sep)});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QJsonArray expected = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        // One header and five rows. Output that is not JSON would parse to an empty array, and the
        // loop below would then compare nothing and pass.
        ASSERT_EQ(expected.size(), 6);
        ContactCsvReader r;
        const QChar separator = QLatin1Char(sep[0]);
        // Records are counted, not physical lines: the cell "line one\nline two\r\nline three"
        // must not add to the six.
        ASSERT_EQ(r.CsvSplit(path, separator, -1), expected.size()) << sep;
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonArray want = expected.at(i).toArray();
            // CsvLine counts records from 1, while the JSON array and the split fields count from
            // 0.
            const QStringList got = ContactCsvReader::splitFields(r.CsvLine(i + 1), separator);
            ASSERT_EQ(got.size(), want.size()) << "separator " << sep << " line " << i + 1;
            for (int c = 0; c < want.size(); ++c) {
                EXPECT_EQ(got.at(c), want.at(c).toString())
                    << "separator " << sep << " line " << i + 1 << " field " << c + 1;
            }
        }
    }
}

}  // namespace
