#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// The composer's charset table and the conversions behind it. Each row pairs the name shown to the
// user with the MIME name written into messages and the iconv name that converts it; a row whose
// iconv name is empty (or that the C library cannot open) is known but cannot be used for a message.
class Charsets
{
public:
    struct Entry
    {
        const char* displayName;
        const char* mimeName;
        const char* iconvName;  // "" = no converter on this system
        int codePage;  // the Windows code page number the name stands for
    };

    // What to put in place of a character the target charset cannot hold.
    enum class Unencodable { Fail, QuestionMark, HtmlReference };

    static int count();
    static const Entry& entry(int index);

    // Index of the first row whose MIME name equals the given name, blanks around either removed,
    // letter case ignored; -1 when none does.
    static int indexOf(const QString& mimeName);

    // The iconv name for a MIME name: the table's when the name is in it, else the name itself when
    // iconv knows it; empty when no converter exists.
    static QByteArray iconvName(const QString& mimeName);
    static bool hasConverter(const QString& mimeName);
    static int codePage(const QString& mimeName);

    // Text to bytes in the named charset. On failure (no converter, or an unencodable character
    // with Unencodable::Fail) returns an empty array and sets *ok to false.
    static QByteArray fromUnicode(const QString& text, const QString& mimeName, bool* ok = nullptr,
        Unencodable policy = Unencodable::Fail);
    // Bytes in the named charset to text. Invalid sequences fail (*ok false, empty result).
    static QString toUnicode(const QByteArray& bytes, const QString& mimeName, bool* ok = nullptr);

    // True when every character of the text can be written in the charset.
    static bool canEncode(const QString& text, const QString& mimeName);

    // Bytes of unknown origin: UTF-8 when valid, else Windows-1252.
    static QString decodeUtf8OrWindows1252(const QByteArray& bytes);

    // Bytes that arrive in pieces (a web answer while it streams), decoded as they come with one
    // converter, so a character split between two pieces comes out whole and no second pass over
    // the whole input is needed. The text equals what the one-piece functions give for the same
    // bytes: toUnicode for a named charset, decodeUtf8OrWindows1252 without one.
    class StreamDecoder
    {
    public:
        // An empty name: UTF-8 when the whole input is valid UTF-8, else Windows-1252.
        explicit StreamDecoder(const QString& mimeName = QString());
        ~StreamDecoder();
        StreamDecoder(const StreamDecoder&) = delete;
        StreamDecoder& operator=(const StreamDecoder&) = delete;

        // Room for this many characters, so the text grows without copies (a length announced
        // ahead).
        void reserve(qsizetype characters);
        void feed(QByteArrayView piece);
        // Ends the input and hands the text over. `all` is every byte fed, in order: it is read
        // only when UTF-8 failed and the input is taken as Windows-1252 instead.
        QString finish(QByteArrayView all);
        // False when a named charset could not convert the input (no converter, an invalid or
        // cut sequence); finish() then gives an empty text, as toUnicode does.
        bool ok() const;

    private:
        struct State;
        std::unique_ptr<State> d;
    };

private:
    static QByteArray lookUpIconvName(const QString& mimeName);
};
