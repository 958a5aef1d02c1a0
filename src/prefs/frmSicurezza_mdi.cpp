/*
 * Takes a password change from three boxes to the global NewDbPassword, which outlives the page. A
 * click on the save button passes the boxes and DbPassword to decide(), which has no side effects;
 * cmdSaveNames_Click() then turns the Decision into messages and the new value of the global. The
 * button starts disabled, an edit in a box enables it, and a refused or recorded save disables it
 * again. Form_Resize() does the layout for both resize events and Redraw(), but only while this is
 * the current page.
 */
#include "frmSicurezza_mdi.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "PageFrame.h"
#include "PasswordBox.h"
#include "SelectOnFocus.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "StoreGlobals.h"

namespace {

using Shell::px;

constexpr const char* kObject = "frmSicurezza_mdi";

// Both X11 clipboards: the one of copy and paste, and the selection a middle click pastes.
void emptyClipboard()
{
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) {
        return;
    }
    cb->clear(QClipboard::Clipboard);
    if (cb->supportsSelection()) {
        cb->clear(QClipboard::Selection);
    }
}

}  // namespace

void frmSicurezza_mdi::registerPage()
{
    PageRegistry::registerPage<frmSicurezza_mdi>(Shell::PageKey::Sicurezza);
}

frmSicurezza_mdi::frmSicurezza_mdi(QWidget* parent)
    : QWidget(parent)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Sicurezza));
    setWindowTitle(QStringLiteral("#257"));
    setProperty("Tag", QStringLiteral("5055"));
    m_imgBack = (new PageFrame(this,
                     {QStringLiteral("#110"), QStringLiteral("#257"),
                         ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Sicurezza))}))
                    ->band();

    const int labelTops[3] = {1020, 1740, 2400};
    const int boxTops[3] = {1260, 1980, 2640};
    const char* captions[3] = {"#252", "#253", "#254"};
    for (int k = 0; k < 3; ++k) {
        auto* l = new QLabel(QString::fromLatin1(captions[k]), this);
        l->setObjectName(QStringLiteral("lblEtichetta"));
        l->setProperty("index", k);
        l->move(px(120), px(labelTops[k]));
        auto* box = new PasswordBox(this);
        box->setObjectName(QStringLiteral("txtCampo"));
        box->setProperty("index", k);
        // A size hint taller than px(285), as with a large font, wins, so the text is not cut off.
        box->setGeometry(px(120), px(boxTops[k]), px(1875), qMax(px(285), box->sizeHint().height()));
        l->setBuddy(box);
        box->installEventFilter(this);
        // The button is created only after this loop. The lambda reads the member when it runs, so
        // no box may change its text before then.
        connect(box, &QLineEdit::textChanged, this, [this] { m_cmdSaveNames->setEnabled(true); });
        m_txtCampo.append(box);
    }
    setTabOrder(m_txtCampo[0], m_txtCampo[1]);
    setTabOrder(m_txtCampo[1], m_txtCampo[2]);
    m_cmdSaveNames = new QPushButton(QStringLiteral("#28"), this);
    m_cmdSaveNames->setObjectName(QStringLiteral("cmdSaveNames"));
    m_cmdSaveNames->setGeometry(px(120), px(3120), px(1635), px(435));
    m_cmdSaveNames->setEnabled(false);
    connect(m_cmdSaveNames, &QPushButton::clicked, this, [this] { cmdSaveNames_Click(); });

    // Called once all the children exist. The labels are sized after it because adjustSize()
    // measures the text they hold at that moment; labels showing a picture keep their size.
    Module1::LoadIDE(this);
    for (QLabel* l : findChildren<QLabel*>()) {
        if (l->pixmap().isNull()) {
            l->adjustSize();
        }
    }
}

bool frmSicurezza_mdi::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        auto* box = qobject_cast<PasswordBox*>(watched);
        const int k = box ? m_txtCampo.indexOf(box) : -1;
        if (k >= 0) {
            // The event is only observed: the base class result is returned below, so the box
            // still handles its own focus. The clipboard is emptied at each focus gain of boxes 1
            // and 2, also on a return from another window, while box 0 leaves it alone.
            SelectOnFocus::afterFocusIn(box, event);
            // Whatever waits in the clipboard stays out of the new password.
            if (k >= 1) {
                emptyClipboard();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool frmSicurezza_mdi::isFront() const
{
    // Relies on the constructor setting the object name to the page key; with another name
    // Form_Resize() would do nothing.
    return CurrentPageName == objectName();
}

void frmSicurezza_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(QString(), QString());
        main->WriteExtendedDetails(QString(), QString());
    }
}

