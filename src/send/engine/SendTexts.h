#pragma once

// Texts of the send page that the message tables do not hold, by text id (send.tsv). The dialog
// service gets the text id as the message number.

#include <QString>

#include "TextLookup.h"

namespace SendTexts {

inline constexpr int StoreFailed = 64601;  // "%1": why the sending settings could not be stored
inline constexpr int PresetNormal = 64602;  // the four throttling presets
inline constexpr int PresetFast = 64603;
inline constexpr int PresetCareful = 64604;
inline constexpr int PresetSlow = 64605;
inline constexpr int XMailerNone = 64606;  // no X-Mailer header
inline constexpr int XMailerOwn = 64607;  // the program's own X-Mailer
inline constexpr int DomainLocal = 64608;  // HELO name: the local host name
inline constexpr int DomainNone = 64609;  // HELO name: none of its own
inline constexpr int DomainFree = 64610;  // HELO name: typed by the user
inline constexpr int TestRefused = 64611;  // "%1": the server's reply or the failure
inline constexpr int TestUntrusted = 64612;  // "%1": the certificate problem
inline constexpr int TestPlainLogin = 64613;  // "%1": server; asks to log in without TLS
inline constexpr int TestTimeout = 64614;
inline constexpr int TestUnreachable = 64615;  // "%1": the failure
inline constexpr int CryptoUnavailable = 64616;  // a password cannot be protected

inline constexpr int ProfilesTitle = 64617;  // the profile dialog
inline constexpr int ProfileTitleLabel = 64618;
inline constexpr int ProfileUse = 64619;
inline constexpr int ProfileClose = 64620;
inline constexpr int ProfileNewBlank = 64621;
inline constexpr int ProfileNewFromCurrent = 64622;
inline constexpr int ProfileDelete = 64623;
inline constexpr int ProfileDeleteQuestion = 64624;  // "%1": the profile's title
inline constexpr int ProfileFileWarning = 64625;
inline constexpr int ProfileFileFilter = 64626;
inline constexpr int ProfileOverwrite = 64627;  // "%1": the file
inline constexpr int ProfileWriteFailed = 64628;  // "%1": the file and why
inline constexpr int ProfileReadFailed = 64629;  // "%1": the file and why
inline constexpr int NotAProfileFile = 64630;  // shown as second-table message 155
inline constexpr int ProfileUnreadable = 64631;  // "%1": why a stored profile cannot be shown
inline constexpr int ProfileStoreFailed = 64632;  // "%1": why a profile could not be stored
inline constexpr int PartnerOfferTip = 64651;  // tooltips of the two help images
inline constexpr int SettingsHelpTip = 64652;
inline constexpr int PartnerWizardTip = 64653;  // tooltip of the partner relay's wizard button

inline constexpr int BackupLoginRefused = 64690;  // "%1": the backup server's answer (sendrun.tsv)
inline constexpr int EmptyMessage = 64691;  // asks: the message has no subject and no text
inline constexpr int EmptyMessageRefused = 64692;  // the same, said by an unattended run
inline constexpr int MayHaveArrived =
    64693;  // the reason kept with a row whose end-of-data answer never came
inline constexpr int NotSentAgain = 64694;  // "%1": that reason, "%2": the server and what it did (run log)

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace SendTexts
