/*
 * Carries the work common to the mailing pages: the frame, re-reading, layout and tracking of the
 * current mailing. A refresh goes through the derived page's reload, which can use reread to
 * reload the grid and then take the current mailing from it. Layout waits until the page is in
 * front.
 */
#include "MailingPage.h"

#include "Database.h"
#include "ErrorTrap.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "PageFrame.h"

MailingPage::MailingPage(QWidget* parent, vdb::Database* db, const Names& names)
    : QWidget(parent)
    , m_object(names.key)
    , m_db(db)
    , m_core(this, names.menu, names.menuTitle)
{
    m_core.name(names.key, names.title, names.tag);
    m_core.setReadFailure(names.readFailed);
}

MailingPage::~MailingPage()
{
    // The page's own members are gone by now: nothing the grid says while it goes reaches them.
    if (m_mailings) {
        QObject::disconnect(m_mailings->model(), nullptr, this, nullptr);
        QObject::disconnect(m_mailings, nullptr, this, nullptr);
    }
    // Left to QWidget's destructor, the grid would go only after m_ownDb had closed the connection
    // its model reads through.
    delete m_mailings;
    m_mailings = nullptr;
}

QWidget* MailingPage::buildFrame(
    const QString& title, const QIcon& picture, const QRect& strip, const QRect& panel)
{
    auto* frame = new PageFrame(this, {QStringLiteral("#15"), title, picture});
    m_imgBack = frame->band();
    return frame->toolbar("picToolbar", strip, QStringLiteral("#77"), "Label3", panel, "Shape1").strip;
}

void MailingPage::reread(const std::function<void()>& gridReload)
{
    m_core.reload(gridReload);
    Sincronizza();
}

void MailingPage::layOut()
{
    if (!m_core.isFront()) {
        return;
    }
    m_imgBack->resize(width(), m_imgBack->height());
    Form_Resize();
}

void MailingPage::RefreshDb()
{
    VBW_PROC(m_object, "RefreshDb");
    reload();
}

void MailingPage::Redraw()
{
    VBW_PROC(m_object, "Redraw");
    layOut();
}

void MailingPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void MailingPage::Sincronizza()
{
    VBW_PROC(m_object, "Sincronizza");
    // Needs the grid, so the derived page must have made it before this runs.
    m_currentId = m_mailings->currentKey();
}

qint64 MailingPage::commonStart()
{
    // Taken from the grid again first, so the command acts on the row that is current now.
    Sincronizza();
    return m_core.commonStart(m_currentId, [this](qint64 id) { return RecordDeleted(id); });
}
