#pragma once

// The words of a plug-in's answer and of its descriptor's Actions.
//
// A plug-in that the program waits for may leave, before it ends, a line of words in the value
// Action of the section PluginReturn of the program's settings; ProcessPluginReturn empties
// Action and Parameter, then carries out the words in order: RELOAD<page> re-reads a page,
// SELECT<page> brings one to the front, RELOADMESSAGE <file> loads a message file into the
// composer, CHOOSELIST <id> chooses a list on the page in front. Any other word is ignored. All
// of it goes through the shell's page registry, by page key, so a page that registers later is
// served the same way. At most MaxWords words are carried out; an answer that holds more has the
// rest left out, with a note in the log.

#include <QString>

namespace PluginAnswer {

inline constexpr int MaxWords = 256;

// The page key a SELECT word brings to the front ("SELECTSEND": the send page); nullptr for any
// other word. `word` in capitals.
const char* selectPage(const QString& word);

// Empties Action and Parameter of the answer.
void clear();

// Carries out one word with its argument (the next word); false when the word is none of ours.
bool perform(const QString& word, const QString& argument);

}  // namespace PluginAnswer

namespace Module1 {

// Reads, empties and carries out the answer left by the plug-in that just ended.
void ProcessPluginReturn();

}  // namespace Module1
