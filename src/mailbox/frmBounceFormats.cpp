/*
 * Builds a dialog that edits one stored bounce format at a time, with its fields bound to a
 * BounceFormatModel through a QDataWidgetMapper. The mapper's index is the only record of which
 * row is current. Back, forward and new first call leaveRow, which copies the fields into the
 * model and stores the row, and then showRow, which loads the target row and refreshes the counter
 * and the enabled states. Deleting skips the first step, and closing performs only that one. When
 * no database can be had there is neither model nor mapper, and the fields stay empty and
 * disabled.
 */
#include "frmBounceFormats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataWidgetMapper>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "BounceFormatModel.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "SelectOnFocus.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "modAPI.h"

namespace {

const QString kHelpPage = QStringLiteral("velmora_bounce_formats.htm");

// Forms a caption such as "#550" from a text number; the widgets carry these until
// Module1::LoadIDE is run over the finished window.
QString ref(int id)
{
    return QStringLiteral("#%1").arg(id);
}

// Hands back the widget it was given, so that creating, naming and placing it fit in one
// expression. An index of 0 or more is kept in the dynamic property "index", which tells apart
// widgets sharing a name; the default -1 sets no property.
template <class W> W* named(W* w, const char* name, int index = -1)
{
    w->setObjectName(QLatin1String(name));
    if (index >= 0) {
        w->setProperty("index", index);
    }
    return w;
}

}  // namespace

