/*
 * Builds the dialog that turns a web address and a title into an HTML link to a network's share
 * page. SetFacebook or SetTwitter has to run before OK is pressed: through setNetwork they choose
 * the visible icons and store the link template and icon marker. cmdOK_Click then encodes both
 * fields, fills the template and leaves the finished text in m_tag, which the caller reads after
 * the dialog closes. The event filter makes a click on an icon act like a click on the radio
 * button beside it.
 */
#include "frmSocialLink.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "DialogHead.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "SelectOnFocus.h"
#include "Settings.h"
#include "ShellGlobals.h"

// The share icons live in this library's resources, which a static link keeps only when named.
static void initComposeResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        // Q_INIT_RESOURCE declares a function at global scope, so it cannot be used inside a
        // namespace; that is why this helper stands outside the anonymous one.
        Q_INIT_RESOURCE(compose);
    }
}

namespace {

int px(int twips)
{
    return Shell::px(twips);
}

}  // namespace

void frmSocialLink::initResources()
{
    initComposeResources();
}

frmSocialLink::frmSocialLink(QWidget* parent)
    : QDialog(parent)
{
    // Has to come before the pixmaps are loaded below: in a static link an unregistered resource
    // gives a null pixmap.
    initResources();
    setObjectName(QStringLiteral("frmSocialLink"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    setFixedSize(px(6495), px(4200));
    DialogHead::paintWhite(this);

    // Caption 0 is the bold heading; captions 1 and 2 sit just above their fields. Caption 1 ends
    // at 720 + 255 = 975 twips and the address field starts at 1000; caption 2 ends at 1695 and
    // the title field starts at 1720.
    const int tops[3] = {120, 720, 1440};
    for (int i = 0; i < 3; ++i) {
        m_lbl[i] = new QLabel(this);
        m_lbl[i]->setObjectName(QStringLiteral("lblEtichetta"));
        m_lbl[i]->setProperty("index", i);
        m_lbl[i]->setGeometry(px(180), px(tops[i]), px(6075), px(255));
    }
    QFont bold = m_lbl[0]->font();
    bold.setBold(true);
    m_lbl[0]->setFont(bold);
    m_txtUrl = new QLineEdit(QStringLiteral("http://"), this);
    m_txtUrl->setObjectName(QStringLiteral("txtUrl"));
    m_txtUrl->setGeometry(px(180), px(1000), px(6135), px(315));
    m_txtUrl->installEventFilter(this);
    m_txtTitle = new QLineEdit(this);
    m_txtTitle->setObjectName(QStringLiteral("txtTitle"));
    m_txtTitle->setGeometry(px(180), px(1720), px(6135), px(315));
    m_txtTitle->installEventFilter(this);
    for (int i = 0; i < 2; ++i) {
        m_optSize[i] = new QRadioButton(this);
        m_optSize[i]->setObjectName(QStringLiteral("optSize"));
        m_optSize[i]->setProperty("index", i);
        m_optSize[i]->setGeometry(px(180 + 1500 * i), px(2400), px(300), px(300));
    }
    // Radio buttons with the same parent exclude each other, so from here on exactly one is
    // checked and cmdOK_Click needs to test only the first.
    m_optSize[0]->setChecked(true);
    // The index property is not the array position: m_img[2] carries 10. In the array, i / 2 gives
    // the network and i % 2 the size, and the rest of the class relies on that.
    const int indexes[4] = {0, 1, 10, 11};
    for (int i = 0; i < 4; ++i) {
        m_img[i] = new QLabel(this);
        m_img[i]->setObjectName(QStringLiteral("imgSocial"));
        m_img[i]->setProperty("index", indexes[i]);
        // Real pixels, not twips: the icon is previewed at the 50 or 25 that the result will name.
        const int size = (i % 2 == 0) ? 50 : 25;
        const QPixmap icon(
            i < 2 ? QStringLiteral(":/compose/icfb.png") : QStringLiteral(":/compose/ictw.png"));
        m_img[i]->setPixmap(icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_img[i]->setGeometry(px(540 + 1500 * (i % 2)), px(2250), size, size);
        m_img[i]->installEventFilter(this);
        // Hidden until setNetwork shows the pair of the chosen network.
        m_img[i]->hide();
    }
    auto* ok = new QPushButton(QStringLiteral("#2"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setGeometry(px(3240), px(3480), px(1455), px(435));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &frmSocialLink::cmdOK_Click);
    auto* cancel = new QPushButton(QStringLiteral("#59"), this);
    cancel->setObjectName(QStringLiteral("cmdAnnulla"));
    cancel->setGeometry(px(4860), px(3480), px(1455), px(435));
    connect(cancel, &QPushButton::clicked, this, &frmSocialLink::cmdAnnulla_Click);
    // Called once the child widgets exist, because it receives only the dialog and can reach them
    // only through it.
    Module1::LoadIDE(this);
}

QString frmSocialLink::facebookShareAddress()
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Social"),
        QStringLiteral("FacebookShare"), QStringLiteral("https://www.facebook.com"));
}

QString frmSocialLink::twitterShareAddress()
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Social"),
        QStringLiteral("TwitterShare"), QStringLiteral("https://twitter.com"));
}

