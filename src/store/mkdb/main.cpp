// Writes the fresh data folder that the program copies into a new data folder.
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <exception>

#include "Database.h"
#include "Schema.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_mkdb <folder>\n");
        return 2;
    }
    try {
        Schema::createFreshFolder(QString::fromLocal8Bit(argv[1]));
    } catch (const vdb::DbError& e) {
        std::fprintf(stderr, "velmora_mkdb: %d %s\n", e.jetNumber(), e.text().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
