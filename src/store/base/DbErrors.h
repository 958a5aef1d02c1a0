#pragma once

// What the user reads for the failures of a shared data folder and for the error numbers of the
// network components.

#include <QString>

namespace Release2 {

// Item types of ProcessDbError.
namespace ItemType {
constexpr int List = 1;
constexpr int Mailing = 2;
constexpr int Contact = 3;
constexpr int PasswordChange = -1;  // with 3356
constexpr int SchemaUpgrade = -2;  // with 3262
}  // namespace ItemType

// The program's own pseudo-errors.
namespace PseudoError {
constexpr int ItemNotFound = -1;
constexpr int ClipboardNotReady = -2;
constexpr int SendingBusy = -3;
constexpr int ContactGone = -4;
}  // namespace PseudoError

// Shows the warning that belongs to `MyError` and `ItemType` and answers true; answers false and
// shows nothing for an error it does not know (the caller then handles it).
bool ProcessDbError(int MyError, int ItemType, const QString& ExtraText = QString());

// The text and message number ProcessDbError would show; an empty text when it shows nothing.
struct DbErrorText
{
    QString text;
    int number = 0;
};
DbErrorText ProcessDbErrorText(int MyError, int ItemType, const QString& ExtraText = QString());

}  // namespace Release2

namespace Module1 {

// The text for a component error number: its interface text, else `Testo`, else the number.
// Never empty.
QString InterpretaErrore(int numero, const QString& Testo);

}  // namespace Module1
