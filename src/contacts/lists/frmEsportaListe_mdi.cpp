#include "frmEsportaListe_mdi.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmEsporta.h"

namespace {

constexpr const char* kObject = "frmEsportaListe_mdi";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

}  // namespace

void frmEsportaListe_mdi::registerPage()
{
    PageRegistry::registerFactory(QString::fromLatin1(Shell::PageKey::Esporta),
                                  [](QWidget* parent) -> QWidget* { return new frmEsportaListe_mdi(parent); });
}

frmEsportaListe_mdi::frmEsportaListe_mdi(QWidget* parent, vdb::Database* db) : QWidget(parent), m_db(db)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Esporta));
    setWindowTitle(QStringLiteral("#65"));
    setProperty("Tag", QStringLiteral("3855"));

    if (!m_db) {
        try {
            m_ownDb = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
        } catch (const vdb::DbError&) {
            // The main window has reported a list.db that cannot be opened; the page stays empty.
        }
        m_db = m_ownDb ? m_ownDb.get() : ListDataSource::sharedConnection();
    }

    m_imgBack = (new PageFrame(this, {QStringLiteral("#68"), QStringLiteral("#65"),
                                      style()->standardIcon(QStyle::SP_DialogSaveButton)}))->band();

    m_picker = new ListPickerPanel(this, QStringLiteral("LastListExp"), QStringLiteral("#67"),
                                   [this] { return m_db; }, this);
    m_picker->move(px(120), px(1020));
    connect(m_picker, &ListPickerPanel::listChanged, this, [this](int id) { DataList_Reposition(id); });
    connect(m_picker, &ListPickerPanel::detailsWritten, this, &frmEsportaListe_mdi::detailsWritten);

    m_picture2 = new QWidget(this);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_picture2->setGeometry(px(120), px(1860), px(7815), px(1335));
    const int texts[4] = {241, 242, 243, 305};
    for (int i = 0; i < 4; ++i) {
        auto* o = new QRadioButton(QStringLiteral("#%1").arg(texts[i]), m_picture2);
        o->setObjectName(QStringLiteral("optEsporta"));
        o->setProperty("index", i);
        o->setGeometry(0, px(60 + 300 * i), px(7755), px(255));
        m_optEsporta.push_back(o);
    }
    m_optEsporta[0]->setChecked(true);
    m_picker->setFocusControl(m_optEsporta[0]);

    m_cmdEsporta = new QPushButton(QStringLiteral("#66"), this);
    m_cmdEsporta->setObjectName(QStringLiteral("cmdEsporta"));
    m_cmdEsporta->setGeometry(px(120), px(3420), px(1635), px(435));
    connect(m_cmdEsporta, &QPushButton::clicked, this, [this] { cmdEsporta_Click(); });

    Module1::LoadIDE(this);
    PageFrame::of(this)->fitTexts();
    m_picker->Label3()->adjustSize();
}

frmEsportaListe_mdi::~frmEsportaListe_mdi()
{
    VBW_PROC(kObject, "Form_Unload");
    m_picker->SaveLastList();
}

QComboBox* frmEsportaListe_mdi::cboList()
{
    VBW_PROC("frmEsportaListe_mdi", "cboList");
    return m_picker->cboList();
}

ListDataSource* frmEsportaListe_mdi::DataList()
{
    VBW_PROC("frmEsportaListe_mdi", "DataList");
    return m_picker->DataList();
}

void frmEsportaListe_mdi::Popola_cboList()
{
    VBW_PROC(kObject, "Popola_cboList");
    m_picker->Popola_cboList();
}

void frmEsportaListe_mdi::cboList_Click()
{
    VBW_PROC(kObject, "cboList_Click");
    m_picker->cboList_Click();
}

void frmEsportaListe_mdi::DataList_Reposition(int listID)
{
    VBW_PROC(kObject, "DataList_Reposition");
    // The page's contacts are the chosen list's; the wizard reads them by this ID.
    m_contactListId = listID;
}

void frmEsportaListe_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    m_picker->RefreshDb();
}

void frmEsportaListe_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    Form_Resize();
}

void frmEsportaListe_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    m_picker->activate();
}

void frmEsportaListe_mdi::AggiornaDettaglioLista()
{
    VBW_PROC(kObject, "AggiornaDettaglioLista");
    m_picker->AggiornaDettaglioLista();
}

void frmEsportaListe_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmEsportaListe_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    if (CurrentPageName != objectName()) {
        return;  // laid out when the shell brings the page to the front
    }
    m_imgBack->resize(width(), m_imgBack->height());
    m_picker->layoutForPageWidth(width());
}

ContactCsv::Filter frmEsportaListe_mdi::chosenFilter() const
{
    VBW_PROC("frmEsportaListe_mdi", "chosenFilter");
    static const ContactCsv::Filter filters[4] = {ContactCsv::Filter::All, ContactCsv::Filter::Subscribed,
                                                  ContactCsv::Filter::Unsubscribed, ContactCsv::Filter::Enabled};
    for (int i = 0; i < 4; ++i) {
        if (m_optEsporta[size_t(i)]->isChecked()) {
            return filters[i];
        }
    }
    return ContactCsv::Filter::All;
}

void frmEsportaListe_mdi::cmdEsporta_Click()
{
    VBW_PROC(kObject, "cmdEsporta_Click");
    if (!m_picker->hasLists() || m_picker->currentListId() <= 0) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    // The list is read again: another user may have deleted it since it was chosen.
    const std::optional<int> id = m_picker->currentListIdForCommand();
    if (!id) {
        return;
    }
    // A new wizard for every export, on the list the picker shows.
    frmEsporta wizard(m_db, *id, nullptr);
    wizard.txtModo()->setText(ContactCsv::codeOf(chosenFilter()));
    DialogService::instance().modalWindow(wizard);
}
