/*
 * Turns the cards of a vCard file into import entries. prepare() reads the whole file in one call
 * and answers Done or Failed, never More; after that next() walks the cards in file order and has
 * entryOf() build each entry from the mapping.
 */
#include "VCardEntrySource.h"

#include "ErrorTrap.h"

namespace ContactImport {

VCardEntrySource::VCardEntrySource(const QString& fileName, const std::array<int, 15>& itemData)
    : m_file(fileName)
    , m_itemData(itemData)
{
}

EntrySource::Step VCardEntrySource::prepare(QElapsedTimer&, int)
{
    VBW_PROC("VCardEntrySource", "prepare");
    if (m_itemData[1] <= 0) {
        m_failure = Result::NoEmailColumn;
        return Step::Failed;
    }
    if (!m_reader.read(m_file)) {
        m_failure = Result::Unreadable;
        return Step::Failed;
    }
    return Step::Done;
}

Entry VCardEntrySource::entryOf(const VCardReader::Card& card, const std::array<int, 15>& itemData)
{
    // Item data 8 gives k = 7, the first e-mail; 0 gives k = -1 and so an empty value.
    auto value = [&card](int data) {
        const int k = data - 1;
        return k >= 0 && k < VCardReader::FieldCount ? card[size_t(k)] : QString();
    };
    Entry e;
    const QString email = value(itemData[1]);
    // The test and the match use the address trimmed; the contact keeps it as the book holds it.
    e.address = email.trimmed();
    e.email = cut255(email);
    e.stampDate = false;
    e.values.emplace_back(QStringLiteral("name"), cut255(value(itemData[0])));
    // i = 2 writes info1, i = 14 info13; an unmapped one is written empty.
    for (int i = 2; i < 15; ++i) {
        e.values.emplace_back(QStringLiteral("info%1").arg(i - 1), cut255(value(itemData[size_t(i)])));
    }
    return e;
}

bool VCardEntrySource::next(Entry* entry, qint64* position)
{
    if (m_next >= m_reader.cards().size()) {
        return false;
    }
    *entry = entryOf(m_reader.cards()[m_next], m_itemData);
    *position = qint64(++m_next);
    return true;
}

}  // namespace ContactImport
