/*
 * Lets the user decide whether a message's links get campaign values or lose the ones they have,
 * and leaves that decision in m_tag for the caller. The constructor builds every panel once, loads
 * the captions, and PrepareForm then reads the message and picks the panel to open on. The panels
 * share one rectangle, and the first-time warning may lie over whichever is chosen. m_currentStep
 * is 0 for the removal choice and the conflict panel, and 4 for the campaign values. OK and Cancel
 * also share one place, so handlers change m_okShown and m_cancelShown and let updatePlace settle
 * which button is seen.
 */
#include "frmInsertGoogle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "CaptionFit.h"
#include "DialogHead.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "modAPI.h"
#include "modGoogle.h"
#include "modRavenmarkLinks.h"

namespace {

constexpr const char* kObject = "frmInsertGoogle";
constexpr int kDefaultCampaign = 148;  // of the second table

// Layout numbers in this dialog are twips and pass through here; only the header picture and a few
// text margins are in pixels.
int px(int twips)
{
    return Shell::px(twips);
}

QString setting(const char* section, const char* key)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QString::fromLatin1(section), QString::fromLatin1(key));
}

// A negative index leaves the "index" property unset. fitToTexts reads that property to pair a
// name with its box, so labels of the campaign values must be given theirs.
QLabel* label(
    QWidget* parent, const char* name, int index, const QString& caption, int x, int y, int w, int h)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (index >= 0) {
        l->setProperty("index", index);
    }
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(px(x), px(y), px(w), px(h));
    return l;
}

// Every panel starts hidden and has to be shown explicitly. The filled background matters because
// panels overlap: without it the texts of the panel behind would show through the one in front.
QWidget* panel(QWidget* parent, const char* name, int index)
{
    auto* p = new QWidget(parent);
    p->setObjectName(QString::fromLatin1(name));
    if (index >= 0) {
        p->setProperty("index", index);
    }
    p->setAutoFillBackground(true);
    p->setGeometry(0, px(795), px(6255), px(2535));
    p->hide();
    return p;
}

// The header's picture: the service's name on the header's grey.
QPixmap headerPicture()
{
    // The size is the same as the icon size set on the header button in buildWindow; change both
    // together or the picture is scaled or padded.
    QPixmap pic(207, 36);
    pic.fill(Qt::transparent);
    QPainter painter(&pic);
    QFont f = painter.font();
    f.setPointSize(13);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(QColor(0x44, 0x44, 0x44));
    painter.drawText(pic.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Google Analytics"));
    return pic;
}

// Sets two palette roles because a push button fills itself from Button, while a plain widget uses
// Window.
void setBackground(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Button, colour);
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

}  // namespace

// The order matters. The captions must be loaded before PrepareForm replaces the service name in
// them, and fitToTexts has to measure the final wording. The warning comes after PrepareForm,
// which hides or shows Next and Cancel for the panel underneath.
frmInsertGoogle::frmInsertGoogle(const std::function<QString()>& document, QWidget* parent)
    : QDialog(parent)
    , m_document(document)
{
    VBW_PROC(kObject, "Form_Load");
    buildWindow();
    Module1::LoadIDE(this);
    PrepareForm();
    fitToTexts();
    // Any stored value other than "1" brings the warning up; dismissWarning writes that "1" when
    // the box is ticked.
    if (setting("Messages", "DontShowGAWarning") != QLatin1String("1")) {
        m_picWarning->show();
        m_picWarning->raise();
        m_cmdAvanti->show();
        // Next is what dismisses the warning, so it is shown and enabled even over the campaign
        // values, where PrepareForm has just hidden it.
        m_cmdAvanti->setEnabled(true);
        m_cancelShown = true;
        m_cmdAnnulla->setEnabled(true);
    }
    updatePlace();
    // Filling in the campaign name fires textChanged and so EnableOK. On the campaign step OK
    // still stays disabled, because the other two values are empty.
    m_txtGoogle[2]->setText(Release2::MessaggioRel2(kDefaultCampaign));
}

