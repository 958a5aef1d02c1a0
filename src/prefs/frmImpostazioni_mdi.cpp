/*
 * Shows and edits fifteen field names and their fifteen default values, each group with its own
 * save button. The constructor builds the controls with "#" number captions, runs LoadIDE over
 * them and then writes the numbered captions. RefreshDb fills both groups from storage; typing
 * enables the matching save button, and a save writes the whole group to its database and fills
 * the boxes again. Form_Resize does the layout, and it does nothing unless the global
 * CurrentPageName names this page.
 */
#include "frmImpostazioni_mdi.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "AdvancedSettings.h"
#include "CaptionFit.h"
#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "FieldSettings.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "SelectOnFocus.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "StoreGlobals.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"

namespace {

using Shell::px;

constexpr const char* kObject = "frmImpostazioni_mdi";

// Design tops of the rows of each group: box 0 alone, then pairs (odd left, even right).
int rowTop(int firstRow, int k)
{
    // The integer division puts an odd box and the even one after it on the same row: k = 1 and k
    // = 2 both give firstRow + 420, k = 3 and k = 4 give firstRow + 840, and k = 13 and k = 14 end
    // at firstRow + 2940.
    return k == 0 ? firstRow : firstRow + 420 * ((k + 1) / 2);
}

// An index below zero marks a control that is not part of an array; it gets no "index" property at
// all. The parent owns the label.
QLabel* makeLabel(const QString& text, const char* name, int index, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (index >= 0) {
        l->setProperty("index", index);
    }
    return l;
}

// Runs `work` on the main window's connection to the database, or on one opened for it.
template <typename Work> void onListDb(Work work)
{
    if (vdb::Database* db = FieldNames::connection()) {
        work(*db);
        return;
    }
    // The connection opened here is local and ends with this call, so `work` must not keep the
    // reference it is given.
    auto db = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
    work(*db);
}

// Follows the pattern of onListDb for the helper database: the connection already open is used if
// there is one, otherwise one that lasts for this call.
template <typename Work> void onHelperDb(Work work)
{
    if (vdb::Database* db = AdvancedSettings::connection()) {
        work(*db);
        return;
    }
    auto db = vdb::Database::open(Store::helperDbPath(ServerPath));
    work(*db);
}

}  // namespace

// The key given here is also the object name the constructor sets, and isFront compares that name
// with the current page.
void frmImpostazioni_mdi::registerPage()
{
    PageRegistry::registerPage<frmImpostazioni_mdi>(Shell::PageKey::Impostazioni);
}

frmImpostazioni_mdi::frmImpostazioni_mdi(QWidget* parent)
    : QWidget(parent)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Impostazioni));
    setWindowTitle(QStringLiteral("#531"));
    setProperty("Tag", QStringLiteral("10095"));
    // The width may shrink to half the design width, because Form_Resize narrows the boxes. The
    // height may not: 10095 is the bottom edge of the last button, 9660 + 435.
    setMinimumSize(px(8100) / 2, px(10095));

    buildControls();
    // This has to follow buildControls, which creates the controls with their "#" captions, and
    // come before the code below that measures captions or adds to them.
    Module1::LoadIDE(this);
    // The snapshot buttons' captions break onto a second line where one is too short.
    CaptionFit::wrap(m_cmdTakeSnap);
    CaptionFit::wrap(m_cmdLoadSnap);
    // The three headings were placed with move alone, so they take their size from their final
    // text here. The prefix is case-sensitive and leaves out the lblEtichetta arrays, which
    // Form_Resize sizes.
    for (QLabel* l : findChildren<QLabel*>()) {
        if (l->objectName().startsWith(QLatin1String("Label"))) {
            l->adjustSize();
        }
    }
    // Box k is field k + 1: the caption carries its number, its last character the access key.
    for (int k = 1; k < 15; ++k) {
        // For k = 1 the caption ends in "&2:", for k = 14 in "1&5:". The ampersand goes in before
        // the colon is added, as it has to stand before the last digit.
        QString caption = Module1::Messaggio(7) + QLatin1Char(' ') + QString::number(k + 1);
        caption.insert(caption.size() - 1, QLatin1Char('&'));
        caption += QLatin1Char(':');
        m_lblEtichetta[k]->setText(caption);
        m_lblEtichettaValore[k]->setText(caption);
    }
    // Box 0 keeps its own caption instead of a number. The second label copies the first after the
    // colon is on, so it needs none added.
    m_lblEtichetta[0]->setText(m_lblEtichetta[0]->text() + QLatin1Char(':'));
    m_lblEtichettaValore[0]->setText(m_lblEtichetta[0]->text());
}

