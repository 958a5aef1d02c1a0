// Another user of a data folder, for the store tests. It answers one line on stdout and then
// waits until its stdin closes (or it is killed), holding what it took.
//
//   velmora_store_holder lock <folder> [go]   take the sending lock ("taken", "busy", "unknown");
//                                             with "go", first wait for a line on stdin
//   velmora_store_holder read <db>            keep a read transaction on the table releases with
//                                             SQLite alone, as a program that ignores our lock file
//                                             would ("reading" or "error")
//   velmora_store_holder open <db> [key]      keep a connection to a database ("open" or "error N");
//                                             with "key", the key is the first line on stdin
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <sqlcipher/sqlite3.h>

#include "Database.h"
#include "SendingLock.h"

namespace {

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void waitForEndOfInput()
{
    std::string line;
    while (std::getline(std::cin, line)) { }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    const QString target = QString::fromLocal8Bit(argv[2]);
    if (mode == "lock") {
        if (argc > 3) {
            std::string line;
            std::getline(std::cin, line);
        }
        SendingLock lock;
        switch (lock.take(target, QStringLiteral("HOLDER0001"))) {
        case SendingLock::State::Free:
            say("taken");
            break;
        case SendingLock::State::Busy:
            say("busy");
            break;
        case SendingLock::State::Unknown:
            say("unknown");
            break;
        }
        waitForEndOfInput();
        return 0;
    }
    if (mode == "read") {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        const bool ok = sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM releases", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW;
        say(ok ? "reading" : "error");
        waitForEndOfInput();
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }
    if (mode == "open") {
        std::unique_ptr<vdb::Database> db;
        try {
            QString key;
            if (argc > 3) {
                std::string line;
                std::getline(std::cin, line);
                key = QString::fromStdString(line);
            }
            db = vdb::Database::open(target, key);
            db->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
            say("open");
        } catch (const vdb::DbError& e) {
            std::printf("error %d\n", e.jetNumber());
            std::fflush(stdout);
        }
        waitForEndOfInput();
        return 0;
    }
    return 2;
}
