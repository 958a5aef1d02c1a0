#pragma once

#include <QString>

// Where the running test program keeps its throw-away files.
class TestEnvironment
{
public:
    static void setScratchRoot(const QString& path);
    // The private scratch folder of this test program (removed when it ends).
    static QString scratchRoot();
    // A new empty folder below the scratch folder, unique per call.
    static QString newFolder(const QString& hint = QStringLiteral("dir"));
};
