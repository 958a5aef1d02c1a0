#include "ShellIcons.h"

#include <QApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

#include "ThemeIcons.h"

namespace ShellIcons {

QIcon icon(const QString& key)
{
    static const QHash<QString, QStyle::StandardPixmap> map = {
        {QStringLiteral("IK_Database"), QStyle::SP_DriveHDIcon},
        {QStringLiteral("IK_Messaggi"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("IK_Liste"), QStyle::SP_FileDialogListView},
        {QStringLiteral("IK_Impostazioni"), QStyle::SP_ComputerIcon},
        {QStringLiteral("IK_Plugins"), QStyle::SP_DesktopIcon},
        {QStringLiteral("IK_Dettagli"), QStyle::SP_FileDialogInfoView},
        {QStringLiteral("IK_ApriDb"), QStyle::SP_DialogOpenButton},
        {QStringLiteral("subOpenDb"), QStyle::SP_DialogOpenButton},
        {QStringLiteral("IK_NuovoDb"), QStyle::SP_FileDialogNewFolder},
        {QStringLiteral("subNewDb"), QStyle::SP_FileDialogNewFolder},
        {QStringLiteral("IK_RefreshDb"), QStyle::SP_BrowserReload},
        {QStringLiteral("subAggiornaDb"), QStyle::SP_BrowserReload},
        {QStringLiteral("plugin0"), QStyle::SP_DesktopIcon},
        {QStringLiteral("frmComponi_mdi"), QStyle::SP_FileIcon},
        {QStringLiteral("frmInvia_mdi"), QStyle::SP_ArrowRight},
        {QStringLiteral("frmSchedule_mdi"), QStyle::SP_FileDialogContentsView},
        {QStringLiteral("frmHistory_mdi"), QStyle::SP_FileDialogBack},
        {QStringLiteral("frmRavenmark_mdi"), QStyle::SP_DriveNetIcon},
        {QStringLiteral("frmGoogle_mdi"), QStyle::SP_DriveNetIcon},
        {QStringLiteral("frmLists_mdi"), QStyle::SP_DirIcon},
        {QStringLiteral("frmBlacklist_mdi"), QStyle::SP_MessageBoxCritical},
        {QStringLiteral("frmImportaListe_mdi"), QStyle::SP_ArrowDown},
        {QStringLiteral("frmEsportaListe_mdi"), QStyle::SP_ArrowUp},
        {QStringLiteral("frmPOP3_mdi"), QStyle::SP_DialogYesButton},
        {QStringLiteral("frmBounce_mdi"), QStyle::SP_MessageBoxWarning},
        {QStringLiteral("frmImpostazioni_mdi"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("frmSicurezza_mdi"), QStyle::SP_DialogApplyButton},
        {QStringLiteral("frmImpostazioniAvanzate_mdi"), QStyle::SP_ComputerIcon},
        {QStringLiteral("home"), QStyle::SP_DirHomeIcon},
        {QStringLiteral("help"), QStyle::SP_DialogHelpButton},
        {QStringLiteral("scheduler"), QStyle::SP_MediaPlay},
    };
    // The commands of the header and the ribbon by their freedesktop names.
    static const QHash<QString, const char*> themed = {
        {QStringLiteral("home"), "go-home"},
        {QStringLiteral("help"), "help-contents"},
        {QStringLiteral("scheduler"), "media-playback-start"},
        {QStringLiteral("IK_ApriDb"), "document-open"},
        {QStringLiteral("subOpenDb"), "document-open"},
        {QStringLiteral("IK_NuovoDb"), "folder-new"},
        {QStringLiteral("subNewDb"), "folder-new"},
        {QStringLiteral("IK_RefreshDb"), "view-refresh"},
        {QStringLiteral("subAggiornaDb"), "view-refresh"},
    };
    // The style's help picture is a red cross in some styles: a question mark says help.
    const QStyle::StandardPixmap shipped =
        key == QLatin1String("help") ? QStyle::SP_MessageBoxQuestion : map.value(key, QStyle::SP_FileIcon);
    if (const char* name = themed.value(key, nullptr)) {
        return ThemeIcons::get(name, shipped);
    }
    return QApplication::style()->standardIcon(shipped);
}

QPixmap mascot(bool hover, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(size * 0.4, size * 0.35, size * 0.6);
    g.setColorAt(0, hover ? QColor(255, 236, 150) : QColor(226, 236, 248));
    g.setColorAt(1, hover ? QColor(230, 150, 40) : QColor(71, 116, 168));
    p.setBrush(g);
    p.setPen(QPen(QColor(36, 60, 96), 2));
    p.drawEllipse(QRectF(4, 4, size - 8, size - 8));
    QFont f = QApplication::font();
    f.setBold(true);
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
    f.setPixelSize(qMax(10, size.height() * 3 / 5));
    p.setFont(f);
    p.setPen(QColor(64, 111, 165));
    p.drawText(QRect(10, 0, size.width() - 10, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Velmora"));
    return pm;
}

}  // namespace ShellIcons
