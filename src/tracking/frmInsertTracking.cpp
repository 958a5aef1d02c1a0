/*
 * Runs a dialog of five stacked panels, of which showStep() shows one at a time, with m_step
 * choosing what Next, OK and the change handlers do. Without an existing code the path starts at
 * step 1; with one it starts at step 0, where OK ends it at once. From step 2 it forks to a title
 * (3) or a list (4), and no step leads back. The account typed at step 1 stays in its fields and
 * is read again for each later request. The result is left in m_tag, which ask() returns after the
 * modal loop ends.
 */
#include "frmInsertTracking.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "RavenmarkAccount.h"
#include "RavenmarkService.h"
#include "modRavenmarkLinks.h"
#include "ServiceDialog.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "TrackingServiceTexts.h"

namespace {

QString app()
{
    return QString::fromLatin1(Module1::AppName);
}

QString tx(int id)
{
    return TrackingServiceTexts::text(id);
}

// Upper bound on the createmailing.php requests one press of OK can send, so a service that keeps
// answering "13" cannot hold the wizard forever.
constexpr int kMaxTries = 20;

}  // namespace

// Builds every panel hidden, connects the signals, then lets PrepareForm() choose the first step.
// The warning is laid over that step last, because it changes the state of Next that PrepareForm()
// has just set.
frmInsertTracking::frmInsertTracking(const QString& existingCode, QWidget* parent)
    : QDialog(parent)
    , m_existingCode(existingCode)
{
    VBW_PROC("frmInsertTracking", "Form_Load");
    ServiceDialog::frame(this, QStringLiteral("frmInsertTracking"), QStringLiteral("Insert Ravenmark code"),
        4110, QStringLiteral(" QWidget#picStep, QWidget#picWarning { background: white; }"));

    // A negative index means that the panel gets no "index" property, as for picWarning. The
    // explicit hide() keeps a panel from appearing together with the dialog, and the later
    // isHidden() tests rely on it.
    auto panel = [this](const char* name, int index, int top, int height) {
        auto* p = new QWidget(this);
        p->setObjectName(QString::fromLatin1(name));
        if (index >= 0)
            p->setProperty("index", index);
        p->setAttribute(Qt::WA_StyledBackground);
        p->setGeometry(0, Shell::px(top), Shell::px(6255), Shell::px(height));
        p->hide();
        return p;
    };
    auto label = [](QWidget* parent, const char* name, int index, const QString& text, int l, int t, int w,
                     int h) {
        auto* lb = new QLabel(text, parent);
        lb->setObjectName(QString::fromLatin1(name));
        lb->setProperty("index", index);
        lb->setWordWrap(true);
        lb->setGeometry(Shell::px(l), Shell::px(t), Shell::px(w), Shell::px(h));
        return lb;
    };

    // The position in m_steps is the step number itself, so the order of creation must match the
    // cases in cmdAvanti_Click() and cmdOK_Click().
    for (int i = 0; i < 5; ++i)
        m_steps.push_back(panel("picStep", i, 960, 2175));

    // Step 0: the message carries tracking already.
    label(m_steps[0], "Label1", 0, tx(TrackingServiceTexts::StepOperation), 240, 0, 5775, 495);
    for (int i = 0; i < 2; ++i) {
        m_operation[i] = new QRadioButton(
            tx(i == 0 ? TrackingServiceTexts::RemoveTracking : TrackingServiceTexts::TrackAgain), m_steps[0]);
        m_operation[i]->setObjectName(QStringLiteral("optOperation"));
        m_operation[i]->setProperty("index", i);
        m_operation[i]->setGeometry(
            Shell::px(480), Shell::px(600 + 420 * i), Shell::px(5400), Shell::px(330));
        // clicked is sent for user clicks but not for setChecked(), so code that selects an option
        // itself must also call optOperation_Click() to bring the buttons in line.
        connect(m_operation[i], &QRadioButton::clicked, this, [this, i] { optOperation_Click(i); });
    }
    m_operation[0]->setChecked(true);

    // Step 1: the account.
    label(m_steps[1], "Label1", 7, tx(TrackingServiceTexts::LoginIntro1), 240, 0, 5775, 300);
    label(m_steps[1], "Label1", 1, tx(TrackingServiceTexts::LoginIntro2), 240, 330, 5775, 300);
    label(m_steps[1], "Label1", 2, Module1::IDE(124), 240, 840, 1695, 255);
    label(m_steps[1], "Label1", 3, Module1::IDE(123), 240, 1200, 1695, 255);
    m_user = new QLineEdit(m_steps[1]);
    m_user->setObjectName(QStringLiteral("txtUsername"));
    // The box starts two pixels higher and is four pixels taller than the converted measures, so
    // it grows equally above and below its row.
    m_user->setGeometry(Shell::px(2400), Shell::px(840) - 2, Shell::px(2400), Shell::px(285) + 4);
    m_password = new QLineEdit(m_steps[1]);
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(tx(TrackingServiceTexts::PasswordTip));
    m_password->setGeometry(Shell::px(2400), Shell::px(1200) - 2, Shell::px(2400), Shell::px(285) + 4);
    // Routes the password box's events through eventFilter(), which shows and masks the text.
    m_password->installEventFilter(this);
    m_save = new QCheckBox(tx(TrackingServiceTexts::RememberLogin), m_steps[1]);
    m_save->setObjectName(QStringLiteral("chkSaveSettings"));
    m_save->setGeometry(Shell::px(240), Shell::px(1680), Shell::px(5535), Shell::px(300));

    // Step 2: new or existing mailing.
    label(m_steps[2], "Label1", 4, tx(TrackingServiceTexts::StepMailingType), 240, 0, 5775, 495);
    // Radio buttons exclude each other within one parent, so this pair on panel 2 is independent
    // of the pair on panel 0.
    for (int i = 0; i < 2; ++i) {
        m_type[i] = new QRadioButton(
            tx(i == 0 ? TrackingServiceTexts::NewMailing : TrackingServiceTexts::ExistingMailing),
            m_steps[2]);
        m_type[i]->setObjectName(QStringLiteral("optMailingType"));
        m_type[i]->setProperty("index", i);
        m_type[i]->setGeometry(Shell::px(480), Shell::px(540 + 420 * i), Shell::px(5400), Shell::px(330));
    }
    m_type[0]->setChecked(true);
    m_updateText = new QCheckBox(tx(TrackingServiceTexts::UpdateLinkTexts), m_steps[2]);
    m_updateText->setObjectName(QStringLiteral("chkUpdateText"));
    m_updateText->setGeometry(Shell::px(240), Shell::px(1680), Shell::px(5775), Shell::px(300));

    // Step 3: the new mailing's title.
    label(m_steps[3], "Label1", 5, tx(TrackingServiceTexts::TitleAbove), 240, 0, 5775, 495);
    m_title = new QLineEdit(m_steps[3]);
    m_title->setObjectName(QStringLiteral("txtMailingTitle"));
    m_title->setGeometry(Shell::px(240), Shell::px(540), Shell::px(5775), Shell::px(330));
    label(m_steps[3], "Label1", 6, tx(TrackingServiceTexts::TitleBelow), 240, 960, 5775, 495);

    // Step 4: the account's mailings.
    label(m_steps[4], "Label1", 8, tx(TrackingServiceTexts::StepChooseMailing), 240, 0, 5775, 300);
    m_list = new QListWidget(m_steps[4]);
    m_list->setObjectName(QStringLiteral("lstMailingCodes"));
    m_list->setGeometry(Shell::px(240), Shell::px(330), Shell::px(5775), Shell::px(1800));

    // The first-time warning covers the step panel.
    m_warning = panel("picWarning", -1, 840, 2295);
    auto* heading =
        label(m_warning, "lblWarning", 0, tx(TrackingServiceTexts::WarningHeading), 240, 120, 5775, 300);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    label(m_warning, "lblWarning", 1, tx(TrackingServiceTexts::WarningText), 240, 480, 5775, 1200);
    m_noShow = new QCheckBox(Module1::IDE(352), m_warning);
    m_noShow->setObjectName(QStringLiteral("chkNoShow"));
    m_noShow->setGeometry(Shell::px(240), Shell::px(1800), Shell::px(5775), Shell::px(300));

    ServiceDialog::rule(this);

    m_next = ServiceDialog::button(this, Module1::IDE(60), QStringLiteral("cmdAvanti"), 3000);
    m_next->setEnabled(false);
    m_cancel = ServiceDialog::button(this, Module1::IDE(59), QStringLiteral("cmdAnnulla"), 4560);
    m_ok = ServiceDialog::button(this, Module1::IDE(2), QStringLiteral("cmdOK"), 4560);
    m_ok->hide();

    connect(m_next, &QPushButton::clicked, this, &frmInsertTracking::cmdAvanti_Click);
    connect(m_ok, &QPushButton::clicked, this, &frmInsertTracking::cmdOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &frmInsertTracking::cmdAnnulla_Click);
    // The step test keeps this from touching Next while another panel is shown. PrepareForm()
    // fills the fields while m_step is still 0, so it has to call applyLoginRule() itself
    // afterwards.
    connect(m_user, &QLineEdit::textChanged, this, [this] {
        if (m_step == 1)
            applyLoginRule();
    });
    connect(m_password, &QLineEdit::textChanged, this, [this] {
        if (m_step == 1)
            applyLoginRule();
    });
    connect(m_title, &QLineEdit::textChanged, this, [this] {
        if (m_step == 3)
            m_ok->setEnabled(!m_busy && !modRavenmark::TrimBlanks(m_title->text()).isEmpty());
    });
    // Needs both a current row and a selection, since a list can have a current row with nothing
    // selected, and cmdOK_Click() reads the current row.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_step == 4)
            m_ok->setEnabled(!m_busy && m_list->currentRow() >= 0 && !m_list->selectedItems().isEmpty());
    });

    PrepareForm();
    // Any stored value other than "1", including none, shows the warning.
    if (Module1::GetSettingX(app(), QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning"))
        != QLatin1String("1")) {
        m_warning->show();
        m_warning->raise();
        // Next serves to dismiss the warning, so it must be visible and enabled here even if
        // PrepareForm() hid it for step 0 or disabled it for an empty login.
        m_next->show();
        m_next->setEnabled(true);
    }
}

