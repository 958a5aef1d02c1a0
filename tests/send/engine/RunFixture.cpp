#include "RunFixture.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

#include "frmInviaSMTP.h"

namespace EngineTest {

SendControls relayControls(const SmtpTestServer& server, const QString& sender)
{
    SendControls c;
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Sender, sender);
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Server, QStringLiteral("127.0.0.1"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Port, QString::number(server.port()));
    c.set(QStringLiteral("chkAuth"), -1, QStringLiteral("1"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::UserName, QStringLiteral("tester"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Password, QStringLiteral("s3cret"));
    c.set(QStringLiteral("chkUseRelay"), -1, QStringLiteral("1"));
    c.set(QStringLiteral("optRelay"), RouteButton::Relay, QStringLiteral("-1"));
    c.set(QStringLiteral("optRelay"), RouteButton::Direct, QStringLiteral("0"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::BlockSize, QStringLiteral("100"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::BlockPause, QStringLiteral("0"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Timeout, QStringLiteral("20"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::MessagePause, QStringLiteral("0"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Connections, QStringLiteral("3"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Retries, QStringLiteral("0"));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::RetryPause, QStringLiteral("0"));
    c.set(QStringLiteral("chkRetryDirect"), -1, QStringLiteral("0"));
    c.set(QStringLiteral("txtXmailer"), -1, QStringLiteral("0"));
    c.set(QStringLiteral("cboXMailer"), -1, QStringLiteral("0 "));
    c.set(QStringLiteral("chkShowErrors"), -1, QStringLiteral("1"));
    return c;
}

RunSettings settingsFor(const RunSetup& setup, RunKind kind)
{
    RunSources src = setup.sources;
    src.messageFile = setup.messageFile;
    if (src.listId.isEmpty())
        src.listId = QString::number(setup.listId);
    if (src.listName.isEmpty())
        src.listName = QStringLiteral("News");
    if (src.listCode.isEmpty())
        src.listCode = QStringLiteral("N1");
    if (src.localHostName.isEmpty())
        src.localHostName = QStringLiteral("testhost");
    return RunSettings::read(kind, setup.controls, src);
}

void playRunWindow(ScriptedDialogs& dialogs, int timeoutMs, std::function<void(frmInviaSMTP&)> atStart,
    std::function<void(frmInviaSMTP&)> atEnd, std::function<void(frmInviaSMTP&)> beforeShow)
{
    // Whether the run of the window up has ended: watched from the window's opening, since the
    // run starts as the window first comes up, before the user's hand is on it.
    auto ended = std::make_shared<bool>(false);
    dialogs.beforeOpen = [beforeShow](QDialog& w) {
        if (auto* run = qobject_cast<frmInviaSMTP*>(&w); run && beforeShow)
            beforeShow(*run);
    };
    // A window of a run without a user (a completion, an unattended run) closes by itself at
    // the end: what it holds then is read as it ends.
    dialogs.onOpen = [ended, atStart, atEnd](QDialog& w) {
        auto* run = qobject_cast<frmInviaSMTP*>(&w);
        if (!run)
            return;
        *ended = false;
        QObject::connect(run, &frmInviaSMTP::runEnded, run, [ended, atEnd, run] {
            *ended = true;
            if (atEnd)
                atEnd(*run);
        });
        if (atStart)
            atStart(*run);
    };
    dialogs.onWindow = [=](QDialog& w) -> int {
        auto* run = qobject_cast<frmInviaSMTP*>(&w);
        if (!run)
            return QDialog::Accepted;
        bool done = false;
        if (!*ended) {
            QEventLoop loop;
            QObject::connect(&w, &QDialog::finished, &loop, [&] {
                done = true;
                loop.quit();
            });
            QObject::connect(run, &frmInviaSMTP::runEnded, &loop, &QEventLoop::quit);
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            // The run goes on inside this wait; a call queued now wakes it, so that what the run
            // has queued is delivered in it also when nothing else comes (an offscreen desktop
            // after a question sends no events of its own).
            QTimer::singleShot(0, &loop, [] {});
            loop.exec();
        }
        if (!done && w.isVisible())
            w.accept();
        return w.result();
    };
}

}  // namespace EngineTest
