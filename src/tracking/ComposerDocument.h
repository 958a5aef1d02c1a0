#pragma once

// The message being composed, as the tracking and tagging commands read and write it: the whole
// HTML of the composer's editor as one text. The editor hands out bytes in the document's
// charset; they are turned into text in that charset and written back in it, so nothing outside
// the rewritten addresses changes.

#include <QString>

#include <optional>

class UserControl1;

class ComposerDocument
{
public:
    explicit ComposerDocument(UserControl1* editor)
        : m_editor(editor)
    {
    }

    // The document; nothing when there is none or it could not be read in time.
    std::optional<QString> read();
    // The document as the first call read it: a command that may look at it from a dialog and
    // after it reads it out of the browser once.
    const std::optional<QString>& readOnce();
    // Replaces the whole document (in the charset it was read in); false without an editor.
    bool write(const QString& html);

private:
    UserControl1* m_editor = nullptr;
    QString m_charset;
    std::optional<std::optional<QString>> m_once;
};
