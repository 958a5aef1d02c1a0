/*
 * Builds a small picker window and turns a click on a plug-in row into a key for the caller. The
 * constructor creates the widgets and then fills the bar through LoadPluginsList, which only reads
 * the modPlugins table, so modPlugins::LoadPlugins has to run before the window is created. A
 * click on a link row stores its key in m_tag and accepts the dialog; the web link and the cancel
 * button clear m_tag and reject it. The caller reads Tag() once the dialog has closed.
 */
#include "frmPluginsList.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "DesktopOpen.h"
#include "DialogHead.h"
#include "ErrorTrap.h"
#include "ExplorerBar.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "PluginTexts.h"
#include "RedirectPage.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "Texts.h"
#include "modPlugins.h"

namespace {

using Shell::px;

// Row kinds of the bar: 0 a link that can be clicked, 2 a line of text only.
constexpr int kLinkRow = 0;
constexpr int kTextRow = 2;

}  // namespace

// Order matters here: LoadPluginsList ends in ResizeForm, which moves m_cmdAnnulla, so the bar and
// that button must exist before the list is loaded. The child widgets belong to the window and are
// deleted with it.
frmPluginsList::frmPluginsList(QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC("frmPluginsList", "Form_Load");
    setObjectName(QStringLiteral("frmPluginsList"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("#532"));
    setFixedSize(px(3720), px(7140));
    DialogHead::paintWhite(this);

    m_explorerBar = new ExplorerBar(this);
    m_explorerBar->setObjectName(QStringLiteral("ExplorerBar1"));
    // The bar reaches down to 6725 twips while the band below starts at 6720. The band is created
    // later, so it lies on top where the two overlap, and it ends at 6720 + 420 = 7140, the
    // window's height.
    m_explorerBar->setGeometry(0, 0, px(3735), px(6725));
    m_explorerBar->setBackColors(QColor(64, 111, 165), QColor(200, 213, 229));
    m_explorerBar->addIcon(ShellIcons::icon(QStringLiteral("plugin0")), QStringLiteral("plugin0"));
    connect(m_explorerBar, &ExplorerBar::itemClicked, this, &frmPluginsList::ExplorerBar1_ItemClick);

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, px(6720), px(3720), px(420));
    // Without this a plain label does not fill itself with the palette's Window colour set below.
    m_image1->setAutoFillBackground(true);
    QPalette band = m_image1->palette();
    band.setColor(QPalette::Window, QColor(200, 213, 229));
    m_image1->setPalette(band);

    m_lblSito = new QLabel(this);
    m_lblSito->setObjectName(QStringLiteral("lblSito"));
    m_lblSito->setText(QStringLiteral("#510"));
    QFont f = m_lblSito->font();
    f.setUnderline(true);
    m_lblSito->setFont(f);
    m_lblSito->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    m_lblSito->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so the mouse release is caught in eventFilter and passed to
    // lblSito_Click.
    m_lblSito->installEventFilter(this);

    // The cancel button: outside the visible area, it still answers Esc.
    m_cmdAnnulla = new QPushButton(this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    m_cmdAnnulla->resize(px(555), px(375));
    // Keeps the Tab key from landing on a button nobody can see.
    m_cmdAnnulla->setFocusPolicy(Qt::NoFocus);
    connect(m_cmdAnnulla, &QPushButton::clicked, this, &frmPluginsList::cmdAnnulla_Click);

    VBW_TRAP(Module1::LoadIDE(this));
    VBW_TRAP(LoadPluginsList());
    // The label takes the width of the text it holds now, and the move that follows subtracts that
    // width from the right edge. A caption changed after this point would no longer end at the
    // same place.
    m_lblSito->adjustSize();
    // Right-aligned at 3240 twips.
    m_lblSito->move(px(3240) - m_lblSito->width(), px(6825));

    // Centres on the parent's screen, or on the primary one without a parent; with no screen at
    // all the position is left alone. For an area of 1920 by 1040 at 0,0 and a window of 248 by
    // 476 pixels, the centres are 959,519 and 123,237, so the window goes to 836,282.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - rect().center());
    }
}

