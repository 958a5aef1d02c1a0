#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

// Which addresses of a run may occur more than once, by their comparison key (SameAddress).
// It is made before the run from every address the run can meet (its rows, and the earlier
// runs' confirmations), in one pass that holds about 12 bits an address and gives them back at
// its end; what it keeps is a digest of each address it met more than once, and of the few that a
// pass of that size takes for repeated by chance. An address met only once can never be a
// duplicate, so the run's duplicate test need neither look it up nor keep it: the handed-over set
// of a run of a million distinct addresses stays nearly empty.
//
// It never says that an address fed to it twice is single. Until it is made, every address may
// repeat.
class RepeatFilter
{
public:
    class Pass
    {
    public:
        // `expected`: about how many addresses will be fed; more only raise the part taken for
        // repeated by chance.
        explicit Pass(qsizetype expected);
        void add(const QString& address);
        // An address as UTF-8, as the database gives it; plain ASCII is keyed without a copy.
        void addUtf8(QByteArrayView address);

    private:
        friend class RepeatFilter;
        void addDigest(quint64 digest);

        std::vector<quint64> m_bits;
        quint64 m_bitCount = 0;
        std::vector<quint32> m_repeated;
    };

    // Made from a pass: from then on only the addresses it found repeated may repeat.
    void take(Pass&& pass);
    void clear();
    bool made() const { return m_made; }

    bool mayRepeat(const QString& address) const;
    // How many digests it keeps, for the tests and the run's reserve.
    qsizetype keptCount() const { return static_cast<qsizetype>(m_repeated.size()); }

    // The digest of a comparison key; public for the tests.
    static quint64 digestOfKey(QStringView key);

private:
    static quint32 shortDigest(quint64 digest)
    {
        return static_cast<quint32>(digest >> 32) ^ static_cast<quint32>(digest);
    }

    bool m_made = false;
    std::vector<quint32> m_repeated;  // sorted, each once
};
