#include "frmEditPop3Profile.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "BounceTexts.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MailboxPage.h"
#include "Messages.h"
#include "RuntimeError.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "modSnapshot.h"

namespace {

constexpr const char* kObject = "frmEditPop3Profile";
// The boxes copied to and from a page, in the order "use this" sets them.
constexpr int kPageBoxes[] = {0, 1, 2, 3, 5};

QString fileFilter()
{
    return BounceTexts::text(BounceTexts::ProfileFileFilter) + QStringLiteral(" (*.pop3)");
}

}  // namespace

frmEditPop3Profile::frmEditPop3Profile(QWidget* parent, vdb::Database* helperDb)
    : QDialog(parent ? parent->window() : nullptr), m_db(helperDb ? helperDb : SnapshotStore::helperDatabase())
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(kObject));
    setWindowTitle(BounceTexts::text(BounceTexts::ProfilesTitle));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    if (auto* page = qobject_cast<MailboxPage*>(parent))
        m_page = page;

    auto* grid = new QGridLayout(this);
    auto* heading = new QLabel(BounceTexts::text(BounceTexts::ProfilesTitle), this);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 0, 1, 3);
    // (index, label text): the title first, then the boxes as the page shows them.
    const std::pair<int, int> boxes[] = {{10, 427}, {0, 31}, {1, 195}, {5, 546}, {2, 124}, {3, 123}};
    int row = 1;
    for (const auto& [index, label] : boxes) {
        auto* l = new QLabel(QStringLiteral("#%1").arg(label), this);
        l->setObjectName(QStringLiteral("lblEtichetta"));
        l->setProperty("index", index);
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("txtPOP3"));
        e->setProperty("index", index);
        e->installEventFilter(this);
        m_txt[index] = e;
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row, 1);
        if (index == 5) {
            m_chkSSL = new QCheckBox(QStringLiteral("#358"), this);
            m_chkSSL->setObjectName(QStringLiteral("chkSSL"));
            grid->addWidget(m_chkSSL, row, 2);
        }
        ++row;
    }
    m_txt[10]->setFont(bold);
    m_txt[3]->setEchoMode(QLineEdit::Password);

    auto* column = new QVBoxLayout;
    const std::pair<const char*, void (frmEditPop3Profile::*)()> commands[] = {
        {"CmdUseThis", &frmEditPop3Profile::CmdUseThis_Click},   {"cmdAnnulla", nullptr},
        {"cmdNewBlank", &frmEditPop3Profile::cmdNewBlank_Click}, {"cmdNewFromCurrent", &frmEditPop3Profile::AddFromThis},
        {"cmdDeleteThis", &frmEditPop3Profile::cmdDeleteThis_Click}, {"cmdLoad", &frmEditPop3Profile::LoadPop3Profile},
        {"cmdSave", &frmEditPop3Profile::SavePop3Profile},       {"cmdBack", &frmEditPop3Profile::cmdBack_Click},
        {"cmdForward", &frmEditPop3Profile::cmdForward_Click}};
    const QString captions[] = {QStringLiteral("#428"), QStringLiteral("#59"),  QStringLiteral("#429"),
                                QStringLiteral("#430"), QStringLiteral("#431"), QStringLiteral("#9"),
                                QStringLiteral("#28"),  QStringLiteral("<"),    QStringLiteral(">")};
    for (size_t i = 0; i < std::size(commands); ++i) {
        auto* b = new QPushButton(captions[i], this);
        b->setObjectName(QString::fromLatin1(commands[i].first));
        b->setAutoDefault(false);
        if (auto slot = commands[i].second)
            connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        else
            connect(b, &QPushButton::clicked, this, &QDialog::reject);
        m_buttons.push_back(b);
        if (i < 7)
            column->addWidget(b);
    }
    auto* fileNote = new QLabel(BounceTexts::text(BounceTexts::ProfileFileWarning), this);
    fileNote->setObjectName(QStringLiteral("lblFileWarning"));
    fileNote->setWordWrap(true);
    column->addWidget(fileNote);
    column->addStretch();
    grid->addLayout(column, 1, 3, row, 1);
    m_lblPosition = new QLabel(this);
    m_lblPosition->setObjectName(QStringLiteral("lblPosition"));
    grid->addWidget(m_lblPosition, row, 0);
    grid->addWidget(button(QStringLiteral("cmdBack")), row, 1, Qt::AlignRight);
    grid->addWidget(button(QStringLiteral("cmdForward")), row, 2);
    Module1::LoadIDE(this);

    if (m_db)
        m_ids = VBW_TRAP_VALUE(Pop3Profiles::ids(*m_db)).value_or(std::vector<qint64>());
    moveTo(m_ids.empty() ? -1 : 0);
}

