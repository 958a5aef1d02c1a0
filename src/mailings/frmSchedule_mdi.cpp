#include "frmSchedule_mdi.h"

#include <QApplication>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "Database.h"
#include "CaptionFit.h"
#include "DbErrors.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "GridTableView.h"
#include "LazySqlModel.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "ScheduleDates.h"
#include "Schema.h"
#include "ScheduleGrid.h"
#include "ScheduleStore.h"
#include "ScheduleTexts.h"
#include "ScheduleTick.h"
#include "ScheduledLaunch.h"
#include "SharedFolder.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellIcons.h"
#include "Texts.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"
#include "frmAlertSchedule.h"
#include "frmChooseDateTime.h"
#include "frmInvia_mdi.h"

namespace {

constexpr const char* kObject = "frmSchedule_mdi";
const MailingPage::Names kNames = {Shell::PageKey::Schedule, QStringLiteral("#441"), QStringLiteral("5200"),
    "mnuSchedule", QStringLiteral("Schedule"), ScheduleTexts::ReadFailed};

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// In toolbar order; the menu holds the four that act on a row, in this order.
const MailingPageCore::Command<frmSchedule_mdi> kCommands[] = {
    {"cmdAdd", nullptr, 60, ScheduleTexts::AddTip, 0, ThemeIcons::Name::Appointment,
        &frmSchedule_mdi::cmdAdd_Click},
    {"cmdEdit", "mnuEdit", 600, 448, 448, ThemeIcons::Name::Calendar, &frmSchedule_mdi::cmdEdit_Click},
    {"cmdAnteprima", "mnuAnteprima", 1140, 75, 75, ThemeIcons::Name::DocumentPrintPreview,
        &frmSchedule_mdi::cmdAnteprima_Click},
    {"cmdCompleta", "mnuCompleta", 1680, 520, 520, ThemeIcons::Name::MediaPlaybackStart,
        &frmSchedule_mdi::cmdCompleta_Click},
    {"cmdElimina", "mnuElimina", 2220, 72, 72, ThemeIcons::Name::EditDelete,
        &frmSchedule_mdi::cmdElimina_Click},
};

void warn(QWidget* parent, int number, const QString& text)
{
    MailingPageCore::warn(parent, number, text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Load and unload

frmSchedule_mdi::frmSchedule_mdi(QWidget* parent, vdb::Database* db)
    : MailingPage(parent, db, kNames)
{
    VBW_PROC(kObject, "Form_Load");
    buildControls();

    if (m_db) {
        try {
            Schema::upgradeScheduleDb(*m_db);
        } catch (const vdb::DbError&) {
        }
    } else {
        try {
            m_ownDb = ScheduleStore::open(ServerPath);
        } catch (const vdb::DbError& e) {
            // The page stays empty and HasScheduling answers false, so closing offers no
            // scheduler: the user hears why rather than finding no mailing.
            m_core.sayReadFailure(e.text());
        }
        m_db = m_ownDb.get();
    }
    m_grid->setDatabase(m_db);
    Module1::LoadIDE(this);
    if (PageFrame* frame = PageFrame::of(this)) {
        frame->fitTexts();
    }
    fitSchedulerButton();
    // The tooltips that are messages of the second table.
    if (QToolButton* b = button(QStringLiteral("cmdEdit"))) {
        b->setToolTip(Release2::MessaggioRel2(48));
    }
    if (QToolButton* b = button(QStringLiteral("cmdCompleta"))) {
        b->setToolTip(Release2::MessaggioRel2(120));
    }
}

void frmSchedule_mdi::registerPage()
{
    PageRegistry::registerPage<frmSchedule_mdi>(Shell::PageKey::Schedule);
}

// The scheduler's button takes the toolbar's room on its right, and its caption breaks into as
// many lines as it needs there; the button grows down when they need more than its height.
void frmSchedule_mdi::fitSchedulerButton()
{
    QToolButton* b = m_cmdRunScheduler;
    QWidget* strip = b->parentWidget();
    const int right = std::max(b->x() + b->width(), strip->width() - px(120));
    b->resize(right - b->x(), b->height());
    const QString text = b->text().simplified();
    const QFontMetrics fm(b->font());
    const int room = b->width() - b->iconSize().width() - 24;
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && fm.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= room) {
            lines.last() += QLatin1Char(' ') + word;
        } else {
            lines << word;
        }
    }
    b->setText(lines.join(QLatin1Char('\n')));
    const int need = b->sizeHint().height();
    if (need > b->height()) {
        CaptionFit::growDown(b, need);
    }
}

void frmSchedule_mdi::buildControls()
{
    m_picToolbar =
        buildHead(QStringLiteral("#441"), ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Schedule)),
            {120, 1020, 8295, 855}, {0, 180, 2790, 555}, kCommands);
    m_cmdRunScheduler = new QToolButton(m_picToolbar);
    m_cmdRunScheduler->setObjectName(QStringLiteral("cmdRunScheduler"));
    m_cmdRunScheduler->setText(QStringLiteral("#449"));
    m_cmdRunScheduler->setIcon(ScheduleGrid::picture(ScheduleGrid::LaunchPicture));
    m_cmdRunScheduler->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_cmdRunScheduler->setGeometry(px(3360), 0, px(2055), px(735));
    m_cmdRunScheduler->setStyleSheet(
        QStringLiteral("QToolButton { background-color: rgb(63, 70, 80); color: white;"
                       " border-radius: 4px; }"));
    connect(m_cmdRunScheduler, &QToolButton::clicked, this, &frmSchedule_mdi::cmdRunScheduler_Click);
    m_core.keepButton(m_cmdRunScheduler);

    m_grid = new ScheduleGrid(this);
    m_mailings = m_grid;
    m_core.placeGrid(
        m_grid, [this](Qt::MouseButton b, const QPoint& p) { GridEX1_MouseUp(b, p); },
        [this](int number, const QString& text) { GridEX1_Error(number, text); });
    // A shown mailing that another user deleted or launched: the page follows the change as its
    // watch does, keeping the selection; found gone without any change seen, one warning, then
    // one re-read.
    connect(m_grid->model(), &LazySqlModel::rowsMissing, this, [this] {
        if (m_core.refreshTimer()->isActive() || m_watchQueued) {
            return;
        }
        const qint64 v = dataVersion();
        if (v >= 0 && m_dataVersion >= 0 && v != m_dataVersion) {
            m_dataVersion = v;
            queueWatchRefresh();
            return;
        }
        m_core.sayMissing();
    });

    TimerTurn::connect(m_core.refreshTimer(), this, &frmSchedule_mdi::tmrRefresh_Timer);

    m_tmrWatch = new QTimer(this);
    m_tmrWatch->setObjectName(QStringLiteral("tmrWatch"));
    m_tmrWatch->setInterval(1000);
    connect(m_tmrWatch, &QTimer::timeout, this, &frmSchedule_mdi::watchSchedule);
    m_tmrWatch->start();
}

