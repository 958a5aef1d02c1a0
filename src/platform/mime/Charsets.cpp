#include "Charsets.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

namespace {

// Rows in the order the composer shows them. Two rows repeat a MIME name on purpose (the lookup
// takes the first). The iconv names were checked against glibc's list; an empty one means glibc
// has no converter for that charset.
const std::array<Charsets::Entry, 119> kTable = {{
    {"Arabic (ASMO 708)", "ASMO-708", "ISO-8859-6", 708},
    {"Arabic (DOS)", "DOS-720", "", 720},
    {"Arabic (ISO)", "iso-8859-6", "ISO-8859-6", 28596},
    {"Arabic (Mac)", "x-mac-arabic", "", 10004},
    {"Arabic (Windows)", "windows-1256", "CP1256", 1256},
    {"Baltic (DOS)", "ibm775", "IBM775", 775},
    {"Baltic (ISO)", "iso-8859-4", "ISO-8859-4", 28594},
    {"Baltic (Windows)", "windows-1257", "CP1257", 1257},
    {"Central European (DOS)", "ibm852", "IBM852", 852},
    {"Central European (ISO)", "iso-8859-2", "ISO-8859-2", 28592},
    {"Central European (Mac)", "x-mac-ce", "MAC-CENTRALEUROPE", 10029},
    {"Central European (Windows)", "windows-1250", "CP1250", 1250},
    {"Chinese Simplified (EUC)", "EUC-CN", "EUC-CN", 51936},
    {"Chinese Simplified (GB2312)", "gb2312", "GB2312", 936},
    {"Chinese Simplified (HZ)", "hz-gb-2312", "", 52936},
    {"Chinese Simplified (Mac)", "x-mac-chinesesimp", "", 10008},
    {"Chinese Traditional (Big5)", "big5", "BIG5", 950},
    {"Chinese Traditional (CNS)", "x-Chinese-CNS", "", 20000},
    {"Chinese Traditional (Eten)", "x-Chinese-Eten", "", 20002},
    {"Chinese Traditional (Mac)", "x-mac-chinesetrad", "", 10002},
    {"Cyrillic (DOS)", "cp866", "CP866", 866},
    {"Cyrillic (ISO)", "iso-8859-5", "ISO-8859-5", 28595},
    {"Cyrillic (KOI8-R)", "koi8-r", "KOI8-R", 20866},
    {"Cyrillic (KOI8-U)", "koi8-u", "KOI8-U", 21866},
    {"Cyrillic (Mac)", "x-mac-cyrillic", "MAC-CYRILLIC", 10007},
    {"Cyrillic (Windows)", "windows-1251", "CP1251", 1251},
    {"Europa", "x-Europa", "", 29001},
    {"German (IA5)", "x-IA5-German", "ISO646-DE", 20106},
    {"Greek (DOS)", "ibm737", "CP737", 737},
    {"Greek (ISO)", "iso-8859-7", "ISO-8859-7", 28597},
    {"Greek (Mac)", "x-mac-greek", "", 10006},
    {"Greek (Windows)", "windows-1253", "CP1253", 1253},
    {"Greek, Modern (DOS)", "ibm869", "IBM869", 869},
    {"Hebrew (DOS)", "DOS-862", "IBM862", 862},
    {"Hebrew (ISO-Logical)", "iso-8859-8-i", "ISO-8859-8", 38598},
    {"Hebrew (ISO-Visual)", "iso-8859-8", "ISO-8859-8", 28598},
    {"Hebrew (Mac)", "x-mac-hebrew", "", 10005},
    {"Hebrew (Windows)", "windows-1255", "CP1255", 1255},
    {"IBM EBCDIC (Arabic)", "x-EBCDIC-Arabic", "IBM420", 20420},
    {"IBM EBCDIC (Cyrillic Russian)", "x-EBCDIC-CyrillicRussian", "IBM880", 20880},
    {"IBM EBCDIC (Cyrillic Serbian-Bulgarian)", "x-EBCDIC-CyrillicSerbianBulgarian", "IBM1025", 21025},
    {"IBM EBCDIC (Denmark-Norway)", "x-EBCDIC-DenmarkNorway", "IBM277", 20277},
    {"IBM EBCDIC (Denmark-Norway-Euro)", "x-ebcdic-denmarknorway-euro", "IBM1142", 1142},
    {"IBM EBCDIC (Finland-Sweden)", "x-EBCDIC-FinlandSweden", "IBM278", 20278},
    {"IBM EBCDIC (Finland-Sweden-Euro)", "x-ebcdic-finlandsweden-euro", "IBM1143", 1143},
    {"IBM EBCDIC (Finland-Sweden-Euro)", "x-ebcdic-finlandsweden-euro", "IBM1143", 1143},
    {"IBM EBCDIC (France-Euro)", "x-ebcdic-france-euro", "IBM1147", 1147},
    {"IBM EBCDIC (Germany)", "x-EBCDIC-Germany", "IBM273", 20273},
    {"IBM EBCDIC (Germany-Euro)", "x-ebcdic-germany-euro", "IBM1141", 1141},
    {"IBM EBCDIC (Greek Modern)", "x-EBCDIC-GreekModern", "IBM875", 875},
    {"IBM EBCDIC (Greek)", "x-EBCDIC-Greek", "IBM423", 20423},
    {"IBM EBCDIC (Hebrew)", "x-EBCDIC-Hebrew", "IBM424", 20424},
    {"IBM EBCDIC (Icelandic)", "x-EBCDIC-Icelandic", "IBM871", 20871},
    {"IBM EBCDIC (Icelandic-Euro)", "x-ebcdic-icelandic-euro", "IBM1149", 1149},
    {"IBM EBCDIC (International-Euro)", "x-ebcdic-international-euro", "IBM1148", 1148},
    {"IBM EBCDIC (Italy)", "x-EBCDIC-Italy", "IBM280", 20280},
    {"IBM EBCDIC (Italy-Euro)", "x-ebcdic-italy-euro", "IBM1144", 1144},
    {"IBM EBCDIC (Japanese and Japanese Katakana)", "x-EBCDIC-JapaneseAndKana", "IBM930", 50930},
    {"IBM EBCDIC (Japanese and Japanese-Latin)", "x-EBCDIC-JapaneseAndJapaneseLatin", "IBM939", 50939},
    {"IBM EBCDIC (Japanese and US-Canada)", "x-EBCDIC-JapaneseAndUSCanada", "", 50931},
    {"IBM EBCDIC (Japanese katakana)", "x-EBCDIC-JapaneseKatakana", "IBM290", 20290},
    {"IBM EBCDIC (Korean and Korean Extended)", "x-EBCDIC-KoreanAndKoreanExtended", "IBM933", 50933},
    {"IBM EBCDIC (Korean Extended)", "x-EBCDIC-KoreanExtended", "", 20833},
    {"IBM EBCDIC (Multilingual Latin-2)", "CP870", "IBM870", 870},
    {"IBM EBCDIC (Simplified Chinese)", "x-EBCDIC-SimplifiedChinese", "IBM935", 50935},
    {"IBM EBCDIC (Spain)", "X-EBCDIC-Spain", "IBM284", 20284},
    {"IBM EBCDIC (Spain-Euro)", "x-ebcdic-spain-euro", "IBM1145", 1145},
    {"IBM EBCDIC (Thai)", "x-EBCDIC-Thai", "", 20838},
    {"IBM EBCDIC (Traditional Chinese)", "x-EBCDIC-TraditionalChinese", "IBM937", 50937},
    {"IBM EBCDIC (Turkish Latin-5)", "CP1026", "IBM1026", 1026},
    {"IBM EBCDIC (Turkish)", "x-EBCDIC-Turkish", "IBM905", 20905},
    {"IBM EBCDIC (UK)", "x-EBCDIC-UK", "IBM285", 20285},
    {"IBM EBCDIC (UK-Euro)", "x-ebcdic-uk-euro", "IBM1146", 1146},
    {"IBM EBCDIC (US-Canada)", "ebcdic-cp-us", "IBM037", 37},
    {"IBM EBCDIC (US-Canada-Euro)", "x-ebcdic-cp-us-euro", "IBM1140", 1140},
    {"Icelandic (DOS)", "ibm861", "IBM861", 861},
    {"Icelandic (Mac)", "x-mac-icelandic", "MAC-IS", 10079},
    {"ISCII Assamese", "x-iscii-as", "", 57006},
    {"ISCII Bengali", "x-iscii-be", "", 57003},
    {"ISCII Devanagari", "x-iscii-de", "", 57002},
    {"ISCII Gujarathi", "x-iscii-gu", "", 57010},
    {"ISCII Kannada", "x-iscii-ka", "", 57008},
    {"ISCII Malayalam", "x-iscii-ma", "", 57009},
    {"ISCII Oriya", "x-iscii-or", "", 57007},
    {"ISCII Panjabi", "x-iscii-pa", "", 57011},
    {"ISCII Tamil", "x-iscii-ta", "", 57004},
    {"ISCII Telugu", "x-iscii-te", "", 57005},
    {"Japanese (EUC)", "euc-jp", "EUC-JP", 51932},
    {"Japanese (JIS)", "iso-2022-jp", "ISO-2022-JP", 50220},
    {"Japanese (JIS-Allow 1 byte Kana - SO/SI)", "iso-2022-jp", "ISO-2022-JP", 50222},
    {"Japanese (JIS-Allow 1 byte Kana)", "csISO2022JP", "ISO-2022-JP", 50221},
    {"Japanese (Mac)", "x-mac-japanese", "", 10001},
    {"Japanese (Shift-JIS)", "shift_jis", "CP932", 932},
    {"Korean", "ks_c_5601-1987", "CP949", 949},
    {"Korean (EUC)", "euc-kr", "EUC-KR", 51949},
    {"Korean (ISO)", "iso-2022-kr", "ISO-2022-KR", 50225},
    {"Korean (Johab)", "Johab", "JOHAB", 1361},
    {"Korean (Mac)", "x-mac-korean", "", 10003},
    {"Latin 3 (ISO)", "iso-8859-3", "ISO-8859-3", 28593},
    {"Latin 9 (ISO)", "iso-8859-15", "ISO-8859-15", 28605},
    {"Norwegian (IA5)", "x-IA5-Norwegian", "ISO646-NO", 20108},
    {"OEM United States", "IBM437", "IBM437", 437},
    {"Swedish (IA5)", "x-IA5-Swedish", "ISO646-SE", 20107},
    {"Thai (Windows)", "windows-874", "CP874", 874},
    {"Turkish (DOS)", "ibm857", "IBM857", 857},
    {"Turkish (ISO)", "iso-8859-9", "ISO-8859-9", 28599},
    {"Turkish (Mac)", "x-mac-turkish", "", 10081},
    {"Turkish (Windows)", "windows-1254", "CP1254", 1254},
    {"Unicode", "unicode", "UTF-16LE", 1200},
    {"Unicode (Big-Endian)", "unicodeFFFE", "UTF-16BE", 1201},
    {"Unicode (UTF-7)", "utf-7", "UTF-7", 65000},
    {"Unicode (UTF-8)", "utf-8", "UTF-8", 65001},
    {"US-ASCII", "us-ascii", "ASCII", 20127},
    {"Vietnamese (Windows)", "windows-1258", "CP1258", 1258},
    {"Western European (DOS)", "ibm850", "IBM850", 850},
    // The IA5 reference version puts the currency sign where ASCII has the dollar; glibc has no
    // exact converter for it.
    {"Western European (IA5)", "x-IA5", "", 20105},
    {"Western European (ISO)", "iso-8859-1", "ISO-8859-1", 28591},
    {"Western European (Mac)", "macintosh", "MACINTOSH", 10000},
    {"Western European (Windows)", "Windows-1252", "CP1252", 1252},
}};

QMutex g_cacheMutex;

bool iconvCanOpen(const QByteArray& name)
{
    static QHash<QByteArray, bool> cache;
    QMutexLocker lock(&g_cacheMutex);
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    bool ok = false;
    iconv_t a = iconv_open(name.constData(), "UTF-8");
    iconv_t b = iconv_open("UTF-8", name.constData());
    ok = a != reinterpret_cast<iconv_t>(-1) && b != reinterpret_cast<iconv_t>(-1);
    if (a != reinterpret_cast<iconv_t>(-1))
        iconv_close(a);
    if (b != reinterpret_cast<iconv_t>(-1))
        iconv_close(b);
    cache.insert(name, ok);
    return ok;
}

class Iconv
{
public:
    Iconv(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
    }
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Runs the whole input through cd, growing the output as needed. Stops at the first invalid or
// unconvertible sequence and leaves *in pointing at it.
enum class Step { Done, Invalid, Incomplete };

Step convertChunk(iconv_t cd, const char** in, size_t* inLeft, QByteArray& out)
{
    while (*inLeft > 0) {
        char buffer[4096];
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        size_t r = iconv(cd, const_cast<char**>(in), inLeft, &o, &oLeft);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - oLeft));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            return errno == EINVAL ? Step::Incomplete : Step::Invalid;
        }
    }
    return Step::Done;
}

