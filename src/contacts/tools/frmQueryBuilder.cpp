/*
 * Lays out five condition rows, an AND/OR choice, an action and a choice for the rest of the list,
 * and turns them into statements. ask() stores the list id in a hidden box, runs the window
 * modally and returns a result only when the tag reads "OK". The two combo handlers keep a row
 * consistent: its value box opens only after a field and an operator are chosen. On OK, inputs()
 * reads the controls, MakeQueryText() fills m_queries, and the window closes only if at least one
 * statement is not empty.
 */
#include "frmQueryBuilder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include "DialogHead.h"
#include "DialogService.h"
#include "CaptionFit.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "LoadIDE.h"
#include "TitleFit.h"
#include "Messages.h"
#include "NamedControl.h"
#include "SearchTexts.h"
#include "SelectOnFocus.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"

using Controls::named;

// The steps depend on their order. Controls are created with caption codes, LoadIDE replaces these
// with translated texts, and only then are widths measured and the lists filled. The combo
// handlers are connected after the filling, so that filling runs none of them; the default radio
// buttons are checked after the connecting, because the action's handler has to run once.
frmQueryBuilder::frmQueryBuilder(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQueryBuilder"));
    setWindowTitle(QStringLiteral(":90"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    DialogHead::paintWhite(this);

    QFont bold = font();
    bold.setBold(true);
    auto* title = named(new QLabel(QStringLiteral(":90"), this), "Label1");
    title->setFont(bold);
    title->setGeometry(16, 12, 420, 20);
    cmdTakeSnap = named(new QToolButton(this), "cmdTakeSnap");
    cmdTakeSnap->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    cmdTakeSnap->setGeometry(470, 8, 28, 28);
    cmdLoadSnap = named(new QToolButton(this), "cmdLoadSnap");
    cmdLoadSnap->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    cmdLoadSnap->setGeometry(502, 8, 28, 28);

    auto* heading = named(new QLabel(QStringLiteral(":91"), this), "lblEtichetta", 2);
    heading->setGeometry(16, 44, 420, 18);
    // These labels are never shown. They are children of the window so that LoadIDE translates
    // them with the rest; their texts then become the operator names in all five rows.
    for (int i = 0; i < 8; ++i) {
        auto* l = named(new QLabel(QStringLiteral(":%1").arg(101 + i), this), "lblOperator", i);
        l->hide();
        lblOperator.append(l);
    }
    // Rows stand 30 pixels apart, at y = 66, 96, 126, 156 and 186. Operator and value start
    // disabled, which is the state the handlers give to a row without a field.
    for (int i = 0; i < 5; ++i) {
        const int y = 66 + i * 30;
        auto* f = named(new QComboBox(this), "cboFieldName", i);
        f->setGeometry(16, y, 160, 24);
        auto* o = named(new QComboBox(this), "cboOperator", i);
        o->setGeometry(184, y, 170, 24);
        o->setEnabled(false);
        auto* v = named(new QLineEdit(this), "txtValue", i);
        v->setGeometry(362, y, 168, 24);
        v->setEnabled(false);
        v->installEventFilter(this);
        cboFieldName.append(f);
        cboOperator.append(o);
        txtValue.append(v);
    }
    // From here y runs down the form: 222 for the check box, then 248, 278, 300, 354 and 376, and
    // 410 for the buttons, which gives a window height of 450.
    int y = 66 + 5 * 30 + 6;
    chkCaseSensitive = named(new QCheckBox(QStringLiteral("#312"), this), "chkCaseSensitive");
    chkCaseSensitive->setGeometry(16, y, 250, 20);
    y += 26;
    // Radio buttons with the same parent exclude each other by default. The three button groups
    // keep the join, the action and the choice for the rest independent.
    auto* andOr = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        optAndOr[i] = named(new QRadioButton(QStringLiteral(":%1").arg(92 + i), this), "optAndOr", i);
        optAndOr[i]->setGeometry(16 + i * 260, y, 250, 20);
        andOr->addButton(optAndOr[i]);
    }
    y += 30;
    auto* actionHeading = named(new QLabel(QStringLiteral(":94"), this), "lblEtichetta", 0);
    actionHeading->setFont(bold);
    actionHeading->setGeometry(16, y, 420, 18);
    y += 22;
    auto* actions = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        optAction[i] = named(new QRadioButton(QStringLiteral(":%1").arg(95 + i), this), "optAction", i);
        // Two columns by two rows: buttons 0 and 1 stand at y = 300, buttons 2 and 3 below them at
        // y = 324.
        optAction[i]->setGeometry(16 + (i % 2) * 260, y + (i / 2) * 24, 250, 20);
        actions->addButton(optAction[i]);
    }
    y += 54;
    auto* othersHeading = named(new QLabel(QStringLiteral(":99"), this), "lblEtichetta", 1);
    othersHeading->setFont(bold);
    othersHeading->setGeometry(16, y, 420, 18);
    y += 22;
    auto* others = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        // The second button gets no caption here; optAction_Click writes it, since it depends on
        // the chosen action.
        optOthers[i] =
            named(new QRadioButton(i == 0 ? QStringLiteral(":100") : QString(), this), "optOthers", i);
        optOthers[i]->setGeometry(16 + i * 260, y, 250, 20);
        others->addButton(optOthers[i]);
    }
    y += 34;
    txtListID = named(new QLineEdit(this), "txtListID");
    txtListID->hide();
    cmdOK = named(new QPushButton(QStringLiteral("#2"), this), "cmdOK");
    cmdOK->setGeometry(330, y, 96, 28);
    cmdAnnulla = named(new QPushButton(QStringLiteral("#59"), this), "cmdAnnulla");
    cmdAnnulla->setGeometry(434, y, 96, 28);
    setFixedSize(546, y + 40);

    Module1::LoadIDE(this);
    // The window opens as wide as its title needs in the title bar: what stands at its right edge
    // moves with it and the value boxes take the room.
    if (const int extra = TitleFit::needed(this) - width(); extra > 0) {
        // For example, a title needing 600 pixels in the 546 wide window gives extra = 54:
        // cmdTakeSnap moves from x = 470 to 524 and the value boxes grow from 168 to 222.
        setFixedWidth(width() + extra);
        for (QWidget* w : std::initializer_list<QWidget*>{cmdTakeSnap, cmdLoadSnap, cmdOK, cmdAnnulla}) {
            w->move(w->x() + extra, w->y());
        }
        for (QLineEdit* v : txtValue) {
            v->resize(v->width() + extra, v->height());
        }
    }
    // The title is long in most languages: it takes the room up to the snapshot buttons, and a
    // second line when that is not enough.
    CaptionFit::grow(title, cmdTakeSnap, 8, cmdTakeSnap->width());
    if (!CaptionFit::fits(title)) {
        title->setWordWrap(true);
        title->setGeometry(title->x(), 4, title->width(), heading->y() - 6);
    }

    // The lists, filled from the translated captions.
    const auto& c = Module1::FieldCaptions;
    // Entry 0 of both lists is blank and serves to clear the row. The operators follow as entries
    // 1 to 8, in the order of lblOperator; inputs() passes on the bare index, so a changed order
    // changes what a choice means.
    for (int i = 0; i < 5; ++i) {
        cboOperator[i]->addItem(QString());
        for (QLabel* l : lblOperator) {
            cboOperator[i]->addItem(l->text());
        }
        // Adding the first item to an empty combo box makes it current, so the "no selection"
        // state has to be set again.
        cboOperator[i]->setCurrentIndex(-1);
        cboFieldName[i]->addItem(QString());
        cboFieldName[i]->addItem(c[1]);
        cboFieldName[i]->addItem(c[0]);
        // The position in the list is not the caption number: entry 1 is caption 1, entry 2 is
        // caption 0, entry 3 is caption 3, entry 5 is caption 6, entry 15 is caption 16, and the
        // notes field comes last as entry 16.
        for (int k : {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
            cboFieldName[i]->addItem(c[size_t(k)]);
        }
        cboFieldName[i]->addItem(SearchTexts::text(SearchTexts::NotesField));
        cboFieldName[i]->setCurrentIndex(-1);
        // The comparison names are long: the comparison box grows, the value box beside it
        // gives up width on its left.
        CaptionFit::grow(cboOperator[i], txtValue[i], 8, 100);
        connect(cboFieldName[i], &QComboBox::currentIndexChanged, this, [this, i] { cboFieldName_Click(i); });
        connect(cboOperator[i], &QComboBox::currentIndexChanged, this, [this, i] { cboOperator_Click(i); });
    }
    for (int i = 0; i < 4; ++i) {
        connect(optAction[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // A change of action toggles two buttons, the old one off and the new one on; only the
            // new one counts.
            if (on) {
                optAction_Click(i);
            }
        });
    }
    optAndOr[0]->setChecked(true);
    optOthers[0]->setChecked(true);
    // Checking this button runs optAction_Click(0), which gives optOthers[1] its first caption.
    optAction[0]->setChecked(true);
    cmdTakeSnap->setToolTip(Release2::MessaggioRel2(63));
    cmdLoadSnap->setToolTip(Release2::MessaggioRel2(64));

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdAnnulla, &QPushButton::clicked, this, [this] { cmdAnnulla_Click(); });
    connect(cmdTakeSnap, &QToolButton::clicked, this, [this] { cmdTakeSnap_Click(); });
    connect(cmdLoadSnap, &QToolButton::clicked, this, [this] { cmdLoadSnap_Click(); });
}