// Widths are measured from the current texts, so this belongs after the captions are loaded and
// the service name is replaced.
void frmInsertGoogle::fitToTexts()
{
    // The campaign's explanation takes the lines it needs; the names of the values are as wide
    // as the widest of them, their boxes giving up as much on their left.
    if (m_lblCampaignNote) {
        CaptionFit::growDown(m_lblCampaignNote, CaptionFit::wrappedHeight(m_lblCampaignNote));
    }
    // An option grows into the room on its right, and gives up its indent when that is not enough.
    for (QRadioButton* option : m_optOperation) {
        option->ensurePolished();
        CaptionFit::grow(option, nullptr, px(60), 0);
        if (!CaptionFit::fits(option)) {
            // The right edge stays put and the left edge moves out by the missing width, but not
            // past px(240). With x 32, width 300, 10 pixels missing and a limit of 16, left
            // becomes 22 and the width 310; with 20 missing, left stops at 16 and the width is
            // 316.
            const int right = option->x() + option->width();
            const int left = std::max(px(240),
                right - option->width() - (CaptionFit::needed(option) - CaptionFit::available(option)));
            option->setGeometry(left, option->y(), right - left, option->height());
        }
    }
    QList<QLabel*> names;
    int need = 0;
    for (QLabel* l : m_lblValueNames) {
        names << l;
        need = std::max(need, l->fontMetrics().horizontalAdvance(l->text()) + 2);
    }
    for (QLabel* l : names) {
        // Label and box move by the same amount, so the gap between them and the right edge of the
        // box are kept. If 140 pixels are needed and the label has 120, the box starts 20 further
        // right and is 20 narrower.
        const int shift = need - l->width();
        if (shift <= 0) {
            continue;
        }
        l->resize(need, l->height());
        // The names carry indexes 2 to 4 and belong to array slots 0 to 2.
        const int i = l->property("index").toInt() - 2;
        if (i >= 0 && i < 3) {
            QLineEdit* box = m_txtGoogle[i];
            box->setGeometry(box->x() + shift, box->y(), box->width() - shift, box->height());
        }
    }
}