void flushState(iconv_t cd, QByteArray& out)
{
    char buffer[64];
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - oLeft));
}

int utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

}  // namespace

int Charsets::count()
{
    return static_cast<int>(kTable.size());
}

const Charsets::Entry& Charsets::entry(int index)
{
    Q_ASSERT(index >= 0 && index < count());
    return kTable[static_cast<size_t>(index)];
}

int Charsets::indexOf(const QString& mimeName)
{
    const QString wanted = mimeName.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (wanted.compare(
                QLatin1String(kTable[static_cast<size_t>(i)].mimeName).trimmed(), Qt::CaseInsensitive)
            == 0)
            return i;
    }
    return -1;
}

QByteArray Charsets::iconvName(const QString& mimeName)
{
    // A run asks for the same charset several times for every message.
    thread_local QString lastName;
    thread_local QByteArray lastResult;
    thread_local bool known = false;
    if (known && mimeName == lastName)
        return lastResult;
    lastResult = lookUpIconvName(mimeName);
    lastName = mimeName;
    known = true;
    return lastResult;
}

QByteArray Charsets::lookUpIconvName(const QString& mimeName)
{
    const int i = indexOf(mimeName);
    if (i >= 0) {
        const QByteArray name = kTable[static_cast<size_t>(i)].iconvName;
        return (!name.isEmpty() && iconvCanOpen(name)) ? name : QByteArray();
    }
    // Names outside the table (found in loaded messages) are tried as iconv knows them. Only
    // plain charset names are passed on: iconv takes "//" suffixes as conversion options.
    const QByteArray name = mimeName.trimmed().toLatin1().toUpper();
    if (name.isEmpty() || name.contains('/') || name.size() > 64)
        return {};
    for (char c : name) {
        if (!(QChar::isLetterOrNumber(static_cast<uchar>(c)) || c == '-' || c == '_' || c == '.' || c == ':'))
            return {};
    }
    return iconvCanOpen(name) ? name : QByteArray();
}

