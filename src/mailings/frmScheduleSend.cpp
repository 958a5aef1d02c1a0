/*
 * Asks for a title and a date and stores the mailing in the schedule with its message and a
 * snapshot of the send settings. fromSendPage() gathers the sources: the list's data is read at
 * once, while message, subject and settings are functions that cmdOK_Click() calls when it stores.
 * A date must have been chosen through cmdChooseDate_Click() first. scheduleFrom() runs the whole
 * sequence, and the dialog's tag tells it whether something was stored and for when.
 */
#include "frmScheduleSend.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ScheduleDates.h"
#include "ScheduleGrid.h"
#include "ScheduleStore.h"
#include "ScheduleTexts.h"
#include "SelectOnFocus.h"
#include "SendPageRun.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmChooseDateTime.h"
#include "frmComponi_mdi.h"
#include "frmInvia_mdi.h"
#include "modSnapshot.h"

namespace {

// Converts twips to pixels at 96 per inch, as 1440 twips make an inch. The division drops any
// remainder; 6495 gives exactly 433.
constexpr int px(int twips)
{
    return twips / 15;
}
constexpr const char* kObject = "frmScheduleSend";

// The date box leaves room for the parking picture before its text.
const QString kParkedPrefix = QStringLiteral("         ");

}  // namespace

frmScheduleSend::frmScheduleSend(const ScheduleSendSources& sources, QWidget* parent)
    : QDialog(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_sources(sources)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QLatin1String(kObject));
    setModal(true);
    setFixedSize(px(6495), px(2535));
    DialogHead::paintWhite(this);
    buildControls();
    Module1::LoadIDE(this);
    // Comes last because it measures the labels, whose texts must be final by then.
    fitToTexts();
}

void frmScheduleSend::fitToTexts()
{
    // The explanation runs over the left column at the height its lines take; the title and the
    // date, each under its label, take the column's whole width, so that a date in any locale
    // and the parked text beside its picture show whole; the buttons stay on the right.
    QLabel* labels[3] = {};
    // The labels share one object name and are told apart by the index set in buildControls(): 0
    // is the date's, 1 the title's, 2 the explanation. All three must exist, since each is used
    // below without a check.
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("lblEtichetta"), Qt::FindDirectChildrenOnly)) {
        labels[l->property("index").toInt()] = l;
    }
    const int left = px(180);
    // OK stands at 328 and both margins are 12, so the column is 304 pixels wide.
    const int room = m_cmdOK->x() - px(180) - left;
    const int gap = 4;
    int y = px(480);
    // Places a widget at the running height y and moves y below it, so the order of the calls is
    // the order on screen.
    auto flow = [&](QWidget* w, int height) {
        w->setGeometry(left, y, room, height);
        y += height;
    };
    flow(labels[2], labels[2]->heightForWidth(room));
    y += 10;
    flow(labels[1], labels[1]->heightForWidth(room));
    y += 2;
    flow(m_txtTitle, px(315));
    y += gap + 4;
    flow(labels[0], labels[0]->heightForWidth(room));
    y += 2;
    const int button = px(315);
    // The button is 21 wide, so the date box gets 304 - 21 - 1 = 282 and ends at 294, one pixel
    // before the button at 295.
    m_txtDate->setGeometry(left, y, room - button - 1, button);
    m_cmdChooseDate->setGeometry(left + room - button, y, button, button);
    m_picParking->move(3, (m_txtDate->height() - 16) / 2);
    y += button + px(240);
    // The window grows but never shrinks: short texts keep the 169 pixels set in the constructor,
    // longer ones move the bottom edge to 16 pixels below the date row.
    setFixedSize(width(), std::max(height(), y));
}