frmEditPop3Profile::~frmEditPop3Profile() = default;

QLineEdit* frmEditPop3Profile::txtPOP3(int index) const
{
    return index >= 0 && index <= 10 ? m_txt[index] : nullptr;
}

QPushButton* frmEditPop3Profile::button(const QString& name) const
{
    for (QPushButton* b : m_buttons) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

bool frmEditPop3Profile::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched))
            QMetaObject::invokeMethod(e, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

Pop3Profiles::Profile frmEditPop3Profile::shown() const
{
    return {m_txt[10]->text(), m_txt[0]->text(), m_txt[1]->text(), m_txt[5]->text(),
            m_txt[2]->text(),  m_txt[3]->text(), m_chkSSL->isChecked()};
}

void frmEditPop3Profile::showProfile(const Pop3Profiles::Profile& p)
{
    m_txt[10]->setText(p.title);
    m_txt[0]->setText(p.address);
    m_txt[1]->setText(p.server);
    m_txt[5]->setText(p.port);
    m_txt[2]->setText(p.username);
    m_txt[3]->setText(p.password);
    m_chkSSL->setChecked(p.ssl);
}

void frmEditPop3Profile::moveTo(int pos)
{
    m_pos = -1;
    m_unreadable = false;
    Pop3Profiles::Profile p;
    if (m_db && pos >= 0 && pos < count()) {
        QString why;
        try {
            p = Pop3Profiles::read(*m_db, m_ids[size_t(pos)]);
        } catch (const vdb::DbError& e) {
            why = e.text();  // another user deleted it, or holds the file
        } catch (const RuntimeError& e) {
            why = e.description();  // a password that cannot be opened
        }
        // The profile keeps its place: the user hears why and can move on past it.
        m_pos = pos;
        if (!why.isEmpty()) {
            m_unreadable = true;
            warn(BounceTexts::text(BounceTexts::ProfileUnreadable, why), BounceTexts::ProfileUnreadable);
        }
    }
    m_loaded = p;
    showProfile(p);
    DataPOP3_Reposition();
}

void frmEditPop3Profile::DataPOP3_Reposition()
{
    VBW_PROC(kObject, "DataPOP3_Reposition");
    const bool placed = m_pos >= 0;
    const bool current = placed && !m_unreadable;
    m_lblPosition->setText(placed ? QStringLiteral("%1/%2").arg(m_pos + 1).arg(count()) : QStringLiteral("0/0"));
    for (int i : {0, 1, 2, 3, 5, 10})
        m_txt[i]->setEnabled(current);
    m_chkSSL->setEnabled(current);
    for (const char* n : {"CmdUseThis", "cmdSave"})
        button(QLatin1String(n))->setEnabled(current);
    button(QStringLiteral("cmdDeleteThis"))->setEnabled(placed);
}

void frmEditPop3Profile::warn(const QString& text, int number)
{
    DialogService::show(DialogService::Icon::Warning, text, QMessageBox::Ok, number, this);
}

void frmEditPop3Profile::storeShown()
{
    VBW_PROC(kObject, "storeShown");
    if (m_pos < 0 || !m_db || m_unreadable)
        return;
    const Pop3Profiles::Profile now = shown();
    if (now == m_loaded)
        return;
    try {
        Pop3Profiles::write(*m_db, m_ids[size_t(m_pos)], now);
        m_loaded = now;
    } catch (const vdb::DbError& e) {
        warn(BounceTexts::text(BounceTexts::StoreFailed, e.text()), BounceTexts::StoreFailed);
    } catch (const RuntimeError& e) {
        warn(BounceTexts::text(BounceTexts::StoreFailed, e.description()), BounceTexts::StoreFailed);
    }
}

void frmEditPop3Profile::addAndShow(const Pop3Profiles::Profile& p)
{
    VBW_PROC(kObject, "addAndShow");
    if (!m_db)
        return;
    storeShown();
    try {
        Pop3Profiles::add(*m_db, p);
    } catch (const vdb::DbError& e) {
        warn(BounceTexts::text(BounceTexts::StoreFailed, e.text()), BounceTexts::StoreFailed);
        return;
    } catch (const RuntimeError& e) {
        warn(BounceTexts::text(BounceTexts::StoreFailed, e.description()), BounceTexts::StoreFailed);
        return;
    }
    m_ids = VBW_TRAP_VALUE(Pop3Profiles::ids(*m_db)).value_or(std::vector<qint64>());
    moveTo(count() - 1);
}

void frmEditPop3Profile::cmdNewBlank_Click()
{
    VBW_PROC(kObject, "cmdNewBlank_Click");
    addAndShow(Pop3Profiles::Profile());
}

void frmEditPop3Profile::AddFromThis()
{
    VBW_PROC(kObject, "AddFromThis");
    if (!m_page)
        return;
    Pop3Profiles::Profile p;
    p.address = m_page->txtPOP3(0)->text();
    p.server = m_page->txtPOP3(1)->text();
    p.username = m_page->txtPOP3(2)->text();
    p.password = m_page->txtPOP3(3)->text();
    p.port = m_page->txtPOP3(5)->text();
    p.ssl = m_page->chkSSL()->isChecked();
    addAndShow(p);
}

void frmEditPop3Profile::cmdDeleteThis_Click()
{
    VBW_PROC(kObject, "cmdDeleteThis_Click");
    if (m_pos < 0 || !m_db)
        return;
    VBW_TRAP(Pop3Profiles::remove(*m_db, m_ids[size_t(m_pos)]));
    m_pos = -1;
    m_ids = VBW_TRAP_VALUE(Pop3Profiles::ids(*m_db)).value_or(std::vector<qint64>());
    moveTo(m_ids.empty() ? -1 : 0);
}

void frmEditPop3Profile::cmdBack_Click()
{
    VBW_PROC(kObject, "cmdBack_Click");
    if (m_pos > 0) {
        storeShown();
        moveTo(m_pos - 1);
    }
}

void frmEditPop3Profile::cmdForward_Click()
{
    VBW_PROC(kObject, "cmdForward_Click");
    if (m_pos >= 0 && m_pos + 1 < count()) {
        storeShown();
        moveTo(m_pos + 1);
    }
}

void frmEditPop3Profile::CmdUseThis_Click()
{
    VBW_PROC(kObject, "CmdUseThis_Click");
    if (m_pos < 0 || !m_page || m_unreadable)
        return;
    // Through the page's own change handling, the server before the port.
    for (int i : kPageBoxes)
        m_page->txtPOP3(i)->setText(m_txt[i]->text());
    m_page->chkSSL()->setChecked(m_chkSSL->isChecked());
    accept();
}

void frmEditPop3Profile::done(int r)
{
    VBW_PROC(kObject, "Form_Unload");
    if (!m_closing) {
        m_closing = true;
        storeShown();
    }
    QDialog::done(r);
}

void frmEditPop3Profile::SavePop3Profile()
{
    VBW_PROC(kObject, "SavePop3Profile");
    if (m_pos < 0 || m_unreadable)
        return;
    const QString path = DialogService::instance().saveFileNameCallerAsks(
        this, BounceTexts::text(BounceTexts::ProfileFileWarning), m_txt[10]->text() + QStringLiteral(".pop3"), fileFilter());
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path) &&
        DialogService::show(DialogService::Icon::Question, BounceTexts::text(BounceTexts::ProfileOverwrite, path),
                            QMessageBox::Yes | QMessageBox::No, BounceTexts::ProfileOverwrite, this) != QMessageBox::Yes)
        return;
    QString error;
    if (!ProfileFile::writeFile(path, Pop3Profiles::encode(shown()), &error))
        warn(BounceTexts::text(BounceTexts::ProfileWriteFailed, QStringLiteral("\"%1\": %2").arg(path, error)),
             BounceTexts::ProfileWriteFailed);
}

void frmEditPop3Profile::LoadPop3Profile()
{
    VBW_PROC(kObject, "LoadPop3Profile");
    const QString path = DialogService::instance().openFileName(this, QString(), QString(), fileFilter());
    if (path.isEmpty())
        return;
    ProfileFile::Parsed parsed;
    QString error;
    if (!ProfileFile::readFile(Pop3Profiles::Magic, path, &parsed, &error)) {
        warn(BounceTexts::text(BounceTexts::ProfileReadFailed, QStringLiteral("\"%1\"\r\n%2").arg(path, error)),
             BounceTexts::ProfileReadFailed);
        return;
    }
    if (parsed.result == ProfileFile::Parsed::Result::NotProfile) {
        warn(Release2::MessaggioRel2(154), Store::rel2Number(154));
        return;
    }
    if (parsed.result == ProfileFile::Parsed::Result::Empty)
        return;
    // A new profile from the file's lines, titled after the file's name.
    storeShown();
    m_pos = -1;
    showProfile(Pop3Profiles::Profile());
    modSnapshot::SetSnapshotString(this, parsed.text, true, QString());
    Pop3Profiles::Profile p = shown();
    p.title = Pop3Profiles::titleFromFileName(path);
    addAndShow(p);
}
