/*
 * Builds and shows a modal message whose text is wrapped, sized to the screen and scrolled when it
 * is too long. SayMessage first looks up the message number under Messages in the settings and
 * makes a box only when nothing is stored there. ShowMessage then keeps the number, wraps the
 * text, lays the box out and hands it to DialogService. OK, the timer and reject() end in
 * cmdOK_Click, which stores "1" under the same number if the box is ticked, so the next SayMessage
 * stays silent.
 */
#include "frmMsgBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Settings.h"

namespace {

constexpr int kMaxLine = 150;
constexpr int kMaxPasses = 101;

}  // namespace

frmMsgBox::frmMsgBox(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMsgBox"));
    // No close button: the box ends with OK only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    DialogHead::paintWhite(this);

    lblMsgVisible = new QLabel;
    lblMsgVisible->setObjectName(QStringLiteral("lblMsgVisible"));
    lblMsgVisible->setTextFormat(Qt::PlainText);
    lblMsgVisible->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblMsgVisible->setTextInteractionFlags(Qt::TextSelectableByMouse);

    scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(lblMsgVisible);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignHCenter);

    chkNoShow = new QCheckBox(QStringLiteral("#352"));
    chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    cmdOK = new QPushButton(QStringLiteral("#2"));
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdOK->setMinimumSize(85, 29);  // 1275 x 435 twips

    // A layout set on the dialog makes it the parent of the widgets added here, so they are
    // deleted with it; the label already belongs to scroll.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(scroll, 1);
    layout->addWidget(chkNoShow, 0, Qt::AlignHCenter);
    layout->addWidget(cmdOK, 0, Qt::AlignHCenter);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &frmMsgBox::cmdOK_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmMsgBox::cmdOK_Click);

    Module1::LoadIDE(this);
    // Unattended runs never wait for a person.
    if (VBWPROTECTOR::isUnattended()) {
        // The five seconds count from construction, not from ShowMessage; the timeout takes the
        // same way out as a click on OK.
        Timer1->start();
    }
}

// Breaks each line that is too long once. With no such line the argument comes back unchanged,
// which ResizeText takes as the sign to stop.
QString frmMsgBox::ResizeLine(const QString& sTesto)
{
    VBW_PROC("frmMsgBox", "ResizeLine");
    QStringList lines = sTesto.split('\n');
    bool broken = false;
    for (QString& line : lines) {
        if (line.size() <= kMaxLine) {
            continue;
        }
        const QString head = line.left(kMaxLine);
        int p = head.lastIndexOf(' ') + 1;  // 1-based; 0 when there is no blank
        if (p == 0) {
            p = kMaxLine + 1;
        }
        // The blank at the break is replaced by the line feed. With 200 characters and the last
        // blank at index 140, p is 141: 140 characters stay, and 9 from head plus 50 from the rest
        // go to the next line. Without a blank p is 151, head.mid(p) is empty and no character is
        // lost.
        line = line.left(p - 1) + '\n' + head.mid(p) + line.mid(kMaxLine);
        broken = true;
    }
    return broken ? lines.join('\n') : sTesto;
}

QString frmMsgBox::ResizeText(const QString& sTesto)
{
    VBW_PROC("frmMsgBox", "ResizeText");
    QString text = sTesto;
    // A pass makes one break per line: 400 characters without a blank become 150 and 250, then
    // 150, 150 and 100, and the third pass changes nothing.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const QString next = ResizeLine(text);
        if (next == text) {
            break;
        }
        text = next;
    }
    return text;
}

void frmMsgBox::layOut()
{
    // As large as the text asks, but never beyond the screen: the rest scrolls.
    const QSize textSize = lblMsgVisible->sizeHint();
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int extraW = 2 * 8 + scroll->verticalScrollBar()->sizeHint().width() + 8;
    const int extraH = 8 * 4 + chkNoShow->sizeHint().height() + cmdOK->minimumSize().height() + 8;
    // The width is at least what the tick box needs, but the screen limit is applied last and
    // wins: 1920 available pixels allow 1728.
    const int w =
        qMin(qMax(textSize.width() + extraW, chkNoShow->sizeHint().width() + 40), avail.width() * 9 / 10);
    const int h = qMin(textSize.height() + extraH + 8, avail.height() * 9 / 10);
    resize(w, h);
    // Centred on the window it belongs to, kept on the screen; with no such window, on the screen.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : DialogService::ownerWindow(nullptr);
    const QPoint centre =
        owner && owner != this && owner->isVisible() ? owner->frameGeometry().center() : avail.center();
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(centre);
    // The upper bound is never below the lower one, as qBound requires; a box larger than the
    // screen starts at its left and top edges.
    placed.moveLeft(
        qBound(avail.left(), placed.left(), std::max(avail.left(), avail.right() - placed.width())));
    placed.moveTop(
        qBound(avail.top(), placed.top(), std::max(avail.top(), avail.bottom() - placed.height())));
    move(placed.topLeft());
}

void frmMsgBox::ShowMessage(int ID, const QString& Testo)
{
    VBW_PROC("frmMsgBox", "ShowMessage");
    m_id = ID;
    // The text has to be set before layOut(), which measures the label's size hint.
    lblMsgVisible->setText(ResizeText(Testo));
    chkNoShow->setChecked(false);
    setWindowTitle(QGuiApplication::applicationDisplayName());
    layOut();
    cmdOK->setFocus();
    // Through the dialog service like every other box, so a caller that must not wait (a test, a
    // run nobody watches) can answer it.
    DialogService::instance().modalWindow(*this);
}

void frmMsgBox::cmdOK_Click()
{
    VBW_PROC("frmMsgBox", "cmdOK_Click");
    Timer1->stop();
    if (chkNoShow->checkState() == Qt::Checked) {
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Messages"),
            QString::number(m_id), QStringLiteral("1"));
    }
    accept();
}

void frmMsgBox::reject()
{
    cmdOK_Click();
}

namespace Module1 {

void SayMessage(int ID, const QString& Testo)
{
    VBW_PROC("Module1", "SayMessage", VBW_ARG(qint64(ID)), VBW_ARG(Testo));
    VBW_TRAP({
        const QString silenced =
            GetSettingX(QString::fromLatin1(AppName), QStringLiteral("Messages"), QString::number(ID));
        if (silenced.isEmpty()) {
            frmMsgBox box(QApplication::activeWindow());
            box.ShowMessage(ID, Testo);
        }
    });
}

}  // namespace Module1
