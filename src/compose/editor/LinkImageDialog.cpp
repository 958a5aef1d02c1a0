/*
 * Asks for one address, of a link or a picture, and lets the user confirm it only while it passes
 * a check. Each change of the field, typed or made through setAddress, runs updateOk, which
 * switches the OK button by the answer of isAcceptable.
 */
#include "LinkImageDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Messages.h"

namespace {
// Text ids of the dialog's wording.
constexpr int kLinkTitle = 62701;
constexpr int kLinkLabel = 62702;
constexpr int kImageTitle = 62703;
constexpr int kImageLabel = 62704;
}  // namespace

LinkImageDialog::LinkImageDialog(Kind kind, QWidget* parent)
    : QDialog(parent)
    , m_label(new QLabel(this))
    , m_address(new QLineEdit(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(kind == Kind::Link ? QStringLiteral("dlgLink") : QStringLiteral("dlgImage"));
    setWindowTitle(Module1::IDE(kind == Kind::Link ? kLinkTitle : kImageTitle));
    m_label->setText(Module1::IDE(kind == Kind::Link ? kLinkLabel : kImageLabel));
    m_label->setBuddy(m_address);
    m_address->setObjectName(QStringLiteral("txtAddress"));
    m_address->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_address);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_address, &QLineEdit::textChanged, this, &LinkImageDialog::updateOk);
    // The field is still empty and has sent no textChanged yet, so without this call OK would
    // start enabled.
    updateOk();
}

void LinkImageDialog::setAddress(const QString& address)
{
    m_address->setText(address.isEmpty() ? QStringLiteral("http://") : address);
    // With the whole text selected, the first key typed replaces the prefilled address.
    m_address->selectAll();
}

QString LinkImageDialog::address() const
{
    return m_address->text().trimmed();
}

bool LinkImageDialog::isAcceptable(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty() || a.contains(QLatin1Char('\n')) || a.contains(QLatin1Char('\r'))) {
        return false;
    }
    // Blanks and control characters are dropped for the prefix test only: "Java Script:x" is
    // compared as "JavaScript:x" and refused, while the address itself stays unaltered.
    QString compact;
    for (const QChar c : a) {
        if (!c.isSpace() && c.unicode() >= 0x20) {
            compact += c;
        }
    }
    return !compact.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)
        && !compact.startsWith(QLatin1String("vbscript:"), Qt::CaseInsensitive);
}

void LinkImageDialog::updateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(isAcceptable(m_address->text()));
}
