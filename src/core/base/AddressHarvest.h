#pragma once

#include <QString>
#include <QStringView>

// The addresses that stand in a text (a bounce report, a pasted page, a free-text file), read
// one candidate at a time: the run of address characters on both sides of each "@". A candidate
// stands whole in the text and is never glued across lines; its domain ends before an "&" (an
// address in a link's query ends there, and so does one before an entity's remains, "b.org&gt"),
// and none is taken from a message-id header (Message-ID, References, In-Reply-To, folded lines
// included): those name messages, not recipients. Whether a candidate is an address, and how
// long one may be, is the caller's rule.
class AddressHarvest
{
public:
    // What follows an address: a report's prose ends a sentence with it ("write to a@b.com."), so
    // a bounce drops a full stop, a dash or a closing apostrophe right after it; an imported text
    // keeps its run of address characters as written, and a full stop there spoils the candidate.
    enum class Ends { AsWritten, SentenceTrimmed };

    explicit AddressHarvest(const QString& text, Ends ends = Ends::AsWritten);

    // The next candidate, or false at the end of the text. Each "@" is visited once and each
    // walk stops at the neighbouring "@" at the latest, so a whole text costs linear time.
    bool next(QStringView* candidate);
    // How far the harvest has read (for a caller that shares its time with the event loop).
    qsizetype position() const { return m_at; }
    bool atEnd() const { return m_at >= m_text.size(); }

    static bool isAddressChar(QChar c);

private:
    void advanceLinesTo(qsizetype pos);

    QString m_text;
    Ends m_ends;
    qsizetype m_at = 0;  // where the search for the next "@" starts
    qsizetype m_scanned = 0;  // characters before this position are accounted for by the line state
    bool m_lineIsIdHeader = false;  // the logical (unfolded) line at m_scanned is a message-id header
};