// Captions of the form "#572" are message numbers that stand in until LoadIDE has run. The
// connections are made here, before any text is set, so later changes to the boxes already reach
// EnableOK.
void frmInsertGoogle::buildWindow()
{
    VBW_PROC(kObject, "buildWindow");
    setObjectName(QString::fromLatin1(kObject));
    setWindowTitle(QStringLiteral("Insert Google Analytics code"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(px(6255), px(4110));
    DialogHead::paintWhite(this);

    m_cmdRavenmark = new QPushButton(this);
    m_cmdRavenmark->setObjectName(QStringLiteral("cmdRavenmark"));
    m_cmdRavenmark->setFlat(true);
    m_cmdRavenmark->setAutoFillBackground(true);
    m_cmdRavenmark->setIcon(QIcon(headerPicture()));
    m_cmdRavenmark->setIconSize(QSize(207, 36));
    m_cmdRavenmark->setCursor(Qt::PointingHandCursor);
    m_cmdRavenmark->setGeometry(0, 0, px(6255), px(795));
    setBackground(m_cmdRavenmark, QColor(0xEE, 0xEE, 0xEE));
    m_cmdRavenmark->installEventFilter(this);
    connect(m_cmdRavenmark, &QPushButton::clicked, this, &frmInsertGoogle::cmdRavenmark_Click);

    // Step 0: remove the tags, or go on and tag anew.
    m_picStep0 = panel(this, "picStep", 0);
    label(m_picStep0, "Label1", 0, QStringLiteral("#572"), 240, 180, 5775, 600);
    for (int i = 0; i < 2; ++i) {
        m_optOperation[i] =
            new QRadioButton(i == 0 ? QStringLiteral("#573") : QStringLiteral("#574"), m_picStep0);
        m_optOperation[i]->setObjectName(QStringLiteral("optOperation"));
        m_optOperation[i]->setProperty("index", i);
        m_optOperation[i]->setGeometry(px(480), px(900 + 480 * i), px(5535), px(375));
        // With Qt's own exclusivity on, setChecked(false) on the chosen option would be ignored,
        // and cmdAvanti_Click relies on being able to clear it. The click handler below keeps
        // exactly one option chosen instead.
        m_optOperation[i]->setAutoExclusive(false);
        connect(m_optOperation[i], &QRadioButton::clicked, this, [this, i] {
            // The two options exclude each other; a click on the chosen one keeps it chosen.
            m_optOperation[i]->setChecked(true);
            m_optOperation[1 - i]->setChecked(false);
            optOperation_Click(i);
        });
    }

    // Step 4: the campaign values.
    m_picStep4 = panel(this, "picStep", 4);
    m_lblCampaignNote = label(m_picStep4, "Label2", -1, QStringLiteral("#472"), 240, 120, 5775, 600);
    m_lblSito = label(m_picStep4, "lblSito", -1, QStringLiteral("#473"), 240, 720, 5775, 255);
    QFont link = m_lblSito->font();
    link.setUnderline(true);
    m_lblSito->setFont(link);
    QPalette blue = m_lblSito->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_lblSito->setPalette(blue);
    m_lblSito->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter turns the mouse release into lblSito_Click.
    m_lblSito->installEventFilter(this);
    for (int i = 0; i < 3; ++i) {
        m_lblValueNames << label(m_picStep4, "lblEtichetta", 2 + i, QStringLiteral("#%1").arg(478 + i), 240,
            1200 + 420 * i + 45, 1800, 255);
        m_txtGoogle[i] = new QLineEdit(m_picStep4);
        m_txtGoogle[i]->setObjectName(QStringLiteral("txtGoogle"));
        // The property counts 4 to 6, the numbers txtGoogle() takes, while the array counts 0 to
        // 2. The rows start at 1200, 1620 and 2040 twips, and the last one ends at 2370, inside
        // the panel's 2535.
        m_txtGoogle[i]->setProperty("index", 4 + i);
        m_txtGoogle[i]->setGeometry(px(2100), px(1200 + 420 * i), px(3900), px(330));
        connect(m_txtGoogle[i], &QLineEdit::textChanged, this, [this] { EnableOK(); });
    }

    // The conflict: the message carries tracking links.
    m_picRavenmark = panel(this, "picRavenmark", -1);
    m_lblWarning[3] = label(m_picRavenmark, "lblWarning", 3, QStringLiteral("#586"), 240, 180, 5775, 300);
    m_lblWarning[2] = label(m_picRavenmark, "lblWarning", 2, QStringLiteral("#587"), 240, 600, 5775, 1500);

    // The first-time warning, in front of the others while it is shown.
    m_picWarning = panel(this, "picWarning", -1);
    m_lblWarning[0] = label(m_picWarning, "lblWarning", 0, QStringLiteral("#584"), 240, 180, 5775, 300);
    m_lblWarning[1] = label(m_picWarning, "lblWarning", 1, QStringLiteral("#585"), 240, 600, 5775, 1200);
    for (QLabel* bold : {m_lblWarning[0], m_lblWarning[3]}) {
        QFont f = bold->font();
        f.setBold(true);
        bold->setFont(f);
    }
    m_chkNoShow = new QCheckBox(QStringLiteral("#352"), m_picWarning);
    m_chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    m_chkNoShow->setGeometry(px(240), px(2040), px(5775), px(315));

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, px(3360), px(6255), px(30));

    m_cmdAvanti = new QPushButton(QStringLiteral("#60"), this);
    m_cmdAvanti->setObjectName(QStringLiteral("cmdAvanti"));
    m_cmdAvanti->setGeometry(px(180), px(3510), px(1455), px(435));
    // Next stays disabled until the warning is up or the second option is chosen; on the conflict
    // panel without a warning nothing enables it.
    m_cmdAvanti->setEnabled(false);
    connect(m_cmdAvanti, &QPushButton::clicked, this, &frmInsertGoogle::cmdAvanti_Click);
    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(px(4620), px(3510), px(1455), px(435));
    m_cmdOK->hide();
    connect(m_cmdOK, &QPushButton::clicked, this, &frmInsertGoogle::cmdOK_Click);
    m_cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    // The same rectangle as OK, so at most one of the two may be visible; updatePlace sees to
    // that.
    m_cmdAnnulla->setGeometry(px(4620), px(3510), px(1455), px(435));
    connect(m_cmdAnnulla, &QPushButton::clicked, this, &frmInsertGoogle::cmdAnnulla_Click);
}

// The setting holds a bare host name, since the scheme and the path are added here. Surrounding
// blanks are dropped, and an empty or blank value falls back to the default host.
QString frmInsertGoogle::accountPageAddress()
{
    VBW_PROC(kObject, "accountPageAddress");
    QString host = setting("Tracking", "AnalyticsHost").trimmed();
    if (host.isEmpty()) {
        host = QStringLiteral("analytics.google.com");
    }
    return QStringLiteral("https://") + host + QStringLiteral("/analytics/settings/?et=reset");
}

// Takes the property numbers, not array positions: 4 gives the first box, 6 the third, and
// anything else a null pointer the caller must expect.
QLineEdit* frmInsertGoogle::txtGoogle(int index) const
{
    return (index >= 4 && index <= 6) ? m_txtGoogle[index - 4] : nullptr;
}

void frmInsertGoogle::PrepareForm()
{
    VBW_PROC(kObject, "PrepareForm");
    // The shared texts name the tracking service; here they speak of the analytics service. The
    // two labels of the conflict panel keep the tracking service's name.
    const QString from = QStringLiteral("Ravenmark");
    const QString to = QStringLiteral("Google Analytics");
    for (QLabel* l : findChildren<QLabel*>()) {
        if (l == m_lblWarning[2] || l == m_lblWarning[3] || l->text().isEmpty()) {
            continue;
        }
        l->setText(l->text().replace(from, to, Qt::CaseSensitive));
    }
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        if (!b->text().isEmpty()) {
            b->setText(b->text().replace(from, to, Qt::CaseSensitive));
        }
    }

    QString html;
    if (m_document) {
        html = m_document();
    }
    // Tracking links lead through the tracking script: tagging them would tag the script's
    // address, so a tracked message is only told why it cannot be tagged.
    if (!modRavenmark::GetRavenmarkMailingCode(html).isEmpty()) {
        m_picStep0->hide();
        m_picStep4->hide();
        m_picWarning->hide();
        m_picRavenmark->show();
        m_currentStep = 0;
    } else if (modGoogle::GetGAMailingCode(html)) {
        m_picStep0->show();
        m_picStep4->hide();
        // setChecked does not emit clicked, so the handler is called by hand to bring the buttons
        // in line with the preselected removal.
        m_optOperation[0]->setChecked(true);
        m_optOperation[1]->setChecked(false);
        optOperation_Click(0);
        m_currentStep = 0;
    } else {
        m_picStep0->hide();
        // The panel must be shown before EnableOK runs, because EnableOK does nothing while it is
        // hidden. An untagged message has nothing to remove and skips the choice.
        m_picStep4->show();
        setOk(true, false);
        m_cancelShown = false;
        m_cmdAvanti->hide();
        m_currentStep = 4;
        EnableOK();
    }
    updatePlace();
}

