// The one recipient merge on a 300 kB HTML body with 20 field tags and the positional tags, for
// 10,000 recipients, beside a plain merge of the same tags written here (the text cut once into
// literal pieces and tags, each recipient joining them with his values). Both sides merge the
// same body for the same recipients; their merged bodies are compared.
//
//   bench_merge [recipients]     (default 10,000)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "FieldNames.h"
#include "MailMessage.h"
#include "RecipientMerge.h"
#include "StoreGlobals.h"

namespace {

const char* const kFields[15] = {"#email#", "#name#", "#city#", "#zip#", "#phone#", "#street#", "#country#",
    "#company#", "#title#", "#code#", "#info9#", "#info10#", "#info11#", "#info12#", "#info13#"};

RecipientMerge::Values valuesFor(int n)
{
    RecipientMerge::Values v;
    v.email = QStringLiteral("reader%1@example.com").arg(n);
    v.name = QStringLiteral("Reader %1").arg(n);
    for (int i = 0; i < 13; ++i) {
        v.info[size_t(i)] = QStringLiteral("value%1-%2").arg(i).arg(n);
    }
    v.listName = QStringLiteral("News");
    v.listCode = QStringLiteral("N1");
    v.listAddress = QStringLiteral("list@example.com");
    v.date = QStringLiteral("17/12/2026");
    return v;
}

// The plain merge: the text is cut once into literal pieces and "#...#" tags (a tag is any
// "#...#" of at most 40 characters the table knows); each recipient then only joins the pieces
// and his values. The recipient merge also finds its tags once per run, so both sides do the
// same work for each recipient.
struct Piece
{
    QStringView literal;
    QString tag;  // empty: a literal piece
};

std::vector<Piece> cutIntoPieces(const QString& text, const QHash<QString, QString>& table)
{
    std::vector<Piece> pieces;
    qsizetype i = 0, copied = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype hash = text.indexOf(QLatin1Char('#'), i);
        if (hash < 0)
            break;
        const qsizetype end = text.indexOf(QLatin1Char('#'), hash + 1);
        if (end < 0 || end - hash > 40) {
            i = hash + 1;
            continue;
        }
        const QString tag = text.mid(hash, end - hash + 1).toLower();
        if (!table.contains(tag)) {
            i = hash + 1;
            continue;
        }
        pieces.push_back({QStringView(text).mid(copied, hash - copied), QString()});
        pieces.push_back({QStringView(), tag});
        i = copied = end + 1;
    }
    pieces.push_back({QStringView(text).mid(copied), QString()});
    return pieces;
}

QString joinPieces(const std::vector<Piece>& pieces, qsizetype size, const QHash<QString, QString>& table)
{
    QString out;
    out.reserve(size + size / 8);
    for (const Piece& p : pieces) {
        if (p.tag.isEmpty())
            out.append(p.literal);
        else
            out.append(table.value(p.tag));
    }
    return out;
}