bool Charsets::hasConverter(const QString& mimeName)
{
    return !iconvName(mimeName).isEmpty();
}

int Charsets::codePage(const QString& mimeName)
{
    const int i = indexOf(mimeName);
    return i >= 0 ? kTable[static_cast<size_t>(i)].codePage : 0;
}

QByteArray Charsets::fromUnicode(const QString& text, const QString& mimeName, bool* ok, Unencodable policy)
{
    if (ok)
        *ok = false;
    const QByteArray target = iconvName(mimeName);
    if (target.isEmpty())
        return {};
    Iconv cd(target.constData(), "UTF-8");
    if (!cd.valid())
        return {};

    const QByteArray utf8 = text.toUtf8();
    const char* in = utf8.constData();
    size_t inLeft = static_cast<size_t>(utf8.size());
    QByteArray out;
    out.reserve(utf8.size());
    while (true) {
        const Step step = convertChunk(cd.get(), &in, &inLeft, out);
        if (step == Step::Done)
            break;
        if (policy == Unencodable::Fail || step == Step::Incomplete)
            return {};
        // One character the charset cannot hold: put the replacement through the same
        // converter, so that stateful charsets stay in a consistent shift state.
        const int len =
            std::min<int>(utf8SequenceLength(static_cast<unsigned char>(*in)), static_cast<int>(inLeft));
        const QString ch = QString::fromUtf8(in, len);
        in += len;
        inLeft -= static_cast<size_t>(len);
        QByteArray replacement = "?";
        if (policy == Unencodable::HtmlReference && !ch.isEmpty())
            replacement = "&#" + QByteArray::number(ch.toUcs4().value(0)) + ";";
        const char* r = replacement.constData();
        size_t rLeft = static_cast<size_t>(replacement.size());
        if (convertChunk(cd.get(), &r, &rLeft, out) != Step::Done)
            return {};
    }
    flushState(cd.get(), out);
    // glibc's converters for the double-byte EBCDIC charsets put SUB in place of a character
    // they cannot hold and still report success; only reading the bytes back tells.
    if (policy == Unencodable::Fail && target.startsWith("IBM93")) {
        bool back = false;
        if (toUnicode(out, mimeName, &back) != text || !back)
            return {};
    }
    if (ok)
        *ok = true;
    return out;
}

