/*
 * Builds the common part of a list page and passes the shell's calls on to its picker panel. The
 * constructor settles the names and the connection before it makes the frame and the panel,
 * because both steps feed what follows. The panel's signals then come back as listChosen and
 * detailsWritten. Layout waits until the page is the current one.
 */
#include "PickerPage.h"

#include <QButtonGroup>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "Messages.h"
#include "PageFrame.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

PickerPage::PickerPage(const Design& design, const QIcon& picture, QWidget* parent, vdb::Database* db)
    : QWidget(parent)
    , m_object(design.key)
    , m_db(db)
{
    VBW_PROC(m_object, "Form_Load");
    name(this, design.key, design.title, design.tag);
    // Has to precede the panel, which gets list.db through a callback that returns m_db as it is
    // at the time of the call.
    m_db = listDb(m_db, m_ownDb);

    m_frame = new PageFrame(this, {design.heading, design.title, picture});
    m_picker = new ListPickerPanel(
        this, design.lastListSetting, design.pickerHeading, [this] { return m_db; }, this);
    m_picker->move(Shell::px(120), Shell::px(1020));
    forwardTo(m_picker, m_object);
    // While this constructor runs, a signal would reach the empty listChosen of this class, not a
    // derived page's override.
    connect(m_picker, &ListPickerPanel::listChanged, this, [this](int id) { listChosen(id); });
    connect(m_picker, &ListPickerPanel::detailsWritten, this, &PickerPage::detailsWritten);
}

// The list is saved in the body because m_ownDb and the child widgets are destroyed only after it.
PickerPage::~PickerPage()
{
    VBW_PROC(m_object, "Form_Unload");
    m_picker->SaveLastList();
}

std::vector<QRadioButton*> PickerPage::addOptions(
    QWidget* parent, const char* name, const std::vector<int>& texts, int left, int top, QButtonGroup* group)
{
    std::vector<QRadioButton*> options;
    for (int i = 0; i < int(texts.size()); ++i) {
        auto* o = new QRadioButton(QStringLiteral("#%1").arg(texts[size_t(i)]), parent);
        o->setObjectName(QString::fromLatin1(name));
        o->setProperty("index", i);
        o->setGeometry(Shell::px(left), Shell::px(top + 300 * i), Shell::px(7755), Shell::px(255));
        if (group) {
            // The button's id in the group equals its "index" property, so the group's checkedId()
            // is the position in `texts`.
            group->addButton(o, i);
        }
        options.push_back(o);
    }
    return options;
}

QPushButton* PickerPage::addCommandButton(
    const char* name, const QString& caption, const QRect& twips, const std::function<void()>& click)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(
        Shell::px(twips.x()), Shell::px(twips.y()), Shell::px(twips.width()), Shell::px(twips.height()));
    // The lambda holds its own copy of `click`, so the caller's function object may be a
    // temporary.
    connect(b, &QPushButton::clicked, this, [click] { click(); });
    return b;
}

std::optional<int> PickerPage::listForCommand()
{
    if (!m_picker->hasLists() || m_picker->currentListId() <= 0) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return std::nullopt;
    }
    return m_picker->currentListIdForCommand();
}

void PickerPage::fitTexts()
{
    m_frame->fitTexts();
    m_picker->Label3()->adjustSize();
}

void PickerPage::RefreshDb()
{
    VBW_PROC(m_object, "RefreshDb");
    m_picker->RefreshDb();
}

void PickerPage::Redraw()
{
    VBW_PROC(m_object, "Redraw");
    Form_Resize();
}

void PickerPage::PageActivated()
{
    VBW_PROC(m_object, "Form_Activate");
    m_picker->activate();
}

void PickerPage::AggiornaDettaglioLista()
{
    VBW_PROC(m_object, "AggiornaDettaglioLista");
    m_picker->AggiornaDettaglioLista();
}

void PickerPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void PickerPage::Form_Resize()
{
    VBW_PROC(m_object, "Form_Resize");
    // A page in the background skips the work; Redraw runs this method again for it later.
    if (CurrentPageName != objectName()) {
        return;  // laid out when the shell brings the page to the front
    }
    m_frame->fitWidth(width());
    m_picker->layoutForPageWidth(width());
}
