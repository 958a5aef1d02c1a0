#pragma once

// A fake tracking service on loopback: one HTTPS server (certificate from the test CA) that
// plays the redirect service and the service's API, and a private settings store pointed at it.

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

#include "HttpTestServer.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "RavenmarkService.h"
#include "Settings.h"
#include "TestCa.h"
#include "TestEnvironment.h"

namespace TrackingTest {

inline QString app()
{
    return QString::fromLatin1(Module1::AppName);
}

inline void setSetting(const QString& section, const QString& key, const QString& value)
{
    Module1::SaveSettingX(app(), section, key, value);
}

inline QString setting(const QString& section, const QString& key)
{
    return Module1::GetSettingX(app(), section, key);
}

// The settings file's raw text (what another program reading the disk would see).
inline QByteArray settingsFileText()
{
    QFile f(Settings::filePath(app()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void useBuiltInLanguage()
{
    Languages::setBuiltInLanguagePath(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();
}

class ServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCa::instance().installInDefaultConfiguration();
        useBuiltInLanguage();
    }

    void SetUp() override
    {
        ASSERT_TRUE(TestCa::instance().isValid()) << TestCa::instance().errorString().toStdString();
        const QString folder = TestEnvironment::newFolder(QStringLiteral("config"));
        QDir().mkpath(folder);
        Settings::setUserFolder(folder);
        server = std::make_unique<HttpTestServer>();
        ASSERT_TRUE(server->start(true)) << server->errorString().toStdString();
        setSetting(QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"),
            server->url(QStringLiteral("/redirect/")).toString());
        setSetting(QStringLiteral("Ravenmark"), QStringLiteral("ApiUrl"),
            server->url(QStringLiteral("/api/")).toString());
        modRavenmark::resetAddressCache();
    }

    void TearDown() override
    {
        server.reset();
        modRavenmark::resetAddressCache();
    }

    // The API script `script` answers `body`.
    void answer(const QString& script, const QByteArray& body, int status = 200)
    {
        server->route("POST", QStringLiteral("/api/") + script, status, body);
    }

    QList<HttpTestServer::Request> requestsTo(const QString& path) const
    {
        QList<HttpTestServer::Request> out;
        for (const auto& r : server->requests()) {
            if (r.path == path)
                out << r;
        }
        return out;
    }

    std::unique_ptr<HttpTestServer> server;
};

}  // namespace TrackingTest
