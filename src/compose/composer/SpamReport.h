#pragma once

// The report of the outside spam scorer (SpamAssassin's "-t" output): the part from the last
// "Content analysis details" on, and the rules it lists with their points.

#include <QList>
#include <QString>

namespace SpamReport {

struct SpamRule
{
    float Points = 0;
    QString RuleName;
    QString Area;  // the first word of the description when it holds a colon, colons removed
    QString Description;  // with its continuation lines appended
};

// Rules whose points are not counted, whatever the scorer gave: "NAME:points|" entries.
inline constexpr const char* CustomRules =
    "MISSING_HEADERS:0|MISSING_SUBJECT:0|EXTRA_MPART_TYPE:0|HTML_MIME_NO_HTML_TAG:0|FH_DATE_PAST_20XX:0|"
    "MIME_QP_LONG_LINE:0|";

// The text from the last occurrence of the report phrase (any letter case) to the end, with
// CR LF line ends; empty when the phrase does not occur.
QString reportPart(const QString& scorerOutput);

// Fills `rules` from the report part and answers the total after the overrides, rounded to one
// decimal (halves to the even digit).
float ParseSpamResult(const QString& sResults, const QString& customRules, QList<SpamRule>* rules);

}  // namespace SpamReport