void frmImpostazioni_mdi::buildControls()
{
    // The page keeps just the band of the frame, which Form_Resize stretches to the page's width.
    m_imgBack = (new PageFrame(this,
                     {QStringLiteral("#110"), QStringLiteral("#531"),
                         ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Impostazioni))}))
                    ->band();

    m_cmdTakeSnap = new QPushButton(QStringLiteral("#463"), this);
    m_cmdTakeSnap->setObjectName(QStringLiteral("cmdTakeSnap"));
    m_cmdTakeSnap->setGeometry(px(4440), px(240), px(1575), px(615));
    // Click focus keeps the two snapshot buttons out of the Tab sequence that is chained below.
    m_cmdTakeSnap->setFocusPolicy(Qt::ClickFocus);
    m_cmdLoadSnap = new QPushButton(QStringLiteral("#464"), this);
    m_cmdLoadSnap->setObjectName(QStringLiteral("cmdLoadSnap"));
    m_cmdLoadSnap->setGeometry(px(6120), px(240), px(1575), px(615));
    m_cmdLoadSnap->setFocusPolicy(Qt::ClickFocus);

    auto* label3 = makeLabel(QStringLiteral("#109"), "Label3", -1, this);
    label3->move(px(120), px(1020));
    auto* image3 = makeLabel(QString(), "Image3", -1, this);
    image3->setGeometry(px(120), px(5400), px(360), px(360));
    image3->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(px(360), px(360)));
    auto* label7 = makeLabel(QStringLiteral("#517"), "Label7", -1, this);
    label7->move(px(600), px(5400));
    QFont f7 = label7->font();
    f7.setBold(true);
    label7->setFont(f7);
    auto* line3 = new QFrame(this);
    line3->setObjectName(QStringLiteral("Line3"));
    line3->setFrameShape(QFrame::HLine);
    line3->setGeometry(px(600), px(5640), px(4200), 2);
    auto* label4 = makeLabel(QStringLiteral("#518"), "Label4", -1, this);
    label4->move(px(120), px(5880));

    // Builds one group of fifteen labels and boxes and appends them in order, so that position k
    // in either vector is box k. Both groups use the same columns and differ in their first row,
    // names and target vectors.
    auto makeGroup = [this](int firstRow, const char* labelName, const char* boxName,
                         QVector<QLabel*>& labels, QVector<QLineEdit*>& boxes) {
        for (int k = 0; k < 15; ++k) {
            QLabel* l = makeLabel(k == 0 ? QStringLiteral("#31") : QString(), labelName, k, this);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto* box = new QLineEdit(this);
            box->setObjectName(QString::fromLatin1(boxName));
            box->setProperty("index", k);
            const int top = rowTop(firstRow, k);
            // Box 0 stands alone on the left; after it odd boxes go left and even ones right. Box
            // 3 starts at 1395, box 4 at 4080 with its label at 4080 - 1275 = 2805.
            const bool right = k >= 2 && k % 2 == 0;
            const int left = right ? 4080 : 1395;
            box->setGeometry(px(left), px(top), px(2400), px(285));
            l->setGeometry(px(right ? left - 1275 : 120), px(top), px(k == 0 ? 1155 : 795), px(285));
            // The buddy is what lets the access key in a label's caption move the focus to its
            // box.
            l->setBuddy(box);
            box->installEventFilter(this);
            labels.append(l);
            boxes.append(box);
        }
    };
    makeGroup(1380, "lblEtichetta", "txtCampo", m_lblEtichetta, m_txtCampo);
    m_cmdSaveNames = new QPushButton(QStringLiteral("#28"), this);
    m_cmdSaveNames->setObjectName(QStringLiteral("cmdSaveNames"));
    m_cmdSaveNames->setGeometry(px(4080), px(4800), px(1635), px(435));
    makeGroup(6240, "lblEtichettaValore", "txtValore", m_lblEtichettaValore, m_txtValore);
    m_cmdSaveValues = new QPushButton(QStringLiteral("#28"), this);
    m_cmdSaveValues->setObjectName(QStringLiteral("cmdSaveValues"));
    m_cmdSaveValues->setGeometry(px(4080), px(9660), px(1635), px(435));

    // Tab order: the names, their save, the values, their save.
    QWidget* previous = nullptr;
    // setTabOrder links two widgets at a time, so the chain remembers the last one; the calls
    // below must run in the wanted order.
    auto chain = [&previous, this](QWidget* w) {
        if (previous) {
            setTabOrder(previous, w);
        }
        previous = w;
    };
    for (QLineEdit* b : m_txtCampo) {
        chain(b);
    }
    chain(m_cmdSaveNames);
    for (QLineEdit* b : m_txtValore) {
        chain(b);
    }
    chain(m_cmdSaveValues);

    // Any change of text enables the save button, including one made by the program, unless the
    // box's signals are blocked as in showStoredNames.
    for (QLineEdit* b : m_txtCampo) {
        connect(b, &QLineEdit::textChanged, this, [this] { m_cmdSaveNames->setEnabled(true); });
    }
    for (QLineEdit* b : m_txtValore) {
        connect(b, &QLineEdit::textChanged, this, [this] { m_cmdSaveValues->setEnabled(true); });
    }
    connect(m_cmdSaveNames, &QPushButton::clicked, this, [this] { cmdSaveNames_Click(); });
    connect(m_cmdSaveValues, &QPushButton::clicked, this, [this] { cmdSaveValues_Click(); });
    connect(m_cmdTakeSnap, &QPushButton::clicked, this, [this] { cmdTakeSnap_Click(); });
    connect(m_cmdLoadSnap, &QPushButton::clicked, this, [this] { cmdLoadSnap_Click(); });
}

