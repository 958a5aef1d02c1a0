/*
 * Supplies the addresses found in a file's free text as import entries. The first prepare call
 * loads the whole text and hands it to a harvester, which then searches it in time slices; next
 * walks the collected addresses by index.
 */
#include "FreeTextEntrySource.h"

#include "ContactCsvReader.h"
#include "ErrorTrap.h"

namespace ContactImport {

FreeTextEntrySource::FreeTextEntrySource(const QString& fileName, bool decodeReferences)
    : m_file(fileName)
    , m_decodeReferences(decodeReferences)
{
}

EntrySource::Step FreeTextEntrySource::prepare(QElapsedTimer& slice, int budgetMs)
{
    VBW_PROC("FreeTextEntrySource", "prepare");
    // The harvester's existence marks the loading as done, so later calls only continue the
    // search.
    if (!m_harvest) {
        ContactCsvReader::Loaded text = ContactCsvReader::CsvLoad(m_file);
        if (!text.ok) {
            // The wizard has already said why the file cannot be read; no address, nothing applied.
            m_error = text.error;
        }
        if (m_decodeReferences) {
            text.text = FreeTextHarvest::decodeReferences(text.text);
        }
        m_harvest = std::make_unique<FreeTextHarvest>(std::move(text.text));
    }
    // At least 1 ms is granted, even when loading has used up the budget.
    const int left = std::max<int>(1, budgetMs - int(slice.elapsed()));
    return m_harvest->collectSome(left) ? Step::Done : Step::More;
}

bool FreeTextEntrySource::next(Entry* entry, qint64* position)
{
    if (!m_harvest || m_next >= m_harvest->addresses().size()) {
        return false;
    }
    // The index is advanced before it serves as position, so the first address, at index 0,
    // reports position 1.
    const QString& a = m_harvest->addresses().at(m_next++);
    *entry = Entry();
    entry->address = a;
    entry->email = a;
    *position = m_next;
    return true;
}

}  // namespace ContactImport
