#pragma once

// The tips file tipofday.txt: one tip per line, in file order. Lines end at CR LF, CR or LF; an
// empty line is an (empty) tip, and the line end after the last tip adds none. Inside a tip the
// two characters "\r" (backslash, small r) stand for a line break. The bytes are UTF-8 when they
// are valid UTF-8, else Windows-1252 (files from older installations).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TipsFile {

QStringList parse(const QByteArray& bytes);
// False when the file does not exist or cannot be read.
bool read(const QString& path, QStringList* tips);

// The tip that follows the one stored in Main\LastTip (its text as stored) among `count` tips:
// an empty or non-numeric value counts as 0; after the last tip, and below 1, comes tip 1.
int nextTip(const QString& lastTip, int count, int current = 0);

}  // namespace TipsFile
