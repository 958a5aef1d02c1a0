#pragma once

// The look at a mailing's merge tags before its run starts. A tag goes out literally when it names
// no field (a field renamed since the message was written: "#info1#" after Info1 became City), and
// a line goes out half-written when its tag merges to nothing for every recipient (a list address
// the list does not have). Both are said before anything is sent: a run started by hand lists
// them and lets the user cancel; an unattended run writes them to its log and goes on.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QWidget;
struct RunSettings;

namespace RunTagCheck {

struct Findings
{
    QStringList unknownTags;  // "#word#" texts that are no tag of the merge, as written, once each
    QStringList emptyTags;  // tags of the merge that give every recipient an empty value
    bool any() const { return !unknownTags.isEmpty() || !emptyTags.isEmpty(); }
};

// What the merge would fill in: which value each known tag stands for, and which of those values
// are empty for every recipient. `emptyForAll(value)` is asked once per value a tag of the texts
// stands for (0 e-mail, 1 name, 2..14 info1..info13, 16 list name, 17 list code, 18 list address).
Findings scan(const QStringList& texts, const std::array<QString, 15>& fieldTags,
    const std::function<bool(int value)>& emptyForAll);

// The run's message file and list read as the run will read them: the message's To, Subject and
// both bodies, the list's sendable contacts from list.db. A message or list that cannot be read
// gives no findings (the run itself reports that).
Findings forRun(const RunSettings& settings);

// The findings as one text for a box or a log line ("" when there are none).
QString describe(const Findings& findings);

// At the start of a run: true when it goes on. An unattended run always goes on, its findings
// passed to `log`; any other run asks the user when there are findings.
bool confirm(
    const RunSettings& settings, QWidget* parent, const std::function<void(const QString&)>& log = {});

}  // namespace RunTagCheck
