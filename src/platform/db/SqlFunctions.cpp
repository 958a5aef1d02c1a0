#include "SqlFunctions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlcipher/sqlite3.h>

#include "LikeMatcher.h"
#include "SameAddress.h"

namespace vdb {

namespace {

QString argText(sqlite3_value* v)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(text, sqlite3_value_bytes(v));
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void ucaseFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, upperCase(argText(argv[0])));
}

void lcaseFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, lowerCase(argText(argv[0])));
}

void jetLikeFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The pattern is compiled once per statement: SQLite keeps it with the pattern argument for
    // as long as that argument stays the same.
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        pattern = new LikePattern(argText(argv[0]));
        sqlite3_set_auxdata(ctx, 0, pattern, [](void* p) { delete static_cast<LikePattern*>(p); });
        // SQLite may drop it at once (a pattern that changes per row): ask again.
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            sqlite3_result_int(ctx, likeMatch(argText(argv[0]), argText(argv[1])) ? 1 : 0);
            return;
        }
    }
    sqlite3_result_int(ctx, pattern->matches(argText(argv[1])) ? 1 : 0);
}

void addressKeyFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, SameAddress::key(argText(argv[0])));
}

int sameAddressCollation(void*, int lenA, const void* a, int lenB, const void* b)
{
    return SameAddress::compareUtf8(static_cast<const char*>(a), lenA, static_cast<const char*>(b), lenB);
}

int noCaseCollation(void*, int lenA, const void* a, int lenB, const void* b)
{
    const QString sa = QString::fromUtf8(static_cast<const char*>(a), lenA);
    const QString sb = QString::fromUtf8(static_cast<const char*>(b), lenB);
    const int c = sa.compare(sb, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

namespace {

// Qt's case change of a whole text uses the full mappings, where one letter can become several.
// Those always change the text's length; a text whose length stays took the one-letter mappings
// only, and is the answer as it is. Otherwise each code point is mapped on its own.
template <typename Whole, typename One> QString letterForLetter(const QString& text, Whole whole, One one)
{
    QString changed = whole(text);
    if (changed.size() == text.size()) {
        return changed;
    }
    QList<uint> points = text.toUcs4();
    for (uint& p : points) {
        p = one(p);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

}  // namespace

QString upperCase(const QString& text)
{
    return letterForLetter(
        text, [](const QString& t) { return t.toUpper(); },
        [](uint p) { return uint(QChar::toUpper(char32_t(p))); });
}

QString lowerCase(const QString& text)
{
    return letterForLetter(
        text, [](const QString& t) { return t.toLower(); },
        [](uint p) { return uint(QChar::toLower(char32_t(p))); });
}

int registerSqlFunctions(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function(db, "UCASE", 1, flags, nullptr, ucaseFunc, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "LCASE", 1, flags, nullptr, lcaseFunc, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "JETLIKE", 2, flags, nullptr, jetLikeFunc, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "ADDRESSKEY", 1, flags, nullptr, addressKeyFunc, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_collation(db, "VNOCASE", SQLITE_UTF8, nullptr, noCaseCollation);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_collation(db, "SAMEADDRESS", SQLITE_UTF8, nullptr, sameAddressCollation);
    }
    return rc;
}

}  // namespace vdb
