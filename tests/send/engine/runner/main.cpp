// The sending engine in a program of its own, run unattended with no window, for the reliability
// test and the benchmark: a test can kill it at any moment and look at what it left.
//
//   velmora_engine_runner new <dataFolder> <listID> <messageFile> <controlsFile>
//   velmora_engine_runner complete <dataFolder> <mailingID> <controlsFile>
//
// <controlsFile> holds the send page's controls as snapshot text. It prints "MAILING <id>" once
// the mailing and its rows are recorded and "DONE <confirmed> <complete>" at the end; boxes of a
// completion run are answered at once and printed as "BOX <number>".
#include <QApplication>
#include <QFile>
#include <QHostInfo>
#include <QTimer>

#include <cstdio>

#include "Charsets.h"
#include "Database.h"
#include "DialogService.h"
#include "FieldNames.h"
#include "LanguagePaths.h"
#include "SendControls.h"
#include "SendingEngine.h"
#include "StoreGlobals.h"

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class AnsweringDialogs : public QtDialogService
{
public:
    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        say("BOX " + QByteArray::number(msg.number) + " " + msg.text.toUtf8().replace('\n', ' '));
        return msg.buttons.testFlag(QMessageBox::Ignore) ? QMessageBox::Ignore : QMessageBox::Ok;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    AnsweringDialogs dialogs;
    DialogService::setInstance(&dialogs);
    const QByteArray lang = qgetenv("VELMORA_LANGUAGE_DIR");
    if (!lang.isEmpty())
        Languages::setBuiltInLanguagePath(QString::fromLocal8Bit(lang));

    const bool completion = args[1] == QLatin1String("complete");
    ServerPath = args[2];
    QFile cf(completion ? args[4] : args[5]);
    if (!cf.open(QIODevice::ReadOnly))
        return 3;
    const SendControls controls = SendControls::fromSnapshot(Charsets::decodeUtf8OrWindows1252(cf.readAll()));

    RunSources src;
    src.localHostName = QHostInfo::localHostName();
    qint64 mailingId = 0;
    try {
        auto listDb = vdb::Database::open(Store::listDbPath(ServerPath));
        try {
            Module1::FieldTags =
                FieldNames::tagsFromCaptions(FieldNames::captionsFromRow(FieldNames::readRow(*listDb)));
        } catch (const vdb::DbError&) {
            // No field names: only the numbered tags are merged.
        }
        if (!completion) {
            src.listId = args[3];
            src.messageFile = args[4];
            auto st = listDb->prepare(QStringLiteral("SELECT name, code FROM lists WHERE ID = ?"));
            st.bind(1, args[3].toLongLong());
            if (st.next()) {
                src.listName = st.text(0);
                src.listCode = st.text(1);
            }
        } else {
            mailingId = args[3].toLongLong();
        }
    } catch (const vdb::DbError& e) {
        say("ERROR " + e.text().toUtf8());
        return 4;
    }

    SendingEngine engine({ServerPath, DbPassword});
    QObject::connect(&engine, &SendingEngine::mailingRecorded,
        [](qint64 id) { say("MAILING " + QByteArray::number(id)); });
    const RunSettings settings =
        RunSettings::read(completion ? RunKind::Completion : RunKind::Unattended, controls, src);
    int rc = 0;
    QTimer::singleShot(0, &app, [&] {
        if (!engine.prepare(settings, mailingId)) {
            say("FAILED " + engine.failureReason().toUtf8());
            rc = 5;
        } else {
            engine.activate();
            say("DONE " + QByteArray::number(engine.confirmedCount()) + " "
                + (engine.complete() ? "1" : "0"));
        }
        app.quit();
    });
    app.exec();
    return rc;
}
