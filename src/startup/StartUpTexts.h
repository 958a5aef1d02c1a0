#pragma once

// Texts of the start-up and the data-folder questions. The data-folder questions are messages of
// the second message table (numbers 14 to 21, 126, 150 and 151), read through that table.

#include <QString>

namespace StartUp {

// The data-folder message n (14 to 21, 126, 150, 151); "\n" becomes a line break.
QString rel2(int n);
// One of the start-up's own texts by text id.
QString text(int textId);

// Text ids of the start-up's own texts.
namespace TextId {
constexpr int PreparationWait = 525;  // label of the waiting window
constexpr int PasswordTitle = 63301;  // the password prompt
constexpr int PasswordLabel = 63302;
constexpr int NotAListDatabase = 63303;  // "%1": the file
constexpr int NotListOrWrongPassword = 63304;  // "%1": the file
constexpr int HistoryTablesMade = 64290;  // "%1": the file, "%2": the tables made again
constexpr int HistoryUnreadable = 64291;  // "%1": the file
constexpr int EngineCaption = 63201;  // the database-engine window
constexpr int EngineLabel1 = 63202;
constexpr int EngineLabel3 = 63203;
constexpr int EngineSite = 63204;
constexpr int EngineOk = 63205;
constexpr int EngineVista = 63206;
constexpr int EngineVistaSite = 63207;
}  // namespace TextId

}  // namespace StartUp
