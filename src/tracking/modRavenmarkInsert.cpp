#include "modRavenmarkInsert.h"

#include <QString>

#include "ComposerDocument.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "HttpRequest.h"
#include "Settings.h"
#include "ShellHooks.h"
#include "Texts.h"
#include "TrackingDialogs.h"
#include "TrackingLinksTexts.h"
#include "modRavenmarkLinks.h"

namespace modRavenmark {

namespace {

constexpr auto kRemove = QLatin1StringView("###DEL###");

void refuse(QWidget* parent, int id, const QString& arg = QString())
{
    DialogService::show(
        DialogService::Icon::Warning, TrackingLinksTexts::text(id, arg), QMessageBox::Ok, id, parent);
}

// Hosted tracked addresses that were once shortened become recognisable for the removal.
QString expandShortLinks(QString html)
{
    const QString shortBase = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Tracking"), QStringLiteral("ShortLinkBase"));
    const QString site = ServiceSiteAddress();
    if (shortBase.isEmpty() || site.isEmpty() || !html.contains(shortBase)) {
        return html;
    }
    const QString shortLink = Release2::GetTinyUrlForRavenmark();
    if (!shortLink.isEmpty()) {
        html.replace(shortLink, site);
    }
    return html;
}

}  // namespace

void InsertTracking(QWidget* parent, UserControl1* editor)
{
    VBW_PROC("modRavenmark", "InsertTracking");
    TrackingDialogs* dialogs = TrackingDialogs::instance();
    if (!dialogs) {
        Texts::notAvailable(parent);
        return;
    }
    if (dialogs->insertTollimar(parent).isEmpty()) {
        return;
    }
    // The document is read out of the browser once: by the wizard when it looks at it, else after
    // it; the dialogs are modal, so nothing changes it in between.
    ComposerDocument document(editor);
    const auto read = [&document]() -> const std::optional<QString>& { return document.readOnce(); };
    QString tag = dialogs->insertTracking(parent, [&read] { return read().value_or(QString()); });
    const bool replaceText = tag.contains(QLatin1Char('*'));
    tag.remove(QLatin1Char('*'));
    if (tag.isEmpty()) {
        return;
    }
    const bool removeOnly = tag == kRemove;
    QString code;
    if (!removeOnly) {
        code = tag;
        code.remove(QLatin1Char('\r'));
        code.remove(QLatin1Char('\n'));
        // Both go raw into every link of a message sent to a whole list.
        if (!IsValidMailingCode(code)) {
            refuse(parent, TrackingLinksTexts::BadMailingCode, code);
            return;
        }
        const QString script = GetTollimarUrl();
        if (!IsValidTollimarUrl(script)) {
            refuse(parent, TrackingLinksTexts::BadScriptAddress, script);
            return;
        }
    }
    const std::optional<QString> html = read();
    if (!html) {
        refuse(parent, TrackingLinksTexts::DocumentUnreadable);
        return;
    }
    QString text = expandShortLinks(*html);
    text = RemoveTrackImage(RemoveTrackLinks(text));
    if (!removeOnly) {
        text = InsertTrackImage(InsertTrackLinks(text, code, replaceText), code);
    }
    document.write(text);
}

}  // namespace modRavenmark
