#pragma once

// The token that tracked links carry for a recipient's address or a link target: the unpadded
// base64url form (RFC 4648) of the text's UTF-8 bytes, on one line. "abc" -> "YWJj".

#include <QString>

namespace Module1 {

QString EncodeForTracking2(const QString& sTesto);
QString EncodeForTracking(const QString& sTesto);

}  // namespace Module1
