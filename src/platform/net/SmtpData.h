#pragma once

#include <QByteArray>

// The form a message takes in the DATA phase of an SMTP session: CR LF line ends (a lone CR or
// LF ends a line as CR LF does), a "." doubled at the start of every line, and the closing "."
// line. The SMTP client writes it for the messages it is given as they are; the message layer
// writes it directly for a mailing, whose fixed parts it stuffs once.
namespace SmtpData {

// Appends `n` bytes in the DATA form, without the closing line. `lineStart` tells whether the
// bytes start a line and is left telling whether the next byte would. A CR at the very end is
// taken as a line end of its own: pieces written one after the other must not part a CR LF.
void appendStuffed(const char* p, qsizetype n, QByteArray& out, bool& lineStart);
inline void appendStuffed(const QByteArray& bytes, QByteArray& out, bool& lineStart)
{
    appendStuffed(bytes.constData(), bytes.size(), out, lineStart);
}

// Ends the DATA form: the line left open closed, then the "." line.
void appendEnd(QByteArray& out, bool lineStart);

// A whole message in the DATA form, closing line included.
QByteArray stuffed(const QByteArray& message);

}  // namespace SmtpData
