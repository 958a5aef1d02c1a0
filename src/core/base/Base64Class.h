#pragma once

// The program's one Base64 coder (RFC 2045 alphabet, "=" padding, lines of 76 characters joined by
// CR LF, no line end after the last line). Text goes in and comes out as UTF-8; decoded bytes that
// are not valid UTF-8 read as Windows-1252, so files written by older installations still read.
//
// Decoding skips white space (CR, LF, blanks, tabs) and "=" wherever they stand and refuses any
// other byte outside the alphabet with RuntimeError 5 (source "velmora2.Base64Class"); callers run
// it inside their trap or use tryDecode().

#include <QByteArray>
#include <QString>

class Base64Class
{
public:
    Base64Class();

    QString EncodeString(const QString& Text) const;
    QString EncodeByteArray(const QByteArray& Data) const;
    QString DecodeToString(const QString& EncodedText) const;
    QByteArray DecodeToByteArray(const QString& EncodedText) const;

    // Decoding without the exception: false when a byte outside the alphabet was met.
    bool tryDecode(const QString& EncodedText, QByteArray* out) const;

    static constexpr int LineLength = 76;

private:
    char m_encode[64];
    signed char m_decode[256];
};
