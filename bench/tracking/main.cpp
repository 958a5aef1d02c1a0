// The link rewriting of tracking and analytics tagging on large messages, against the floor: a
// plain search with std::string::find for the sixteen href spellings over the same span of the
// same text (from the first "body" to the end of the last link a pass visits; a pass visits at
// most 100 links, so with more links the rest of the text is searched by neither side), for the
// two removals also every ">http" of the whole text (a removal gives back a link text that is
// exactly an address it rewrote, wherever that text stands, so ours looks at every ">" that could
// begin one), and the whole message written once into a new string of the size ours returns, as
// every pass of ours writes its whole result.
//
//   bench_tracking [rounds]     (default 7 timed rounds after a warm-up of both sides, the side
//                                that goes first turning each round, medians taken)
//   bench_tracking --ours KB LINKS OPERATION SECONDS   (one case of ours alone, for a profiler)

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LinkScan.h"
#include "Settings.h"
#include "modGoogle.h"
#include "modRavenmarkLinks.h"

namespace {

// A newsletter of about `bytes` characters with `links` links spread over its body.
QString makeHtml(qsizetype bytes, int links)
{
    const QString para =
        QStringLiteral("<p style=\"margin:0 0 12px 0\">Lorem ipsum dolor sit amet, consectetur adipiscing "
                       "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Caf\u00e9 "
                       "h\u00f4tel na\u00efve.</p>\n");
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>News</title></head><body>\n");
    const qsizetype perLink = bytes / links;
    for (int i = 0; i < links; ++i) {
        const qsizetype target = html.size() + perLink;
        while (html.size() + para.size() < target) {
            html += para;
        }
        html += QStringLiteral(
            "<p><a href=\"https://shop.example.com/item/%1?ref=news&amp;pos=%1\">Item %1</a></p>\n")
                    .arg(i);
    }
    html += QStringLiteral("</body></html>\n");
    return html;
}

const char* const kSpellings[] = {
    "href=http://",
    "href=https://",
    "href= http://",
    "href= https://",
    "href = http://",
    "href = https://",
    "href =http://",
    "href =https://",
    "href=\"http://",
    "href=\"https://",
    "href= \"http://",
    "href= \"https://",
    "href = \"http://",
    "href = \"https://",
    "href =\"http://",
    "href =\"https://",
};

// The floor: every spelling searched over the span, and nowhere else; with `linkTexts` every
// ">http" of the whole text too, where a link text that is an address would begin; then the whole
// message written once into a new string of `outSize` characters (the input, then blanks for what
// ours adds). The number of links found; `texts` gets the number of ">http".
int floorPass(const std::string& text, size_t from, size_t to, bool linkTexts, const QString& in,
    qsizetype outSize, QString* out, int* texts)
{
    const std::string_view span(text.data() + from, to - from);
    int found = 0;
    for (const char* s : kSpellings) {
        for (size_t p = span.find(s); p != std::string_view::npos; p = span.find(s, p + 1)) {
            ++found;
        }
    }
    *texts = 0;
    if (linkTexts) {
        for (size_t p = text.find(">http"); p != std::string::npos; p = text.find(">http", p + 1)) {
            ++*texts;
        }
    }
    QString written(outSize, Qt::Uninitialized);
    const qsizetype kept = std::min(outSize, in.size());
    std::copy(in.constData(), in.constData() + kept, written.data());
    std::fill(written.data() + kept, written.data() + outSize, QChar(' '));
    *out = std::move(written);
    return found;
}

// How many runs of `work` take at least 50 ms, so that a round rises above the clock's and the
// machine's noise; the counting warms the work up too.
int repeatsFor(const std::function<void()>& work)
{
    work();  // warm-up
    QElapsedTimer calibrate;
    calibrate.start();
    int repeats = 0;
    while (calibrate.elapsed() < 50) {
        work();
        ++repeats;
    }
    return repeats;
}

// Milliseconds per run of each side: both warmed up, then `rounds` rounds, each repeating each
// side's work for at least 50 ms, the side that goes first turning with every round; the median
// round of each side.
struct Times
{
    double floorMs = 0;
    double oursMs = 0;
};

Times alternatingMs(int rounds, const std::function<void()>& floorWork, const std::function<void()>& oursWork)
{
    const int floorRepeats = repeatsFor(floorWork);
    const int oursRepeats = repeatsFor(oursWork);
    const auto round = [](const std::function<void()>& work, int repeats) {
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < repeats; ++r) {
            work();
        }
        return double(t.nsecsElapsed()) / 1e6 / repeats;
    };
    std::vector<double> floorMs, oursMs;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            floorMs.push_back(round(floorWork, floorRepeats));
            oursMs.push_back(round(oursWork, oursRepeats));
        } else {
            oursMs.push_back(round(oursWork, oursRepeats));
            floorMs.push_back(round(floorWork, floorRepeats));
        }
    }
    std::sort(floorMs.begin(), floorMs.end());
    std::sort(oursMs.begin(), oursMs.end());
    return {floorMs[floorMs.size() / 2], oursMs[oursMs.size() / 2]};
}

bool check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "COUNT MISMATCH: %s\n", what);
    }
    return ok;
}

