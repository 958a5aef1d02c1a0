#pragma once

// The entries of a free text (a text file, a downloaded page, the clipboard): the distinct
// addresses found in it, each applied with nothing but its address.

#include <QString>

#include <memory>

#include "FreeTextHarvest.h"
#include "ImportRun.h"

namespace ContactImport {

class FreeTextEntrySource : public EntrySource
{
public:
    // `decodeReferences`: the text comes from a web page or the clipboard, whose character
    // references are decoded before the harvest.
    explicit FreeTextEntrySource(const QString& fileName, bool decodeReferences = false);

    Step prepare(QElapsedTimer& slice, int budgetMs) override;
    qint64 total() const override { return m_harvest ? m_harvest->addresses().size() : 0; }
    qint64 counted() const override { return total(); }
    bool next(Entry* entry, qint64* position) override;
    QString errorString() const override { return m_error; }

private:
    QString m_file;
    bool m_decodeReferences = false;
    std::unique_ptr<FreeTextHarvest> m_harvest;
    qsizetype m_next = 0;
    QString m_error;
};

}  // namespace ContactImport
