/*
 * Turns a contact's fifteen fields into the address text and one multi-line text, replacing
 * ampersands in each field before joining.
 */
#include "ContactDetails.h"
#include "ErrorTrap.h"

namespace ContactDetails {

QString ConformaIndirizzo(const QString& s)
{
    VBW_PROC("ContactDetails", "ConformaIndirizzo");
    QString t = s;
    t.replace(QLatin1Char('&'), QLatin1Char('e'));
    return t;
}

std::pair<QString, QString> contactTexts(const std::array<QString, 15>& fields)
{
    const QString first = ConformaIndirizzo(fields[0]);
    QString second = ConformaIndirizzo(fields[1]);
    for (size_t i = 2; i < fields.size(); ++i) {
        second += QStringLiteral("\r\n") + ConformaIndirizzo(fields[i]);
    }
    // Empty fields still add their CR LF, so several can trail; blank lines between filled fields
    // stay.
    while (second.endsWith(QStringLiteral("\r\n"))) {
        second.chop(2);
    }
    return {first, second};
}

}  // namespace ContactDetails
