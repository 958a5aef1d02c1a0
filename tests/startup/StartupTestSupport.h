#pragma once

// A private home for one test: documents, settings, runtime and data folders that nothing else
// shares, usable in this process (the store's settings and the single-copy rule follow it) and
// as the environment of a started velmora2.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

struct Sandbox
{
    Sandbox();
    ~Sandbox();

    QString root;
    QString home;
    QString config;
    QString runtime;  // mode 0700
    QString documents() const { return home + QStringLiteral("/Documents"); }
    QString dataFolder() const { return documents() + QStringLiteral("/Velmora2"); }
    QString privateFolder() const { return runtime + QStringLiteral("/velmora2"); }
    QString settingsFolder() const { return config + QStringLiteral("/VelmoraInt2"); }

    // Points this process's HOME, XDG folders, settings store and fresh folder at the sandbox.
    void enter();
    // The environment of a velmora2 started in the sandbox.
    QProcessEnvironment environment() const;

    QString setting(const QString& section, const QString& key) const;
    void setSetting(const QString& section, const QString& key, const QString& value) const;

private:
    QByteArray m_oldHome, m_oldConfig, m_oldRuntime;
};

namespace StartupTest {

// The fresh data folder the build wrote.
QString freshFolder();
// The program under test.
QString programPath();

// Every file below `folder` with its size and modification time, by relative path.
struct FileStamp
{
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileStamp& o) const { return size == o.size && modified == o.modified; }
};
QMap<QString, FileStamp> stamps(const QString& folder);

QByteArray readAll(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace StartupTest
