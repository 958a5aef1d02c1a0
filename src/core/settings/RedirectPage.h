#pragma once

// Addresses of the maker's redirect service: a key and the interface language pick the page the
// service sends the browser on to.

#include <QString>

namespace Release2 {

// The redirect address for `Key`: <base>redirect.php?key=<Key>&language=<code>.
QString RedirectPage(const QString& Key);

// The redirect service's base address: the setting Main\RedirectServiceBase when it is an http or
// https address, else the built-in one. Ends in "/".
QString RedirectServiceBase();

// The interface language's two-letter code in capitals; "EN" when the language database holds no
// two-letter code.
QString LanguageCode();

}  // namespace Release2
