/*
 * Builds a mailing page's toolbar, context menu and re-read timer, and guards its commands against
 * records that are gone or cannot be read. addCommand fills the list of buttons and the menu,
 * which the look-ups by object name then search. Read problems arrive through gridError,
 * sayMissing or recordDeleted, which tell the user and start the shared timer. The page's timeout
 * handler is expected to call reload, whose flags let gridError tell a repeated failure from a new
 * one.
 */
#include "MailingPageCore.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "Database.h"
#include "DbErrors.h"
#include "DialogService.h"
#include "GroupingGrid.h"
#include "LoadIDE.h"
#include "MessagePreview.h"
#include "Messages.h"
#include "ShellGlobals.h"
#include "Texts.h"
#include "ThemeIcons.h"

namespace {

constexpr int px(int twips)
{
    return Shell::px(twips);
}

}  // namespace

MailingPageCore::MailingPageCore(QWidget* page, const char* menuName, const QString& menuTitle)
    : m_page(page)
{
    m_menu = new QMenu(page);
    m_menu->setObjectName(QString::fromLatin1(menuName));
    m_menu->setTitle(menuTitle);

    m_tmrRefresh = new QTimer(page);
    m_tmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
    // Starting an active timer restarts it, so several failures within the interval lead to one
    // re-read.
    m_tmrRefresh->setInterval(10);
    m_tmrRefresh->setSingleShot(true);
}

void MailingPageCore::name(const char* key, const QString& title, const QString& tag)
{
    // isFront compares this object name with CurrentPageName, so the key has to be the string the
    // shell uses for the page.
    m_page->setObjectName(QString::fromLatin1(key));
    m_page->setWindowTitle(title);
    m_page->setProperty("Tag", tag);
}

void MailingPageCore::setReadFailure(int textId)
{
    QWidget* page = m_page;
    // The page and the text id are captured by value and warn is static, so the stored function
    // does not refer back to this object.
    m_sayReadFailure = [page, textId](
                           const QString& failure) { warn(page, textId, Texts::text(textId, failure)); };
}

void MailingPageCore::placeGrid(GroupingGrid* grid,
    const std::function<void(Qt::MouseButton, const QPoint&)>& mouseUp,
    const std::function<void(int, const QString&)>& error)
{
    grid->setGeometry(px(120), px(1860), px(7815), px(1995));
    QObject::connect(grid, &GroupingGrid::MouseUp, m_page,
        [mouseUp](Qt::MouseButton b, Qt::KeyboardModifiers, const QPoint& p) { mouseUp(b, p); });
    QObject::connect(grid, &GroupingGrid::databaseError, m_page,
        [error](int number, const QString& text, bool) { error(number, text); });
}

QToolButton* MailingPageCore::addCommand(QWidget* strip, const char* name, int x, const QIcon& icon, int tip,
    const char* menuName, int caption, const std::function<void()>& run)
{
    auto* b = new QToolButton(strip);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(px(x), px(240), px(495), px(435));
    b->setIcon(icon);
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    // The tooltip is stored as a reference, so tip 14 becomes "#14", while the menu caption is
    // resolved to text at once.
    b->setToolTip(QStringLiteral("#%1").arg(tip));
    QObject::connect(b, &QToolButton::clicked, m_page, [run] { run(); });
    m_buttons.push_back(b);
    if (menuName) {
        QAction* a = m_menu->addAction(Module1::IDE(caption));
        a->setObjectName(QString::fromLatin1(menuName));
        QObject::connect(a, &QAction::triggered, m_page, [run] { run(); });
    }
    return b;
}

QToolButton* MailingPageCore::button(const QString& name) const
{
    for (QToolButton* b : m_buttons) {
        if (b->objectName() == name) {
            return b;
        }
    }
    return nullptr;
}

QAction* MailingPageCore::menuItem(const QString& name) const
{
    for (QAction* a : m_menu->actions()) {
        if (a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

bool MailingPageCore::isFront() const
{
    return CurrentPageName == m_page->objectName();
}

void MailingPageCore::sayMissing()
{
    if (m_sayingMissing || m_tmrRefresh->isActive()) {
        return;
    }
    m_sayingMissing = true;
    Release2::ProcessDbError(vdb::JetError::RecordDeleted, Release2::ItemType::Mailing);
    m_sayingMissing = false;
    // Started after the warning has returned; a timer started earlier could fire while the box is
    // up and re-read the grid underneath it.
    m_tmrRefresh->start();
}

void MailingPageCore::reload(const std::function<void()>& reread)
{
    m_tmrRefresh->stop();
    m_reloading = true;
    reread();
    m_reloading = false;
    // Cleared after reread, because gridError looks at it during the re-read to recognise a
    // repeated failure.
    m_reloadAfterError = false;
}

// For example, a failure while painting is said, sets m_reloadAfterError and starts the timer; if
// the read fails again inside reload, both flags are set and nothing more is said. A failure in a
// reload that no error had caused is said but starts no timer, so reload does not keep triggering
// itself.
void MailingPageCore::gridError(
    int number, const QString& text, const std::function<void(const QString&)>& sayOther)
{
    if (m_reloading && m_reloadAfterError) {
        return;
    }
    if (!Release2::ProcessDbError(number, Release2::ItemType::Mailing)) {
        sayOther(text);
    }
    if (!m_reloading) {
        m_reloadAfterError = true;
        m_tmrRefresh->start();
    }
}

qint64 MailingPageCore::commonStart(qint64 currentId, const std::function<bool(qint64)>& recordDeleted) const
{
    if (currentId <= 0) {
        warn(m_page, 44, Module1::Messaggio(44));
        return 0;
    }
    if (recordDeleted(currentId)) {
        return 0;
    }
    return currentId;
}

bool MailingPageCore::recordDeleted(
    const std::function<bool()>& read, const std::function<bool(const vdb::DbError&)>& failed)
{
    try {
        if (read()) {
            return false;
        }
        sayMissing();
        return true;
    } catch (const vdb::DbError& e) {
        const bool stop = failed(e);
        // Started after failed has returned, so that a message shown there comes before the
        // re-read. Exceptions other than DbError pass on to the caller.
        m_tmrRefresh->start();
        return stop;
    }
}

bool MailingPageCore::confirmDelete(const std::vector<qint64>& ids) const
{
    if (ids.empty()) {
        warn(m_page, 44, Module1::Messaggio(44));
        return false;
    }
    const DialogService::Message question{DialogService::Icon::Question, QString(), Module1::Messaggio(45),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 45};
    // Anything but Yes counts as a refusal, and No is the default button, so a stray Enter deletes
    // nothing.
    return DialogService::instance().message(m_page, question) == QMessageBox::Yes;
}

void MailingPageCore::deleteMailings(const std::vector<qint64>& ids,
    const std::function<QStringList()>& remove, const std::function<void()>& reread,
    const std::function<void(const QString&)>& sayFailures) const
{
    if (!confirmDelete(ids)) {
        return;
    }
    const QStringList failures = remove();
    reread();
    if (!failures.isEmpty()) {
        sayFailures(failures.join(QStringLiteral("\n")));
    }
}

void MailingPageCore::preview(const QString& path) const
{
    // MessagePreview::open requires an existing path, so the check has to come first.
    if (!QFileInfo::exists(path)) {
        warn(m_page, 42, Module1::Messaggio(42));
        return;
    }
    MessagePreview::open(m_page, path);
}

void MailingPageCore::warn(QWidget* parent, int number, const QString& text)
{
    DialogService::show(DialogService::Icon::Warning, text, QMessageBox::Ok, number, parent);
}
