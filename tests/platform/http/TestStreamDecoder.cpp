// The charset helper's piece-by-piece decoder, as the request window uses it while an answer
// streams in: the same text as the one-piece functions, wherever the pieces are cut.

#include <gtest/gtest.h>

#include "Charsets.h"

namespace {

// Decodes bytes in the pieces that cuts marks out. The cuts are offsets from the start of bytes in
// rising order, and the rest after the last one is fed as a final piece, so no cuts means one
// feed.
QString inPieces(const QString& charset, const QByteArray& bytes, const QList<qsizetype>& cuts, bool* ok)
{
    Charsets::StreamDecoder decoder(charset);
    decoder.reserve(3);  // smaller than the text: it must grow
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        decoder.feed(QByteArrayView(bytes.constData() + from, cut - from));
        from = cut;
    }
    decoder.feed(QByteArrayView(bytes.constData() + from, bytes.size() - from));
    // finish() is given the whole input again, not just the last piece, and ok() is read only
    // after it.
    QString text = decoder.finish(bytes);
    *ok = decoder.ok();
    return text;
}

}  // namespace

// The expected text comes from the one-piece functions, so the table holds inputs only. In the row
// that looks like UTF-8 at first, a cut after two bytes hands over a valid é before the last byte,
// E9, makes the whole text Windows-1252.
TEST(StreamDecoder, GivesTheOnePieceTextWhereverThePiecesAreCut)
{
    struct Case
    {
        const char* name;
        const char* charset;  // "" : UTF-8 when valid, else Windows-1252
        QByteArray bytes;
    } cases[] = {
        {"ASCII", "", "plain text, nothing more"},
        {"UTF-8 of every length", "", "a\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 z"},
        {"a byte-order mark", "", "\xEF\xBB\xBFhello"},
        {"Windows-1252", "", "caf\xE9 \x80 \x93quoted\x94"},
        {"Windows-1252 looking like UTF-8 at first", "", "\xC3\xA9 then \xE9"},
        {"a byte Windows-1252 leaves undefined", "", "x\x81y\xC3\xA9"},
        {"UTF-8 cut at the end", "", "ok \xE2\x82"},
        {"a lone continuation byte", "", "ok \x82 ok"},
        {"named UTF-8", "utf-8", "a\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 z"},
        {"named UTF-8 with a mark", "UTF-8", "\xEF\xBB\xBFhello"},
        {"named UTF-8 that is not", "utf-8", "caf\xE9"},
        {"named UTF-8 cut", "utf-8", "ok \xF0\x9F\x98"},
        {"ISO-8859-1", "iso-8859-1", "caf\xE9 \xFF"},
        {"Shift_JIS, two bytes a character", "shift_jis", "\x93\xFA\x96\x7B\x8C\xEA abc"},
        {"Shift_JIS cut", "shift_jis", "abc \x93"},
        {"UTF-16LE", "unicode", QByteArray("h\0i\0\xAC\x20", 6)},
        {"no converter", "x-mac-arabic", "abc"},
        {"unknown name", "no-such-charset", "abc"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const QString charset = QString::fromLatin1(c.charset);
        // Stays true for a row without a charset, as decodeUtf8OrWindows1252() reports no failure
        // here, and the decoder must then say ok as well.
        bool wholeOk = true;
        const QString whole = charset.isEmpty() ? Charsets::decodeUtf8OrWindows1252(c.bytes)
                                                : Charsets::toUnicode(c.bytes, charset, &wholeOk);
        // Every single cut, then every byte a piece of its own.
        QList<QList<qsizetype>> splits{{}};
        // For "abc" the list ends up as no cut, 1, 2, and 1 with 2. An empty input skips both
        // loops and is tried twice without a cut.
        for (qsizetype i = 1; i < c.bytes.size(); ++i) {
            splits.append(QList<qsizetype>{i});
        }
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < c.bytes.size(); ++i) {
            everyByte.append(i);
        }
        splits.append(everyByte);
        for (const auto& cuts : splits) {
            bool ok = false;
            const QString text = inPieces(charset, c.bytes, cuts, &ok);
            EXPECT_EQ(text, whole) << c.name << " cut " << cuts.size() << " times, first at "
                                   << cuts.value(0);
            EXPECT_EQ(ok, wholeOk) << c.name;
        }
    }
}

TEST(StreamDecoder, ALargeTextInPiecesOfAnySize)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 2 * 1024 * 1024; ++i) {
        bytes += QByteArray::number(i) + " \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
    }
    const QString whole = Charsets::decodeUtf8OrWindows1252(bytes);
    ASSERT_FALSE(whole.isEmpty());
    for (qsizetype piece : {qsizetype(1000), qsizetype(65536), qsizetype(16383)}) {
        Charsets::StreamDecoder decoder;
        // The byte count is room enough: neither UTF-8 nor Windows-1252 gives more UTF-16 units
        // than it has bytes.
        decoder.reserve(bytes.size());
        for (qsizetype from = 0; from < bytes.size(); from += piece) {
            decoder.feed(QByteArrayView(bytes.constData() + from, std::min(piece, bytes.size() - from)));
        }
        EXPECT_EQ(decoder.finish(bytes), whole) << piece;
    }
    // One Windows-1252 byte at the very end turns the whole text over.
    QByteArray last = bytes + "\xE9";
    Charsets::StreamDecoder decoder;
    // E9 opens a sequence that has no continuation, so what was valid UTF-8 for two megabytes must
    // read as Windows-1252, each é as Ã©.
    decoder.feed(last);
    EXPECT_EQ(decoder.finish(last), Charsets::decodeUtf8OrWindows1252(last));
}
