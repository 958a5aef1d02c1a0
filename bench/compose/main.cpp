// The composer's message file: MessagePath() of the real page (editor offscreen) for HTML bodies of
// 50 kB, 1 MB and 5 MB with 0, 20 and 200 inline pictures, beside building the same MIME structure
// directly through MailMessage (HTML file imported with its pictures, plain text, subject, one
// message file written). Both sides write one file a round, and the two files of each case are
// compared: apart from what is new in every message (date, Message-ID, multipart boundaries,
// Content-IDs) they must hold the same bytes, or the run stops. Before each side's call the page
// is let settle (the browser's work after a load, or after the last read, is over), so that
// neither side pays for what the other left running. Beside each case: the spread of the rounds of both
// sides, the document's text read out of the browser alone, and the browser's serialising of it,
// which a composition after an edit cannot leave out and the direct side does not pay.
//
// The page is composed three ways, in the same rounds: unchanged since the editor's last read (the
// editor then composes from the text it kept, as when the user sends again or previews what he
// left alone); after an edit made through the editor (a change the browser sees that leaves the
// same text) and the user's pause of the editor's idle span, in which the editor reads the document
// on its own, the browser then let settle; and at once after such an edit, which pays the whole
// read of the document. The reads each way paid are counted and checked: every composition at once
// after an edit read the document; after the pause, the editor had read it once since the edit and
// the composition did not; none of the unchanged page read it.
//
//   bench_compose [rounds]     (default 7 timed rounds per case, made odd, after one warm-up
//                               round; the side that goes first alternates, the median round of
//                               each side counts)

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <algorithm>

#include "BenchMeasure.h"
#include "MailMessage.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "EditorWebPage.h"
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
    const QByteArray para =
        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, caf\xc3\xa9 #name# news.</p>\n";
    while (html.size() < bytes) {
        html += para;
    }
    html += "</body></html>";
    return html;
}

