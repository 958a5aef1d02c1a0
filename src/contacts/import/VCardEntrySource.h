#pragma once

// The entries of the address book (a vCard file): one per card, its fields written into name,
// email and info1 to info13 by the wizard's mapping. `itemData[i]` is the item data of the
// selection of mapping list i (fields name, email, info1 to info13): 0 for no field, else the
// address-book field number plus one.

#include <QString>

#include <array>

#include "ImportRun.h"
#include "VCardReader.h"

namespace ContactImport {

class VCardEntrySource : public EntrySource
{
public:
    VCardEntrySource(const QString& fileName, const std::array<int, 15>& itemData);

    Step prepare(QElapsedTimer& slice, int budgetMs) override;
    qint64 failureCode() const override { return m_failure; }
    qint64 total() const override { return qint64(m_reader.cards().size()); }
    bool next(Entry* entry, qint64* position) override;
    QString errorString() const override { return m_reader.errorString(); }

    static Entry entryOf(const VCardReader::Card& card, const std::array<int, 15>& itemData);

private:
    QString m_file;
    std::array<int, 15> m_itemData;
    VCardReader m_reader;
    size_t m_next = 0;
    qint64 m_failure = Result::Unreadable;
};

}  // namespace ContactImport
