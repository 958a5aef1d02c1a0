/*
 * Sends one mailing through a child process that is killed at random moments, then checks that
 * nothing was lost or wrongly recorded. The first child starts the mailing, and later ones
 * complete it once its ID can be read from the history. This repeats until the history marks the
 * mailing complete, an error stops the trial or the time runs out. The server's messages, the
 * history rows and the confirmed-address file are then compared with one another, and the
 * differences are counted in the result for the caller to judge.
 */
#include "CrashTrial.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <random>

#include "Database.h"
#include "EngineTestSupport.h"
#include "RunFiles.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace EngineTest {

namespace {

struct Child
{
    QProcess proc;
    QByteArray out;

    bool start(const QString& program, const QStringList& args, const QString& languageDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_LANGUAGE_DIR"), languageDir);
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(program, args);
        return proc.waitForStarted(15000);
    }
    // Runs the event loop until the child ends or `ms` pass; true when it ended.
    bool waitEnd(int ms)
    {
        // A child that has already ended emits no further finished signal, so without this check
        // the loop would run for the full `ms`.
        if (proc.state() == QProcess::NotRunning)
            return true;
        QEventLoop loop;
        QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        out += proc.readAllStandardOutput();
        return proc.state() == QProcess::NotRunning;
    }
    void kill()
    {
        proc.kill();  // SIGKILL
        // Waits for the process to be gone, so that the next child does not open the same folder
        // beside it.
        proc.waitForFinished(15000);
        out += proc.readAllStandardOutput();
    }
};

qint64 mailingIdIn(const QString& folder)
{
    // MAX over an empty table is NULL, which becomes 0: no mailing has been recorded yet.
    return historyScalar(folder, QStringLiteral("SELECT MAX(ID) FROM history_mailings")).toLongLong();
}

}  // namespace

