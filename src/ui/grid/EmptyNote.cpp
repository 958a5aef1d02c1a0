/*
 * Manages a label that is made on first need and afterwards only refilled, shown or hidden.
 */
#include "EmptyNote.h"

#include <QLabel>

namespace EmptyNote {

bool update(QLabel*& note, QWidget* viewport, bool show, const QString& text)
{
    if (!show) {
        if (note) {
            note->hide();
        }
        return false;
    }
    const bool made = !note;
    // The caller's pointer is the only record that the label exists, so it must start out null.
    // The viewport, as parent, deletes the label.
    if (made) {
        note = new QLabel(viewport);
        note->setObjectName(QStringLiteral("lblEmpty"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        // Clicks reach the view below, as on any blank part of it.
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = note->palette();
        pal.setColor(QPalette::WindowText, QColor(90, 98, 110));
        note->setPalette(pal);
    }
    note->setText(text);
    note->show();
    return made;
}

}  // namespace EmptyNote
