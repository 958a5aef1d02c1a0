#pragma once

// The stored tracking account: settings Ravenmark\Login and Ravenmark\Password. The password is
// kept in the protected form of the settings store and never trimmed; a value still found in
// clear is protected in place the first time it is read.

#include <QString>

namespace RavenmarkAccount {

struct Login
{
    QString user;
    QString password;
    bool complete() const { return !user.trimmed().isEmpty() && !password.trimmed().isEmpty(); }
};

Login stored();
// Stores both values (the user name trimmed of blanks, the password as typed).
void store(const QString& user, const QString& password);
// Forgets both.
void clear();

// The service's answer to the login `user` with `password`: it lists the account's mailings only
// for a login it accepts (modRavenmark::IsSuccess tells).
QString check(const QString& user, const QString& password);
// Once the service has accepted the login: stored when `remember`, otherwise the stored one is
// forgotten. Never before, so a typo never replaces a good stored login.
void keepAccepted(const QString& user, const QString& password, bool remember);

}  // namespace RavenmarkAccount
