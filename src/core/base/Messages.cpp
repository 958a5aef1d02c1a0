/*
 * Maps message numbers to text ids and serves the texts from four tables, each filled whole on its
 * first lookup. A loader creates one TextSource, which reads the current language's ide.dat and
 * then the built-in one, and stores the results by number. The tables keep the language they were
 * loaded with until unloadTables empties them, whereas IDE reads its text afresh on each call.
 * Nothing here takes a lock, so lookups and unloading must not run at the same time on different
 * threads.
 */
#include "Messages.h"

#include <QHash>

#include <array>

#include "ErrorTrap.h"
#include "IdeDatabase.h"
#include "LanguagePaths.h"

namespace {

// Text ids of the main table, message 0 to 102.
constexpr std::array<int, 103> kMessaggio = {
    173, 183, 182, 181, 180, 15, 179, 178, 177, 68,  // 0
    110, 176, 175, 174, 184, 172, 171, 170, 169, 168,  // 10
    167, 166, 165, 164, 163, 162, 161, 160, 159, 158,  // 20
    135, 157, 156, 155, 154, 153, 152, 151, 150, 149,  // 30
    148, 147, 146, 145, 144, 143, 142, 141, 140, 139,  // 40
    138, 137, 226, 227, 228, 222, 223, 224, 225, 244,  // 50
    245, 248, 249, 255, 256, 258, 259, 261, 267, 268,  // 60
    274, 280, 281, 282, 283, 284, 285, 292, 293, 290,  // 70
    297, 298, 300, 302, 307, 306, 308, 319, 234, 323,  // 80
    324, 325, 329, 330, 331, 337, 338, 339, 353, 354,  // 90
    355, 356, 219,  // 100
};

// Messages of the second table whose text id is 400 plus the number.
constexpr int kRel2Plain[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 26, 32, 33, 43, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 63, 64, 70, 82, 89, 109, 110, 120, 121,
    122, 123, 126, 132};

struct Pair
{
    int message;
    int textId;
};

// Pairs that follow neither the 400 rule nor the range rule in messaggioRel2TextId. Two messages
// may share a text id, as 200 and 255 do. loadRel2 stops at 255, so a higher message number added
// here would also need a larger loop there.
constexpr Pair kRel2Other[] = {
    {133, 534},
    {134, 535},
    {135, 539},
    {136, 540},
    {137, 541},
    {138, 542},
    {139, 544},
    {140, 545},
    {141, 553},
    {142, 554},
    {143, 219},
    {144, 558},
    {145, 561},
    {146, 562},
    {147, 570},
    {148, 571},
    {149, 592},
    {166, 619},
    {200, 50000},
    {255, 50000},
};

// Labels of the component error table (the text id is the label index itself).
bool isErrorLabel(int index)
{
    static constexpr int labels[] = {1004, 1009, 1013, 1014, 1022, 1024, 1025, 1038, 1048, 1049, 1050, 1051,
        1052, 1053, 1054, 1057, 1058, 1060, 1061, 1063, 1064, 1065, 1091, 1093, 1094, 1101, 1102};
    // The labels from 3001 to 3038 have no gaps, so a range test replaces listing them.
    if (index >= 3001 && index <= 3038) {
        return true;
    }
    for (int l : labels) {
        if (l == index) {
            return true;
        }
    }
    return false;
}

// Reads text ids from the current language, then the built-in one; a text neither holds keeps
// its reference "#<id>".
class TextSource
{
public:
    TextSource()
    {
        const QString lang = Module1::IdePath(QStringLiteral("ide.dat"));
        const QString builtIn = Module1::BuiltInLanguagePath() + QStringLiteral("ide.dat");
        if (!lang.isEmpty()) {
            m_lang.open(lang);
        }
        // IdePath already falls back to the built-in file, so both paths can be the same; the
        // second database then stays unopened, as it could add nothing. When no file was found,
        // lang is empty, differs from builtIn, and the built-in path is still tried.
        if (lang.compare(builtIn, Qt::CaseInsensitive) != 0) {
            m_builtIn.open(builtIn);
        }
    }
    QString text(int id) const
    {
        QString t;
        // The built-in database is asked only when the current language lacks the id, so a partly
        // translated language mixes both, text by text.
        if (m_lang.text(id, &t) || m_builtIn.text(id, &t)) {
            return Module1::CorrectIDE(t);
        }
        return QStringLiteral("#%1").arg(id);
    }

private:
    IdeDatabase m_lang;
    IdeDatabase m_builtIn;
};

// One loaded table: message number -> text, filled on first use and kept for the run.
struct Table
{
    bool loaded = false;
    QHash<int, QString> texts;
};

Table g_messages;
Table g_rel2;
Table g_errors;
Table g_outlook;

void loadMessages()
{
    TextSource src;
    for (int n = 0; n < int(kMessaggio.size()); ++n) {
        QString t = src.text(kMessaggio[n]);
        // Merge-tag texts: the merge searches bodies for them, so blanks around them would break it.
        if (n == 52 || n == 53 || n == 54 || n == 101) {
            while (t.startsWith(' ')) {
                t.remove(0, 1);
            }
            while (t.endsWith(' ')) {
                t.chop(1);
            }
        }
        g_messages.texts.insert(n, t);
    }
    g_messages.loaded = true;
}

void loadRel2()
{
    TextSource src;
    for (int n = 0; n <= 255; ++n) {
        const int id = Messages::messaggioRel2TextId(n);
        // Numbers without a text id are not stored, so looking them up later yields an empty text
        // and not "#0".
        if (id != 0) {
            g_rel2.texts.insert(n, src.text(id));
        }
    }
    g_rel2.loaded = true;
}

void loadErrors()
{
    TextSource src;
    // The bounds must enclose all labels of isErrorLabel, at present 1004 to 3038; a label outside
    // them would never be loaded.
    for (int i = 1000; i <= 3100; ++i) {
        if (isErrorLabel(i)) {
            g_errors.texts.insert(i, src.text(i));
        }
    }
    g_errors.loaded = true;
}

void loadOutlook()
{
    TextSource src;
    for (int n = 0; n <= 26; ++n) {
        // Field n has text id 900 + n, so the ids run from 900 to 926; campoOutlookTextId uses the
        // same rule and must change with it.
        g_outlook.texts.insert(n, src.text(900 + n));
    }
    g_outlook.loaded = true;
}

}  // namespace