frmBounceFormats::frmBounceFormats(vdb::Database* helperDb, QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC("frmBounceFormats", "Form_Load");
    setObjectName(QStringLiteral("frmBounceFormats"));
    setWindowTitle(ref(550));
    setModal(true);

    // The caller's connection comes first, then the shared one, and only then a connection opened
    // here. m_ownDb owns that last one and m_db merely points to it; if opening yields nothing,
    // m_db stays null and no model is built below.
    m_db = helperDb ? helperDb : SnapshotStore::helperDatabase();
    if (m_db == nullptr) {
        VBW_TRAP(m_ownDb = vdb::Database::open(Store::helperDbPath(ServerPath)));
        m_db = m_ownDb.get();
    }

    auto* grid = new QGridLayout(this);
    auto* heading = named(new QLabel(ref(550), this), "lblHeading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 0, 1, 4);

    for (int i = 0; i < 6; ++i) {
        m_txtBounce[i] = named(new QLineEdit(this), "txtBounce", i);
        m_txtBounce[i]->installEventFilter(this);
    }
    m_txtBounce[0]->setFont(bold);
    for (int i = 0; i < 2; ++i) {
        m_cboHeader[i] = named(new QComboBox(this), "cboHeader", i);
        m_cboHeader[i]->setEditable(true);
        // Other header names may be typed, but NoInsert keeps Enter from adding them to the three
        // on offer.
        m_cboHeader[i]->setInsertPolicy(QComboBox::NoInsert);
        m_cboHeader[i]->addItems(
            {QStringLiteral("Content-Type"), QStringLiteral("From"), QStringLiteral("Subject")});
        // The filter goes on the line edit inside the combo box, because eventFilter reacts only
        // to a QLineEdit.
        m_cboHeader[i]->lineEdit()->installEventFilter(this);
    }
    m_chkSSL = named(new QCheckBox(ref(567), this), "chkSSL");

    // The examples shown after the help text, in the order of the help images.
    const char* const examples[7] = {"*delivery*failure*,*undelivered*", "From", "*postmaster*",
        "Content-Type", "*delivery*status*", "error,failure", "postmaster@*"};
    for (int i = 0; i < 7; ++i) {
        m_imgHelp[i] = named(new QToolButton(this), "imgHelpSettings", i);
        m_imgHelp[i]->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
        m_imgHelp[i]->setAutoRaise(true);
        m_imgHelp[i]->setToolTip(QLatin1String(examples[i]));
        connect(m_imgHelp[i], &QToolButton::clicked, this, [this, i] { imgHelpSettings_Click(i); });
    }

    int row = 1;
    grid->addWidget(named(new QLabel(ref(427), this), "lblTitle"), row, 0);
    grid->addWidget(m_txtBounce[0], row, 1, 1, 2);
    grid->addWidget(m_chkSSL, row, 3);
    ++row;
    grid->addWidget(named(new QLabel(ref(563), this), "lblSubject"), row, 0);
    grid->addWidget(m_txtBounce[1], row, 1, 1, 2);
    grid->addWidget(m_imgHelp[0], row, 3);
    ++row;
    grid->addWidget(named(new QLabel(ref(564), this), "lblHeaders"), row, 0, 1, 4);
    // Header row h takes content box 4 + h and help images 1 + 2h and 2 + 2h: box 4 with images 1
    // and 2 for the first row, box 5 with images 3 and 4 for the second.
    for (int h = 0; h < 2; ++h) {
        ++row;
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("%1.").arg(h + 1), this));
        line->addWidget(named(new QLabel(ref(484), this), "lblHeaderName", h));
        line->addWidget(m_cboHeader[h], 1);
        line->addWidget(m_imgHelp[1 + 2 * h]);
        line->addWidget(named(new QLabel(ref(485), this), "lblHeaderContent", h));
        line->addWidget(m_txtBounce[4 + h], 2);
        line->addWidget(m_imgHelp[2 + 2 * h]);
        grid->addLayout(line, row, 0, 1, 4);
    }
    ++row;
    grid->addWidget(named(new QLabel(ref(565), this), "lblBody"), row, 0);
    grid->addWidget(m_txtBounce[2], row, 1, 1, 2);
    grid->addWidget(m_imgHelp[5], row, 3);
    ++row;
    grid->addWidget(named(new QLabel(ref(566), this), "lblExclude"), row, 0);
    grid->addWidget(m_txtBounce[3], row, 1, 1, 2);
    grid->addWidget(m_imgHelp[6], row, 3);

    ++row;
    auto* buttons = new QHBoxLayout;
    m_cmdBack = named(new QPushButton(this), "cmdBack");
    m_cmdBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_lblPosition = named(new QLabel(this), "lblPosition");
    m_lblPosition->setAlignment(Qt::AlignCenter);
    m_cmdForward = named(new QPushButton(this), "cmdForward");
    m_cmdForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_cmdNewBlank = named(new QPushButton(ref(568), this), "cmdNewBlank");
    m_cmdDeleteThis = named(new QPushButton(ref(569), this), "cmdDeleteThis");
    m_cmdOK = named(new QPushButton(ref(2), this), "cmdOK");
    m_cmdOK->setDefault(true);
    // The element type is spelled out because a label stands among the buttons, and a bare braced
    // list of different pointer types could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_cmdBack, m_lblPosition, m_cmdForward}) {
        buttons->addWidget(w);
    }
    buttons->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{m_cmdNewBlank, m_cmdDeleteThis, m_cmdOK}) {
        buttons->addWidget(w);
    }
    grid->addLayout(buttons, row, 0, 1, 4);

    connect(m_cmdBack, &QPushButton::clicked, this, &frmBounceFormats::cmdBack_Click);
    connect(m_cmdForward, &QPushButton::clicked, this, &frmBounceFormats::cmdForward_Click);
    connect(m_cmdNewBlank, &QPushButton::clicked, this, &frmBounceFormats::cmdNewBlank_Click);
    connect(m_cmdDeleteThis, &QPushButton::clicked, this, &frmBounceFormats::cmdDeleteThis_Click);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmBounceFormats::cmdOK_Click);

    // Called once the captioned widgets exist, since it is handed the window as a whole.
    Module1::LoadIDE(this);
    // The help images: the help text, a blank, then the example of their input.
    for (QToolButton* img : m_imgHelp) {
        if (!img->toolTip().isEmpty()) {
            img->setToolTip(Release2::MessaggioRel2(147) + QLatin1Char(' ') + img->toolTip());
        }
    }

    if (m_db != nullptr) {
        m_model = new BounceFormatModel(*m_db, this);
        m_mapper = new QDataWidgetMapper(this);
        // With manual submission the fields reach the model only when leaveRow calls submit(), not
        // each time a field loses the focus.
        m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
        m_mapper->setModel(m_model);
        m_mapper->addMapping(m_txtBounce[0], BounceFormatModel::Title);
        m_mapper->addMapping(m_chkSSL, BounceFormatModel::Hard);
        m_mapper->addMapping(m_txtBounce[1], BounceFormatModel::Subject);
        // Naming the property binds the text of the combo box, typed or chosen, rather than a
        // position in its list.
        m_mapper->addMapping(m_cboHeader[0], BounceFormatModel::HeaderName1, "currentText");
        m_mapper->addMapping(m_txtBounce[4], BounceFormatModel::HeaderContent1);
        m_mapper->addMapping(m_cboHeader[1], BounceFormatModel::HeaderName2, "currentText");
        m_mapper->addMapping(m_txtBounce[5], BounceFormatModel::HeaderContent2);
        m_mapper->addMapping(m_txtBounce[2], BounceFormatModel::Body);
        m_mapper->addMapping(m_txtBounce[3], BounceFormatModel::Exclude);
        VBW_TRAP(m_model->reload());
    }
    // Also runs when there is no model or no row, and then leaves the fields empty and disabled.
    showRow(0);
}

frmBounceFormats::~frmBounceFormats() = default;

// Gives -1 without a mapper, as count() gives 0 without a model, so the callers can compare rows
// before anything has been loaded.
int frmBounceFormats::currentRow() const
{
    return m_mapper ? m_mapper->currentIndex() : -1;
}