// Sets the enabled state at once but only records whether OK is wanted; updatePlace may still keep
// it hidden behind the warning.
void frmInsertGoogle::setOk(bool shown, bool enabled)
{
    VBW_PROC(kObject, "setOk");
    m_okShown = shown;
    m_cmdOK->setEnabled(enabled);
    updatePlace();
}

void frmInsertGoogle::updatePlace()
{
    VBW_PROC(kObject, "updatePlace");
    // isHidden tells whether the panel itself was hidden. isVisible would be false for every panel
    // while the constructor runs, because the dialog is not on screen yet.
    const bool warning = !m_picWarning->isHidden();
    if (warning) {
        // m_okShown keeps its value here, so OK returns by itself once the warning is dismissed.
        m_cmdOK->hide();
        m_cmdAnnulla->setVisible(m_cancelShown);
        m_cmdAnnulla->raise();
        return;
    }
    m_cmdOK->setVisible(m_okShown);
    // OK wins the shared place even when m_cancelShown is true, as it is with the removal option;
    // the close box then remains as the way out.
    if (m_okShown) {
        m_cmdOK->raise();
        m_cmdAnnulla->hide();
    } else {
        m_cmdAnnulla->setVisible(m_cancelShown);
    }
}

void frmInsertGoogle::EnableOK()
{
    VBW_PROC(kObject, "EnableOK");
    // On the removal step OK must not depend on the boxes. Without this return, the campaign name
    // set by the constructor would disable OK there, since the other two boxes are empty.
    if (m_picStep4->isHidden()) {
        return;
    }
    bool all = true;
    for (QLineEdit* box : m_txtGoogle) {
        // All three values are required, and one made only of spaces counts as missing.
        all = all && !modGoogle::TrimSpaces(box->text()).isEmpty();
    }
    m_cmdOK->setEnabled(all);
}