// Creates the controls at starting positions. fitToTexts() later moves the labels, the title, the
// date and its button, but reads the column's right limit from where OK is placed here.
void frmScheduleSend::buildControls()
{
    DialogHead::addHeading(this, QStringLiteral("#441"), px(6300));

    auto label = [this](int index, const char* text, int left, int top, int width, int height) {
        auto* l = new QLabel(QLatin1String(text), this);
        l->setObjectName(QStringLiteral("lblEtichetta"));
        l->setProperty("index", index);
        l->setWordWrap(true);
        l->setGeometry(px(left), px(top), px(width), px(height));
        return l;
    };
    label(2, "#446", 180, 480, 4380, 495);
    label(1, "#444", 180, 1080, 2595, 255);
    label(0, "#445", 2880, 1080, 1755, 255);

    m_txtTitle = new QLineEdit(this);
    m_txtTitle->setObjectName(QStringLiteral("txtTitle"));
    m_txtTitle->setGeometry(px(180), px(1320), px(2595), px(315));
    m_txtTitle->setMaxLength(255);
    m_txtTitle->installEventFilter(this);

    m_txtDate = new QLineEdit(this);
    m_txtDate->setObjectName(QStringLiteral("txtDate"));
    m_txtDate->setReadOnly(true);
    m_txtDate->setGeometry(px(2880), px(1320), px(1440), px(315));

    // A child of the date box, so it moves with the box and lies over the blanks that
    // kParkedPrefix puts before the text.
    m_picParking = new QLabel(m_txtDate);
    m_picParking->setObjectName(QStringLiteral("picParking"));
    // The mark of a parked mailing, as its row in the schedule grid shows it.
    m_picParking->setPixmap(ScheduleGrid::picture(ScheduleGrid::ParkedPicture).pixmap(16, 16));
    m_picParking->setGeometry(3, (m_txtDate->height() - 16) / 2, 16, 16);
    m_picParking->hide();

    m_cmdChooseDate = new QToolButton(this);
    m_cmdChooseDate->setObjectName(QStringLiteral("cmdChooseDate"));
    m_cmdChooseDate->setText(QStringLiteral("..."));
    m_cmdChooseDate->setGeometry(px(4335), px(1320), px(315), px(315));

    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(px(4920), px(540), px(1395), px(435));
    m_cmdOK->setDefault(true);
    m_cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    m_cmdAnnulla->setGeometry(px(4920), px(1080), px(1395), px(435));

    connect(m_cmdChooseDate, &QToolButton::clicked, this, &frmScheduleSend::cmdChooseDate_Click);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmScheduleSend::cmdOK_Click);
    connect(m_cmdAnnulla, &QPushButton::clicked, this, &frmScheduleSend::cmdAnnulla_Click);
}

// The event is only observed: it still goes on to the base class, so the title box handles its
// focus as usual.
bool frmScheduleSend::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtTitle && event->type() == QEvent::FocusIn) {
        SelectOnFocus::afterFocusIn(m_txtTitle, event);
    }
    return QDialog::eventFilter(watched, event);
}

void frmScheduleSend::cmdChooseDate_Click()
{
    VBW_PROC(kObject, "cmdChooseDate_Click");
    // A parked choice, or none yet, starts the picker at the clock.
    const bool dated = !m_txtDate->text().isEmpty() && !ScheduleDates::isParked(m_chosenDate);
    const QString preset = ScheduleDates::presetText(dated ? m_chosenDate : QDateTime::currentDateTime());
    // A picker set in m_picker replaces the standard window. Either one receives the preset text
    // and returns the choice as text, empty when nothing was chosen.
    const QString result = m_picker ? m_picker(this, preset) : frmChooseDateTime::choose(this, preset);
    if (result.isEmpty()) {
        return;
    }
    const QDateTime when = ScheduleDates::parseResult(result);
    // Both early returns leave the previous choice and its display as they were.
    if (!when.isValid()) {
        return;
    }
    // Text and date change together, and only after the text has parsed, so cmdOK_Click() can test
    // the text alone and rely on the date.
    m_chosenDateText = result;
    m_chosenDate = when;
    if (!ScheduleDates::isParked(when)) {
        m_txtDate->setText(ScheduleDates::generalDateText(when));
        m_picParking->hide();
    } else {
        m_txtDate->setText(kParkedPrefix + Release2::MessaggioRel2(122));
        m_picParking->show();
    }
}

// Checks the date, then the message, then stores. Each failure shows its own message and leaves
// the dialog open with the input intact, so the user can correct it and press OK again.
void frmScheduleSend::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    if (m_chosenDateText.isEmpty()) {
        DialogService::show(DialogService::Icon::Information, Release2::MessaggioRel2(43), QMessageBox::Ok,
            Store::rel2Number(43), this);
        return;
    }
    // Every step must succeed, or nothing is stored: a row without its message would be a
    // mailing that fails when it falls due.
    const QString message = m_sources.messagePath ? m_sources.messagePath() : QString();
    if (message.isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, ScheduleTexts::text(ScheduleTexts::NoMessage),
            QMessageBox::Ok, ScheduleTexts::NoMessage, this);
        return;
    }
    NewScheduledMailing m;
    m.mailingtitle = m_txtTitle->text();
    m.sendsettings = m_sources.snapshot ? m_sources.snapshot() : QString();
    m.date = m_chosenDate;
    m.listID = m_sources.listID;
    m.listcode = m_sources.listcode;
    m.listname = m_sources.listname;
    m.title = m_sources.subject ? m_sources.subject() : QString();
    QString why;
    const QString folder = m_sources.dataFolder.isEmpty() ? ServerPath : m_sources.dataFolder;
    // An ID of 0 means that nothing was stored; the reason then comes back in why and goes into
    // the warning.
    m_storedId = ScheduleStore::add(folder, m, message, &why);
    if (m_storedId == 0) {
        DialogService::show(DialogService::Icon::Warning,
            ScheduleTexts::text(ScheduleTexts::StoreFailed, why), QMessageBox::Ok, ScheduleTexts::StoreFailed,
            this);
        return;
    }
    // The tag is set only after storing has succeeded: "nodate" for a parked mailing, otherwise
    // the date as the box shows it. An empty tag therefore tells the caller that no mailing was
    // added.
    m_tag = ScheduleDates::isParked(m_chosenDate) ? QStringLiteral("nodate")
                                                  : ScheduleDates::generalDateText(m_chosenDate);
    accept();
}

