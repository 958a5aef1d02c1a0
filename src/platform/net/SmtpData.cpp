#include "SmtpData.h"

#include <cstring>

namespace SmtpData {

// One pass that copies whole lines; the line ends are found by the library's vectorised search,
// as this runs over every message a mailing sends.
void appendStuffed(const char* p, qsizetype n, QByteArray& out, bool& lineStart)
{
    const char* const end = p + n;
    while (p < end) {
        if (lineStart && *p == '.')
            out += '.';
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* const lineEnd = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(lineEnd - p)));
        const char* const q = cr ? cr : lineEnd;
        out.append(p, q - p);
        if (q == end) {
            lineStart = false;
            return;
        }
        out.append("\r\n", 2);
        p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
        lineStart = true;
    }
}

void appendEnd(QByteArray& out, bool lineStart)
{
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
}

QByteArray stuffed(const QByteArray& message)
{
    QByteArray out;
    const qsizetype n = message.size();
    out.reserve(n + n / 64 + 8);
    bool lineStart = true;
    appendStuffed(message.constData(), n, out, lineStart);
    appendEnd(out, lineStart);
    return out;
}

}  // namespace SmtpData
