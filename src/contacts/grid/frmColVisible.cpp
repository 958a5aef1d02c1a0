/*
 * Builds a dialog of check boxes from the table in columnOfBox and carries their state to and from
 * a grid. The constructor creates the boxes, stores each one's column number in its Tag property
 * and then runs Form_Load, which reads captions and visibility from the grid. Nothing is written
 * back until cmdSaveNames_Click, so the grid pointer has to stay valid for as long as the dialog
 * can be used.
 */
#include "frmColVisible.h"

#include <QCheckBox>
#include <QPushButton>

#include "ErrorTrap.h"
#include "GroupingGrid.h"
#include "LoadIDE.h"
#include "TitleFit.h"

namespace {
// Twips at design, 15 to the pixel.
constexpr int px(int twips)
{
    // Integer division drops any remainder: px(3345) is 223 and px(5520) is 368.
    return twips / 15;
}
}  // namespace

frmColVisible::frmColVisible(GroupingGrid* grid, QWidget* parent)
    : QDialog(parent)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("frmColVisible"));
    setWindowTitle(QStringLiteral("#332"));
    setWindowFlags(
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(px(3345), px(5520));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    const QVector<int> cols = columnOfBox();
    for (int i = 0; i < cols.size(); ++i) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("chkColVisible"));
        box->setProperty("index", i);
        // Tag is the only link from a box to its column; loading and saving both parse it back to
        // a number.
        box->setProperty("Tag", QString::number(cols[i]));
        // Box i starts at 8 + 20 * i pixels. The sixteenth starts at 308 and ends at 325, just
        // above the button at 332, so another box needs a taller window.
        box->setGeometry(px(120), px(120 + 300 * i), px(3075), px(255));
        chkColVisible << box;
    }
    cmdSaveNames = new QPushButton(QStringLiteral("#28"), this);
    cmdSaveNames->setObjectName(QStringLiteral("cmdSaveNames"));
    cmdSaveNames->setGeometry(px(2460), px(4980), px(795), px(435));
    connect(cmdSaveNames, &QPushButton::clicked, this, &frmColVisible::cmdSaveNames_Click);
    // Has to come last, because it resizes and fills the boxes and moves the button created above.
    Form_Load();
}

QVector<int> frmColVisible::columnOfBox()
{
    // email, name, info1 to info8, info9 to info13, then the subscription date last.
    return {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 14};
}

void frmColVisible::Form_Load()
{
    VBW_PROC("frmColVisible", "Form_Load");
    VBW_TRAP(Module1::LoadIDE(this));
    // The window opens as wide as its title needs in the title bar; the boxes take the room and
    // the button stays at the right edge.
    if (const int extra = TitleFit::needed(this) - width(); extra > 0) {
        // The size is fixed, so the width has to be fixed anew. For a title needing 260 pixels,
        // extra is 260 - 223 = 37 and the button moves from x 164 to 201.
        setFixedWidth(width() + extra);
        for (QCheckBox* box : chkColVisible) {
            box->resize(box->width() + extra, box->height());
        }
        cmdSaveNames->move(cmdSaveNames->x() + extra, cmdSaveNames->y());
    }
    for (QCheckBox* box : chkColVisible) {
        VBW_TRAP({
            const int column = box->property("Tag").toString().toInt();
            box->setText(m_grid->columnCaption(column));
            box->setChecked(m_grid->columnVisible(column));
        });
    }
}

void frmColVisible::cmdSaveNames_Click()
{
    VBW_PROC("frmColVisible", "cmdSaveNames_Click");
    for (QCheckBox* box : chkColVisible) {
        VBW_TRAP(m_grid->setColumnVisible(
            box->property("Tag").toString().toInt(), box->checkState() != Qt::Unchecked));
    }
    accept();
}
