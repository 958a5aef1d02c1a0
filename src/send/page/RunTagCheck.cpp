#include "RunTagCheck.h"

#include <QSet>

#include <vector>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "MailMessage.h"
#include "Messages.h"
#include "RunSettings.h"
#include "StoreGlobals.h"
#include "Texts.h"

namespace RunTagCheck {

namespace {

// Texts of the send page (send.tsv).
constexpr int UnknownTagsText = 64654;  // "%1": the tags that name no field
constexpr int EmptyTagsText = 64655;  // "%1": the tags empty for every recipient
constexpr int SendAnywayText = 64656;

struct KnownTag
{
    QString text;
    Qt::CaseSensitivity cs;
    int value;  // as in scan(); -1 for a tag whose value is never empty (the encoded address, the date)
};

// The merge's tags in its own order, so that where two could start at one place the same one wins.
std::vector<KnownTag> knownTags(const std::array<QString, 15>& fieldTags)
{
    std::vector<KnownTag> tags;
    for (int i = 0; i < 15; ++i) {
        if (!fieldTags[static_cast<size_t>(i)].isEmpty())
            tags.push_back({fieldTags[static_cast<size_t>(i)], Qt::CaseInsensitive, i});
    }
    for (int i = 0; i < 15; ++i)
        tags.push_back({QStringLiteral("#%1#").arg(i + 1), Qt::CaseSensitive, i});
    tags.push_back({QStringLiteral("#email#"), Qt::CaseInsensitive, 0});
    tags.push_back({QStringLiteral("[encodedemail]"), Qt::CaseInsensitive, -1});
    tags.push_back({QStringLiteral("[emailencoded]"), Qt::CaseInsensitive, -1});
    const int lists[] = {52, 53, 54};
    for (int k = 0; k < 3; ++k) {
        const QString t = Module1::Messaggio(lists[k]);
        if (!t.isEmpty())
            tags.push_back({t, Qt::CaseInsensitive, 16 + k});
    }
    const QString date = Module1::Messaggio(101);
    if (!date.isEmpty())
        tags.push_back({date, Qt::CaseInsensitive, -1});
    return tags;
}

// What a tag is made of: letters and digits of any script, ".", "-" and "_" (a field name made
// into a tag, or typed by hand with capitals and accents).
bool tagCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// The length of a "#word#" at `at`, 0 when none stands there. Longer words are no tag anybody
// wrote: the limit keeps a "#" in a long run of text from being read as one.
qsizetype wordTagAt(QStringView text, qsizetype at)
{
    constexpr qsizetype MaxWord = 64;
    if (text.at(at) != QLatin1Char('#'))
        return 0;
    qsizetype j = at + 1;
    while (j < text.size() && j - at - 1 <= MaxWord && tagCharacter(text.at(j)))
        ++j;
    if (j == at + 1 || j - at - 1 > MaxWord || j >= text.size() || text.at(j) != QLatin1Char('#'))
        return 0;
    return j + 1 - at;
}

const char* const kFieldColumns[15] = {"email", "name", "info1", "info2", "info3", "info4", "info5", "info6",
    "info7", "info8", "info9", "info10", "info11", "info12", "info13"};

}  // namespace

Findings scan(const QStringList& texts, const std::array<QString, 15>& fieldTags,
    const std::function<bool(int value)>& emptyForAll)
{
    const std::vector<KnownTag> tags = knownTags(fieldTags);
    Findings out;
    QSet<QString> unknownSeen;
    // The tag text first found for each value, in the order found.
    std::vector<std::pair<int, QString>> used;
    QSet<int> usedValues;
    for (const QString& text : texts) {
        const QStringView view(text);
        const qsizetype n = view.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = view.at(i);
            if (c != QLatin1Char('#') && c != QLatin1Char('[')) {
                ++i;
                continue;
            }
            bool known = false;
            for (const KnownTag& t : tags) {
                const qsizetype len = t.text.size();
                if (len <= n - i && view.mid(i, len).compare(t.text, t.cs) == 0) {
                    if (t.value >= 0 && !usedValues.contains(t.value)) {
                        usedValues.insert(t.value);
                        used.push_back({t.value, view.mid(i, len).toString()});
                    }
                    i += len;
                    known = true;
                    break;
                }
            }
            if (known)
                continue;
            if (const qsizetype len = wordTagAt(view, i)) {
                const QString word = view.mid(i, len).toString();
                if (!unknownSeen.contains(word.toCaseFolded())) {
                    unknownSeen.insert(word.toCaseFolded());
                    out.unknownTags << word;
                }
                i += len;
                continue;
            }
            ++i;
        }
    }
    if (emptyForAll) {
        for (const auto& [value, tag] : used) {
            if (emptyForAll(value))
                out.emptyTags << tag;
        }
    }
    return out;
}