// The wizard lives on the stack, so the tag is copied out before it is destroyed. Closing the
// window without OK leaves the tag empty, as Cancel does.
QString frmInsertTracking::ask(const QString& existingCode, QWidget* parent)
{
    VBW_PROC("frmInsertTracking", "ask", VBW_ARG(existingCode));
    frmInsertTracking wizard(existingCode, parent);
    DialogService::instance().modalWindow(wizard);
    return wizard.Tag();
}

void frmInsertTracking::PrepareForm()
{
    VBW_PROC("frmInsertTracking", "PrepareForm");
    const RavenmarkAccount::Login stored = RavenmarkAccount::stored();
    m_user->setText(stored.user);
    m_password->setText(stored.password);
    // With tracking present, removal is the preselected choice, so OK is offered straight away and
    // Next only appears once the other option is clicked.
    if (!m_existingCode.isEmpty()) {
        showStep(0);
        showOk(true);
        m_next->hide();
    } else {
        showStep(1);
        applyLoginRule();
        // Starts ticked exactly when both fields came prefilled, so going on with a remembered
        // account keeps it remembered unless the user unticks the box.
        m_save->setChecked(m_next->isEnabled());
    }
}

// Switches the panel only; which of Next, OK and Cancel are visible or enabled is left to the
// caller.
void frmInsertTracking::showStep(int step)
{
    for (int i = 0; i < int(m_steps.size()); ++i)
        m_steps[size_t(i)]->setVisible(i == step);
    m_step = step;
}

