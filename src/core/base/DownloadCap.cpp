/*
 * Turns a megabyte setting into a byte limit, looked up again on each call.
 */
#include "DownloadCap.h"

#include <algorithm>

#include "Settings.h"

namespace DownloadCap {

qint64 maxBytes()
{
    bool ok = false;
    const qint64 mb = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("MaxDownloadMB"))
                          .trimmed()
                          .toLongLong(&ok);
    // Clamped before multiplying, so the product fits qint64; "abc" or -5 gives 104857600.
    return (ok && mb > 0 ? std::min<qint64>(mb, 1024 * 1024) : 100) * 1024 * 1024;
}

}  // namespace DownloadCap
