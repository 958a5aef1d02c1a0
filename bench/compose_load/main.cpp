// Which HTML bodies the composer loads whole: "Load body" of the real page (editor offscreen) for
// bodies of 1, 2, 3, 4, 5, 10 and 20 MB of numbered paragraphs, each from a fresh file, a few rounds
// each. A body loads when the editor got the whole document within its wait: no notice came, and
// the message composed from the page holds the body's last paragraph. Both checks are printed per
// round, with the load's time; the last line gives the largest size that loaded in every round.
//
//   bench_compose_load [rounds]     (default 3 rounds per size)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <cstdio>
#include <cstdlib>

#include "DialogService.h"
#include "MailMessage.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"

namespace {

// Answers every box with its default and counts the notices; the load asks no file.
class CountingDialogs : public DialogService
{
public:
    int notices = 0;
    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        ++notices;
        return msg.defaultButton != QMessageBox::NoButton ? msg.defaultButton : QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString inputText(QWidget*, const QString&, const QString&, const QString&, bool, bool* ok) override
    {
        if (ok)
            *ok = false;
        return {};
    }
};

// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QByteArray body(qsizetype bytes)
{
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body>";
    int n = 0;
    while (html.size() < bytes)
        html += "<p>Paragraph " + QByteArray::number(++n) + " of the long newsletter, with some text.</p>\n";
    html += "<p id=\"end\">The very end</p></body></html>";
    return html;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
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
    ServerPath = scratch.path();
    CountingDialogs dialogs;
    DialogService::setInstance(&dialogs);

    auto* composer = new frmComponi_mdi();
    composer->resize(900, 700);
    composer->show();
    composer->PageActivated();
    if (!waitFor([composer] { return composer->HTMLEditor()->documentReady(); }, 30000)) {
        std::fprintf(stderr, "the editor did not start\n");
        return 1;
    }
    composer->txtSubject()->setText("Long");

    const int megabytes[] = {1, 2, 3, 4, 5, 10, 20};
    int largestWhole = 0;
    std::printf("%-8s %-6s %10s %8s %8s\n", "body", "round", "load ms", "notice", "whole");
    for (int mb : megabytes) {
        const QByteArray html = body(qsizetype(mb) * 1024 * 1024);
        const QString file = scratch.path() + "/body.htm";
        bool every = true;
        for (int r = 0; r < rounds; ++r) {
            {
                QFile f(file);
                if (!f.open(QIODevice::WriteOnly) || f.write(html) != html.size())
                    return 1;
            }
            dialogs.notices = 0;
            QElapsedTimer t;
            t.start();
            composer->ImportHtmlFile(file);
            const double ms = t.nsecsElapsed() / 1e6;
            const bool notice = dialogs.notices > 0 || composer->HTMLEditor()->loadIncomplete();
            bool whole = false;
            if (!notice) {
                const QString path = composer->MessagePath();
                MailMessage m;
                whole = !path.isEmpty() && m.loadFromFile(path) && m.bodyText().contains("The very end")
                    && m.bodyText().contains("Paragraph 1 of");
                if (!path.isEmpty())
                    QFile::remove(path);
            }
            every = every && whole;
            std::printf("%-8s %-6d %10.0f %8s %8s\n", (QByteArray::number(mb) + " MB").constData(), r + 1, ms,
                notice ? "yes" : "no", whole ? "yes" : "no");
            std::fflush(stdout);
            // The browser finishes with what it had before the next round.
            waitFor([composer] { return composer->HTMLEditor()->runScript("1").has_value(); }, 120000);
            composer->HTMLEditor()->setHTML("<html><body></body></html>");
        }
        if (every)
            largestWhole = mb;
    }
    std::printf("largest body loaded whole in every round: %d MB\n", largestWhole);
    composer->txtSubject()->clear();
    DialogService::setInstance(nullptr);
    delete composer;
    return 0;
}