// The dialog is local to the call, so its tag starts empty each time and the result is copied out
// before the dialog is destroyed. Closing it without OK leaves the tag empty and yields nothing.
std::optional<QueryBuilderStatements::Result> frmQueryBuilder::ask(QWidget* parent, int listId)
{
    frmQueryBuilder dlg(parent);
    dlg.txtListID->setText(QString::number(listId));
    DialogService::instance().modalWindow(dlg);
    if (dlg.Tag() != QLatin1String("OK")) {
        return std::nullopt;
    }
    return dlg.queries();
}

// Without a field the row is emptied from left to right: operator, then value. The blank entry is
// turned into index -1, and the signal of that change re-enters this method, which then takes the
// second branch.
void frmQueryBuilder::cboFieldName_Click(int Index)
{
    VBW_PROC("frmQueryBuilder", "cboFieldName_Click", VBW_ARG(Index));
    QComboBox* f = cboFieldName[Index];
    QComboBox* o = cboOperator[Index];
    if (f->currentIndex() == 0) {
        f->setCurrentIndex(-1);  // runs this rule again for "no selection"
        return;
    }
    if (f->currentIndex() < 0) {
        o->setEnabled(false);
        o->setCurrentIndex(-1);
        // Called directly as well, because setCurrentIndex sends no signal when the operator
        // already stood at -1.
        cboOperator_Click(Index);
        return;
    }
    o->setEnabled(true);
}

