// The queue is part of the program that runs without windows (scheduled and unattended runs, the
// connection test): its library takes nothing from Qt Widgets.
#include <gtest/gtest.h>

#include "LibrarySymbols.h"

TEST(QueueWithoutWidgets, TheQueuesLibraryNamesNoSymbolOfQtWidgets)
{
    QString error;
    const QStringList windowed = LibrarySymbols::takenFrom(QStringLiteral(VELMORA_WINDOWED_ARCHIVE),
                                                           QStringLiteral(VELMORA_WIDGETS_LIBRARY), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_FALSE(windowed.isEmpty()) << "the check must see the boxes of the texts' library";

    const QStringList taken = LibrarySymbols::takenFrom(QStringLiteral(VELMORA_QUEUE_ARCHIVE),
                                                        QStringLiteral(VELMORA_WIDGETS_LIBRARY), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(taken.isEmpty()) << taken.join(QLatin1Char('\n')).toStdString();
}
