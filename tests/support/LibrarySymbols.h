#pragma once

// Which symbols a static library of ours takes from a shared library (nm, binutils): the part of
// the program that must run without windows is shown to name nothing of Qt Widgets.

#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

namespace LibrarySymbols {

// The symbols `nm` lists with `args` for `file`, or an empty set with `*error` set when nm fails.
inline QSet<QByteArray> listed(const QStringList& args, const QString& file, QString* error)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), args + QStringList{file});
    if (!nm.waitForFinished(60000) || nm.exitStatus() != QProcess::NormalExit || nm.exitCode() != 0) {
        *error =
            QStringLiteral("nm %1 %2: %3")
                .arg(args.join(QLatin1Char(' ')), file, QString::fromLocal8Bit(nm.readAllStandardError()));
        return {};
    }
    QSet<QByteArray> out;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // "U symbol" for an archive's undefined names, "address T symbol" for a library's own.
        if (parts.size() >= 2 && !parts.last().isEmpty() && !parts.last().endsWith(':')) {
            // A shared library's names carry their version ("_ZN7QWidget4showEv@@Qt_6").
            QByteArray name = parts.last();
            const qsizetype at = name.indexOf('@');
            out.insert(at > 0 ? name.left(at) : name);
        }
    }
    return out;
}

// The symbols a shared library exports, or a static library's members define.
inline QSet<QByteArray> definedBy(const QString& library, QString* error)
{
    if (library.endsWith(QLatin1String(".a")))
        return listed({QStringLiteral("--defined-only"), QStringLiteral("--extern-only")}, library, error);
    return listed({QStringLiteral("-D"), QStringLiteral("--defined-only")}, library, error);
}

// The symbols `archive` leaves undefined that one of `libraries` defines, sorted.
inline QStringList takenFrom(const QString& archive, const QStringList& libraries, QString* error)
{
    const QSet<QByteArray> undefined = listed({QStringLiteral("--undefined-only")}, archive, error);
    QSet<QByteArray> defined;
    for (const QString& library : libraries)
        defined.unite(definedBy(library, error));
    QStringList taken;
    for (const QByteArray& s : undefined) {
        if (defined.contains(s)) {
            taken.append(QString::fromLatin1(s));
        }
    }
    taken.sort();
    return taken;
}

}  // namespace LibrarySymbols