// Fills the bar with one group: the offered plug-ins first, then a notice when there are none,
// then blank filler rows, with the notes placed in the bar's content layout. It removes nothing
// added earlier, so it is meant to run once per window, from the constructor.
void frmPluginsList::LoadPluginsList()
{
    VBW_PROC("frmPluginsList", "LoadPluginsList");
    // Paired with setRedraw(true) near the end; a return added in between would have to restore
    // it.
    m_explorerBar->setRedraw(false);
    ExplorerBarGroup* g = m_explorerBar->addGroup(QStringLiteral("IK_Plugins"), QString(), QString());
    // Light item text on the bar's own blue, white under the mouse.
    ExplorerBarGroup::Colors colours = g->colors();
    colours.headerLeft = colours.headerRight = QColor(64, 111, 165);
    colours.bodyTop = QColor(64, 111, 165);
    colours.bodyBottom = QColor(88, 128, 178);
    colours.headerText = colours.headerTextHover = Qt::white;
    colours.itemText = QColor(224, 224, 224);
    colours.itemTextHover = Qt::white;
    // The colours were changed in a local copy, so they reach the group only through this call.
    g->setColors(colours);
    int rows = 0;
    const std::vector<modPlugins::PluginEntry>& table = modPlugins::Table();
    // Entry 0 of the table is a placeholder, so real plug-ins start at 1. The key is made from the
    // table position, not from the row: when plug-in 2 is not offered, the rows are "plugin1" and
    // "plugin3", and each key still leads to its own entry.
    for (int i = 1; i <= modPlugins::PluginCount(); ++i) {
        const modPlugins::PluginEntry& p = table[size_t(i)];
        if (!modPlugins::OfferedIn(p, modPlugins::General)) {
            continue;
        }
        const QString key = modPlugins::PluginKey(i);
        // The plug-in's own icon is registered under the row's key; with no icon path, or a file
        // the bar does not take, the row shares "plugin0".
        if (!p.iconPath.isEmpty() && m_explorerBar->addIconFile(p.iconPath, key)) {
            g->addItem(key, p.title, kLinkRow, key);
        } else {
            g->addItem(key, p.title, kLinkRow, QStringLiteral("plugin0"));
        }
        ++rows;
    }
    const std::vector<modPlugins::NotLoadedPlugin>& notLoaded = modPlugins::NotLoaded();
    if (rows == 0) {
        // Installed plug-ins that could not be loaded say why themselves, below.
        const bool sayWhy = modPlugins::PluginCount() != 0 || notLoaded.empty();
        // With an empty table and nothing in NotLoaded, or with plug-ins of which none is offered
        // here, the row carries the notice. With an empty table but failed plug-ins it stays
        // blank, and the note further down gives their reasons.
        g->addItem(QStringLiteral("text0"), sayWhy ? Release2::MessaggioRel2(109) : QStringLiteral(" "),
            kTextRow, QString());
        rows = 2;
        if (sayWhy) {
            // Under the list: how the list gets a plug-in, or why the installed ones are not in it.
            // The bar's text rows draw nothing of their own: the note says the whole of it.
            m_emptyNote = addNote(QStringLiteral("lblEmpty"),
                modPlugins::PluginCount() == 0
                    ? Release2::MessaggioRel2(109) + QStringLiteral("\n\n") + Texts::text(NoPluginInstalled)
                    : Texts::text(NoPluginOffered));
        }
    }
    // Independent of the rows above: failed plug-ins are reported even while others are listed.
    if (!notLoaded.empty()) {
        QStringList lines{Texts::text(PluginTexts::NotLoadedHeading)};
        for (const modPlugins::NotLoadedPlugin& p : notLoaded) {
            lines << modPlugins::NotLoadedText(p);
        }
        m_notLoadedNote = addNote(QStringLiteral("lblNotLoaded"), lines.join(QStringLiteral("\n\n")));
    }
    // Pads a short list with blank rows. One plug-in gets text5 to text7, three get text7 alone,
    // four or more get none; the notice counts as two rows and gets text6 and text7.
    for (int j = rows + 4; j <= 7; ++j) {
        g->addItem(QStringLiteral("text") + QString::number(j), QStringLiteral(" "), kTextRow, QString());
    }
    g->setState(ExplorerBarGroup::Expanded);
    m_explorerBar->setRedraw(true);
    ResizeForm();
}

// Puts the label just before the last item of the content's layout, so a later note comes below an
// earlier one and that last item stays last. The content widget owns the label.
QLabel* frmPluginsList::addNote(const QString& name, const QString& text)
{
    auto* note = new QLabel(m_explorerBar->content());
    note->setObjectName(name);
    note->setWordWrap(true);
    // Registry names and file paths appear in these notes; as plain text, a "<" in them is shown
    // and not read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    note->setText(text);
    if (auto* box = qobject_cast<QVBoxLayout*>(m_explorerBar->content()->layout())) {
        box->insertWidget(box->count() - 1, note);
    }
    return note;
}

// Parks the cancel button two of its own widths left of the window's edge: 37 pixels wide, it sits
// at -74 and ends before 0.
void frmPluginsList::ResizeForm()
{
    VBW_PROC("frmPluginsList", "ResizeForm");
    m_cmdAnnulla->move(-2 * m_cmdAnnulla->width(), m_cmdAnnulla->y());
}

void frmPluginsList::ExplorerBar1_ItemClick(ExplorerBarItem* oItem)
{
    VBW_PROC("frmPluginsList", "ExplorerBar1_ItemClick");
    // Only plug-in rows answer: the notice and the blank rows name no plug-in.
    if (!oItem || oItem->kind() != kLinkRow) {
        return;
    }
    // Stored before accept(), so whoever reacts to the closing already finds the key.
    m_tag = oItem->key();
    hide();
    accept();
}

// Leaves like a cancel: the result is a rejection and the key is empty, so the caller has no
// plug-in to start.
void frmPluginsList::lblSito_Click()
{
    VBW_PROC("frmPluginsList", "lblSito_Click");
    // The window closes at once: a desktop without a browser is said over the window below it.
    DesktopOpen::openOrSay(Release2::RedirectPage(QStringLiteral("plugins")), parentWidget());
    m_tag.clear();
    reject();
}

void frmPluginsList::cmdAnnulla_Click()
{
    VBW_PROC("frmPluginsList", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

void frmPluginsList::showEvent(QShowEvent* event)
{
    VBW_PROC("frmPluginsList", "Form_Activate");
    QDialog::showEvent(event);
    ResizeForm();
}

bool frmPluginsList::eventFilter(QObject* watched, QEvent* event)
{
    // The event type is checked before the cast, since only then is the event a QMouseEvent. A
    // left release is consumed here; everything else goes on to the base class.
    if (watched == m_lblSito && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            lblSito_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