// The filter watches the boxes of both groups. It passes the event on to the base class instead of
// consuming it, so the box still handles its own focus.
bool frmImpostazioni_mdi::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            SelectOnFocus::afterFocusIn(box, event);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool frmImpostazioni_mdi::isFront() const
{
    return CurrentPageName == objectName();
}

// Clears both detail areas of the main window on activation; without a main window there is
// nothing to clear.
void frmImpostazioni_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(QString(), QString());
        main->WriteExtendedDetails(QString(), QString());
    }
}

// Collects pointers to the live widgets, in field order, so the filler writes straight into the
// page. The page keeps ownership.
AdvancedSettings::ValueBoxes frmImpostazioni_mdi::valueBoxes() const
{
    AdvancedSettings::ValueBoxes boxes;
    for (int k = 0; k < 15; ++k) {
        boxes.values[size_t(k)] = m_txtValore.value(k);
    }
    boxes.save = m_cmdSaveValues;
    return boxes;
}

void frmImpostazioni_mdi::showStoredNames()
{
    VBW_PROC(kObject, "showStoredNames");
    const QStringList names = FieldNames::namesInTagOrder(Module1::FieldCaptions);
    for (int k = 0; k < 15; ++k) {
        // Blocked signals keep the fill from counting as typing, which would enable the save
        // button. A missing name comes out of value(k) as an empty string.
        const QSignalBlocker quiet(m_txtCampo[k]);
        m_txtCampo[k]->setText(names.value(k));
        m_lblEtichettaValore[k]->setText(names.value(k) + QLatin1Char(':'));
    }
    m_cmdSaveNames->setEnabled(false);
    // The captions' column follows the widest caption.
    Form_Resize();
}

// Saves the fifteen names together or not at all. After a refused check or a failed write the
// method returns early, so the typed text stays in the boxes and the button stays enabled for
// another try.
void frmImpostazioni_mdi::cmdSaveNames_Click()
{
    VBW_PROC(kObject, "cmdSaveNames_Click");
    QStringList names;
    for (QLineEdit* b : m_txtCampo) {
        names << b->text().trimmed();
    }
    // Every rule runs over every name; one message says the names were not saved.
    if (!FieldSettings::check(names).isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(48), QMessageBox::Ok, 48, this);
        return;
    }
    if (!VBW_TRAP(onListDb([&names](vdb::Database& db) { FieldSettings::saveNames(db, names); }))) {
        return;
    }
    // Every window that shows the names learns them; the page shows them as stored.
    VBW_TRAP(Module1::AggiornaNomiCampi());
    showStoredNames();
}

