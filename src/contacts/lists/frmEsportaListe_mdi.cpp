/*
 * Builds the export page on the shared picker page: four options choose which contacts to take,
 * and one button starts the export. A press first asks the base class for a usable list, then
 * builds a wizard on the stack for that list, hands it the filter code and runs it modally. The
 * options are read only at the press, so changing them earlier has no other effect.
 */
#include "frmEsportaListe_mdi.h"

#include <QApplication>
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
#include "ShellIcons.h"
#include "StoreGlobals.h"
#include "frmEsporta.h"

namespace {

constexpr const char* kObject = "frmEsportaListe_mdi";
const PickerPage::Design kDesign = {Shell::PageKey::Esporta, QStringLiteral("#65"), QStringLiteral("3855"),
    QStringLiteral("#68"), QStringLiteral("LastListExp"), QStringLiteral("#67")};

using Shell::px;

}  // namespace

frmEsportaListe_mdi::frmEsportaListe_mdi(QWidget* parent, vdb::Database* db)
    : PickerPage(kDesign, ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Esporta)), parent, db)
{
    VBW_PROC(kObject, "Form_Load");
    m_picture2 = new QWidget(this);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_picture2->setGeometry(px(120), px(1860), px(7815), px(1335));
    m_optEsporta = addOptions(m_picture2, "optEsporta", {241, 242, 243, 305}, 0, 60);
    m_optEsporta[0]->setChecked(true);
    picker()->setFocusControl(m_optEsporta[0]);

    m_cmdEsporta = addCommandButton(
        "cmdEsporta", QStringLiteral("#66"), {120, 3420, 1635, 435}, [this] { cmdEsporta_Click(); });

    Module1::LoadIDE(this);
    fitTexts();
}

void frmEsportaListe_mdi::registerPage()
{
    PageRegistry::registerPage<frmEsportaListe_mdi>(Shell::PageKey::Esporta);
}

ContactCsv::Filter frmEsportaListe_mdi::chosenFilter() const
{
    VBW_PROC("frmEsportaListe_mdi", "chosenFilter");
    // Follows the order of the options built in the constructor, so the caption ids there and this
    // table must change together: with the third option on, i is 2 and the result is Unsubscribed.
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
    const std::optional<int> id = listForCommand();
    if (!id) {
        return;
    }
    // A new wizard for every export, on the list the picker shows.
    frmEsporta wizard(database(), *id, nullptr);
    // The code has to be in the box before the modal call, which returns only once the wizard has
    // closed.
    wizard.txtModo()->setText(ContactCsv::codeOf(chosenFilter()));
    DialogService::instance().modalWindow(wizard);
}
