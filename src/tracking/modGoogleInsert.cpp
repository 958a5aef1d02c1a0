/*
 * Carries the analytics command from the dialog's answers, through removal and optional tagging of
 * the HTML, to one write of the document.
 */
#include "modGoogleInsert.h"

#include <QLineEdit>
#include <QString>

#include "ComposerDocument.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "TrackingLinksTexts.h"
#include "frmInsertGoogle.h"
#include "modGoogle.h"

namespace modGoogle {

void InsertGATracking(QWidget* parent, UserControl1* editor)
{
    VBW_PROC("modGoogle", "InsertGATracking");
    // The document is read out of the browser once, by the dialog or after it.
    ComposerDocument document(editor);
    // The spelled-out return type keeps this a reference; a deduced one would copy the text at
    // each call.
    const auto read = [&document]() -> const std::optional<QString>& { return document.readOnce(); };
    QString tag;
    QString term;
    QString content;
    QString name;
    {
        // An unreadable document reaches the dialog as empty text; the warning comes only after a
        // tag was chosen.
        frmInsertGoogle dialog([&read] { return read().value_or(QString()); }, parent);
        DialogService::instance().modalWindow(dialog);
        tag = dialog.Tag();
        term = dialog.txtGoogle(4)->text();
        content = dialog.txtGoogle(5)->text();
        name = dialog.txtGoogle(6)->text();
    }
    if (tag.isEmpty()) {
        return;
    }
    const std::optional<QString> html = read();
    if (!html) {
        DialogService::show(DialogService::Icon::Warning,
            TrackingLinksTexts::text(TrackingLinksTexts::DocumentUnreadable), QMessageBox::Ok,
            TrackingLinksTexts::DocumentUnreadable, parent);
        return;
    }
    // InsertGALinks appends without looking for earlier tags, so without this removal a second run
    // would leave two utm_source values in a link.
    QString text = RemoveGATrackLinks(*html);
    if (tag != QLatin1String("###DEL###")) {
        text = InsertGALinks(text, term, content, name);
    }
    document.write(text);
}

}  // namespace modGoogle