CrashTrialResult runCrashTrial(const QString& runner, const QString& languageDir, int recipients,
    int connections, std::uint32_t seed, int maxKills)
{
    CrashTrialResult r;
    r.recipients = recipients;
    std::mt19937 rng(seed);
    r.log << QStringLiteral("seed %1").arg(seed);

    SmtpTestServer server;
    if (!server.start()) {
        r.error = server.errorString();
        return r;
    }
    QString folder;
    const qint64 listId = freshFolderWithList({}, &folder);
    addManyContacts(folder, listId, recipients);
    const QString message = writeMessageFile(QStringLiteral("#2#"), QStringLiteral("Trial for #2#"),
        QStringLiteral("<p>Dear #2# (#3#)</p>"), QStringLiteral("Dear #2#"));
    const QString controls =
        TestEnvironment::newFolder(QStringLiteral("ctl")) + QStringLiteral("/controls.snp");
    {
        // The file is closed at the end of this block, so its lines are on disk before a child is
        // given the path.
        QFile f(controls);
        if (!f.open(QIODevice::WriteOnly)) {
            r.error = QStringLiteral("cannot write the controls");
            return r;
        }
        const QStringList lines = {QStringLiteral("txtSMTP 0 news@example.com"),
            QStringLiteral("txtSMTP 1 127.0.0.1"), QStringLiteral("txtSMTP 15 %1").arg(server.port()),
            QStringLiteral("chkAuth -1 1"), QStringLiteral("txtSMTP 2 tester"),
            QStringLiteral("txtSMTP 3 s3cret"), QStringLiteral("optRelay 0 -1"),
            QStringLiteral("chkUseRelay -1 1"), QStringLiteral("txtSMTP 4 1000"),
            QStringLiteral("txtSMTP 5 0"), QStringLiteral("txtSMTP 6 20"), QStringLiteral("txtSMTP 8 0"),
            QStringLiteral("txtSMTP 9 %1").arg(connections), QStringLiteral("txtSMTP 10 0"),
            QStringLiteral("txtSMTP 11 0"), QStringLiteral("chkRetryDirect -1 0"),
            QStringLiteral("cboXMailer -1 0 ")};
        f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    }

    std::uniform_int_distribution<int> delay(300, 3000);
    qint64 mailingId = 0;
    bool complete = false;
    // Checked only between children; a pass begun just before it expires can still wait its own
    // ten minutes.
    QDeadlineTimer deadline(15 * 60 * 1000);
    while (!complete && !deadline.hasExpired()) {
        Child child;
        // A child killed before it recorded the mailing leaves the ID at 0, so the next pass
        // starts a new run instead of a completion.
        const bool completion = mailingId > 0;
        const QStringList args = completion
            ? QStringList{QStringLiteral("complete"), folder, QString::number(mailingId), controls}
            : QStringList{QStringLiteral("new"), folder, QString::number(listId), message, controls};
        if (!child.start(runner, args, languageDir)) {
            r.error = QStringLiteral("the runner did not start");
            return r;
        }
        // Only real kills count: a child that ends within its delay uses none up. After `maxKills`
        // the children run undisturbed.
        const bool kill = r.kills < maxKills;
        const int ms = delay(rng);
        if (kill && !child.waitEnd(ms)) {
            child.kill();
            ++r.kills;
            // Each connection may have had one message accepted but not yet recorded when the kill
            // came: 3 kills with 4 connections allow 12 extra copies.
            r.allowedDuplicates += connections;
            r.log << QStringLiteral("killed %1 after %2 ms")
                         .arg(completion ? QStringLiteral("completion") : QStringLiteral("run"))
                         .arg(ms);
        } else if (!child.waitEnd(10 * 60 * 1000)) {
            child.kill();
            r.error = QStringLiteral("a run did not end");
            return r;
        }
        // `waitEnd` returns without reading when the child had already ended, so the rest of its
        // output is fetched here.
        const QByteArray out = child.out + child.proc.readAllStandardOutput();
        if (out.contains("FAILED")) {
            r.error = QString::fromUtf8(out);
            return r;
        }
        if (mailingId == 0)
            mailingId = mailingIdIn(folder);
        if (mailingId > 0) {
            complete = historyScalar(folder,
                           QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {mailingId})
                           .toInt()
                == 1;
        }
    }
    if (!complete) {
        r.error = QStringLiteral("the mailing never completed");
        return r;
    }

    QMap<QString, int> received;
    for (const QByteArray& m : server.messages())
        ++received[QString::fromUtf8(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To")).toLower()];
    const auto rows = historyRows(folder, mailingId);
    for (const auto& [email, outcome] : rows) {
        const int n = received.value(email.toLower());
        if (n == 0)
            ++r.lost;
        // The first copy is the expected one: three received add 2.
        if (n > 1)
            r.duplicated += n - 1;
        if ((outcome == 1) != (n > 0))
            ++r.historyMismatches;
    }
    // Recipients without a history row were not seen by the loop above: 498 rows for 500
    // recipients add 2.
    if (static_cast<int>(rows.size()) != recipients)
        r.lost += recipients - static_cast<int>(rows.size());
    // <ID>.txt lists every sent address once, the killed runs' confirmations included.
    QMap<QString, int> listed;
    for (const QString& a : RunFiles::readLines(RunFiles(folder, mailingId).path(QStringLiteral("txt"))))
        ++listed[a.trimmed().toLower()];
    for (const auto& [email, outcome] : rows) {
        const QString key = email.trimmed().toLower();
        if (outcome == 1) {
            const int n = listed.value(key);
            // A missing line counts 1, a repeated one its extra copies: three lines add 2.
            if (n != 1)
                r.confirmedMismatches += n == 0 ? 1 : n - 1;
            listed.remove(key);
        }
    }
    // Matched addresses were removed above, so what remains are lines that belong to no sent row.
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        r.confirmedMismatches += it.value();
    // A leftover run file means that its confirmations were not folded into <ID>.txt.
    if (QFile::exists(RunFiles(folder, mailingId).path(QStringLiteral("txt")) + QStringLiteral(".run")))
        ++r.confirmedMismatches;
    r.ok = true;
    return r;
}

}  // namespace EngineTest
