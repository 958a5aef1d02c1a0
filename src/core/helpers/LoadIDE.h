#pragma once

// Interface texts of windows: every window hands itself to LoadIDE when it loads; each text
// reference "#n" (text n) or ":n" (text 400 + n) in its title, captions, tool tips, grid headers,
// group-by texts and dialog titles and filters is replaced by the text of the current language,
// else of the built-in one. A reference that neither database holds stays visible as it is.
//
// Where our widgets keep what the original kept in control properties:
//   - a grid's group-by box text: the dynamic property "groupByBoxInfoText" ("#" only);
//   - a dialog title and filter: the dynamic properties "dialogTitle" and "dialogFilter" of any
//     object of the window ("#" only);
//   - a label meant as rich text: QLabel::textFormat() == Qt::RichText, or the property "richText".
// Every other replaced label text is shown as plain text.

#include <QPixmap>
#include <QString>

#include <functional>

class QWidget;

namespace Module1 {

void LoadIDE(QWidget* NomeForm);
// One translation pass against the database at `nomedb`, then LoadIDEPics.
void LoadIDEDB(QWidget* NomeForm, const QString& nomedb);
// The logo, the version label and the hand cursor.
void LoadIDEPics(QWidget* NomeForm);

}  // namespace Module1

namespace Languages {

// The text id of a reference ("#12" -> 12, ":12" -> 412), or -1 when `value` is not one.
// `colonForm` false accepts only the "#" form.
int referenceId(const QString& value, bool colonForm = true);

// The application shell's restyling and scaling steps, run by LoadIDE before the texts.
void setFormHooks(std::function<void(QWidget*)> reWorkForm, std::function<void(QWidget*)> adaptDpiForm);
// The shared logo that windows with an "imgLogo" label show.
void setSharedLogo(const QPixmap& logo);

}  // namespace Languages