Findings forRun(const RunSettings& settings)
{
    VBW_PROC("RunTagCheck", "forRun");
    MailMessage message;
    if (settings.MessageFile.isEmpty() || !message.loadFromFile(settings.MessageFile))
        return {};
    const QStringList texts = {message.to(), message.subject(), message.bodyText(), message.altBodyText()};
    bool ok = false;
    const qint64 listId = settings.ListID.toLongLong(&ok);
    std::unique_ptr<vdb::Database> db;
    qint64 sendable = 0;
    if (ok && listId > 0) {
        try {
            db = vdb::Database::open(Store::listDbPath(ServerPath), DbPassword, vdb::OpenMode::ReadOnly);
            sendable =
                db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active <> 0 AND enabled <> 0"
                                          " AND listID = ?"),
                      {listId})
                    .toLongLong();
        } catch (const vdb::DbError&) {
            db.reset();
        }
    }
    const auto emptyForAll = [&](int value) -> bool {
        switch (value) {
        case 16:
            return settings.ListName.trimmed().isEmpty();
        case 17:
            return settings.ListCode.trimmed().isEmpty();
        case 18:
            return settings.SubscriptionAddress.trimmed().isEmpty();
        default:
            break;
        }
        // A list without recipients is refused by the run itself; nothing is judged here.
        if (value < 0 || value >= 15 || !db || sendable == 0)
            return false;
        const QString column = QString::fromLatin1(kFieldColumns[value]);
        try {
            return !db->scalar(QStringLiteral(
                                   "SELECT 1 FROM addresses WHERE active <> 0 AND enabled <> 0 AND listID = ?"
                                   " AND TRIM(COALESCE(%1, '')) <> '' LIMIT 1")
                                   .arg(column),
                          {listId})
                        .isValid();
        } catch (const vdb::DbError&) {
            return false;
        }
    };
    return scan(texts, Module1::FieldTags, emptyForAll);
}

QString describe(const Findings& f)
{
    QStringList parts;
    if (!f.unknownTags.isEmpty())
        parts << Texts::text(UnknownTagsText, f.unknownTags.join(QStringLiteral(", ")));
    if (!f.emptyTags.isEmpty())
        parts << Texts::text(EmptyTagsText, f.emptyTags.join(QStringLiteral(", ")));
    return parts.join(QChar('\n'));
}

bool confirm(const RunSettings& settings, QWidget* parent, const std::function<void(const QString&)>& log)
{
    VBW_PROC("RunTagCheck", "confirm");
    if (settings.kind == RunKind::Completion)
        return true;  // the mailing has gone out in part already: its message stays as it was sent
    const Findings f = forRun(settings);
    if (!f.any())
        return true;
    const QString text = describe(f);
    if (settings.kind == RunKind::Unattended) {
        if (log)
            log(text);
        return true;
    }
    return DialogService::confirm(text + QStringLiteral("\n\n") + Texts::text(SendAnywayText), SendAnywayText,
        parent, DialogService::Icon::Warning);
}

}  // namespace RunTagCheck