// ---------------------------------------------------------------------------------------------
// Page protocol

void frmSchedule_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    ActivateScheduleForm();
}

void frmSchedule_mdi::ActivateScheduleForm()
{
    VBW_PROC(kObject, "ActivateScheduleForm");
    reload();
}

void frmSchedule_mdi::ReActivateScheduleForm()
{
    VBW_PROC(kObject, "ReActivateScheduleForm");
    reload();
}

qint64 frmSchedule_mdi::dataVersion() const
{
    if (!m_db) {
        return -1;
    }
    try {
        const QVariant v = m_db->scalar(QStringLiteral("PRAGMA data_version"));
        return v.isValid() ? v.toLongLong() : -1;
    } catch (const vdb::DbError&) {
        return -1;  // a lock or a missing file: the next look tries again
    }
}

void frmSchedule_mdi::watchSchedule()
{
    if (!m_db || !m_grid || !isVisible() || m_watchQueued) {
        return;
    }
    const qint64 v = dataVersion();
    if (v < 0) {
        return;
    }
    if (m_dataVersion < 0) {
        m_dataVersion = v;
        return;
    }
    if (v == m_dataVersion) {
        return;
    }
    // Not while the user edits a cell, answers a box or a re-read is due: the next look does it.
    QWidget* focus = QApplication::focusWidget();
    const bool editing = focus && focus != m_grid->tableView() && m_grid->isAncestorOf(focus)
        && m_grid->tableView()->isAncestorOf(focus);
    if (m_core.reloading() || m_core.refreshTimer()->isActive() || QApplication::activeModalWidget()
        || editing) {
        return;
    }
    m_dataVersion = v;
    queueWatchRefresh();
}

