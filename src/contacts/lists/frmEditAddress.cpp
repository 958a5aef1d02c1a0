/*
 * Builds the contact dialog in code and reports its outcome through m_tag. The constructor makes
 * fifteen label and box pairs that share one index, and values, setValues and captionIndexOfBox
 * keep to the same index. The column is fitted after the captions have their final texts. A change
 * in a box enables Save; Save sets the tag to "OK" and closes the dialog, Cancel clears it. The
 * boxes keep their texts, so the caller can read them after the dialog has closed.
 */
#include "frmEditAddress.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "CaptionFit.h"
#include "DialogHead.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "LoadIDE.h"
#include "SelectOnFocus.h"

namespace {

// Layout values are design twips; the window works in logical pixels at 15 twips each.
constexpr int px(int twips)
{
    // Adding 7 before the integer division rounds to the nearest pixel: 285 twips give 292 / 15 =
    // 19, where plain division would also give 19, but 6195 / 15 = 413 and 1499 twips give 100,
    // not 99.
    return (twips + 7) / 15;
}

}  // namespace

int frmEditAddress::captionIndexOfBox(int i)
{
    // The boxes start with address then name, while FieldCaptions has the name at 0 and the
    // address at 1. Indices 2 and 5 are passed over: box 2 (info1) takes caption 3 and box 4
    // (info3) takes caption 6. A box outside 0 to 14 gives -1, which must not be used as an index.
    static constexpr int map[15] = {1, 0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return (i >= 0 && i < 15) ? map[i] : -1;
}

frmEditAddress::frmEditAddress(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditAddress"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
        | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(px(6975), px(6195));
    DialogHead::paintWhite(this);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("imgHeader"));
    header->setGeometry(0, 0, px(6975), px(1500));
    header->setStyleSheet(QStringLiteral("background-color: rgb(231, 238, 247);"));
    header->lower();

    auto* Label1 = new QLabel(QStringLiteral("#29"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(px(180), px(120));
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSizeF(9.75);
    Label1->setFont(bold);
    Label1->setStyleSheet(QStringLiteral("color: rgb(63, 70, 80);"));
    auto* Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setGeometry(px(180), px(360), px(6720) - px(180), 1);
    Line1->setStyleSheet(QStringLiteral("background-color: rgb(63, 70, 80);"));
    auto* desc = new QLabel(QStringLiteral("#30"), this);
    desc->setObjectName(QStringLiteral("lblDescrizione"));
    desc->setProperty("index", 2);
    desc->move(px(180), px(420));

    for (int i = 0; i < 15; ++i) {
        const int top = px(900 + 300 * i);
        // From box 9 on the references are all "#40"; the loop after LoadIDE replaces every one of
        // these texts with the user's field name.
        auto* lbl = new QLabel(QStringLiteral("#%1").arg(i <= 9 ? 31 + i : 40), this);
        lbl->setObjectName(QStringLiteral("lblEtichetta"));
        lbl->setProperty("index", i);
        lbl->setGeometry(px(180), top, px(1275), px(255));
        lbl->setStyleSheet(
            i == 0 ? QStringLiteral("color: rgb(192, 0, 0);") : QStringLiteral("color: black;"));
        lblEtichetta.push_back(lbl);

        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txtCampo"));
        box->setProperty("index", i);
        box->setGeometry(px(1440), top, px(5295), px(285));
        box->installEventFilter(this);
        // The lambda reads cmdSaveNames when the signal comes, so it can be connected before the
        // button exists, but no box may change its text until then.
        connect(box, &QLineEdit::textChanged, this, [this] { cmdSaveNames->setEnabled(true); });
        txtCampo.push_back(box);
    }

    cmdSaveNames = new QToolButton(this);
    cmdSaveNames->setObjectName(QStringLiteral("cmdSaveNames"));
    cmdSaveNames->setText(QStringLiteral("#28"));
    cmdSaveNames->setGeometry(px(4320), px(5580), px(1155), px(435));
    cmdAnnulla = new QToolButton(this);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    cmdAnnulla->setText(QStringLiteral("#59"));
    cmdAnnulla->setGeometry(px(5580), px(5580), px(1155), px(435));
    connect(cmdSaveNames, &QToolButton::clicked, this, &frmEditAddress::cmdSaveNames_Click);
    connect(cmdAnnulla, &QToolButton::clicked, this, &frmEditAddress::cmdAnnulla_Click);

    for (int i = 0; i + 1 < txtCampo.size(); ++i) {
        setTabOrder(txtCampo[i], txtCampo[i + 1]);
    }
    setTabOrder(txtCampo.back(), cmdSaveNames);
    setTabOrder(cmdSaveNames, cmdAnnulla);

    Module1::LoadIDE(this);
    setWindowTitle(QString());
    for (int i = 0; i < 15; ++i) {
        // Set after LoadIDE so that the field names are the texts that remain on the labels.
        lblEtichetta[i]->setText(Module1::FieldCaptions[size_t(captionIndexOfBox(i))]);
    }
    fitCaptions();
    // Comes after everything in the constructor that might touch a box. A later setValues that
    // changes a text enables Save again.
    cmdSaveNames->setEnabled(false);
    txtCampo[0]->setFocus();
}

void frmEditAddress::fitCaptions()
{
    QList<QLabel*> captions(lblEtichetta.begin(), lblEtichetta.end());
    QList<QWidget*> boxes(txtCampo.begin(), txtCampo.end());
    CaptionFit::fitColumn(captions, boxes, px(60));
}

std::array<QString, 15> frmEditAddress::values() const
{
    std::array<QString, 15> v;
    for (int i = 0; i < 15; ++i) {
        v[size_t(i)] = txtCampo[i]->text();
    }
    return v;
}

void frmEditAddress::setValues(const std::array<QString, 15>& values)
{
    // setText emits textChanged only when the text differs, so filling the boxes with what they
    // already hold leaves Save as it was.
    for (int i = 0; i < 15; ++i) {
        txtCampo[i]->setText(values[size_t(i)]);
    }
}

void frmEditAddress::cmdSaveNames_Click()
{
    VBW_PROC("frmEditAddress", "cmdSaveNames_Click");
    m_tag = QStringLiteral("OK");
    hide();
    done(QDialog::Accepted);
}

void frmEditAddress::cmdAnnulla_Click()
{
    VBW_PROC("frmEditAddress", "cmdAnnulla_Click");
    m_tag.clear();
    done(QDialog::Rejected);
}

bool frmEditAddress::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed: the box still gets it through the base class's answer and does
    // its own focus handling.
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            SelectOnFocus::afterFocusIn(box, event);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmEditAddress::keyPressEvent(QKeyEvent* event)
{
    // Neither button is the default or the cancel button: Enter and Escape do not close.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
