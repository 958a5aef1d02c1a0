/*
 * Asks for a password in a small modal dialog and hands it back as a string. ask() runs the dialog
 * and reads its tag afterwards: OK stores the normalised text there, while Cancel and Escape leave
 * it empty, so an empty result means no password was given. The constructor sets the captions
 * first, then widens the window to fit them and centres it last.
 */
#include "frmPwd.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "DialogHead.h"
#include "DialogService.h"
#include "CaptionFit.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "PasswordBox.h"
#include "ShellGlobals.h"
#include "StartUpTexts.h"

namespace {

using Shell::px;

constexpr const char* kObject = "frmPwd";

}  // namespace

frmPwd::frmPwd(QWidget* parent)
    // A title bar, without buttons: it opens while the program starts, with no window of the
    // program around it, and the desktop shows whose question it is and lets it be moved.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmPwd"));
    setModal(true);
    setFixedSize(px(4095), px(1950));
    DialogHead::paintWhite(this);

    auto* back = new QWidget(this);
    back->setObjectName(QStringLiteral("imgBack"));
    // The band is made much wider than the dialog, so it still spans the window after the widening
    // below. Controls created after it are stacked on top of it.
    back->setGeometry(0, 0, px(13000), px(1500) / 2);
    back->setStyleSheet(QStringLiteral("background-color: rgb(231, 238, 247);"));
    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(px(60), px(120), px(720), px(720));
    image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(px(600), px(600)));
    auto* label1 = new QLabel(QStringLiteral("#250"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(px(780), px(180), px(3135), px(255));
    auto* label2 = new QLabel(QStringLiteral("#251"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(px(780), px(420), px(3135), px(255));
    m_txtPwd = new PasswordBox(this);
    m_txtPwd->setObjectName(QStringLiteral("txtPwd"));
    // The design height is a minimum; a larger font makes the box as tall as its size hint.
    m_txtPwd->setGeometry(px(180), px(900), px(3735), qMax(px(315), m_txtPwd->sizeHint().height()));
    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(px(1380), px(1320), px(1215), px(435));
    m_cmdOK->setEnabled(false);
    m_cmdOK->setDefault(true);
    m_cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    m_cmdAnnulla->setGeometry(px(2700), px(1320), px(1215), px(435));
    setTabOrder(m_txtPwd, m_cmdOK);
    setTabOrder(m_cmdOK, m_cmdAnnulla);

    // Text made of spaces alone counts as empty and keeps OK disabled.
    connect(m_txtPwd, &QLineEdit::textChanged, this,
        [this] { m_cmdOK->setEnabled(!m_txtPwd->text().trimmed().isEmpty()); });
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(m_cmdAnnulla, &QPushButton::clicked, this, [this] { cmdAnnulla_Click(); });

    Module1::LoadIDE(this);
    setWindowTitle(StartUp::text(StartUp::TextId::PasswordTitle));
    // The window widens until both lines of its question show whole; the box and the buttons
    // keep their places against its right edge.
    const int extra = std::max(CaptionFit::needed(label1) - CaptionFit::available(label1),
        CaptionFit::needed(label2) - CaptionFit::available(label2));
    // The larger shortfall decides. If one line lacks 31 pixels and the other has 9 to spare,
    // extra is 31: the labels and the box grow by 31 and the buttons move right by 31. At zero or
    // below the design size stands.
    if (extra > 0) {
        setFixedSize(width() + extra, height());
        for (QWidget* w :
            {static_cast<QWidget*>(label1), static_cast<QWidget*>(label2), static_cast<QWidget*>(m_txtPwd)}) {
            w->resize(w->width() + extra, w->height());
        }
        for (QWidget* w : {static_cast<QWidget*>(m_cmdOK), static_cast<QWidget*>(m_cmdAnnulla)}) {
            w->move(w->x() + extra, w->y());
        }
    }
    // Centring waits until the width is final. The available geometry leaves out areas such as the
    // taskbar.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    m_txtPwd->setFocus();
}

void frmPwd::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The red frame around the whole dialog.
    QPainter p(this);
    p.setPen(QPen(Qt::red, 5));
    // The pen is 5 wide and centred on its line, so the rectangle is drawn inwards to keep the
    // frame whole. In a dialog 300 wide the lines at x = 2 and x = 297 cover 0 to 4 and 295 to
    // 299.
    p.drawRect(rect().adjusted(2, 2, -3, -3));
}

// The enabled test repeats the rule of the text box for calls that do not come from a click. The
// tag is set before accept closes the dialog, as ask() reads it after that.
void frmPwd::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    if (!m_cmdOK->isEnabled()) {
        return;
    }
    m_tag = PasswordRules::normalise(m_txtPwd->text());
    accept();
}

void frmPwd::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    m_tag.clear();
    // The base class is named on purpose: a plain reject() would call the override below, which
    // calls this method again without end.
    QDialog::reject();
}

void frmPwd::reject()
{
    // Escape is Cancel.
    cmdAnnulla_Click();
}

// The dialog's result code is not used; the tag alone tells the outcome, and it is read while the
// dialog still exists.
QString frmPwd::ask()
{
    frmPwd dlg;
    DialogService::instance().modalWindow(dlg);
    return dlg.Tag();
}
