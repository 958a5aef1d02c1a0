#pragma once

// Numbered texts of the program: the message tables map a message number to a text id of the
// language database; IDE() reads one text id from the current language, then the built-in one.

#include <QString>

namespace Module1 {

// Message n of the main table; "\n" in the text becomes a line break.
QString Messaggio(int n);
// The text shown for an error number of an outside mail or database component (empty when the
// table has none).
QString MessaggioErrore(int n);
// Text id `textId` of the current language, else of the built-in language; "#<id>" when neither
// has it.
QString IDE(int textId);
// Display name of address-book field n (0 to 26); empty for any other n.
QString CampoOutlook(int n);

}  // namespace Module1

namespace Release2 {

// Message n of the second table; "\n" in the text becomes a line break.
QString MessaggioRel2(int n);
// The code of the current interface language (e.g. "EN").
QString LanguageID();

}  // namespace Release2

namespace Messages {

// The text id behind a message number, or 0 when the table has no such message. Tools and tests
// use these to check that every referenced text exists.
int messaggioTextId(int n);
int messaggioRel2TextId(int n);
int messaggioErroreTextId(int errorNumber);
int campoOutlookTextId(int n);

// Forgets the loaded tables (the main window does this when it unloads); the next lookup loads
// them again from the current language.
void unloadTables();

}  // namespace Messages