// The blank operator clears the whole row, field included. The nested calls end because each of
// them sets -1, which is not the blank entry 0.
void frmQueryBuilder::cboOperator_Click(int Index)
{
    VBW_PROC("frmQueryBuilder", "cboOperator_Click", VBW_ARG(Index));
    QComboBox* o = cboOperator[Index];
    QLineEdit* v = txtValue[Index];
    if (o->currentIndex() == 0) {
        o->setCurrentIndex(-1);
        cboFieldName[Index]->setCurrentIndex(-1);
        cboOperator_Click(Index);
        return;
    }
    if (o->currentIndex() < 0) {
        v->setEnabled(false);
        v->clear();
        return;
    }
    v->setEnabled(true);
}

void frmQueryBuilder::optAction_Click(int Index)
{
    VBW_PROC("frmQueryBuilder", "optAction_Click", VBW_ARG(Index));
    const int opposite = int(QueryBuilderStatements::opposite(QueryBuilderStatements::Action(Index)));
    optOthers[1]->setText(optAction[opposite]->text());
}

// The event is only observed: it goes on to the base class, so the value box still handles its own
// focus change.
bool frmQueryBuilder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (QLineEdit* v : txtValue) {
            if (watched == v) {
                // Typing replaces the value.
                SelectOnFocus::afterFocusIn(v, event);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// An unused row is passed as index -1 for field and operator with an empty value, since the
// handlers never leave a combo on the blank entry.
QueryBuilderStatements::Inputs frmQueryBuilder::inputs() const
{
    QueryBuilderStatements::Inputs in;
    in.listId = QueryBuilderStatements::listIdFromText(txtListID->text());
    for (int i = 0; i < 5; ++i) {
        in.rows[size_t(i)] = {
            cboFieldName[i]->currentIndex(), cboOperator[i]->currentIndex(), txtValue[i]->text()};
    }
    in.caseSensitive = chkCaseSensitive->checkState() == Qt::Checked;
    in.orJoin = optAndOr[1]->isChecked();
    for (int i = 0; i < 4; ++i) {
        if (optAction[i]->isChecked()) {
            // The button's index is cast to the enum, so the order of optAction has to match the
            // order of Action.
            in.action = QueryBuilderStatements::Action(i);
        }
    }
    in.oppositeOnRest = optOthers[1]->isChecked();
    return in;
}

void frmQueryBuilder::MakeQueryText()
{
    VBW_PROC("frmQueryBuilder", "MakeQueryText");
    m_queries = QueryBuilderStatements::build(inputs());
}

// The statements are rebuilt at each press, so a refused attempt leaves nothing behind for the
// next one. The tag is set just before accept(), and it, not the dialog's result code, is what
// ask() tests.
void frmQueryBuilder::cmdOK_Click()
{
    VBW_PROC("frmQueryBuilder", "cmdOK_Click");
    MakeQueryText();
    if (m_queries.matching.isEmpty() && m_queries.rest.isEmpty()) {
        // Nothing to change: the builder stays open, and says what it lacks.
        DialogService::show(DialogService::Icon::Information, SearchTexts::text(SearchTexts::NoCondition),
            QMessageBox::Ok, SearchTexts::NoCondition, this);
        return;
    }
    m_tag = QStringLiteral("OK");
    accept();
}

void frmQueryBuilder::cmdAnnulla_Click()
{
    VBW_PROC("frmQueryBuilder", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

// The snapshot windows get this form itself, along with the name of the table that holds its
// snapshots.
void frmQueryBuilder::cmdTakeSnap_Click()
{
    VBW_PROC("frmQueryBuilder", "cmdTakeSnap_Click");
    frmChooseSnapshotTitle::runFor(this, QStringLiteral("snapquery"), QString());
}

void frmQueryBuilder::cmdLoadSnap_Click()
{
    VBW_PROC("frmQueryBuilder", "cmdLoadSnap_Click");
    frmChooseSnapshot::runFor(this, QStringLiteral("snapquery"));
}
