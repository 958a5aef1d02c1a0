#include "DuplicateFinder.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <algorithm>

#include "ContactsRepository.h"
#include "Database.h"
#include "SameAddress.h"

namespace {

// 64-bit FNV-1a of the compared form of an address, without building it for plain ASCII.
quint64 keyHash(const QByteArray& email)
{
    const char* b = email.constData();
    qsizetype first = 0;
    qsizetype last = email.size();
    // The white space QString::trimmed() drops below 0x80; a byte above it takes the slow road.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (first < last && blank(b[first])) {
        ++first;
    }
    while (last > first && blank(b[last - 1])) {
        --last;
    }
    quint64 h = 1469598103934665603ULL;
    for (qsizetype i = first; i < last; ++i) {
        unsigned char c = static_cast<unsigned char>(b[i]);
        if (c >= 0x80) {
            // Beyond ASCII the whole key decides (case in every script); hash its UTF-8 form.
            const QByteArray k = DuplicateFinder::compareKey(QString::fromUtf8(email)).toUtf8();
            quint64 g = 1469598103934665603ULL;
            for (char ch : k) {
                g = (g ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
            }
            return g;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        }
        h = (h ^ c) * 1099511628211ULL;
    }
    return h;
}

// Sorts by hash with stable radix passes: entries of one hash keep their order.
void sortByHash(std::vector<std::pair<quint64, qint64>>& v)
{
    std::vector<std::pair<quint64, qint64>> tmp(v.size());
    std::vector<size_t> count(65536);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(count.begin(), count.end(), 0);
        for (const auto& e : v) {
            ++count[(e.first >> shift) & 0xFFFF];
        }
        size_t sum = 0;
        for (size_t& c : count) {
            const size_t n = c;
            c = sum;
            sum += n;
        }
        for (const auto& e : v) {
            tmp[count[(e.first >> shift) & 0xFFFF]++] = e;
        }
        v.swap(tmp);
    }
}

// Puts `rows` in the order `order` names (a position of `rows` for each place, none twice) and
// drops the rows it does not name. Each row moves once, along the cycles of the permutation: no
// second vector of the rows is filled.
template <typename T> void takeOrder(std::vector<T>& rows, std::vector<size_t>& order)
{
    const size_t kept = order.size();
    std::vector<bool> placed(rows.size());
    for (size_t i : order) {
        placed[i] = true;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!placed[i]) {
            order.push_back(i);  // the dropped rows go to the end
        }
    }
    std::vector<bool> done(rows.size());
    for (size_t start = 0; start < rows.size(); ++start) {
        if (done[start]) {
            continue;
        }
        if (order[start] == start) {
            done[start] = true;
            continue;
        }
        T held = std::move(rows[start]);
        for (size_t at = start;;) {
            done[at] = true;
            const size_t from = order[at];
            if (from == start) {
                rows[at] = std::move(held);
                break;
            }
            rows[at] = std::move(rows[from]);
            at = from;
        }
    }
    rows.resize(kept);
}

}  // namespace

QString DuplicateFinder::compareKey(const QString& email)
{
    // The sending engine's rule for one recipient: an address it would skip as already sent to
    // is shown here as a duplicate.
    return SameAddress::key(email);
}

