#include "MailboxSteps.h"

#include <QThread>

#include "Pop3FaultServer.h"

namespace MailboxSteps {

::testing::AssertionResult startDownload(Desktop::Program& program, quint64 main, const QString& page,
    const QString& address, quint16 port, Desktop::Window* download)
{
    for (const QString& control : {QStringLiteral("IK_Liste"), page, QStringLiteral("cboList")}) {
        if (auto r = program.clickControl(control, -1, Desktop::ReactTimeoutMs, main); !r)
            return r;
    }
    // Its drop-down holds the one list: picked with the keys, as the pointer rests on the box.
    QThread::msleep(300);
    QString error;
    if (!Desktop::key(QStringLiteral("Down Return"), &error))
        return ::testing::AssertionFailure() << "the list not picked: " << qPrintable(error);
    QThread::msleep(300);
    // The page's boxes: address, server, user, password, and the port.
    const std::pair<int, QString> boxes[] = {{0, address}, {1, QStringLiteral("127.0.0.1")},
        {5, QString::number(port)}, {2, QStringLiteral("tester")}, {3, Pop3FaultServer::password()}};
    for (const auto& [index, text] : boxes) {
        if (auto r = program.typeIntoControl(main, QStringLiteral("txtPOP3"), index, text); !r)
            return r;
    }
    if (auto r = program.clickControl(QStringLiteral("cmdPOP3"), -1, Desktop::ReactTimeoutMs, main); !r)
        return r;
    return program.waitForWindow(
        [&](const Desktop::Window& w) { return w.mapped && w.id != main && w.id == Desktop::activeWindow(); },
        Desktop::ReactTimeoutMs, QStringLiteral("the download window, active"), download);
}

}  // namespace MailboxSteps
