#pragma once

// The two texts of the main window's detail box for one contact, and the list line.

#include <QString>

#include <array>
#include <utility>

namespace ContactDetails {

// Every "&" becomes the letter "e" (the detail box would take it as an accelerator).
QString ConformaIndirizzo(const QString& s);

// From the fields in editor order (email, name, info1 ... info13): the address, and the name
// with each info field on a line of its own, without empty lines at the end.
std::pair<QString, QString> contactTexts(const std::array<QString, 15>& fields);

}  // namespace ContactDetails