// CPU clock ticks a process has used so far; -1 when it cannot be read.
qint64 processTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return fields[11].toLongLong() + fields[12].toLongLong();
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the browser is idle: neither the renderer nor this process (where
// the browser's other threads run) used more than a tick in each of three spans of 100 ms in a
// row. False when that did not come within 10 s (the round is then measured all the same).
bool settle(UserControl1* editor)
{
    const qint64 renderer = editor->webPage()->renderProcessPid();
    const qint64 self = QCoreApplication::applicationPid();
    qint64 lastRenderer = processTicks(renderer);
    qint64 lastSelf = processTicks(self);
    int quiet = 0;
    for (int span = 0; span < 100; ++span) {
        spin(100);
        const qint64 r = processTicks(renderer);
        const qint64 o = processTicks(self);
        quiet = (r - lastRenderer <= 1 && o - lastSelf <= 1) ? quiet + 1 : 0;
        lastRenderer = r;
        lastSelf = o;
        if (quiet >= 3) {
            return true;
        }
    }
    return false;
}

// A message file with what is new in every message put in a fixed form: the Date and
// Message-ID lines, each multipart boundary and each Content-ID, numbered in the order they
// first come. Quoted-printable soft breaks are taken out (a Content-ID may be cut by one).
QString normalisedMessage(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QString text = QString::fromLatin1(f.readAll());
    static const QRegularExpression date(
        QStringLiteral("^Date: [^\r\n]*"), QRegularExpression::MultilineOption);
    static const QRegularExpression id(
        QStringLiteral("^Message-ID: [^\r\n]*"), QRegularExpression::MultilineOption);
    text.replace(date, QStringLiteral("Date: (date)"));
    text.replace(id, QStringLiteral("Message-ID: (id)"));
    // After the header lines: an encoded word ending a header line ends in "?=" too.
    text.replace(QLatin1String("=\r\n"), QString());
    const auto number = [&text](const QRegularExpression& re, int group, const QString& stem) {
        QStringList seen;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QString v = it.next().captured(group);
            if (!seen.contains(v)) {
                seen.append(v);
            }
        }
        for (int i = 0; i < seen.size(); ++i) {
            text.replace(seen[i], stem + QString::number(i));
        }
        return seen.size();
    };
    static const QRegularExpression boundary(QStringLiteral("boundary=\"([^\"]+)\""));
    static const QRegularExpression cid(QStringLiteral("^Content-ID: <([^>]+)>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    if (number(boundary, 1, QStringLiteral("(boundary)")) == 0) {
        return QString();
    }
    number(cid, 1, QStringLiteral("(cid)"));
    return text;
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return Spread{v.front(), v[v.size() / 2], v.back()};
}

QByteArray spreadText(const Spread& s)
{
    return QByteArray::number(s.min, 'f', 1) + "/" + QByteArray::number(s.median, 'f', 1) + "/"
        + QByteArray::number(s.max, 'f', 1);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = (argc > 1 ? std::max(1, std::atoi(argv[1])) : 7) | 1;
    QTemporaryDir scratch(QDir::tempPath() + "/velmora-bench-XXXXXX");
    QDir(scratch.path()).mkpath("runtime");
    QFile::setPermissions(scratch.path() + "/runtime",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
    double worstEdited = 0;
    double worstPaused = 0;
    double worstText = 0;
    int failures = 0;
    double largestRead = 0;
    // "read ms": the document's text out of the browser; "serialise": the browser's part of it;
    // "read/dir": the read alone against the whole direct build.
    // "page min/med/max", "direct min/med/max": the spread of the timed rounds of each side.
    // "page ms": a composition of the page unchanged since the last read; "paused ms": one after an
    // edit and the user's pause; "edited ms": one at once after an edit, which reads the document;
    // "ratio", "pa ratio", "ed ratio": each against the direct build.
    // "text ms": the direct build from the HTML text in memory; "pg/text": the unchanged page
    // against it.
    std::printf("%-10s %-8s %10s %10s %10s %10s %8s %8s %8s %10s %10s %10s %8s %8s %8s %8s %8s %-20s %-20s "
                "%-20s %-20s\n",
        "body", "pictures", "page ms", "paused ms", "edited ms", "direct ms", "ratio", "pa ratio", "ed ratio",
        "file KB", "heap KB+", "rss KB+", "read ms", "serialise", "read/dir", "text ms", "pg/text",
        "page min/med/max", "paused min/med/max", "edited min/med/max", "direct min/med/max");
    int unsettled = 0;
    for (qsizetype size : sizes) {
        const long heapBefore = heapKb();
        const long rssBefore = rssKb();
        for (int pictures : pictureCounts) {
            const QByteArray html = page(size, pictures);
            composer->HTMLEditor()->setHTML(html);
            // The page as the user meets it: laid out, with the browser's work on the load over.
            composer->HTMLEditor()->runScript(QStringLiteral("document.documentElement.offsetHeight"));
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
            // The last file of each side is kept until the next round, for the comparison.
            QString pageFile;
            QString pausedFile;
            QString editedFile;
            const QString directFile = work + "~direct.eml";
            bool failed = false;
            UserControl1* editor = composer->HTMLEditor();
            int editedSerialisations = 0;  // the reads the compositions at once after an edit paid
            int pausedSerialisations = 0;  // the reads those after the pause paid
            int pausedIdleReads =
                0;  // the editor's reads between an edit and the composition after the pause
            int unsettledEdits = 0;  // edits after which the browser was not idle within 10 s
            int unchangedSerialisations = 0;  // the reads the compositions of the unchanged page paid
            // Before the clock starts for `Paused` and `AtOnce`, the document is edited through the
            // editor (a text node put in and taken out again: a change the browser's observer sees,
            // which leaves the same text). `Paused` then waits the user's pause out (the editor's
            // idle span, the browser let settle after it, as before every other side's call);
            // `AtOnce` composes at once and reads the whole document, as a composition right after
            // the user's edit does. `Unchanged`: nothing changed since the last read.
            enum class Mode { Unchanged, Paused, AtOnce };
            const auto composeOnce = [&](Mode mode) {
                QString& file = mode == Mode::AtOnce ? editedFile
                    : mode == Mode::Paused           ? pausedFile
                                                     : pageFile;
                // The last round's file goes before the clock starts, on both sides.
                if (!file.isEmpty()) {
                    QFile::remove(file);
                }
                const int beforeEdit = editor->documentSerialisations();
                if (mode != Mode::Unchanged
                    && !editor->runScript(QStringLiteral(
                        "(function(){var t=document.createTextNode('');document.body.appendChild(t);"
                        "t.remove();return 1;})()"))) {
                    std::fprintf(stderr, "the edit before the composition failed\n");
                    failed = true;
                    return 0.0;
                }
                if (mode == Mode::Paused) {
                    spin(UserControl1::kIdleReadMs + 100);
                    if (!settle(editor)) {
                        ++unsettledEdits;
                    }
                }
                const int before = editor->documentSerialisations();
                QElapsedTimer t;
                t.start();
                const QString path = composer->MessagePath();
                const double ms = t.nsecsElapsed() / 1e6;
                const int read = editor->documentSerialisations() - before;
                switch (mode) {
                case Mode::Unchanged:
                    unchangedSerialisations += read;
                    break;
                case Mode::Paused:
                    pausedSerialisations += read;
                    pausedIdleReads += before - beforeEdit;
                    break;
                case Mode::AtOnce:
                    editedSerialisations += read;
                    break;
                }
                if (path.isEmpty()) {
                    std::fprintf(
                        stderr, "MessagePath failed: %s\n", qPrintable(composer->lastComposeError()));
                    failed = true;
                    return ms;
                }
                pageBytes = QFileInfo(path).size();
                file = path;
                return ms;
            };
            const auto pageSide = [&]() { return composeOnce(Mode::Unchanged); };
            const auto pausedSide = [&]() { return composeOnce(Mode::Paused); };
            const auto editedSide = [&]() { return composeOnce(Mode::AtOnce); };
            const auto directSide = [&]() {
                QFile::remove(directFile);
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
                if (!m.saveToFile(directFile)) {
                    failed = true;
                    return 0.0;
                }
                const double dms = t.nsecsElapsed() / 1e6;
                directBytes = QFileInfo(directFile).size();
                return dms;
            };
            // The floor of a composition from text already in memory (what the editor keeps of an
            // unchanged page): the same structure from the same HTML, decoded once before the
            // rounds, so neither the file's read nor its decoding is timed.
            const QString htmlText = QString::fromUtf8(html);
            const QString textFile = work + "~text.eml";
            const auto textSide = [&]() {
                QFile::remove(textFile);
                QElapsedTimer t;
                t.start();
                MailMessage m;
                m.setSubject(composer->txtSubject()->text());
                m.setTo(QString());
                m.setCharset("utf-8");
                if (!m.importHtmlText(htmlText, QStringLiteral("utf-8"), work, true, {work})) {
                    failed = true;
                    return 0.0;
                }
                m.setAltBodyText(composer->txtAltBody()->toPlainText());
                if (!m.saveToFile(textFile)) {
                    failed = true;
                    return 0.0;
                }
                return t.nsecsElapsed() / 1e6;
            };
            // Round 0 warms both sides up; then the side that goes first alternates, and the
            // median round of each side counts.
            std::vector<double> pageTimes, pausedTimes, editedTimes, directTimes, textTimes;
            // Each side starts with the browser idle: the renderer's clean-up after the page's
            // read does not run into the direct side's time either.
            // A side whose call takes a few milliseconds repeats it within its round until about
            // kRoundMs are timed (the count fixed by the warm-up round), so that the timer and the
            // scheduler do not decide its figure; the round counts the mean of its calls.
            constexpr double kRoundMs = 25;
            int pageRepeats = 1;
            int pausedRepeats = 1;
            int editedRepeats = 1;
            int directRepeats = 1;
            int textRepeats = 1;
            const auto settled = [&](const std::function<double()>& side, int repeats) {
                if (!settle(composer->HTMLEditor())) {
                    ++unsettled;
                }
                double sum = 0;
                for (int i = 0; i < repeats && !failed; ++i) {
                    sum += side();
                }
                return sum / repeats;
            };
            const auto repeatsFor = [&](double once) {
                return once >= kRoundMs ? 1 : int(kRoundMs / std::max(once, 0.1)) + 1;
            };
            int timedUnchanged = 0;  // the timed compositions of the unchanged page
            int timedEdited = 0;
            int timedPaused = 0;
            for (int r = 0; r <= rounds && !failed; ++r) {
                double p = 0, a = 0, e = 0, d = 0, x = 0;
                if (r == 1) {
                    // What the timed rounds read is counted from here.
                    unchangedSerialisations = 0;
                    editedSerialisations = 0;
                    pausedSerialisations = 0;
                    pausedIdleReads = 0;
                }
                if (r % 2 == 0) {
                    e = settled(editedSide, editedRepeats);
                    a = settled(pausedSide, pausedRepeats);
                    x = settled(textSide, textRepeats);
                    p = settled(pageSide, pageRepeats);
                    d = settled(directSide, directRepeats);
                } else {
                    d = settled(directSide, directRepeats);
                    p = settled(pageSide, pageRepeats);
                    x = settled(textSide, textRepeats);
                    a = settled(pausedSide, pausedRepeats);
                    e = settled(editedSide, editedRepeats);
                }
                if (r == 0) {
                    pageRepeats = repeatsFor(p);
                    pausedRepeats = repeatsFor(a);
                    editedRepeats = repeatsFor(e);
                    directRepeats = repeatsFor(d);
                    textRepeats = repeatsFor(x);
                }
                if (r > 0) {
                    pageTimes.push_back(p);
                    pausedTimes.push_back(a);
                    editedTimes.push_back(e);
                    directTimes.push_back(d);
                    textTimes.push_back(x);
                    timedUnchanged += pageRepeats;
                    timedEdited += editedRepeats;
                    timedPaused += pausedRepeats;
                }
            }
            if (failed) {
                // A failed composition is a result of the run: said in its row, and the run goes on.
                std::printf("%-10lld %-8d %10s %10s %8s\n", (long long)size, pictures, "FAILED", "", "");
                ++failures;
                continue;
            }
            unsettled += unsettledEdits;
            // Each composition at once after an edit read the document; before each one after the
            // pause the editor had read it, and the composition did not; none of the unchanged page did.
            if (editedSerialisations != timedEdited || unchangedSerialisations != 0
                || pausedIdleReads != timedPaused || pausedSerialisations != 0) {
                std::fprintf(stderr,
                    "the reads are not the ones measured: %d of %d compositions at once after an edit read "
                    "the document, %d of the unchanged page did; the editor read it %d times in %d pauses, "
                    "and the compositions after them %d times\n",
                    editedSerialisations, timedEdited, unchangedSerialisations, pausedIdleReads, timedPaused,
                    pausedSerialisations);
                return 1;
            }
            const Spread pageSpread = spread(pageTimes);
            const Spread pausedSpread = spread(pausedTimes);
            const Spread editedSpread = spread(editedTimes);
            const Spread directSpread = spread(directTimes);
            const double pageMs = pageSpread.median;
            const double pausedMs = pausedSpread.median;
            const double editedMs = editedSpread.median;
            const double directMs = directSpread.median;
            const double textMs = spread(textTimes).median;
            // The three sides did the same work: the same headers, body, plain text and pictures.
            const QString pageText = normalisedMessage(pageFile);
            const QString pausedText = normalisedMessage(pausedFile);
            const QString editedText = normalisedMessage(editedFile);
            const QString directText = normalisedMessage(directFile);
            const QString fromText = normalisedMessage(textFile);
            QFile::remove(textFile);
            QFile::remove(pageFile);
            QFile::remove(pausedFile);
            QFile::remove(editedFile);
            QFile::remove(directFile);
            if (editedText != pageText || pausedText != pageText || fromText != directText) {
                std::fprintf(stderr,
                    "a message composed after the edit differs from the unchanged page's, or the one built "
                    "from the text from the one built from the file\n");
                return 1;
            }
            if (pageText.isEmpty() || pageText != directText) {
                qsizetype at = 0;
                while (at < pageText.size() && at < directText.size() && pageText[at] == directText[at]) {
                    ++at;
                }
                std::fprintf(stderr,
                    "the two message files differ (%lld against %lld bytes), from character %lld:\n"
                    "page:   %s\ndirect: %s\n",
                    (long long)pageBytes, (long long)directBytes, (long long)at,
                    qPrintable(pageText.mid(at, 60).toHtmlEscaped()),
                    qPrintable(directText.mid(at, 60).toHtmlEscaped()));
                return 1;
            }
            const double ratio = pageMs / directMs;
            const double pausedRatio = pausedMs / directMs;
            const double editedRatio = editedMs / directMs;
            const double textRatio = pageMs / textMs;
            worstText = std::max(worstText, textRatio);
            worst = std::max(worst, ratio);
            worstEdited = std::max(worstEdited, editedRatio);
            worstPaused = std::max(worstPaused, pausedRatio);
            // What no composition can leave out: the document's text out of the browser. Timed as a
            // composition meets it (after the direct side's work), the median of as many reads as
            // rounds, with the browser's serialising alone (its length, nothing sent) beside it.
            std::vector<double> readTimes, serialiseTimes;
            for (int r = 0; r < std::max(5, rounds); ++r) {
                settle(composer->HTMLEditor());
                directSide();
                readTimes.push_back(BenchMeasure::ms([&]() {
                    composer->HTMLEditor()->runScript(QStringLiteral("document.documentElement.outerHTML"));
                }));
                settle(composer->HTMLEditor());
                directSide();
                serialiseTimes.push_back(BenchMeasure::ms([&]() {
                    composer->HTMLEditor()->runScript(
                        QStringLiteral("document.documentElement.outerHTML.length"));
                }));
            }
            std::sort(readTimes.begin(), readTimes.end());
            std::sort(serialiseTimes.begin(), serialiseTimes.end());
            const double readMs = readTimes[readTimes.size() / 2];
            const double readShare = readMs / directMs;
            largestRead = std::max(largestRead, readShare);
            QFile::remove(directFile);
            std::printf(
                "%-10lld %-8d %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f %8.2f %10lld %10s %10s %8.1f %8.1f "
                "%8.2f %8.1f %8.2f %-20s %-20s %-20s %-20s\n",
                (long long)size, pictures, pageMs, pausedMs, editedMs, directMs, ratio, pausedRatio,
                editedRatio, (long long)(pageBytes / 1024), "", "", readMs,
                serialiseTimes[serialiseTimes.size() / 2], readShare, textMs, textRatio,
                spreadText(pageSpread).constData(), spreadText(pausedSpread).constData(),
                spreadText(editedSpread).constData(), spreadText(directSpread).constData());
            std::fflush(stdout);
        }
        // The page keeps its last composed message: an empty one takes the big one's place.
        composer->HTMLEditor()->setHTML("<html><body></body></html>");
        QFile::remove(composer->MessagePath());
        malloc_trim(0);
        std::printf("%-10lld %-8s %10s %10s %10s %10s %8s %8s %8s %10s %10ld %10ld\n", (long long)size,
            "after", "", "", "", "", "", "", "", "", heapKb() - heapBefore, rssKb() - rssBefore);
    }
    delete composer;
    if (unsettled > 0) {
        std::printf("rounds that began before the browser was idle (10 s): %d\n", unsettled);
    }
    if (failures > 0) {
        std::printf("compositions that failed: %d case(s)\n", failures);
    }
    std::printf("the document's read alone against the direct build, at most: %.2f\n", largestRead);
    std::printf("worst unchanged page against the build from the text in memory: %.2f\n", worstText);
    std::printf("worst page/direct ratio at once after an edit (the document read): %.2f\n", worstEdited);
    std::printf(
        "worst page/direct ratio after an edit and the user's pause: %.2f (target <= 1.5)\n", worstPaused);
    std::printf("worst page/direct ratio: %.2f (target <= 1.5)%s\n", worst,
        failures > 0 ? ", failed cases left out" : "");
    return failures > 0 ? 1 : 0;
}