namespace {

// Charsets whose bytes 0 to 127 are ASCII's own characters (not EBCDIC, not the national variants
// of ISO 646, not the stateful or seven-bit encodings such as ISO-2022 and UTF-7).
bool keepsAscii(const QByteArray& iconvName)
{
    return iconvName == "US-ASCII" || iconvName == "ASCII" || iconvName == "UTF-8"
        || iconvName.startsWith("ISO-8859-") || iconvName.startsWith("CP125");
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

QString Charsets::toUnicode(const QByteArray& bytes, const QString& mimeName, bool* ok)
{
    if (ok)
        *ok = false;
    const QByteArray source = iconvName(mimeName);
    if (source.isEmpty())
        return {};
    // Plain ASCII in a charset that keeps ASCII as it is (most text parts of mail) reads the same
    // without a converter, whose opening costs more than the reading.
    if (keepsAscii(source) && isAscii(bytes)) {
        if (ok)
            *ok = true;
        return QString::fromLatin1(bytes);
    }
    Iconv cd("UTF-8", source.constData());
    if (!cd.valid())
        return {};
    const char* in = bytes.constData();
    size_t inLeft = static_cast<size_t>(bytes.size());
    QByteArray out;
    out.reserve(bytes.size());
    if (convertChunk(cd.get(), &in, &inLeft, out) != Step::Done)
        return {};
    // Converters for scripts with combining marks hold a letter back until they see what follows
    // it; the end of the input is where it must come out.
    flushState(cd.get(), out);
    if (ok)
        *ok = true;
    return QString::fromUtf8(out);
}

bool Charsets::canEncode(const QString& text, const QString& mimeName)
{
    // Every text has a UTF-8 form (a lone surrogate becomes U+FFFD on the way).
    if (iconvName(mimeName) == "UTF-8")
        return true;
    bool ok = false;
    fromUnicode(text, mimeName, &ok, Unencodable::Fail);
    return ok;
}

QString Charsets::decodeUtf8OrWindows1252(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    bool ok = false;
    text = toUnicode(bytes, QStringLiteral("windows-1252"), &ok);
    return ok ? text : QString::fromLatin1(bytes);
}

// One of three readers: UTF-8 falling back to Windows-1252 (no name), UTF-8 that must be valid
// (the name stands for UTF-8), or iconv for any other named charset.
struct Charsets::StreamDecoder::State
{
    enum class Mode { Utf8OrWindows1252, Utf8, Iconv };
    Mode mode = Mode::Utf8OrWindows1252;
    bool failed = false;
    QStringDecoder utf8;
    std::unique_ptr<Iconv> cd;
    QByteArray held;  // the start of a character whose end is in the next piece (iconv)
    QByteArray scratch;  // iconv's output of one piece
    QString text;
    qsizetype length = 0;  // characters of text written (text may be longer: room for the next piece)

    void append(QByteArrayView utf8Bytes)
    {
        const qsizetype room = length + utf8.requiredSpace(utf8Bytes.size());
        if (room > text.size())
            text.resize(std::max(room, text.size() + text.size() / 2));
        QChar* begin = text.data();
        QChar* end = utf8.appendToBuffer(begin + length, utf8Bytes);
        length = end - begin;
        if (utf8.hasError())
            fail();
    }
    void fail()
    {
        failed = true;
        text = QString();
        length = 0;
    }
};

Charsets::StreamDecoder::StreamDecoder(const QString& mimeName)
    : d(std::make_unique<State>())
{
    // As in one piece, a leading byte-order mark is no character of the text.
    d->utf8 = QStringDecoder(QStringDecoder::Utf8);
    if (mimeName.trimmed().isEmpty())
        return;
    const QByteArray source = iconvName(mimeName);
    if (source == "UTF-8") {
        d->mode = State::Mode::Utf8;
        return;
    }
    d->mode = State::Mode::Iconv;
    if (!source.isEmpty())
        d->cd = std::make_unique<Iconv>("UTF-8", source.constData());
    if (!d->cd || !d->cd->valid())
        d->fail();
}

Charsets::StreamDecoder::~StreamDecoder() = default;

void Charsets::StreamDecoder::reserve(qsizetype characters)
{
    if (!d->failed && characters > d->text.size())
        d->text.resize(characters);
}

void Charsets::StreamDecoder::feed(QByteArrayView piece)
{
    if (d->failed || piece.isEmpty())
        return;
    if (d->mode != State::Mode::Iconv) {
        d->append(piece);
        return;
    }
    QByteArrayView input = piece;
    if (!d->held.isEmpty()) {
        d->held.append(piece.data(), piece.size());
        input = d->held;
    }
    const char* in = input.data();
    size_t inLeft = static_cast<size_t>(input.size());
    d->scratch.clear();
    const Step step = convertChunk(d->cd->get(), &in, &inLeft, d->scratch);
    if (step == Step::Invalid) {
        d->fail();
        return;
    }
    QByteArray rest(in, static_cast<qsizetype>(inLeft));
    d->held.swap(rest);
    d->append(d->scratch);
}

QString Charsets::StreamDecoder::finish(QByteArrayView all)
{
    if (d->mode == State::Mode::Iconv && !d->failed) {
        // A character still incomplete at the end fails, as it does in one piece.
        if (!d->held.isEmpty()) {
            d->fail();
        } else {
            d->scratch.clear();
            flushState(d->cd->get(), d->scratch);
            d->append(d->scratch);
        }
    }
    if (d->mode != State::Mode::Iconv && !d->failed) {
        // The decoder holds back a sequence that the next piece would complete; at the end it is
        // a cut character, which fails as in one piece.
        qsizetype i = all.size();
        int back = 0;
        while (i > 0 && back < 4 && (static_cast<unsigned char>(all[i - 1]) & 0xC0) == 0x80) {
            --i;
            ++back;
        }
        if (i > 0 && back < 4) {
            const unsigned char lead = static_cast<unsigned char>(all[i - 1]);
            if (lead >= 0xC0 && utf8SequenceLength(lead) > back + 1)
                d->fail();
        }
    }
    if (d->failed) {
        if (d->mode != State::Mode::Utf8OrWindows1252)
            return {};
        bool ok = false;
        const QByteArray bytes = all.toByteArray();
        QString text = toUnicode(bytes, QStringLiteral("windows-1252"), &ok);
        return ok ? text : QString::fromLatin1(bytes);
    }
    d->text.truncate(d->length);
    QString out;
    out.swap(d->text);
    d->length = 0;
    return out;
}

bool Charsets::StreamDecoder::ok() const
{
    return !d->failed || d->mode == State::Mode::Utf8OrWindows1252;
}
