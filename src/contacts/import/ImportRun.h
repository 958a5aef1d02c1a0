#pragma once

// One import run on the interface thread, without blocking it: the source is prepared (read,
// counted) and its entries applied in short slices driven by the event loop, each slice ending
// in a progress report. stop() ends a run between two entries; what was applied stays.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

#include "ContactApplier.h"

namespace ContactImport {

// Where the entries of a run come from (a CSV file, a free text, an address book).
class EntrySource
{
public:
    enum class Step { More, Done, Failed };
    virtual ~EntrySource() = default;
    // Reads and counts; called again while it answers More. Failed: failureCode() is the result.
    virtual Step prepare(QElapsedTimer& slice, int budgetMs) = 0;
    virtual qint64 failureCode() const { return Result::Unreadable; }
    // The number of entries (known once prepare() answered Done).
    virtual qint64 total() const = 0;
    // While prepare() goes on: how far it has counted (lines, addresses), for the progress shown.
    virtual qint64 counted() const { return 0; }
    // The next entry and the position shown for it; false at the end.
    virtual bool next(Entry* entry, qint64* position) = 0;
    // After the last entry: true when the source could be read to its end.
    virtual bool readToEnd() const { return true; }
    virtual QString errorString() const { return QString(); }
};

class ImportRun : public QObject
{
    Q_OBJECT

public:
    ImportRun(vdb::Database& db, const ContactApplier::Settings& settings,
        std::unique_ptr<EntrySource> source, QObject* parent = nullptr);
    ~ImportRun() override;

    // Starts; the work runs from the event loop. A refused mode ends at once (finished follows).
    void start();
    // Stops between two entries: the batch applied so far is committed and finished() is emitted
    // before this returns. Nothing when no run is going on.
    void stop();
    // Slice length (tests and benchmarks shorten or lengthen it).
    void setSliceMs(int ms) { m_sliceMs = ms; }

    bool isRunning() const { return m_running; }
    bool wasStopped() const { return m_stopped; }
    // The source could not be read to its end: what it gave until then was applied.
    bool readFailed() const { return m_readFailed; }
    // The change count, or a negative result code.
    qint64 result() const { return m_result; }
    qint64 count() const { return m_applier ? m_applier->count() : 0; }
    qint64 failures() const { return m_applier ? m_applier->failures() : 0; }
    qint64 invalidEntries() const { return m_applier ? m_applier->invalidEntries() : 0; }
    // Entries whose values lost control characters.
    qint64 cleanedEntries() const { return m_cleaned; }
    qint64 total() const { return m_total; }
    qint64 position() const { return m_position; }
    QString errorString() const;
    // The longest time between two progress reports (benchmarks).
    qint64 longestSliceMs() const { return m_longestSlice; }

Q_SIGNALS:
    // Once the source is counted: position 0 of total.
    void started(qint64 total);
    // After every slice. While the source is still being counted, total is 0 and position is how
    // far the count has got (the window shows it, so it never looks stuck); then position of total.
    void progress(qint64 position, qint64 total, qint64 count);
    void finished(qint64 result);

private:
    void step();
    void finish(qint64 result);

    vdb::Database& m_db;
    ContactApplier::Settings m_settings;
    std::unique_ptr<EntrySource> m_source;
    std::unique_ptr<ContactApplier> m_applier;
    QTimer m_timer;
    bool m_running = false;
    bool m_prepared = false;
    bool m_stopped = false;
    bool m_readFailed = false;
    int m_sliceMs = 25;
    qint64 m_result = 0;
    qint64 m_total = 0;
    qint64 m_position = 0;
    qint64 m_longestSlice = 0;
    qint64 m_cleaned = 0;
    QElapsedTimer m_sinceReport;
};

}  // namespace ContactImport
