#pragma once

// Settings of the link tracking as a test sets them, and small helpers shared by the tests.

#include <QString>

#include "Settings.h"

namespace TrackingTest {

inline void setScript(const QString& url, const QString& extension = QString())
{
    const QString app = QString::fromLatin1(Module1::AppName);
    Module1::SaveSettingX(app, QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), url);
    Module1::SaveSettingX(app, QStringLiteral("Ravenmark"), QStringLiteral("TollimarExtension"), extension);
}

inline void setServiceSite(const QString& site)
{
    Module1::SaveSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Tracking"), QStringLiteral("HomePage"), site);
}

inline constexpr const char* kScript = "https://stats.example.org/t/tollimar.php";
inline constexpr const char* kSite = "http://service.example.net";

}  // namespace TrackingTest