QHash<QString, QString> tableFor(const RecipientMerge::Values& v)
{
    QHash<QString, QString> table;
    for (int i = 0; i < 15; ++i) {
        const QString value = i == 0 ? v.email : i == 1 ? v.name : v.info[size_t(i - 2)];
        table.insert(QString::fromLatin1(kFields[i]), value);
        table.insert(QStringLiteral("#%1#").arg(i + 1), value);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int recipients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    MailCharset = QStringLiteral("utf-8");
    for (int i = 0; i < 15; ++i) {
        Module1::FieldTags[size_t(i)] = QString::fromLatin1(kFields[i]);
    }
    // 300 kB of HTML with the 15 field tags, 5 of them twice, and the positional tags.
    QString paragraph;
    for (int i = 0; i < 15; ++i) {
        paragraph += QStringLiteral("<p>Field %1: %2</p>\n").arg(i).arg(QString::fromLatin1(kFields[i]));
    }
    for (int i = 0; i < 5; ++i) {
        paragraph += QStringLiteral("<p>Again %1</p>\n").arg(QString::fromLatin1(kFields[i]));
    }
    paragraph += QStringLiteral("<p>#1# #2# #3#</p>\n");
    QString filler;
    while (filler.size() < 300 * 1024 - paragraph.size()) {
        filler += QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n");
    }
    const QString body =
        QStringLiteral("<html><body>") + paragraph + filler + QStringLiteral("</body></html>");

    MailMessage base;
    base.setBodyFormat(MailMessage::Html);
    base.setBodyText(body);
    base.setAltBodyText(QStringLiteral("Dear #name#"));
    base.setSubject(QStringLiteral("News for #name#"));
    base.setTo(QStringLiteral("#name# <#email#>"));

    auto runMerge = [&](int count, QString* sample) {
        MailMessage m = base;
        RecipientMerge merge;
        qint64 chars = 0;
        for (int r = 0; r < count; ++r) {
            merge.merge(m, valuesFor(r), MailMessage::QEncoding);
            chars += m.bodyText().size();
            if (r == 0 && sample) {
                *sample = m.bodyText();
            }
        }
        return chars;
    };
    auto runPlain = [&](int count, QString* sample) {
        qint64 chars = 0;
        // The tags are found once, as the recipient merge finds its own once per run.
        const std::vector<Piece> pieces = cutIntoPieces(body, tableFor(valuesFor(0)));
        for (int r = 0; r < count; ++r) {
            const QString merged = joinPieces(pieces, body.size(), tableFor(valuesFor(r)));
            chars += merged.size();
            if (r == 0 && sample) {
                *sample = merged;
            }
        }
        return chars;
    };

    QString mergedSample;
    QString plainSample;
    runMerge(50, &mergedSample);  // warm-up
    runPlain(50, &plainSample);
    if (mergedSample != plainSample) {
        std::fprintf(stderr, "the two merges differ for the first recipient\n");
        return 1;
    }
    // Rounds of every recipient on each side, the side that goes first turning each round, the
    // median round counted: a single pass of a third of a second sits in the machine's noise.
    constexpr int kRounds = 7;
    std::vector<double> mergeTimes, plainTimes;
    for (int round = 0; round < kRounds; ++round) {
        qint64 mergeChars = 0, plainChars = 0;
        const auto timed = [](const std::function<qint64()>& side, qint64* chars) {
            QElapsedTimer t;
            t.start();
            *chars = side();
            return t.nsecsElapsed() / 1e9;
        };
        const std::function<qint64()> ours = [&] { return runMerge(recipients, nullptr); };
        const std::function<qint64()> plain = [&] { return runPlain(recipients, nullptr); };
        if (round % 2 == 0) {
            mergeTimes.push_back(timed(ours, &mergeChars));
            plainTimes.push_back(timed(plain, &plainChars));
        } else {
            plainTimes.push_back(timed(plain, &plainChars));
            mergeTimes.push_back(timed(ours, &mergeChars));
        }
        if (mergeChars != plainChars) {
            std::fprintf(stderr, "the two sides merged different amounts: %lld against %lld characters\n",
                (long long)mergeChars, (long long)plainChars);
            return 1;
        }
    }
    std::sort(mergeTimes.begin(), mergeTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    const double mergeS = mergeTimes[kRounds / 2];
    const double plainS = plainTimes[kRounds / 2];
    std::printf("rounds %d (medians; the side that goes first turning): recipient merge %.2f .. %.2f s, "
                "plain %.2f .. %.2f s\n",
        kRounds, mergeTimes.front(), mergeTimes.back(), plainTimes.front(), plainTimes.back());
    const double mergeRate = recipients / mergeS;
    const double plainRate = recipients / plainS;
    std::printf("recipients %d, body %lld characters\n", recipients, (long long)body.size());
    std::printf("recipient merge: %10.1f merges/s (%.2f s)\n", mergeRate, mergeS);
    std::printf("plain merge:     %10.1f merges/s (%.2f s)\n", plainRate, plainS);
    std::printf("merge/plain ratio: %.2f (target >= 0.7)\n", mergeRate / plainRate);
    return 0;
}
