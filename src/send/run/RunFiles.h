#pragma once

// The files a run leaves beside the history database, named after the mailing's ID:
//   log.txt      the log of the run in progress (the settings line, then the queue's log)
//   <ID>.eml     the base message with its tags
//   <ID>.log     the logs of every run of the mailing
//   <ID>.txt     every confirmed address, each followed by CR LF
//   <ID>.prg     " <confirmed count> " while the mailing is incomplete; absent once complete
// Whole files are written through QSaveFile, so a failure never leaves half a file.

#include <QByteArray>
#include <QString>
#include <QStringList>

class RunFiles
{
public:
    RunFiles(const QString& dataFolder, qint64 mailingId);

    static QString historyFolder(const QString& dataFolder);
    static QString logTxtPath(const QString& dataFolder);

    QString path(const QString& extension) const;  // "eml", "log", "txt", "prg", "ok", "txt.run"
    // Every file a mailing can have beside the history database, in the order they are deleted:
    // the message, the confirmed addresses, the logs, the progress mark, and what a killed run left
    // for the next run of the mailing (the journal of confirmations and the addresses it was still
    // collecting).
    static const QStringList& extensions();
    qint64 mailingId() const { return m_id; }

    static bool writeWhole(const QString& path, const QByteArray& bytes);
    static bool append(const QString& path, const QByteArray& bytes);
    // The lines of a file split at CR LF (CR or LF alone too); empty when it is missing.
    static QStringList readLines(const QString& path);
    // The same, without a last line that has no line end (cut by a kill while it was written).
    static QStringList readEndedLines(const QString& path);

    bool writeConfirmed(const QStringList& addresses) const;
    bool writeProgress(qint64 confirmedCount) const;
    void removeProgress() const;

private:
    QString m_folder;
    qint64 m_id;
};