// Can be called again for the other network: the captions are fetched afresh each time, so their
// %1 is still there to be replaced, and both icon pairs are set, one shown and one hidden.
void frmSocialLink::setNetwork(
    const QString& name, const QString& linkTemplate, const QString& marker, bool facebook)
{
    m_img[0]->setVisible(facebook);
    m_img[1]->setVisible(facebook);
    m_img[2]->setVisible(!facebook);
    m_img[3]->setVisible(!facebook);
    for (int i = 0; i < 3; ++i) {
        m_lbl[i]->setText(Module1::IDE(610 + i).replace(QStringLiteral("%1"), name));
    }
    m_linkTemplate = linkTemplate;
    m_iconMarker = marker;
}

void frmSocialLink::SetFacebook()
{
    VBW_PROC("frmSocialLink", "SetFacebook");
    setNetwork(QStringLiteral("Facebook"), facebookShareAddress() + QStringLiteral("/sharer.php?u=<1>&t=<2>"),
        QStringLiteral("#FACEBOOKICON#"), true);
}

void frmSocialLink::SetTwitter()
{
    VBW_PROC("frmSocialLink", "SetTwitter");
    setNetwork(QStringLiteral("Twitter"), twitterShareAddress() + QStringLiteral("/home?status=<2>-%20<1>"),
        QStringLiteral("#TWITTERICON#"), false);
}

QString frmSocialLink::LinkURLEncode(const QString& Text)
{
    VBW_PROC("frmSocialLink", "LinkURLEncode", VBW_ARG(Text));
    // UTF-8 bytes: every title, in whatever script, reaches the network as it was typed.
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // The byte must be unsigned: with a signed char, bytes from 0x80 up would be negative and c >>
    // 4 would index before the start of the table.
    for (const unsigned char c : Text.toUtf8()) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.') {
            out += QLatin1Char(char(c));
        } else if (c == ' ') {
            out += QStringLiteral("%20");
        } else {
            out += QLatin1Char('%');
            // High half first, then low half: "/" is 0x2F and becomes "%2F"; "é" is the two bytes
            // C3 A9 and becomes "%C3%A9".
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

void frmSocialLink::cmdOK_Click()
{
    VBW_PROC("frmSocialLink", "cmdOK_Click");
    QString address = m_txtUrl->text().trimmed();
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://"))) {
        address.prepend(QStringLiteral("http://"));
    }
    QString link = m_linkTemplate;
    // The two replacements cannot disturb each other: encoding turns "<" into "%3C", so an address
    // containing "<2>" is not taken for the title's placeholder.
    link.replace(QStringLiteral("<1>"), LinkURLEncode(address));
    link.replace(QStringLiteral("<2>"), LinkURLEncode(m_txtTitle->text().trimmed()));
    // The encoded values hold no quote, so the address cannot leave its attribute.
    const QString anchor =
        QStringLiteral("<a href=\"") + link + QStringLiteral("\">") + m_iconMarker + QStringLiteral("</a>");
    m_tag = (m_optSize[0]->isChecked() ? QStringLiteral("50;") : QStringLiteral("25;")) + anchor;
    accept();
}

void frmSocialLink::cmdAnnulla_Click()
{
    VBW_PROC("frmSocialLink", "cmdAnnulla_Click");
    // Drops the result of an earlier OK, so that after a cancel Tag() is empty.
    m_tag.clear();
    reject();
}

bool frmSocialLink::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_txtUrl || watched == m_txtTitle)) {
        SelectOnFocus::afterFocusIn(static_cast<QLineEdit*>(watched), event);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 4; ++i) {
            if (watched == m_img[i]) {
                // Even positions hold the large icons and odd ones the small, so m_img[3] selects
                // m_optSize[1].
                m_optSize[i % 2]->setChecked(true);
            }
        }
    }
    // Nothing is consumed here; the fields and icons still get their events.
    return QDialog::eventFilter(watched, event);
}
