/*
 * Carries out the shared parts of a desktop mailing test, handing the first failed step back as an
 * assertion result with its reason. A test needs the server started before it can pass on a port,
 * and the data folder filled before the program opens it, since the list is written straight into
 * the database. After that the steps use X input alone, so their order is that of the pages on
 * screen: the composer first, then the send page.
 */
#include "SendSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "Database.h"
#include "FolderCopy.h"
#include "SmtpTestServer.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

namespace SendSteps {

::testing::AssertionResult ready(SmtpTestServer& server)
{
    if (!QFileInfo(StartupTest::programPath()).isExecutable())
        return ::testing::AssertionFailure() << "no program at " << qPrintable(StartupTest::programPath());
    if (Desktop::display().isEmpty())
        return ::testing::AssertionFailure() << "no DISPLAY: the test runs inside with_openbox.sh";
    SmtpTestServer::Options options;
    // composeAndSend() types a server and a port but no user or password, so the server must not
    // ask for a login.
    options.authRequired = false;
    if (!server.start(options))
        return ::testing::AssertionFailure() << "the SMTP server did not start";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult makeFolder(const Sandbox& box, const QList<std::pair<QString, QString>>& contacts)
{
    const QString folder = box.dataFolder();
    if (!QDir().mkpath(folder) || !Release2::CopiaCartella(StartupTest::freshFolder(), folder, false))
        return ::testing::AssertionFailure() << "the data folder was not made at " << qPrintable(folder);
    try {
        auto db = vdb::Database::open(Store::listDbPath(folder));
        vdb::Transaction tx(*db);
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', 'N1')"));
        // Read before the contacts go in, because each further insert replaces the last id.
        const qint64 list = db->lastInsertId();
        for (const auto& [email, name] : contacts) {
            db->exec(QStringLiteral("INSERT INTO addresses (email, name, listID) VALUES (?, ?, ?)"),
                {email, name, list});
        }
        tx.commit();
    } catch (const vdb::DbError& e) {
        return ::testing::AssertionFailure() << "the list was not written: " << qPrintable(e.text());
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult composeAndSend(
    Desktop::Program& program, quint64 main, const QString& subject, const QString& words, quint16 port)
{
    QString error;
    // Holds `error` by reference, so the message carries what the latest Desktop call wrote there.
    const auto failed = [&](const char* step) {
        return ::testing::AssertionFailure() << step << ": " << qPrintable(error);
    };
    if (auto r = program.clickControl(QStringLiteral("frmComponi_mdi"), -1, Desktop::ReactTimeoutMs, main);
        !r)
        return r;
    if (auto r =
            program.waitForControl(QStringLiteral("HTMLEditor"), -1, nullptr, Desktop::ReactTimeoutMs, main);
        !r)
        return r;
    if (auto r = program.typeIntoControl(main, QStringLiteral("txtSubject"), -1, subject); !r)
        return r;
    Desktop::Control document;
    if (auto r = program.waitForControl(
            QStringLiteral("WebBrowser1"), -1, &document, Desktop::ReactTimeoutMs, main);
        !r)
        return r;
    // The click gives the document the focus, which the typed keys follow. With its corner at
    // (300, 200) the click lands at (340, 215).
    if (!Desktop::click(document.rect.topLeft() + QPoint(40, 15), 1, &error))
        return failed("the click into the document");
    if (!Desktop::type(words, 30, &error))
        return failed("the words typed into the document");

    if (auto r = program.clickControl(QStringLiteral("frmInvia_mdi"), -1, Desktop::ReactTimeoutMs, main); !r)
        return r;
    if (auto r = program.clickControl(QStringLiteral("cboList"), -1, Desktop::ReactTimeoutMs, main); !r)
        return r;
    // Time for the drop-down to open, as the keys go to whatever has the focus.
    QThread::msleep(300);
    if (!Desktop::key(QStringLiteral("Down Return"), &error))
        return failed("the list picked from the drop-down");
    QThread::msleep(300);
    if (auto r = program.typeIntoControl(
            main, QStringLiteral("cboMittente"), -1, QStringLiteral("news@example.com"));
        !r)
        return r;
    // Server and port are boxes of one control array, told apart by index: 1 and 15.
    if (auto r = program.typeIntoControl(main, QStringLiteral("txtSMTP"), 1, QStringLiteral("127.0.0.1")); !r)
        return r;
    if (auto r = program.typeIntoControl(main, QStringLiteral("txtSMTP"), 15, QString::number(port)); !r)
        return r;
    // Success means only that the button was clicked; the caller has to wait for the mail itself.
    return program.clickControl(QStringLiteral("cmdInvia"), -1, Desktop::ReactTimeoutMs, main);
}

}  // namespace SendSteps
