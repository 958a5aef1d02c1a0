#pragma once

// Texts of the tracking service's windows that the message tables do not hold, by text id
// (trackingservice.tsv). The windows' fixed English texts stay in the code.

#include <QString>

namespace TrackingServiceTexts {

inline constexpr int WarningHeading = 65470;  // the wizard's first-time warning
inline constexpr int WarningText = 65471;
inline constexpr int StepOperation = 65472;  // step 0: the message carries tracking already
inline constexpr int RemoveTracking = 65473;
inline constexpr int TrackAgain = 65474;
inline constexpr int LoginIntro1 = 65475;  // step 1: the account
inline constexpr int LoginIntro2 = 65476;
inline constexpr int RememberLogin = 65477;
inline constexpr int StepMailingType = 65478;  // step 2: new or existing mailing
inline constexpr int NewMailing = 65479;
inline constexpr int ExistingMailing = 65480;
inline constexpr int TitleAbove = 65481;  // step 3: the new mailing's title
inline constexpr int TitleBelow = 65482;
inline constexpr int StepChooseMailing = 65483;  // step 4: the account's mailings
inline constexpr int PasswordTip = 65484;
inline constexpr int UpdateLinkTexts = 65485;
inline constexpr int RefusedNoReason = 65486;  // "%1": the service's code
inline constexpr int SentNotReported = 65487;  // "%1": why
inline constexpr int NoStoredAccount = 65488;
inline constexpr int AuthorizeUnreachable = 65489;
inline constexpr int GripTip = 65490;  // the service pages' button strip
inline constexpr int BackTip = 65491;
inline constexpr int ForwardTip = 65492;
inline constexpr int HomeTip = 65493;
inline constexpr int RefreshTip = 65494;
inline constexpr int StopTip = 65495;
inline constexpr int ServiceUnreachable = 65580;  // the offline page; "%1": why

// The text of the current language, "%1" replaced by `arg` when given.
QString text(int id, const QString& arg = QString());

}  // namespace TrackingServiceTexts