void frmImpostazioni_mdi::cmdSaveValues_Click()
{
    VBW_PROC(kObject, "cmdSaveValues_Click");
    QStringList values;
    for (QLineEdit* b : m_txtValore) {
        // Unlike the names, the values are stored exactly as typed, with leading and trailing
        // spaces, and no check runs over them.
        values << b->text();
    }
    if (!VBW_TRAP(onHelperDb([&values](vdb::Database& db) { FieldSettings::saveValues(db, values); }))) {
        return;
    }
    AdvancedSettings::fillFieldValues(valueBoxes(), AdvancedSettings::currentRow());
}

void frmImpostazioni_mdi::cmdTakeSnap_Click()
{
    VBW_PROC(kObject, "cmdTakeSnap_Click");
    frmChooseSnapshotTitle::runFor(this, QStringLiteral("snapsettings"), QString());
}

void frmImpostazioni_mdi::cmdLoadSnap_Click()
{
    VBW_PROC(kObject, "cmdLoadSnap_Click");
    frmChooseSnapshot::runFor(this, QStringLiteral("snapsettings"));
}

// Loads both groups again and replaces text typed but not saved. The two reloads are trapped
// separately, so a failure in the names does not keep the values from being filled.
void frmImpostazioni_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    VBW_TRAP(Module1::AggiornaNomiCampi());
    showStoredNames();
    VBW_TRAP(Release2::AggiornaSettings());
    AdvancedSettings::fillFieldValues(valueBoxes(), AdvancedSettings::currentRow());
}

void frmImpostazioni_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    Form_Resize();
}

void frmImpostazioni_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmImpostazioni_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    // A page that is not in front keeps its old layout; Redraw runs the same code and can bring it
    // up to date later.
    if (!isFront()) {
        return;
    }
    const int width = this->width();
    m_imgBack->resize(width, m_imgBack->height());
    const int m = px(120);
    // The captions' column is as wide as the widest caption, and never narrower than designed.
    int lw = px(1155);
    for (int k = 0; k < 15; ++k) {
        for (QLabel* l : {m_lblEtichetta[k], m_lblEtichettaValore[k]}) {
            // The label's width minus its available width is the part its text cannot use; added
            // to the needed width, it gives the full label width.
            lw = std::max(lw, CaptionFit::needed(l) + l->width() - CaptionFit::available(l));
        }
    }
    // Margin, label, gap, box, gap, label, gap, box, margin.
    const int w = static_cast<int>(std::nearbyint((width - 2 * lw - 5 * m) / 2.0));
    // With width 600, m = 8 and lw = 80, w is (600 - 160 - 40) / 2 = 200. The left box runs from
    // 96 to 296, the right label starts at 304, and the right box runs from 392 to 592, leaving
    // the margin of 8.
    for (int k = 0; k < 15; ++k) {
        QLineEdit* box = m_txtCampo[k];
        QLabel* label = m_lblEtichetta[k];
        const bool right = k >= 2 && k % 2 == 0;
        const int left = right ? 4 * m + 2 * lw + w : 2 * m + lw;
        // On a very narrow page w turns negative; the boxes then keep their last width.
        if (w >= 0) {
            box->resize(w, box->height());
        }
        box->move(left, box->y());
        label->setGeometry(right ? left - lw - m : m, label->y(), lw, label->height());
        // The value row copies x and width from the name row just placed, so the columns of both
        // groups line up; its y and height stay its own.
        m_txtValore[k]->setGeometry(box->x(), m_txtValore[k]->y(), box->width(), m_txtValore[k]->height());
        m_lblEtichettaValore[k]->setGeometry(
            label->x(), m_lblEtichettaValore[k]->y(), lw, m_lblEtichettaValore[k]->height());
    }
    m_cmdSaveNames->move(width - m_cmdSaveNames->width() - m, m_cmdSaveNames->y());
    m_cmdSaveValues->move(m_cmdSaveNames->x(), m_cmdSaveValues->y());
    // One width serves for both snapshot buttons, which are built equally wide; they end up side
    // by side with one margin between them and one at the right edge.
    const int snapWidth = m_cmdTakeSnap->width();
    m_cmdTakeSnap->move(width - 2 * snapWidth - 2 * m, m_cmdTakeSnap->y());
    m_cmdLoadSnap->move(width - snapWidth - m, m_cmdLoadSnap->y());
}
