// One bounce download of a list's mailbox in a process of its own, for the tests that kill it:
//   velmora_bounce_runner <data folder> <port> <list ID>
// The mailbox is the test server's (tester on 127.0.0.1, plain); processed messages are deleted.
// Exit code 0 when the download finished.
#include <QCoreApplication>

#include "BounceDownload.h"
#include "Database.h"
#include "StoreGlobals.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    ServerPath = args[1];
    auto db = vdb::Database::open(Store::listDbPath(ServerPath));
    MailboxDownload::Settings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = args[2].toInt();
    s.user = QStringLiteral("tester");
    s.password = QStringLiteral("s3cret");
    s.timeout = 60;
    s.keepMessages = false;
    BounceDownload::Options o;
    o.listId = args[3].toLongLong();
    BounceDownload download(*db, {}, s, o);
    QObject::connect(&download, &MailboxDownload::done, &app,
        [&] { app.exit(download.outcome() == MailboxDownload::Outcome::Finished ? 0 : 1); });
    download.start();
    return app.exec();
}
