#pragma once

// Helpers of the store tests: fresh data folders, a test language table, and a second process
// that plays another user.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace StoreTest {

// A new data folder made by our own schema code.
QString freshDataFolder();

// Makes a language folder whose ide.dat holds `texts` (text id -> text) and makes it the
// language of the run; the message tables are reloaded.
void useLanguage(const QMap<int, QString>& texts);

// Another program on the same data folder. Every wait is bounded.
class Holder
{
public:
    explicit Holder(const QStringList& args);
    ~Holder();
    bool started() const { return m_started; }
    // The next line it prints, or "" when none came within the time limit.
    QString readLine(int timeoutMs = 15000);
    void writeLine(const QByteArray& line);
    // Closes its input: it releases what it holds and ends.
    bool finish(int timeoutMs = 15000);
    void kill();

private:
    QProcess m_proc;
    bool m_started = false;
};

}  // namespace StoreTest
