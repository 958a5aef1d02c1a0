#include "RunFixture.h"

#include <QEventLoop>
#include <QTimer>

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
    dialogs.onWindow = [=](QDialog& w) -> int {
        auto* run = qobject_cast<frmInviaSMTP*>(&w);
        if (!run)
            return QDialog::Accepted;
        bool done = false, ended = false;
        QEventLoop loop;
        QObject::connect(&w, &QDialog::finished, &loop, [&] { done = true; loop.quit(); });
        QObject::connect(run, &frmInviaSMTP::runEnded, &loop, [&] { ended = true; loop.quit(); });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (atStart)
            QTimer::singleShot(0, run, [=] { atStart(*run); });
        if (beforeShow)
            beforeShow(*run);
        w.show();
        // The run executes inside this wait (its first activation starts it). The window queued
        // its start when it opened, before this hand acted; a call queued now wakes the wait, so
        // that the start is delivered in it also when nothing else comes (an offscreen desktop
        // after a question sends no events of its own).
        QTimer::singleShot(0, &loop, [] {});
        loop.exec();
        if (atEnd && ended)
            atEnd(*run);
        if (!done && w.isVisible())
            w.accept();
        return w.result();
    };
}

}  // namespace EngineTest
