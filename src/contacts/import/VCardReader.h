#pragma once

// The address book on this system: a vCard file (versions 2.1, 3.0 and 4.0). Each card becomes
// one entry of 27 values, numbered as the address-book fields the import wizard offers (2 to 26;
// 0 and 1 are kept empty):
//
//   2 first name        N, given name            15 home street       ADR (home, else the first
//   3 last name         N, family name           16 home city            not marked work), street
//   4 middle name       N, additional names      17 home postal code     locality, postal code,
//   5 full name         FN (else built from N)   18 home region          region, country
//   6 nickname          NICKNAME                 19 home country
//   7 e-mail address    EMAIL (preferred first)  20 work address     ADR (work), on one line
//   8 second e-mail     EMAIL, the next one      21 company          ORG, first part
//   9 third e-mail      EMAIL, the one after     22 department       ORG, second part
//  10 home phone        TEL home (not fax/cell)  23 job title        TITLE
//  11 work phone        TEL work (not fax/cell)  24 web page         URL
//  12 mobile phone      TEL cell                 25 birthday         BDAY
//  13 fax               TEL fax                  26 notes            NOTE
//  14 phone             TEL, the first of any type
//
// Read: folded lines (a line starting with a blank or a tab continues the previous one),
// QUOTED-PRINTABLE values with their soft line breaks, CHARSET= (else UTF-8 when valid, else
// Windows-1252, value by value), the escapes \n \, \; \\, TYPE= lists and the bare types of 2.1,
// PREF, grouped properties ("item1.EMAIL") and the "tel:" form of 4.0. Nested cards (AGENT) and
// binary values are skipped.

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace ContactImport {

class VCardReader
{
public:
    static constexpr int FieldCount = 27;
    using Card = std::array<QString, FieldCount>;

    // Reads the file; false when it cannot be read (errorString() says why).
    bool read(const QString& path);
    // Parses vCard text given as bytes.
    void parse(const QByteArray& bytes);

    const std::vector<Card>& cards() const { return m_cards; }
    QString errorString() const { return m_error; }

private:
    std::vector<Card> m_cards;
    QString m_error;
};

}  // namespace ContactImport