void frmSchedule_mdi::queueWatchRefresh()
{
    // The re-read runs after this callback, as any database error it meets is said in a box.
    m_watchQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_watchQueued = false;
            if (!m_grid) {
                return;
            }
            // The grid keeps the selection and the current row by their keys.
            m_grid->refetch();
            Sincronizza();
        },
        Qt::QueuedConnection);
}

void frmSchedule_mdi::reload()
{
    m_dataVersion = dataVersion();
    reread([this] { m_grid->reload(); });
}

void frmSchedule_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    // Each size on its own: one that would be negative on a very small page stays as it was.
    const int w = width();
    const int h = height();
    const int strip = w - m_grid->x() - m_picToolbar->x();
    if (strip >= 0) {
        m_picToolbar->resize(strip, m_picToolbar->height());
        if (strip - m_cmdRunScheduler->width() >= 0) {
            m_cmdRunScheduler->move(strip - m_cmdRunScheduler->width(), m_cmdRunScheduler->y());
        }
    }
    const int gw = w - 2 * m_grid->x();
    if (gw >= 0) {
        m_grid->resize(gw, m_grid->height());
    }
    const int gh = h - m_grid->y() - m_grid->x();
    if (gh >= 0) {
        m_grid->resize(m_grid->width(), gh);
    }
}

bool frmSchedule_mdi::HasScheduling()
{
    VBW_PROC(kObject, "HasScheduling");
    if (!m_db) {
        return false;
    }
    try {
        return ScheduleStore::hasScheduling(*m_db);
    } catch (const vdb::DbError&) {
        return false;
    }
}

void frmSchedule_mdi::tmrRefresh_Timer()
{
    VBW_PROC(kObject, "tmrRefresh_Timer");
    m_core.refreshTimer()->stop();
    RefreshDb();
}

// ---------------------------------------------------------------------------------------------
// Commands

bool frmSchedule_mdi::RecordDeleted(qint64 id)
{
    VBW_PROC(kObject, "RecordDeleted", VBW_ARG(id));
    m_currentDate.clear();
    // Without a connection nothing is found gone.
    return m_core.recordDeleted(
        [&] {
            if (!m_db) {
                return true;
            }
            const std::optional<QVariant> date = ScheduleStore::shownDate(*m_db, id);
            m_currentDate = date ? date->toString() : QString();
            return date.has_value();
        },
        [this](const vdb::DbError& e) {
            // A lock held past the wait has no text of its own: the command still does not go on
            // without a word.
            if (!Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::Mailing)) {
                m_core.sayReadFailure(e.text());
            }
            return true;
        });
}

void frmSchedule_mdi::cmdAdd_Click()
{
    VBW_PROC(kObject, "cmdAdd_Click");
    auto* send = qobject_cast<frmInvia_mdi*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Invia)));
    if (!send) {
        Texts::notAvailable(this);
        return;
    }
    // The send page stores the mailing from its own settings and list, and refreshes this page.
    send->cmdSendLater_Click();
    ReActivateScheduleForm();
}

void frmSchedule_mdi::cmdEdit_Click()
{
    VBW_PROC(kObject, "cmdEdit_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    // A failed mailing is shown but was launched: it takes no new date.
    try {
        if (m_db
            && m_db->scalar(QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {id})
                    .toLongLong()
                != 0) {
            warn(this, ScheduleTexts::AlreadyLaunched, ScheduleTexts::text(ScheduleTexts::AlreadyLaunched));
            return;
        }
    } catch (const vdb::DbError& e) {
        m_core.sayReadFailure(e.text());
        return;
    }
    const QDateTime stored = ScheduleTick::parseDate(m_currentDate);
    // A parked row, or one whose date cannot be read, starts the picker at the clock.
    const QString preset = ScheduleDates::isParked(stored) ? QString() : ScheduleDates::resultText(stored);
    const QString result = frmChooseDateTime::choose(this, preset);
    if (result.isEmpty()) {
        return;
    }
    const QDateTime chosen = ScheduleDates::parseResult(result);
    if (!chosen.isValid()) {
        return;
    }
    const int row = m_grid->currentRow();
    try {
        ScheduleStore::setDate(*m_db, id, chosen);
    } catch (const vdb::DbError& e) {
        // Deleted or launched meanwhile, or locked: the row keeps its date, and the user hears why.
        if (!Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::Mailing)) {
            m_core.sayReadFailure(e.text());
        }
    }
    reload();
    if (row >= 0 && row < m_grid->model()->rowCount()) {
        m_grid->setCurrentRow(row);
        m_grid->selectRow(row, true);
    }
    Sincronizza();
}