frmSicurezza_mdi::Decision frmSicurezza_mdi::decide(
    const QString& current, const QString& fresh, const QString& confirmation, const QString& inUse)
{
    // Both checks run before the return, so one save can report two faults. inUse is compared as
    // it comes and must already be normalised. With "abc" in use, the boxes "abc", "", "" give
    // pending "#", and "abc", "abc", "abc" give withdrawn.
    Decision d;
    const QString c = PasswordRules::normalise(current);
    const QString n = PasswordRules::normalise(fresh);
    const QString k = PasswordRules::normalise(confirmation);
    // The current password is compared with the one in use, also while a change is pending.
    d.wrongCurrent = c != inUse;
    d.mismatch = k != n;
    if (d.wrongCurrent || d.mismatch) {
        return d;
    }
    if (n == c) {
        d.withdrawn = true;
        return d;
    }
    // Removal needs a mark of its own, because an empty NewDbPassword means that no change is
    // pending.
    d.pending = n.isEmpty() ? QStringLiteral("#") : n;
    return d;
}

void frmSicurezza_mdi::cmdSaveNames_Click()
{
    VBW_PROC(kObject, "cmdSaveNames_Click");
    const Decision d =
        decide(m_txtCampo[0]->text(), m_txtCampo[1]->text(), m_txtCampo[2]->text(), DbPassword);
    if (d.wrongCurrent) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(63), QMessageBox::Ok, 63, this);
    }
    if (d.mismatch) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(64), QMessageBox::Ok, 64, this);
    }
    if (d.wrongCurrent || d.mismatch) {
        // The boxes keep their text, and the next edit enables the button again.
        m_cmdSaveNames->setEnabled(false);
        return;
    }
    if (d.withdrawn) {
        // Typing the password in use as the new one cancels a change recorded by an earlier save.
        NewDbPassword.clear();
        return;
    }
    // Recorded before the question is asked, so the change is pending whichever answer is given.
    NewDbPassword = d.pending;
    VBWPROTECTOR::registerSecret(NewDbPassword);
    const QMessageBox::StandardButton answer = DialogService::show(
        DialogService::Icon::Question, Module1::Messaggio(65), QMessageBox::Yes | QMessageBox::No, 65, this);
    if (answer == QMessageBox::Yes) {
        // The program ends after this click returns: the end deletes the pages, this one too,
        // before the change is made.
        if (MDIForm1* main = MDIForm1::instance()) {
            // The lambda captures main and not this, since the page may be gone when it runs. With
            // main as the context object, the call is dropped if the main window is destroyed
            // first.
            QTimer::singleShot(0, main, [main] { main->Quit(false); });
        }
        return;
    }
    // The change stays pending: it is written whenever the main window closes.
    for (PasswordBox* b : m_txtCampo) {
        b->clear();
    }
    // Must follow the clearing: clear() on a filled box emits textChanged, which enables the
    // button.
    m_cmdSaveNames->setEnabled(false);
}

void frmSicurezza_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    Form_Resize();
}

void frmSicurezza_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmSicurezza_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    // A page resized in the background keeps its old layout until Redraw() or a resize reaches it
    // as the current page.
    if (!isFront()) {
        return;
    }
    const int margin = px(120);
    const int w = width();
    m_imgBack->resize(w, m_imgBack->height());
    for (PasswordBox* b : m_txtCampo) {
        // In a page no wider than its two margins the boxes keep their last width, as the new one
        // would be zero or negative.
        if (w - 2 * margin > 0) {
            b->resize(w - 2 * margin, b->height());
        }
    }
    // Keeps the button one margin from the right edge: a width of 400, a button of 100 and a
    // margin of 8 give x = 292.
    m_cmdSaveNames->move(w - m_cmdSaveNames->width() - margin, m_cmdSaveNames->y());
}
