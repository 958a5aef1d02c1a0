#pragma once

// Charsets of new and loaded messages, message files, the mailbox log and the program's scratch
// pages.

#include <QString>

class MailMessage;

namespace Module1 {

// The charset of new messages: the setting Main\Charset, else the system's charset, else
// "windows-1252".
QString GetCodifica();

// The charset a message names: its own charset, else the first "charset" in its body text (or in
// its raw source when the body is empty), up to the first CR, ">" or blank after it, with blanks,
// "=", quotes, CR, LF and ">" removed. "" when there is none.
QString GetMailCharset(const MailMessage& oMailer);
// The text rule of GetMailCharset alone.
QString GetMailCharsetFromText(const QString& charsetProperty, const QString& body, const QString& rawSource);

// Loads a message file into the message; false when it was not read.
bool MsgImportFromFile(MailMessage& oMsg, const QString& sFile);

// Removes from the mailbox connection log every line that mentions the mail library; the log is
// replaced only when it was read and the copy written whole.
void CleanLog(const QString& sPathInput);

// Writes the text as UTF-16 little-endian with its byte order mark, replacing any older file.
bool PrintUnicode(const QString& FileName, const QString& sUnicode);

// The empty page "~blank.htm" in the work folder; its path, or "" when it could not be written.
QString MakeBlank();

}  // namespace Module1