void frmSchedule_mdi::cmdAnteprima_Click()
{
    VBW_PROC(kObject, "cmdAnteprima_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    m_core.preview(ScheduleStore::messagePath(ServerPath, id));
}

void frmSchedule_mdi::cmdCompleta_Click()
{
    VBW_PROC(kObject, "cmdCompleta_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    if (Release2::SendingBusy()) {
        Release2::ProcessDbError(Release2::PseudoError::SendingBusy, 0);
        return;
    }
    // The claim below takes only a waiting row that is switched on; a launch it would refuse is
    // said here rather than ending in nothing.
    if (m_db) {
        try {
            vdb::Statement st = m_db->prepare(
                QStringLiteral("SELECT enabled, started, failed FROM schedule_mailings WHERE ID = ?"));
            st.bind(1, id);
            if (!st.next()) {
                RecordDeleted(id);
                return;
            }
            if (st.integer(1) != 0 || st.integer(2) != 0) {
                st.reset();
                warn(this, ScheduleTexts::AlreadyLaunched,
                    ScheduleTexts::text(ScheduleTexts::AlreadyLaunched));
                reload();
                return;
            }
            if (st.integer(0) == 0) {
                st.reset();
                warn(this, ScheduleTexts::SwitchedOff, ScheduleTexts::text(ScheduleTexts::SwitchedOff));
                return;
            }
        } catch (const vdb::DbError& e) {
            m_core.sayReadFailure(e.text());
            return;
        }
    }
    // The launch claims the row (one claim between every scheduler and every click), takes and
    // releases the sending lock around the run and refreshes this page.
    Release2::LaunchScheduledMailing(id);
    reload();
}

void frmSchedule_mdi::cmdElimina_Click()
{
    VBW_PROC(kObject, "cmdElimina_Click");
    const std::vector<qint64> ids = m_grid->selectedMailingIds();
    m_core.deleteMailings(
        ids, [&] { return m_db ? ScheduleStore::deleteMailings(*m_db, ServerPath, ids) : QStringList(); },
        [this] { reload(); },
        [this](const QString& left) {
            warn(this, ScheduleTexts::DeleteFailed, ScheduleTexts::text(ScheduleTexts::DeleteFailed, left));
        });
}

void frmSchedule_mdi::cmdRunScheduler_Click()
{
    VBW_PROC(kObject, "cmdRunScheduler_Click");
    frmAlertSchedule::schedulerOn(this);
}

// ---------------------------------------------------------------------------------------------
// Grid events

void frmSchedule_mdi::GridEX1_MouseUp(Qt::MouseButton button, const QPoint& pos)
{
    VBW_PROC(kObject, "GridEX1_MouseUp");
    switch (button) {
    case Qt::RightButton:
        if (m_grid->hitTest(pos) == GroupingGrid::HitDataRow) {
            // The menu acts on the row the user pointed at.
            const int row = m_grid->rowAt(pos);
            if (row >= 0 && row != m_grid->currentRow()) {
                m_grid->setCurrentRow(row);
                m_grid->selectRow(row, true);
            }
            Sincronizza();
            m_core.menu()->popup(m_grid->mapToGlobal(pos));
        }
        break;
    case Qt::LeftButton: {
        const int column = m_grid->columnAt(pos);
        // The second click of a double click: the first one launched the row that was under
        // the pointer; the row there now is another one.
        const bool second = m_grid->takeDoubleClickRelease();
        if (m_grid->hitTest(pos) == GroupingGrid::HitDataRow && column == ScheduleGrid::LaunchColumn
            && !second) {
            cmdCompleta_Click();
            break;
        }
        // A click's change of the current row (the enabled box) is stored at once.
        m_grid->Update();
        break;
    }
    default:
        break;
    }
}

void frmSchedule_mdi::GridEX1_Error(int number, const QString& text)
{
    VBW_PROC(kObject, "GridEX1_Error", VBW_ARG(number), VBW_ARG(text));
    m_core.gridError(number, text);
}