// One operation of ours alone on one newsletter, repeated for the given seconds: for a profiler.
int oursAlone(int argc, char** argv)
{
    const std::string_view op = argc > 4 ? argv[4] : "";
    if (argc < 6
        || (op != "InsertTrackLinks" && op != "RemoveTrackLinks" && op != "InsertGALinks"
            && op != "RemoveGATrackLinks")) {
        std::fprintf(stderr,
            "usage: bench_tracking --ours KB LINKS InsertTrackLinks|RemoveTrackLinks|InsertGALinks|"
            "RemoveGATrackLinks SECONDS\n");
        return 2;
    }
    const QString html =
        makeHtml(qsizetype(std::max(1, std::atoi(argv[2]))) * 1024, std::max(1, std::atoi(argv[3])));
    const QString code = QStringLiteral("K7Q2M9X4ZA");
    const QString input = op == "RemoveTrackLinks" ? modRavenmark::InsertTrackLinks(html, code, false)
        : op == "RemoveGATrackLinks"
        ? modGoogle::InsertGALinks(html, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("n"))
        : html;
    QElapsedTimer t;
    t.start();
    long runs = 0;
    qsizetype total = 0;
    while (t.elapsed() < std::atoi(argv[5]) * 1000) {
        for (int i = 0; i < 100; ++i, ++runs) {
            if (op == "InsertTrackLinks") {
                total += modRavenmark::InsertTrackLinks(input, code, false).size();
            } else if (op == "RemoveTrackLinks") {
                total += modRavenmark::RemoveTrackLinks(input).size();
            } else if (op == "InsertGALinks") {
                total += modGoogle::InsertGALinks(
                    input, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("n"))
                             .size();
            } else {
                total += modGoogle::RemoveGATrackLinks(input).size();
            }
        }
    }
    std::printf("%ld runs, %.3f ms a run, %lld characters written\n", runs,
        double(t.nsecsElapsed()) / 1e6 / double(runs), static_cast<long long>(total));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing of this run may reach the user's own settings.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString appName = QString::fromLatin1(Module1::AppName);
    Module1::SaveSettingX(appName, QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"),
        QStringLiteral("https://stats.example.org/t/tollimar.php"));
    if (argc > 1 && std::string_view(argv[1]) == "--ours") {
        return oursAlone(argc, argv);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    bool allCounted = true;
    double worst = 0;
    std::printf(
        "%-8s %-6s %-20s %10s %10s %8s\n", "size", "links", "operation", "ours ms", "floor ms", "ratio");
    for (const qsizetype size : {qsizetype(100 * 1024), qsizetype(2 * 1024 * 1024)}) {
        for (const int links : {100, 500}) {
            const QString html = makeHtml(size, links);
            const int visited = std::min(links, LinkScan::MaxLinks);
            const QString tracked = modRavenmark::InsertTrackLinks(html, QStringLiteral("K7Q2M9X4ZA"), false);
            const QString tagged =
                modGoogle::InsertGALinks(html, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("n"));
            allCounted &=
                check(tracked.count(QStringLiteral("?hop=K7Q2M9X4ZA/")) == visited, "tracked links");
            allCounted &= check(tagged.count(QStringLiteral("utm_campaign=n")) == visited, "tagged links");
            allCounted &= check(modRavenmark::RemoveTrackLinks(tracked) == html, "tracking round trip");
            allCounted &= check(modGoogle::RemoveGATrackLinks(tagged) == html, "tagging round trip");

            struct Op
            {
                const char* name;
                const QString* input;
                bool linkTexts;  // the removals look for link texts over the whole message
                std::function<QString(const QString&)> run;
            };
            const Op ops[] = {
                {"InsertTrackLinks", &html, false,
                    [](const QString& h) {
                        return modRavenmark::InsertTrackLinks(h, QStringLiteral("K7Q2M9X4ZA"), false);
                    }},
                {"RemoveTrackLinks", &tracked, true,
                    [](const QString& h) { return modRavenmark::RemoveTrackLinks(h); }},
                {"InsertGALinks", &html, false,
                    [](const QString& h) {
                        return modGoogle::InsertGALinks(
                            h, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("n"));
                    }},
                {"RemoveGATrackLinks", &tagged, true,
                    [](const QString& h) { return modGoogle::RemoveGATrackLinks(h); }},
            };
            for (const Op& op : ops) {
                // The span a pass covers in this input: from "body" to the end of the last link visited.
                const QString& in = *op.input;
                qsizetype spanEnd = 0;
                LinkScan::forEachLink(in, [&](qsizetype, qsizetype e) { spanEnd = e; });
                const std::string text = in.toStdString();
                const size_t from = size_t(QStringView(in).left(LinkScan::passStart(in)).toUtf8().size());
                const size_t to = size_t(QStringView(in).left(spanEnd).toUtf8().size());
                int floorFound = 0;
                int floorTexts = 0;
                const qsizetype expectedSize = op.run(in).size();
                QString floorOut;
                qsizetype outSize = 0;
                const Times times = alternatingMs(
                    rounds,
                    [&] {
                        floorFound =
                            floorPass(text, from, to, op.linkTexts, in, expectedSize, &floorOut, &floorTexts);
                    },
                    [&] { outSize = op.run(in).size(); });
                const double floorMs = times.floorMs;
                const double oursMs = times.oursMs;
                allCounted &= check(floorFound == visited, "floor links");
                allCounted &=
                    check(floorTexts == 0, "floor link texts");  // this newsletter's link texts are words
                allCounted &= check(floorOut.size() == expectedSize, "floor output");
                allCounted &= check(outSize == expectedSize, "output");
                const double ratio = oursMs / floorMs;
                worst = std::max(worst, ratio);
                std::printf("%-8s %-6d %-20s %10.3f %10.3f %8.2f\n", size > 200000 ? "2 MB" : "100 kB", links,
                    op.name, oursMs, floorMs, ratio);
            }
        }
    }
    if (!allCounted) {
        std::printf("counts did not match: the figures above do not count\n");
        return 1;
    }
    std::printf("worst ours/floor ratio: %.2f (target <= 3)\n", worst);
    return 0;
}