void frmInsertGoogle::optOperation_Click(int Index)
{
    VBW_PROC(kObject, "optOperation_Click", VBW_ARG(Index));
    if (Index == 0) {
        setOk(true, true);
        m_cmdAvanti->hide();
    } else {
        // OK is going away, so its enabled state is passed through unchanged; EnableOK works it
        // out again on the campaign step.
        setOk(false, m_cmdOK->isEnabled());
        m_cmdAvanti->show();
        m_cmdAvanti->setEnabled(true);
        m_cancelShown = true;
        m_cmdAnnulla->setEnabled(true);
        updatePlace();
    }
}

void frmInsertGoogle::dismissWarning()
{
    VBW_PROC(kObject, "dismissWarning");
    m_picWarning->hide();
    // The tick is stored only on this path. Cancelling while the warning is up does not save it.
    if (m_chkNoShow->isChecked()) {
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Messages"),
            QStringLiteral("DontShowGAWarning"), QStringLiteral("1"));
    }
    updatePlace();
}

// One button serves two purposes: the first click may only take the warning away, and the early
// return keeps that click from also moving on to the campaign values.
void frmInsertGoogle::cmdAvanti_Click()
{
    VBW_PROC(kObject, "cmdAvanti_Click");
    if (!m_picWarning->isHidden()) {
        dismissWarning();
        if (m_currentStep == 0) {
            // Also on the conflict panel: Next goes, OK (which ends without a result) comes.
            m_optOperation[0]->setChecked(false);
            m_optOperation[0]->setChecked(true);
            m_optOperation[1]->setChecked(false);
            optOperation_Click(0);
        } else {
            // The campaign step is the last one, so Next leaves and OK takes over Cancel's place,
            // enabled by what the boxes hold.
            m_cmdAvanti->hide();
            m_cancelShown = false;
            setOk(true, m_cmdOK->isEnabled());
            EnableOK();
        }
        return;
    }
    if (m_currentStep == 0) {
        m_picStep0->hide();
        m_picStep4->show();
        m_currentStep = 4;
        m_cmdAvanti->hide();
        m_cancelShown = false;
        setOk(true, m_cmdOK->isEnabled());
        EnableOK();
    }
}

void frmInsertGoogle::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    if (!m_picWarning->isHidden()) {
        dismissWarning();
        return;
    }
    // The conflict panel also has m_currentStep 0, so it must be tested first; otherwise its OK
    // would ask for the tags to be removed.
    if (!m_picRavenmark->isHidden()) {
        m_tag.clear();
    } else if (m_currentStep == 0) {
        m_tag = QStringLiteral("###DEL###");
    } else {
        m_tag = QStringLiteral("###ADD###");
    }
    accept();
}

void frmInsertGoogle::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

// The label's own text is the address opened, so changing the caption changes where the click
// leads.
void frmInsertGoogle::lblSito_Click()
{
    VBW_PROC(kObject, "lblSito_Click");
    modAPI::LanciaSplash(m_lblSito->text(), QCoreApplication::applicationDirPath());
}

void frmInsertGoogle::cmdRavenmark_Click()
{
    VBW_PROC(kObject, "cmdRavenmark_Click");
    modAPI::LanciaSplash(accountPageAddress(), QCoreApplication::applicationDirPath());
}

// Hover events of the header button are only observed and passed on, so it still behaves as a
// button. The release on the label is consumed once it has been handled.
bool frmInsertGoogle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_cmdRavenmark) {
        if (event->type() == QEvent::Enter) {
            setBackground(m_cmdRavenmark, QColor(0xF8, 0xF8, 0xF8));
        } else if (event->type() == QEvent::Leave) {
            setBackground(m_cmdRavenmark, QColor(0xEE, 0xEE, 0xEE));
        }
    } else if (watched == m_lblSito && event->type() == QEvent::MouseButtonRelease) {
        lblSito_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
