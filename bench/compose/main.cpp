// The composer's message file: MessagePath() of the real page (editor offscreen) for HTML bodies of
// 50 kB, 1 MB and 5 MB with 0, 20 and 200 inline pictures, beside building the same MIME structure
// directly through MailMessage (HTML file imported with its pictures, plain text, subject, one
// message file written). Both sides write the same number of files; the sizes are checked. Beside
// each case: the document's text read out of the browser alone, and the browser's serialising of
// it, which no composition can leave out and the direct side does not pay.
//
//   bench_compose [rounds]     (default 5 timed rounds per case after one warm-up round; the side
//                               that goes first alternates, the median round of each side counts)

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <algorithm>

#include "BenchMeasure.h"
#include "MailMessage.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"

namespace {

using BenchMeasure::heapKb;
using BenchMeasure::rssKb;

QByteArray png(int seed)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor::fromHsv(seed * 7 % 360, 200, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// An HTML page of about `bytes` with `pictures` references to pictures under ~files.
QByteArray page(qsizetype bytes, int pictures)
{
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body>";
    for (int i = 0; i < pictures; ++i) {
        html += "<p><img src=\"~files/b" + QByteArray::number(i) + ".png\"></p>";
    }
    const QByteArray para = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, caf\xc3\xa9 #name# news.</p>\n";
    while (html.size() < bytes) {
        html += para;
    }
    html += "</body></html>";
    return html;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir scratch(QDir::tempPath() + "/velmora-bench-XXXXXX");
    QDir(scratch.path()).mkpath("runtime");
    QFile::setPermissions(scratch.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", (scratch.path() + "/runtime").toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("VelmoraBench");
    MailCharset = "utf-8";
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);

    auto* composer = new frmComponi_mdi();
    composer->resize(900, 700);
    composer->show();
    const QString work = composer->workFolder();
    QDir(work).mkpath("~files");
    for (int i = 0; i < 200; ++i) {
        QFile f(work + "~files/b" + QString::number(i) + ".png");
        if (!f.open(QIODevice::WriteOnly) || f.write(png(i)) < 0) {
            std::fprintf(stderr, "cannot write the pictures\n");
            return 1;
        }
    }
    composer->txtSubject()->setText(QString::fromUtf8("Caf\xc3\xa9 news for #name#"));
    composer->txtAltBody()->setPlainText("The plain text of the newsletter.");

    const qsizetype sizes[] = {50 * 1024, 1024 * 1024, 5 * 1024 * 1024};
    const int pictureCounts[] = {0, 20, 200};
    double worst = 0;
    int failures = 0;
    double largestRead = 0;
    // "read ms": the document's text out of the browser; "serialise": the browser's part of it;
    // "read/dir": the read alone against the whole direct build.
    std::printf("%-10s %-8s %12s %12s %8s %10s %10s %10s %8s %8s %8s\n", "body", "pictures", "page ms", "direct ms",
                "ratio", "file KB", "heap KB+", "rss KB+", "read ms", "serialise", "read/dir");
    for (qsizetype size : sizes) {
        const long heapBefore = heapKb();
        const long rssBefore = rssKb();
        for (int pictures : pictureCounts) {
            const QByteArray html = page(size, pictures);
            composer->HTMLEditor()->setHTML(html);
            // The direct side starts from the same HTML file in the same folder.
            const QString htmlFile = work + "~bench.htm";
            {
                QFile f(htmlFile);
                if (!f.open(QIODevice::WriteOnly) || f.write(html) != html.size()) {
                    return 1;
                }
            }
            qint64 pageBytes = 0;
            qint64 directBytes = 0;
            bool failed = false;
            const auto pageSide = [&]() {
                QElapsedTimer t;
                t.start();
                const QString path = composer->MessagePath();
                const double ms = t.nsecsElapsed() / 1e6;
                if (path.isEmpty()) {
                    std::fprintf(stderr, "MessagePath failed: %s\n", qPrintable(composer->lastComposeError()));
                    failed = true;
                    return ms;
                }
                pageBytes = QFileInfo(path).size();
                QFile::remove(path);
                return ms;
            };
            const auto directSide = [&]() {
                QElapsedTimer t;
                t.start();
                MailMessage m;
                m.setSubject(composer->txtSubject()->text());
                m.setTo(QString());
                m.setCharset("utf-8");
                if (!m.importHtmlFile(htmlFile, true, {work})) {
                    failed = true;
                    return 0.0;
                }
                m.setAltBodyText(composer->txtAltBody()->toPlainText());
                const QString direct = work + "~direct.eml";
                if (!m.saveToFile(direct)) {
                    failed = true;
                    return 0.0;
                }
                const double dms = t.nsecsElapsed() / 1e6;
                directBytes = QFileInfo(direct).size();
                QFile::remove(direct);
                return dms;
            };
            // Round 0 warms both sides up; then the side that goes first alternates, and the
            // median round of each side counts.
            std::vector<double> pageTimes, directTimes;
            for (int r = 0; r <= rounds && !failed; ++r) {
                double p = 0, d = 0;
                if (r % 2 == 0) {
                    p = pageSide();
                    d = directSide();
                } else {
                    d = directSide();
                    p = pageSide();
                }
                if (r > 0) {
                    pageTimes.push_back(p);
                    directTimes.push_back(d);
                }
            }
            if (failed) {
                // A failed composition is a result of the run: said in its row, and the run goes on.
                std::printf("%-10lld %-8d %12s %12s %8s\n", (long long)size, pictures, "FAILED", "", "");
                ++failures;
                continue;
            }
            std::sort(pageTimes.begin(), pageTimes.end());
            std::sort(directTimes.begin(), directTimes.end());
            const double pageMs = pageTimes[pageTimes.size() / 2];
            const double directMs = directTimes[directTimes.size() / 2];
            // Both files hold the same body and pictures; the page's carries its charset
            // declaration and headers in its own form, so they differ by little.
            if (std::llabs(pageBytes - directBytes) > 4096 + directBytes / 50) {
                std::fprintf(stderr, "the two files differ: %lld against %lld bytes\n", (long long)pageBytes,
                             (long long)directBytes);
                return 1;
            }
            const double ratio = pageMs / directMs;
            worst = std::max(worst, ratio);
            // What no composition can leave out: the document's text out of the browser. Timed as a
            // composition meets it (after the direct side's work), the median of as many reads as
            // rounds, with the browser's serialising alone (its length, nothing sent) beside it.
            std::vector<double> readTimes, serialiseTimes;
            for (int r = 0; r < std::max(5, rounds); ++r) {
                directSide();
                readTimes.push_back(BenchMeasure::ms([&]() {
                    composer->HTMLEditor()->runScript(QStringLiteral("document.documentElement.outerHTML"));
                }));
                directSide();
                serialiseTimes.push_back(BenchMeasure::ms([&]() {
                    composer->HTMLEditor()->runScript(QStringLiteral("document.documentElement.outerHTML.length"));
                }));
            }
            std::sort(readTimes.begin(), readTimes.end());
            std::sort(serialiseTimes.begin(), serialiseTimes.end());
            const double readMs = readTimes[readTimes.size() / 2];
            const double readShare = readMs / directMs;
            largestRead = std::max(largestRead, readShare);
            std::printf("%-10lld %-8d %12.1f %12.1f %8.2f %10lld %10s %10s %8.1f %8.1f %8.2f\n", (long long)size,
                        pictures, pageMs, directMs, ratio, (long long)(pageBytes / 1024), "", "", readMs,
                        serialiseTimes[serialiseTimes.size() / 2], readShare);
        }
        // The page keeps its last composed message: an empty one takes the big one's place.
        composer->HTMLEditor()->setHTML("<html><body></body></html>");
        QFile::remove(composer->MessagePath());
        malloc_trim(0);
        std::printf("%-10lld %-8s %12s %12s %8s %10s %10ld %10ld\n", (long long)size, "after", "", "", "", "",
                    heapKb() - heapBefore, rssKb() - rssBefore);
    }
    delete composer;
    if (failures > 0) {
        std::printf("compositions that failed: %d case(s)\n", failures);
    }
    std::printf("the document's read alone against the direct build, at most: %.2f\n", largestRead);
    std::printf("worst page/direct ratio: %.2f (target <= 1.5)%s\n", worst, failures > 0 ? ", failed cases left out" : "");
    return failures > 0 ? 1 : 0;
}
