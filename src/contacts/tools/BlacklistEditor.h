#pragma once

// The round trip of one blacklist box through a plain-text editor. With an outside editor
// configured ($VISUAL, else $EDITOR, else the setting Main\TextEditor: a program and its
// arguments, never run through a shell) the text goes into the work file blacklist.txt of the
// private work folder as UTF-8, exactly, with no line end added; the editor gets the file's path
// as its last argument and is waited for asynchronously, so the windows and the scheduler timer
// keep running meanwhile. When it ends, the file is read back (UTF-8, else Windows-1252) and
// edited() hands the text on. Without an outside editor the in-program editor dialog serves.
//
// A step that fails (the work file cannot be written, the editor cannot be started) ends the
// round trip with a warning and without edited(): the box keeps its text. ended() follows every
// start, also a failed one.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;
class QWidget;

class BlacklistEditor : public QObject
{
    Q_OBJECT

public:
    explicit BlacklistEditor(QObject* parent = nullptr);
    ~BlacklistEditor() override;

    // The outside editor's program and leading arguments; empty: the in-program dialog.
    static QStringList editorCommand();
    // The work file of the round trip ("" when the private work folder cannot be had).
    static QString workFile();

    // Starts an edit of `text`; `parent` owns the in-program dialog. False when the round trip
    // ended at once (nothing to wait for); ended() has then been emitted already.
    bool start(const QString& text, QWidget* parent);
    bool running() const { return m_process != nullptr; }

Q_SIGNALS:
    void edited(const QString& text);
    void ended();

private:
    void processEnded();
    void finish();

    QProcess* m_process = nullptr;
    QString m_file;
};