int frmBounceFormats::count() const
{
    return m_model ? m_model->rowCount() : 0;
}

// Copies the fields into the model first, because submitRow stores what the model holds. The row
// is read once beforehand, so both steps concern the same format. No result is returned: the
// callers go on to the next row whatever comes of the store.
void frmBounceFormats::leaveRow()
{
    VBW_PROC("frmBounceFormats", "leaveRow");
    const int row = currentRow();
    if (row < 0 || m_model == nullptr) {
        return;
    }
    m_mapper->submit();
    VBW_TRAP(m_model->submitRow(row));
}

void frmBounceFormats::showRow(int row)
{
    VBW_PROC("frmBounceFormats", "showRow", VBW_ARG(qint64(row)));
    if (m_mapper == nullptr || count() == 0) {
        if (m_mapper) {
            m_mapper->setCurrentIndex(-1);
        }
        // With no row left to load, the mapper has nothing to put in the fields, so the last
        // format's text is cleared by hand.
        for (QLineEdit* e : m_txtBounce) {
            e->clear();
        }
        for (QComboBox* c : m_cboHeader) {
            c->setCurrentText(QString());
        }
        m_chkSSL->setChecked(false);
    } else {
        // The clamp is what stops the arrows at the ends. With 3 formats, forward from row 2 asks
        // for 3 and gets 2, and back from row 0 asks for -1 and gets 0.
        m_mapper->setCurrentIndex(qBound(0, row, count() - 1));
    }
    DataBounce_Reposition();
}

// Reads the mapper's index, so it has to run after that index has been set. Positions are shown
// counting from one: row 1 of 3 reads "2/3", and an empty table reads "0/0" with the fields and
// the delete button disabled.
void frmBounceFormats::DataBounce_Reposition()
{
    VBW_PROC("frmBounceFormats", "DataBounce_Reposition");
    const int row = currentRow();
    const bool current = row >= 0 && row < count();
    m_lblPosition->setText(QStringLiteral("%1/%2").arg(current ? row + 1 : 0).arg(count()));
    m_cmdDeleteThis->setEnabled(current);
    for (QLineEdit* e : m_txtBounce) {
        e->setEnabled(current);
    }
    for (QComboBox* c : m_cboHeader) {
        c->setEnabled(current);
    }
    m_chkSSL->setEnabled(current);
}

void frmBounceFormats::cmdBack_Click()
{
    VBW_PROC("frmBounceFormats", "cmdBack_Click");
    if (count() == 0) {
        return;
    }
    // Has to come before showRow, which overwrites the fields with the next row's values.
    leaveRow();
    showRow(currentRow() - 1);
}

void frmBounceFormats::cmdForward_Click()
{
    VBW_PROC("frmBounceFormats", "cmdForward_Click");
    if (count() == 0) {
        return;
    }
    leaveRow();
    showRow(currentRow() + 1);
}

void frmBounceFormats::cmdNewBlank_Click()
{
    VBW_PROC("frmBounceFormats", "cmdNewBlank_Click");
    if (m_model == nullptr) {
        return;
    }
    leaveRow();
    // The optional holds the new row's number. When it is empty, the row that was current is shown
    // again.
    const std::optional<int> row = VBW_TRAP_VALUE(m_model->addBlank());
    showRow(row ? *row : currentRow());
}

void frmBounceFormats::cmdDeleteThis_Click()
{
    VBW_PROC("frmBounceFormats", "cmdDeleteThis_Click");
    const int row = currentRow();
    if (m_model == nullptr || row < 0) {
        return;
    }
    // leaveRow is not called here: the text in the fields belongs to the row being deleted.
    VBW_TRAP(m_model->deleteRow(row));
    showRow(0);
}

void frmBounceFormats::cmdOK_Click()
{
    VBW_PROC("frmBounceFormats", "cmdOK_Click");
    // accept() leads to done(), which stores the current row, so nothing is stored here.
    accept();
}

// Each help image opens the same page; the index goes no further than VBW_ARG.
void frmBounceFormats::imgHelpSettings_Click(int index)
{
    VBW_PROC("frmBounceFormats", "imgHelpSettings_Click", VBW_ARG(qint64(index)));
    modAPI::Lancia(Module1::HelpPath(kHelpPage), QString());
}

// OK arrives here through accept(), Escape and the close box through reject(), so this one place
// stores the last edits. m_closed is never set back, so a second call on the same object stores
// nothing more.
void frmBounceFormats::done(int r)
{
    VBW_PROC("frmBounceFormats", "Form_Unload");
    if (!m_closed) {
        m_closed = true;
        leaveRow();
    }
    QDialog::done(r);
}

bool frmBounceFormats::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched)) {
            SelectOnFocus::afterFocusIn(e, event);
        }
    }
    // The event is passed on after the selection is handled, so the line edit still gets its own
    // focus processing.
    return QDialog::eventFilter(watched, event);
}
