// Builds a language database (ide.dat, table ide(id, text1)) from text files of lines
// "id<TAB>text". Blank lines and lines starting with '#' are skipped; "\n" stays as the two
// characters (the program turns it into a line break when it reads the text). An id given twice
// with different texts is an error, so two areas cannot silently claim the same number.

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QString>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>

#include "Database.h"

namespace {

struct Source
{
    QString file;
    int line = 0;
    QString text;
};

int fail(const QString& message)
{
    std::fprintf(stderr, "make_ide: %s\n", qUtf8Printable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return fail(QStringLiteral("usage: make_ide <output ide.dat> <texts.tsv>..."));
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QMap<qint64, Source> texts;

    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(QStringLiteral("cannot read %1").arg(path));
        }
        const QByteArray bytes = file.readAll();
        auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString content = toUtf16(bytes);
        if (toUtf16.hasError()) {
            return fail(QStringLiteral("%1 is not valid UTF-8").arg(path));
        }
        const QStringList lines = content.split('\n');
        for (int n = 0; n < lines.size(); ++n) {
            QString line = lines[n];
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            if (line.trimmed().isEmpty() || line.startsWith('#')) {
                continue;
            }
            const int tab = line.indexOf('\t');
            bool ok = false;
            const qint64 id = tab > 0 ? line.left(tab).trimmed().toLongLong(&ok) : 0;
            if (!ok) {
                return fail(QStringLiteral("%1:%2: expected \"id<TAB>text\"").arg(path).arg(n + 1));
            }
            const QString text = line.mid(tab + 1);
            auto it = texts.find(id);
            if (it != texts.end()) {
                if (it->text != text) {
                    return fail(
                        QStringLiteral("text id %1 is given twice with different texts: %2:%3 and %4:%5")
                            .arg(id)
                            .arg(it->file)
                            .arg(it->line)
                            .arg(QFileInfo(path).fileName())
                            .arg(n + 1));
                }
                continue;
            }
            texts.insert(id, Source{QFileInfo(path).fileName(), n + 1, text});
        }
    }

    // Build beside the target and swap it in, so a failed build never leaves half a database.
    const QString temp = output + QStringLiteral(".new");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-lock"));
    try {
        auto db = vdb::Database::open(temp, QString(), vdb::OpenMode::Create);
        db->execScript(QStringLiteral("PRAGMA journal_mode=DELETE;"
                                      "CREATE TABLE ide(id INTEGER PRIMARY KEY, text1 TEXT);"));
        vdb::Transaction tx(*db);
        vdb::Statement insert = db->prepare(QStringLiteral("INSERT INTO ide(id, text1) VALUES(?, ?)"));
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            insert.reset();
            insert.bind(1, it.key());
            insert.bind(2, it->text);
            insert.exec();
        }
        tx.commit();
    } catch (const vdb::DbError& e) {
        QFile::remove(temp);
        return fail(QStringLiteral("cannot write %1: %2").arg(temp, e.text()));
    }
    // The database layer's companion lock file of the temporary name is of no further use.
    QFile::remove(temp + QStringLiteral("-lock"));
    QFile::remove(output);
    if (!QFile::rename(temp, output)) {
        return fail(QStringLiteral("cannot replace %1").arg(output));
    }
    std::printf("make_ide: %lld texts -> %s\n", static_cast<long long>(texts.size()), qUtf8Printable(output));
    return 0;
}