// Next needs a user name and a password that are more than blanks, and no request under way.
void frmInsertTracking::applyLoginRule()
{
    m_next->setEnabled(!m_busy && !modRavenmark::TrimBlanks(m_user->text()).isEmpty()
        && !modRavenmark::TrimBlanks(m_password->text()).isEmpty());
}

void frmInsertTracking::showOk(bool on)
{
    // OK and Cancel share one place.
    m_ok->setVisible(on);
    m_cancel->setVisible(!on);
}

// Calls must come in pairs, since Qt keeps override cursors on a stack. Ending the busy state
// enables both buttons whatever the fields hold, so callers put their step's own rule back
// afterwards.
void frmInsertTracking::setBusy(bool busy)
{
    m_busy = busy;
    m_next->setEnabled(!busy);
    m_ok->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The setting is written only when the box is ticked; leaving it unticked stores nothing, and the
// warning comes back next time.
void frmInsertTracking::dismissWarning()
{
    m_warning->hide();
    if (m_noShow->isChecked())
        Module1::SaveSettingX(app(), QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning"),
            QStringLiteral("1"));
}

// Removal (0) needs no login and can finish here with OK; tracking again (1) has to go through the
// account step, so Next replaces OK.
void frmInsertTracking::optOperation_Click(int Index)
{
    VBW_PROC("frmInsertTracking", "optOperation_Click", VBW_ARG(Index));
    if (Index == 0) {
        showOk(true);
        m_next->hide();
    } else {
        showOk(false);
        m_next->show();
        m_next->setEnabled(true);
    }
}

void frmInsertTracking::cmdAvanti_Click()
{
    VBW_PROC("frmInsertTracking", "cmdAvanti_Click");
    if (m_busy)
        return;
    // isHidden() reports the panel's own hidden flag, so the answer does not depend on whether the
    // dialog itself is on screen.
    if (!m_warning->isHidden()) {
        dismissWarning();
        // Next was forced on for the warning; from here it follows the login fields again.
        applyLoginRule();
        // A hidden step 1 means that the wizard began at step 0. Its option and buttons are set
        // back to removal, which hides Next again.
        if (m_steps[1]->isHidden()) {
            m_operation[0]->setChecked(true);
            optOperation_Click(0);
        }
        return;
    }
    switch (m_step) {
    case 0:
        showStep(1);
        showOk(false);
        m_next->show();
        applyLoginRule();
        m_save->setChecked(m_next->isEnabled());
        break;
    case 1: {
        setBusy(true);
        // Paints the disabled button at once, before the request starts, instead of waiting for
        // the event loop.
        m_next->repaint();
        const bool ok = VerifyLogin();
        setBusy(false);
        if (ok)
            showStep(2);
        m_next->setEnabled(true);
        break;
    }
    case 2:
        if (m_type[0]->isChecked()) {
            showStep(3);
            showOk(true);
            // setBusy() and earlier steps may have left OK in any state, so it is set from the
            // title here; with an empty title it stays off until the user types.
            m_ok->setEnabled(!modRavenmark::TrimBlanks(m_title->text()).isEmpty());
            m_next->hide();
        } else {
            setBusy(true);
            m_next->repaint();
            const bool ok = GetMailingCodesFromServer();
            setBusy(false);
            m_next->setEnabled(true);
            if (ok) {
                showStep(4);
                showOk(true);
                // Replaces the enabled state that setBusy(false) left behind: the list is filled
                // without a selection, so OK waits for a choice.
                m_ok->setEnabled(!m_list->selectedItems().isEmpty());
                m_next->hide();
            }
        }
        break;
    default:
        break;
    }
}

void frmInsertTracking::cmdOK_Click()
{
    VBW_PROC("frmInsertTracking", "cmdOK_Click");
    // The slot is public and can be called without a click, so the button's state is checked here
    // as well.
    if (m_busy || !m_ok->isEnabled())
        return;
    if (!m_warning->isHidden()) {
        dismissWarning();
        return;
    }
    // The box sits on step 2 but takes effect at steps 3 and 4: code AB12CD34EF becomes
    // AB12CD34EF* when it is ticked.
    const QString mark = m_updateText->isChecked() ? QStringLiteral("*") : QString();
    switch (m_step) {
    case 0:
        m_tag = QStringLiteral("###DEL###");
        accept();
        break;
    case 3: {
        setBusy(true);
        const QString code = CreateNewMailing();
        setBusy(false);
        // Puts the title rule back after setBusy(false). If no code came back, the wizard stays on
        // this step with the title kept, ready for another try.
        m_ok->setEnabled(!modRavenmark::TrimBlanks(m_title->text()).isEmpty());
        if (!code.isEmpty()) {
            m_tag = code + mark;
            accept();
        }
        break;
    }
    case 4: {
        const int row = m_list->currentRow();
        // The row is used as an index into m_codes, so it is checked against that list's size
        // first.
        if (row < 0 || row >= m_codes.size())
            return;
        m_tag = m_codes.at(row) + mark;
        accept();
        break;
    }
    default:
        break;
    }
}

void frmInsertTracking::cmdAnnulla_Click()
{
    VBW_PROC("frmInsertTracking", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

// A double click switches between masked and readable text and is consumed, so the line edit does
// not also act on it. Losing focus masks the password again, and that event is passed on because
// the line edit needs it too.
bool frmInsertTracking::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_password) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_password->setEchoMode(
                m_password->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            m_password->setEchoMode(QLineEdit::Password);
    }
    return QDialog::eventFilter(watched, event);
}

// An answer for which ErrorText() gives no text is passed over without a box.
void frmInsertTracking::ProcessRavenmarkError(const QString& Response)
{
    const QString text = modRavenmark::ErrorText(Response);
    if (!text.isEmpty())
        DialogService::show(
            DialogService::Icon::Warning, text, QMessageBox::Ok, modRavenmark::ServiceErrorBox, this);
}

// The user name is trimmed, but the password is sent exactly as typed because blanks may belong to
// it. The account is handed to keepAccepted() only after a successful answer, together with the
// state of the remember box.
bool frmInsertTracking::VerifyLogin()
{
    VBW_PROC("frmInsertTracking", "VerifyLogin");
    const QString user = modRavenmark::TrimBlanks(m_user->text());
    const QString password = m_password->text();
    const QString answer = RavenmarkAccount::check(user, password);
    if (!modRavenmark::IsSuccess(answer)) {
        ProcessRavenmarkError(answer);
        return false;
    }
    RavenmarkAccount::keepAccepted(user, password, m_save->isChecked());
    return true;
}

bool frmInsertTracking::GetMailingCodesFromServer()
{
    VBW_PROC("frmInsertTracking", "GetMailingCodesFromServer");
    const QString answer = modRavenmark::PostToApi(QStringLiteral("listmailings.php"),
        {{QStringLiteral("l"), modRavenmark::TrimBlanks(m_user->text())},
            {QStringLiteral("p"), m_password->text()}},
        true);
    if (!modRavenmark::IsSuccess(answer)) {
        ProcessRavenmarkError(answer);
        return false;
    }
    const QStringList lines = modRavenmark::SplitAnswer(answer);
    bool ok = false;
    const double count = lines.value(1).trimmed().toDouble(&ok);
    // The service's count is capped at the lines it sent: a count alone allocates nothing.
    const qint64 present = qMax<qint64>(0, lines.size() - 2);
    // With 5 lines present is 3: a count of 2 reads two entries, a count of 1e18 is first cut to
    // 1e15, which qRound64 can hold, and then to 3. A count that is not a number, zero or negative
    // reads none.
    const qint64 n = ok && count > 0 ? qMin<qint64>(qRound64(qMin(count, 1e15)), present) : 0;
    m_codes.clear();
    m_titles.clear();
    for (qint64 k = 0; k < n; ++k) {
        const QString line = lines.at(int(k) + 2);
        // A line without a bar is taken whole as the code and gets an empty title; text after a
        // second bar is ignored.
        const QString code = line.section(QLatin1Char('|'), 0, 0);
        // The code goes into the message's links and into the wizard's result, where a mark such
        // as the removal's or the link-text flag means something else: only a code can be chosen.
        if (!modRavenmark::IsValidMailingCode(code))
            continue;
        // Both lists grow together, so a row in the list widget is also the index of its code,
        // even after entries were skipped.
        m_codes << code;
        m_titles << (line.contains(QLatin1Char('|')) ? line.section(QLatin1Char('|'), 1, 1) : QString());
    }
    m_list->clear();
    m_list->addItems(m_titles);
    // Leaves nothing preselected, so a mailing is used only after the user has picked it.
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
    return true;
}

bool frmInsertTracking::ValidateMailingTitle(const QString& Testo)
{
    const QString t = modRavenmark::TrimBlanks(Testo);
    if (t.size() < 4 || t.size() > 255)
        return false;
    // Compares against ASCII ranges because QChar::isLetter() would also let accented letters
    // through. Blanks inside the title are kept and counted: "  Ab1 " trims to 3 characters and
    // fails, "Ab 1" has 4 and passes.
    for (const QChar c : t) {
        const bool allowed = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ');
        if (!allowed)
            return false;
    }
    return true;
}

// bounded(36) gives 0 to 35, matching the 26 letters and 10 digits; a change to the alphabet must
// change this bound too.
QString frmInsertTracking::NewMailingCode()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString code;
    for (int i = 0; i < 10; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
    return code;
}

// Checks the title before anything is sent, then offers the service one freshly drawn code per
// try. "00" ends with that code, "13" leads to another draw, and any other status stops at once.
// An empty result means that the user has already been through the error handling.
QString frmInsertTracking::CreateNewMailing()
{
    VBW_PROC("frmInsertTracking", "CreateNewMailing");
    const QString user = modRavenmark::TrimBlanks(m_user->text());
    const QString password = m_password->text();
    const QString title = modRavenmark::TrimBlanks(m_title->text());
    if (!ValidateMailingTitle(title)) {
        DialogService::show(DialogService::Icon::Warning,
            QStringLiteral("Title must be at least 4 characters long,\r\n"
                           "and can only contain letters, numbers and spaces"),
            QMessageBox::Ok, TitleRefusedBox, this);
        return QString();
    }
    QString answer;
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        const QString code = NewMailingCode();
        answer = modRavenmark::PostToApi(QStringLiteral("createmailing.php"),
            {{QStringLiteral("l"), user}, {QStringLiteral("p"), password}, {QStringLiteral("m"), code},
                {QStringLiteral("n"), title}},
            true);
        const QString status = modRavenmark::AnswerStatus(answer);
        if (status == QLatin1String("00"))
            return code;
        if (status != QLatin1String("13"))
            break;
    }
    // Reached after a refusal or after the last try; only the latest answer is reported.
    ProcessRavenmarkError(answer);
    return QString();
}
