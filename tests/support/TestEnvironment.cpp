/*
 * Keeps the scratch root in a global that must be set before newFolder() builds numbered paths
 * under it.
 */
#include "TestEnvironment.h"

#include <QAtomicInt>
#include <QDir>

namespace {
QString g_root;
QAtomicInt g_counter;
}  // namespace

void TestEnvironment::setScratchRoot(const QString& path)
{
    g_root = path;
}

QString TestEnvironment::scratchRoot()
{
    return g_root;
}

QString TestEnvironment::newFolder(const QString& hint)
{
    // The first call with "dir" gives work/dir-0.
    const QString path =
        QStringLiteral("%1/work/%2-%3").arg(g_root, hint).arg(g_counter.fetchAndAddOrdered(1));
    QDir().mkpath(path);
    return path;
}
