/*
 * Runs a small modal editor for one note and returns the text that is left when it ends. editNotes
 * fills the label and Text1, shows the window and reads Text1 back, so the outcome travels in
 * Text1 and not in the dialog's result code. Showing the window copies the text to m_restore. The
 * Save, Delete and Esc paths end through done() and leave Text1 as it stands, while reject() first
 * puts the copy back.
 */
#include "frmNotes.h"

#include "DialogService.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"

namespace {
// Window geometry in logical pixels (the design's twips divided by 15).
constexpr int px(int twips)
{
    // Whole-number division: the window's 5730 x 4035 twips give 382 x 269 px.
    return twips / 15;
}
}  // namespace

frmNotes::frmNotes(QWidget* parent)
    : QDialog(
        parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmNotes"));
    setModal(true);
    setFixedSize(px(5730), px(4035));
    setAutoFillBackground(true);
    QPalette pal = palette();
    const QColor lightYellow(0xFF, 0xFF, 0xC0);
    pal.setColor(QPalette::Window, lightYellow);
    pal.setColor(QPalette::Base, lightYellow);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);

    lblEmail = new QLabel(this);
    lblEmail->setObjectName(QStringLiteral("lblEmail"));
    lblEmail->setGeometry(px(480), px(180), px(5175), px(255));
    QFont bold = lblEmail->font();
    bold.setBold(true);
    lblEmail->setFont(bold);
    lblEmail->setTextFormat(Qt::PlainText);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    // Left edge 32, width 376 - 32 = 344, so the rule ends at x = 376.
    line->setGeometry(px(480), px(480), px(5640) - px(480), 1);
    line->setStyleSheet(QStringLiteral("color: black; background: black;"));

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(px(120), px(720), px(5475), px(2775));
    Text1->setFrameShape(QFrame::NoFrame);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setPalette(pal);

    cmdSave = new QPushButton(this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setGeometry(px(3180), px(3600), px(1215), px(315));
    // Push buttons in a QDialog are auto-default unless told otherwise; with this off, Enter does
    // not press one.
    cmdSave->setAutoDefault(false);
    cmdDelete = new QPushButton(this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    cmdDelete->setGeometry(px(4440), px(3600), px(1215), px(315));
    cmdDelete->setAutoDefault(false);

    setWindowTitle(QStringLiteral("#306"));
    cmdSave->setText(QStringLiteral("#317"));
    cmdDelete->setText(QStringLiteral("#318"));

    connect(cmdSave, &QPushButton::clicked, this, &frmNotes::cmdSave_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmNotes::cmdDelete_Click);
    // Comes last, when the child widgets and their "#" texts are in place.
    Module1::LoadIDE(this);
}

QString frmNotes::editNotes(QWidget* parent, const QString& email, const QString& notes)
{
    VBW_PROC("frmNotes", "editNotes");
    frmNotes dlg(parent);
    dlg.lblEmail->setText(email);
    dlg.Text1->setPlainText(notes);
    DialogService::instance().modalWindow(dlg);
    // The text is copied out before dlg, a local, is destroyed together with its controls.
    return dlg.Text1->toPlainText();
}

void frmNotes::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Taking the copy again then would make half-done edits the text to go back to.
    if (!event->spontaneous()) {
        Form_Activate();
    }
}

void frmNotes::Form_Activate()
{
    VBW_PROC("frmNotes", "Form_Activate");
    m_restore = Text1->toPlainText();
}

void frmNotes::keyPressEvent(QKeyEvent* event)
{
    // Must be caught before QDialog sees it: its own handling of Esc calls reject(), which would
    // throw the edits away.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdOK_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmNotes::cmdSave_Click()
{
    VBW_PROC("frmNotes", "cmdSave_Click");
    done(QDialog::Accepted);
}

void frmNotes::cmdOK_Click()
{
    VBW_PROC("frmNotes", "cmdOK_Click");
    done(QDialog::Accepted);
}

void frmNotes::cmdDelete_Click()
{
    VBW_PROC("frmNotes", "cmdDelete_Click");
    // Emptied before the window ends, because editNotes returns whatever Text1 holds.
    Text1->clear();
    done(QDialog::Accepted);
}

void frmNotes::reject()
{
    VBW_PROC("frmNotes", "reject");
    Form_QueryUnload();
}

void frmNotes::Form_QueryUnload()
{
    VBW_PROC("frmNotes", "Form_QueryUnload");
    // editNotes does not look at the result code, so undoing the edits means rewriting Text1:
    // opened with "abc" and changed to "abcd", it returns "abc".
    Text1->setPlainText(m_restore);
    done(QDialog::Rejected);
}
