// Every text the code asks for by number has an English text in the built language database:
// the literal numbers given to the message readers and IDE(), the text ids kept in named
// constants, and the "#n" / ":n" references written as string literals (captions that LoadIDE
// replaces).

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "IdeDatabase.h"
#include "Messages.h"

namespace {

// Scans the C++ sources under src for text numbers and checks that the built English database has
// a text for each, then does the same for the numbers that the Messages tables can produce. The
// scan turns each number found into a text id and keeps it with its place, and the first test
// looks up those ids. The second test walks the number ranges directly, so it also covers messages
// that no source line names by a literal number. Both collect the misses and fail once at the end,
// so one run lists them all.
struct Use
{
    QString where;
    QString what;
    int textId;
};

QList<Use> textUses()
{
    struct Reader
    {
        QRegularExpression re;
        // Turns the number as written into a text id; a plain function pointer, so the lambdas in
        // the table cannot capture anything.
        int (*toTextId)(int);
    };
    // Capture 1 must be the number in every pattern. Calls match only with a lone literal number
    // in the parentheses, so a variable argument is passed over. A quoted ":12" gives 400 + 12 =
    // 412, a quoted "#12" gives 12. The two quoted patterns need the "re" delimiter because they
    // contain )" themselves.
    const Reader readers[] = {
        {QRegularExpression(R"(\bMessaggio\(\s*(\d+)\s*\))"), &Messages::messaggioTextId},
        {QRegularExpression(R"(\bMessaggioRel2\(\s*(\d+)\s*\))"), &Messages::messaggioRel2TextId},
        {QRegularExpression(R"(\bCampoOutlook\(\s*(\d+)\s*\))"), &Messages::campoOutlookTextId},
        {QRegularExpression(R"(\bIDE\(\s*(\d+)\s*\))"), [](int n) { return n; }},
        {QRegularExpression(R"re("#(\d+)")re"), [](int n) { return n; }},
        {QRegularExpression(R"re(":(\d+)")re"), [](int n) { return 400 + n; }},
        // Text ids kept in named constants (kStoreFailedText = 50203) and handed to IDE() by name.
        {QRegularExpression(R"(\bk\w*(?:Text|Title|Label|Caption|Tip)\w*\s*=\s*(\d+))"),
            [](int n) { return n; }},
    };
    QList<Use> uses;
    QDirIterator it(QStringLiteral(VELMORA_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            // Only lines that begin with // are left out; a number in a comment after code still
            // counts as a use.
            if (line.trimmed().startsWith("//")) {
                continue;
            }
            for (const Reader& r : readers) {
                auto matches = r.re.globalMatch(line);
                while (matches.hasNext()) {
                    const auto m = matches.next();
                    const int id = r.toTextId(m.captured(1).toInt());
                    const QString where =
                        QString("%1:%2").arg(path.mid(int(strlen(VELMORA_SOURCE_DIR)) + 1)).arg(i + 1);
                    uses.append({where, m.captured(0), id});
                }
            }
        }
    }
    return uses;
}

}  // namespace

TEST(EnglishTexts, EveryTextIdUsedInTheCodeHasAnEnglishText)
{
    IdeDatabase db;
    ASSERT_TRUE(db.open(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English/ide.dat")));
    const QList<Use> uses = textUses();
    // Without this, a scan that matched nothing would pass with no misses.
    ASSERT_FALSE(uses.isEmpty()) << "the scan found no use at all";
    QStringList missing;
    for (const Use& u : uses) {
        QString text;
        if (u.textId <= 0) {
            missing.append(QString("%1: %2 names no message of its table").arg(u.where, u.what));
        } else if (!db.text(u.textId, &text)) {
            missing.append(QString("%1: %2 needs text id %3").arg(u.where, u.what).arg(u.textId));
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

TEST(EnglishTexts, EveryMessageOfTheTablesHasAnEnglishText)
{
    IdeDatabase db;
    ASSERT_TRUE(db.open(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English/ide.dat")));
    QStringList missing;
    auto check = [&](const char* table, int n, int id) {
        QString text;
        // Numbers in the range that belong to no message give an id of 0 or less and are skipped
        // here, whereas the source scan reports them.
        if (id > 0 && !db.text(id, &text)) {
            missing.append(QString("%1 %2 (text id %3)").arg(table).arg(n).arg(id));
        }
    };
    for (int n = 0; n <= 255; ++n) {
        check("message", n, Messages::messaggioTextId(n));
        check("Rel2 message", n, Messages::messaggioRel2TextId(n));
    }
    for (int n = 0; n <= 26; ++n) {
        check("address-book field", n, Messages::campoOutlookTextId(n));
    }
    for (int l : {10000, 11000, 30000}) {
        for (int k = 0; k <= 100; ++k) {
            check("component error", l + k, Messages::messaggioErroreTextId(l + k));
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
    QString code;
    // Text 50000 holds the language code, which shows that the database opened is the English one.
    ASSERT_TRUE(db.text(50000, &code));
    EXPECT_EQ(code, "EN");
}