std::vector<DuplicateFinder::Contact> DuplicateFinder::find(const std::vector<int>& listIds)
{
    std::vector<Contact> out;
    if (listIds.empty()) {
        return out;
    }
    QStringList marks;
    for (size_t i = 0; i < listIds.size(); ++i) {
        marks << QStringLiteral("?");
    }
    // First pass, over the contacts of the lists: the holders of addresses that may be held more
    // than once (equal hashes of the compared form). No sort of the whole table is needed.
    std::vector<std::pair<quint64, qint64>> hashes;
    {
        vdb::Statement st =
            m_db.prepare(QStringLiteral("SELECT ID, email FROM addresses WHERE listID IN (%1)")
                             .arg(marks.join(QLatin1Char(','))));
        for (size_t i = 0; i < listIds.size(); ++i) {
            st.bind(int(i) + 1, qint64(listIds[i]));
        }
        while (st.next()) {
            if (!st.isNull(1)) {
                hashes.emplace_back(keyHash(st.blob(1)), st.integer(0));
            }
        }
    }
    sortByHash(hashes);
    // The candidates in runs of one hash each.
    std::vector<qint64> runs;
    std::vector<size_t> runStarts;
    for (size_t i = 0; i < hashes.size();) {
        size_t j = i + 1;
        while (j < hashes.size() && hashes[j].first == hashes[i].first) {
            ++j;
        }
        if (j - i > 1) {
            runStarts.push_back(runs.size());
            for (size_t k = i; k < j; ++k) {
                runs.push_back(hashes[k].second);
            }
        }
        i = j;
    }
    std::vector<std::pair<quint64, qint64>>().swap(hashes);
    if (runs.empty()) {
        return out;
    }
    runStarts.push_back(runs.size());
    std::vector<qint64> candidates = runs;
    std::sort(candidates.begin(), candidates.end());

    QHash<qint64, QString> listNames;
    for (const auto& list : Store::ContactsRepository(m_db).lists()) {
        listNames.insert(list.id, list.name);
    }
    // Second pass, by ID: the candidates' details, and their exact compared addresses.
    QString info;
    for (int i = 1; i <= 13; ++i) {
        info += QStringLiteral(", info%1").arg(i);
    }
    constexpr size_t kBlock = 999;  // the most values one statement takes
    const QString select =
        QStringLiteral("SELECT ID, email, listID, name%1, subscrdate, active, enabled FROM addresses"
                       " WHERE ID IN (%2)")
            .arg(info);
    vdb::Statement full =
        m_db.prepare(select.arg(QStringList(int(kBlock), QStringLiteral("?")).join(QLatin1Char(','))));
    std::vector<Contact> read;
    read.reserve(candidates.size());
    for (size_t first = 0; first < candidates.size(); first += kBlock) {
        const size_t n = std::min(kBlock, candidates.size() - first);
        vdb::Statement partial = n == kBlock
            ? vdb::Statement(std::move(full))
            : m_db.prepare(select.arg(QStringList(int(n), QStringLiteral("?")).join(QLatin1Char(','))));
        for (size_t i = 0; i < n; ++i) {
            partial.bind(int(i) + 1, candidates[first + i]);
        }
        while (partial.next()) {
            const auto list = listNames.constFind(partial.integer(2));
            if (list == listNames.constEnd()) {
                continue;  // the list is gone: its contacts are no one's duplicates any more
            }
            Contact c;
            c.id = partial.integer(0);
            c.email = partial.text(1);
            c.key = compareKey(c.email);
            if (c.key.isEmpty()) {
                continue;  // no address
            }
            c.listName = *list;
            c.name = partial.text(3);
            for (int i = 0; i < 13; ++i) {
                c.info[size_t(i)] = partial.text(4 + i);
            }
            c.subscrdate = partial.text(17);
            c.active = partial.integer(18) != 0;
            c.enabled = partial.integer(19) != 0;
            read.push_back(std::move(c));
        }
        partial.reset();
        if (n == kBlock) {
            full = std::move(partial);
        }
    }
    // The exact grouping: each run of one hash splits by the exact compared address (equal
    // hashes of different addresses part here); then the groups, one key each, are put in the
    // order of the compared address, their holders by ID.
    QHash<qint64, size_t> rowOf;
    rowOf.reserve(qsizetype(read.size()));
    for (size_t i = 0; i < read.size(); ++i) {
        rowOf.insert(read[i].id, i);
    }
    struct Group
    {
        QString key;
        std::vector<size_t> rows;
    };
    std::vector<Group> groups;
    for (size_t r = 0; r + 1 < runStarts.size(); ++r) {
        std::vector<Group> inRun;
        for (size_t k = runStarts[r]; k < runStarts[r + 1]; ++k) {
            const auto found = rowOf.constFind(runs[k]);
            if (found == rowOf.constEnd()) {
                continue;  // deleted meanwhile, without an address, or of a list that is gone
            }
            const QString& key = read[*found].key;
            auto g =
                std::find_if(inRun.begin(), inRun.end(), [&key](const Group& x) { return x.key == key; });
            if (g == inRun.end()) {
                inRun.push_back(Group{key, {}});
                g = inRun.end() - 1;
            }
            g->rows.push_back(*found);
        }
        for (Group& g : inRun) {
            if (g.rows.size() > 1) {
                std::sort(g.rows.begin(), g.rows.end(),
                    [&read](size_t a, size_t b) { return read[a].id < read[b].id; });
                groups.push_back(std::move(g));
            }
        }
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.key < b.key; });
    std::vector<size_t> order;
    order.reserve(read.size());
    for (const Group& g : groups) {
        order.insert(order.end(), g.rows.begin(), g.rows.end());
    }
    takeOrder(read, order);
    return read;
}

bool DuplicateFinder::deleteContact(qint64 id)
{
    return Store::ContactsRepository(m_db).deleteContact(id);
}

bool DuplicateFinder::disable(qint64 id)
{
    return Store::ContactsRepository(m_db).disableContact(id);
}

bool DuplicateFinder::unsubscribe(qint64 id)
{
    return Store::ContactsRepository(m_db).unsubscribeContact(id);
}

QString DuplicateFinder::listIdString(const std::vector<int>& ids)
{
    QStringList parts;
    for (int id : ids) {
        parts << QString::number(id);
    }
    return parts.join(QLatin1Char('|'));
}

std::vector<int> DuplicateFinder::parseListIds(const QString& ids)
{
    std::vector<int> out;
    for (const QString& part : ids.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok && id > 0) {
            out.push_back(id);
        }
    }
    return out;
}
