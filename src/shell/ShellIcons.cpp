/*
 * Turns navigation keys into theme icons through one fixed table, and paints the mascot and the
 * logo with QPainter. A key missing from the table gets the generic text icon, so callers of
 * icon() need no check of their own. The two painted pictures are built anew on every call, take
 * their size from the caller and use the application font, so the QApplication must exist first.
 */
#include "ShellIcons.h"

#include <QApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>

#include "ThemeIcons.h"

namespace ShellIcons {

namespace {

using N = ThemeIcons::Name;

// Each picture says what its page, group or command is.
const QHash<QString, N>& pictures()
{
    // Filled on the first call and kept from then on. Several keys share one picture, such as
    // IK_ApriDb and subOpenDb, so changing one entry leaves its twin as it was.
    static const QHash<QString, N> map = {
        {QStringLiteral("IK_Database"), N::DriveHarddisk},
        {QStringLiteral("IK_Messaggi"), N::InternetMail},
        {QStringLiteral("IK_Liste"), N::SystemUsers},
        {QStringLiteral("IK_Impostazioni"), N::PreferencesSystem},
        {QStringLiteral("IK_Plugins"), N::PackageGeneric},
        {QStringLiteral("IK_Dettagli"), N::DialogInformation},
        {QStringLiteral("IK_ApriDb"), N::FolderOpen},
        {QStringLiteral("subOpenDb"), N::FolderOpen},
        {QStringLiteral("IK_NuovoDb"), N::FolderNew},
        {QStringLiteral("subNewDb"), N::FolderNew},
        {QStringLiteral("IK_RefreshDb"), N::ViewRefresh},
        {QStringLiteral("subAggiornaDb"), N::ViewRefresh},
        {QStringLiteral("plugin0"), N::PackageGeneric},
        {QStringLiteral("frmComponi_mdi"), N::MailMessageNew},
        {QStringLiteral("frmInvia_mdi"), N::MailForward},
        {QStringLiteral("frmSchedule_mdi"), N::Calendar},
        {QStringLiteral("frmHistory_mdi"), N::MailSendReceive},
        {QStringLiteral("frmRavenmark_mdi"), N::WebBrowser},
        {QStringLiteral("frmGoogle_mdi"), N::SystemMonitor},
        {QStringLiteral("frmLists_mdi"), N::SystemUsers},
        {QStringLiteral("frmBlacklist_mdi"), N::ProcessStop},
        {QStringLiteral("frmImportaListe_mdi"), N::DocumentOpen},
        {QStringLiteral("frmEsportaListe_mdi"), N::DocumentSaveAs},
        {QStringLiteral("frmPOP3_mdi"), N::AddressBookNew},
        {QStringLiteral("frmBounce_mdi"), N::MailReplySender},
        {QStringLiteral("frmImpostazioni_mdi"), N::PreferencesDesktop},
        {QStringLiteral("frmSicurezza_mdi"), N::SystemLockScreen},
        {QStringLiteral("frmImpostazioniAvanzate_mdi"), N::SystemSettings},
        {QStringLiteral("home"), N::GoHome},
        {QStringLiteral("help"), N::HelpBrowser},
        {QStringLiteral("scheduler"), N::Appointment},
    };
    return map;
}

}  // namespace

QIcon icon(const QString& key)
{
    return ThemeIcons::get(pictures().value(key, N::TextGeneric));
}

QStringList keys()
{
    // QHash keeps no order, so callers must not rely on the sequence.
    return pictures().keys();
}

QPixmap mascot(bool hover, int size)
{
    QPixmap pm(size, size);
    // A new pixmap's content is undefined until filled; transparent keeps the corners outside the
    // circle clear.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(size * 0.4, size * 0.35, size * 0.6);
    g.setColorAt(0, hover ? QColor(255, 236, 150) : QColor(226, 236, 248));
    g.setColorAt(1, hover ? QColor(230, 150, 40) : QColor(71, 116, 168));
    p.setBrush(g);
    p.setPen(QPen(QColor(36, 60, 96), 2));
    // The inset of 4 leaves room for the 2 pixel pen: at size 56 the circle spans 4 to 52 and its
    // outline reaches 3 to 53.
    p.drawEllipse(QRectF(4, 4, size - 8, size - 8));
    QFont f = QApplication::font();
    f.setBold(true);
    // Half the size, so 56 gives 28; Qt wants a pixel size above zero, which needs a size of at
    // least 2.
    f.setPixelSize(size / 2);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
    return pm;
}

QPixmap logo(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = QApplication::font();
    f.setBold(true);
    // Integer arithmetic: height 40 gives 24, while heights below 17 fall to the floor of 10.
    f.setPixelSize(qMax(10, size.height() * 3 / 5));
    p.setFont(f);
    p.setPen(QColor(64, 111, 165));
    p.drawText(QRect(10, 0, size.width() - 10, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
        QStringLiteral("Velmora"));
    return pm;
}

}  // namespace ShellIcons