namespace Messages {

int messaggioTextId(int n)
{
    return (n >= 0 && n < int(kMessaggio.size())) ? kMessaggio[n] : 0;
}

int messaggioRel2TextId(int n)
{
    for (int p : kRel2Plain) {
        if (p == n) {
            return 400 + n;
        }
    }
    // Messages 150 to 165 map to the text ids 601 to 616.
    if (n >= 150 && n <= 165) {
        return n + 451;
    }
    for (const Pair& p : kRel2Other) {
        if (p.message == n) {
            return p.textId;
        }
    }
    return 0;
}

int messaggioErroreTextId(int l)
{
    // Three separate ranges of error numbers are folded onto label indexes: 10004 becomes 1004,
    // 11001 becomes 1101 and 30001 becomes 3001. Any other number leaves 0, which is no label, so
    // the final test returns 0 for it as well as for gaps inside the ranges.
    int index = 0;
    if (l >= 10000 && l <= 10100) {
        index = l - 9000;
    } else if (l >= 11000 && l <= 11100) {
        index = l - 9900;
    } else if (l >= 30000 && l <= 30100) {
        index = l - 27000;
    }
    return isErrorLabel(index) ? index : 0;
}

int campoOutlookTextId(int n)
{
    return (n >= 0 && n <= 26) ? 900 + n : 0;
}

void unloadTables()
{
    // A fresh Table clears the texts and the loaded flag together; clearing the texts alone would
    // make each later lookup return an empty text.
    g_messages = Table();
    g_rel2 = Table();
    g_errors = Table();
    g_outlook = Table();
}

}  // namespace Messages

namespace Module1 {

QString Messaggio(int n)
{
    VBW_PROC("Module1", "Messaggio");
    if (!g_messages.loaded) {
        loadMessages();
    }
    // value() gives an empty text for a number outside the table, so n needs no range check.
    return g_messages.texts.value(n);
}

QString MessaggioErrore(int n)
{
    VBW_PROC("Module1", "MessaggioErrore");
    const int index = Messages::messaggioErroreTextId(n);
    // An unknown number returns before the table is loaded, so it causes no database access.
    if (index == 0) {
        return QString();
    }
    if (!g_errors.loaded) {
        loadErrors();
    }
    return g_errors.texts.value(index);
}

QString CampoOutlook(int n)
{
    VBW_PROC("Module1", "CampoOutlook");
    if (!g_outlook.loaded) {
        loadOutlook();
    }
    return g_outlook.texts.value(n);
}

QString IDE(int textId)
{
    VBW_PROC("Module1", "IDE");
    // Builds a TextSource for each call, so it follows a change of language at once but opens the
    // databases every time; the tables suit repeated lookups better.
    return TextSource().text(textId);
}

}  // namespace Module1

namespace Release2 {

QString MessaggioRel2(int n)
{
    VBW_PROC("Release2", "MessaggioRel2");
    if (!g_rel2.loaded) {
        loadRel2();
    }
    QString t = g_rel2.texts.value(n);
    // Replaces the two characters backslash and "n" by one line break. This works on the returned
    // copy, so the table keeps the text as read.
    t.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return t;
}

QString LanguageID()
{
    VBW_PROC("Release2", "LanguageID");
    return MessaggioRel2(255);
}

}  // namespace Release2
