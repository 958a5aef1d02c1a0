#pragma once

// Texts of the composer page that the message tables do not hold, by text id (compose.tsv).
// The dialog service gets the text id as the message number.

#include <QString>

#include "Texts.h"

namespace ComposerTexts {

inline constexpr int CharsetRefused = 62802;  // "%1": a charset without a converter
inline constexpr int ComposeFailed = 62803;  // "%1": why the message could not be composed
inline constexpr int OpenRiskyType = 62804;  // "%1": an attachment that is not a plain document
inline constexpr int ReplaceAltBody = 62805;  // the plain text the user wrote is about to go
inline constexpr int AttachmentNotSaved = 62806;  // "%1": an attachment that could not be written
inline constexpr int AutosaveUnreadable = 62807;  // "%1": the autosave file that could not be read
inline constexpr int UnsubscribeNotStored = 62808;  // "%1": why the unsubscribe text was not stored
inline constexpr int ShareIconMissing = 62809;  // "%1": the share icon that could not be copied
inline constexpr int SpamCheckFailed = 62810;  // "%1": why the spam check could not score
inline constexpr int DeleteTemplate = 62811;  // "%1": the template about to be deleted
inline constexpr int NewMessage = 62812;  // caption of the page's New button
inline constexpr int BodyNotLoaded = 62813;  // the editor could not load the body whole in time
inline constexpr int TemplateNotDeleted = 62814;  // "%1": the file, "%2": why
inline constexpr int AttachmentNotAdded = 62815;  // "%1": the file, "%2": why
inline constexpr int NoTemplate = 62816;  // the template chooser without a template; "%1": the
                                          // save-as-template command, "%2": the Save button
inline constexpr int PartUnreadable = 62880;  // "%1": the message file, "%2": its parts that could
                                              // not be read, each its number and content type

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace ComposerTexts
