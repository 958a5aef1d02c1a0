// The queue and the engine are the part of the program that runs without windows (scheduled and
// unattended runs, the connection test, the benchmarks' runs): they link no Qt Widgets and take
// nothing from it or from our libraries that open windows. What a run tells or asks a person goes
// through the prompts the run window installs. Nor do they read the data store's globals: the
// engine is given its data folder and database password.
#include <gtest/gtest.h>

#include "LibrarySymbols.h"

namespace {

QStringList listOf(const char* joined)
{
    return QString::fromUtf8(joined).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace

TEST(RunWithoutWidgets, TheQueueAndTheEngineLinkNoQtWidgetsAndNameNothingOfAWindow)
{
    struct Part
    {
        const char* name;
        const char* archive;
        const char* links;
    };
    const Part parts[] = {
        {"queue", VELMORA_QUEUE_ARCHIVE, VELMORA_QUEUE_LINKS},
        {"engine", VELMORA_ENGINE_ARCHIVE, VELMORA_ENGINE_LINKS},
    };
    const QStringList windowed =
        QStringList{QStringLiteral(VELMORA_WIDGETS_LIBRARY)} + listOf(VELMORA_WINDOWED_ARCHIVES);
    QString error;

    // The check sees a window's symbols where there are some: the texts' library opens boxes.
    const QStringList texts = windowed.filter(QStringLiteral("velmora_core_texts"));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_FALSE(LibrarySymbols::takenFrom(texts.front(), {QStringLiteral(VELMORA_WIDGETS_LIBRARY)}, &error)
                     .isEmpty());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        const QStringList links = listOf(p.links);
        EXPECT_FALSE(links.isEmpty());
        for (const QString& link : links) {
            EXPECT_FALSE(link.contains(QLatin1String("Widgets")) || link.contains(QLatin1String("WebEngine")))
                << p.name << " links " << link.toStdString();
        }
        const QStringList taken = LibrarySymbols::takenFrom(QString::fromUtf8(p.archive), windowed, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(taken.isEmpty()) << p.name << " takes from a library with windows:\n"
                                     << taken.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(RunWithoutGlobals, TheQueueAndTheEngineReadNeitherTheDataFolderNorTheDatabasePasswordGlobal)
{
    const QSet<QByteArray> globals = {QByteArrayLiteral("ServerPath"), QByteArrayLiteral("DbPassword")};
    QString error;
    // The check sees a reader where there is one: the send page opens list.db with both.
    const QSet<QByteArray> page = LibrarySymbols::listed(
        {QStringLiteral("--undefined-only")}, QStringLiteral(VELMORA_SEND_PAGE_ARCHIVE), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(page.contains(globals)) << "the send page names neither global";

    for (const char* archive : {VELMORA_QUEUE_ARCHIVE, VELMORA_ENGINE_ARCHIVE}) {
        SCOPED_TRACE(archive);
        const QSet<QByteArray> undefined =
            LibrarySymbols::listed({QStringLiteral("--undefined-only")}, QString::fromUtf8(archive), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_FALSE(undefined.isEmpty());
        for (const QByteArray& global : globals)
            EXPECT_FALSE(undefined.contains(global)) << archive << " reads " << global.constData();
    }
}