void frmScheduleSend::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

// Takes the settings text from the send page while some of its hidden controls are briefly marked
// as shown, then hides them again. A null page, as when the send page has been closed meanwhile,
// gives an empty text.
QString frmScheduleSend::sendPageSnapshot(QWidget* page)
{
    VBW_PROC(kObject, "sendPageSnapshot");
    if (!page) {
        return {};
    }
    // The run reads these five although the page never shows them.
    QList<QWidget*> carried;
    for (QWidget* w : modSnapshot::snapshotControls(page)) {
        const QString name = w->objectName();
        const int index = modSnapshot::controlIndex(w);
        // The text boxes are chosen by their index within txtSMTP, the other two by name and only
        // with index -1.
        const bool wanted =
            (name == QLatin1String("txtSMTP")
                && (index == SmtpBox::Sender || index == SmtpBox::SenderName || index == SmtpBox::ReplyTo))
            || ((name == QLatin1String("chkUseRelay") || name == QLatin1String("txtXmailer")) && index == -1);
        // Only controls that are hidden themselves are collected, so one that was already showing
        // is not hidden by the restoring loops.
        if (wanted && w->isHidden()) {
            carried.append(w);
        }
    }
    for (QWidget* w : carried) {
        w->setHidden(false);
    }
    QString text;
    try {
        text = modSnapshot::GetSnapshotString(
            page, QStringLiteral("cboList"), modSnapshot::MaskedControls::Protect);
    } catch (...) {
        // The hidden state has to be restored on this path too, or a failed snapshot would leave
        // these controls showing on the page.
        for (QWidget* w : carried) {
            w->setHidden(true);
        }
        throw;
    }
    for (QWidget* w : carried) {
        w->setHidden(true);
    }
    return text;
}

// One instance shared by the whole program. Functions set in it take the place of the composer
// page, provided they are set before fromSendPage() copies them.
frmScheduleSend::Composer& frmScheduleSend::composer()
{
    static Composer c;
    return c;
}

ScheduleSendSources frmScheduleSend::fromSendPage(frmInvia_mdi* page)
{
    VBW_PROC(kObject, "fromSendPage");
    ScheduleSendSources s;
    // Looks the composer page up at each call instead of keeping a pointer. If the page is not
    // there, the message path comes back empty and cmdOK_Click() warns instead of storing.
    auto composerPage = [] {
        return qobject_cast<frmComponi_mdi*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)));
    };
    s.messagePath =
        composer().messagePath ? composer().messagePath : std::function<QString()>([composerPage] {
            frmComponi_mdi* c = composerPage();
            return c ? c->MessagePath() : QString();
        });
    s.subject = composer().subject ? composer().subject : std::function<QString()>([composerPage] {
        frmComponi_mdi* c = composerPage();
        return c && c->txtSubject() ? c->txtSubject()->text() : QString();
    });
    // The guarded pointer turns null when the page is destroyed, and the snapshot is then empty
    // instead of reading a dead widget.
    QPointer<frmInvia_mdi> guarded(page);
    s.snapshot = [guarded] { return sendPageSnapshot(guarded.data()); };
    if (page && page->DataList() && page->DataList()->hasCurrent()) {
        try {
            s.listID = page->DataList()->ID();
            s.listname = page->DataList()->name();
            SendPageRun::readListDetails(s.listID, &s.listcode, nullptr);
        } catch (const vdb::DbError&) {
            // A database error does not keep the dialog from opening; the mailing then carries 0
            // as its list ID.
            s.listID = 0;
        }
    }
    return s;
}

QString frmScheduleSend::scheduleFrom(frmInvia_mdi* page)
{
    VBW_PROC(kObject, "scheduleFrom");
    QString tag;
    {
        frmScheduleSend dialog(fromSendPage(page), page);
        DialogService::instance().modalWindow(dialog);
        tag = dialog.Tag();
    }
    if (IPage* schedule = PageRegistry::instance().page(QString::fromLatin1(Shell::PageKey::Schedule))) {
        schedule->RefreshDb();
    }
    return tag;
}
