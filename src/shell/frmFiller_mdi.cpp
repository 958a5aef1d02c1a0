/*
 * Builds two button strips, a list picker and a waiting panel, and lays them out by arithmetic for
 * the current width. The constructor makes the fixed buttons, borrows pictures from the contacts
 * page when it is found, appends the plug-in buttons and lays out last. Pictures are paired by
 * button position, so the fixed buttons must come before any plug-in button. RePaintForm reads the
 * first button of each strip and relies on the constructor having made them; every resize runs it
 * again.
 */
#include "frmFiller_mdi.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellIcons.h"

namespace {

constexpr int kGap = 4;  // pixels between buttons and at the strips' edges

// Message numbers by button index; the 0 at index 11 leaves that button without a tooltip.
const int kContactTooltips[19] = {
    131, 129, 18, 349, 229, 230, 231, 303, 304, 232, 233, 0, 71, 306, 309, 555, 589, 326, 332};
const int kListTooltips[4] = {132, 130, 18, 339};

}  // namespace

frmFiller_mdi::frmFiller_mdi(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(Shell::PageKey::Filler));
    setWindowTitle(QStringLiteral("Form1"));
    // The widget is still hidden, so Qt holds the resize event back until it is shown; RePaintForm
    // needs the members created below.
    resize(Shell::px(10065), Shell::px(5145));

    // The contacts page's frame, so that the likeness is built as the page is.
    auto* frame = new PageFrame(this,
        {QStringLiteral("#68"), QStringLiteral("#127"),
            ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Lists))});
    m_cboList = new QComboBox(this);
    frame->listPicker(m_cboList, {120, 1020, 6795, 330});

    const PageFrame::Toolbar lists = frame->toolbar(
        "picListToolbar", {6780, 900, 2880, 615}, QString(), nullptr, {0, 0, 1695, 555}, "Shape1");
    m_picListToolbar = lists.strip;
    m_shape1 = lists.panel;
    for (int i = 0; i < 4; ++i) {
        m_cmdListExecute.append(
            makeButton(m_picListToolbar, QStringLiteral("cmdListExecute"), i, kListTooltips[i]));
        // Left edges 4, 41, 78 and 115. The top set here lasts: picListToolbarResize reads it back
        // and recomputes only the left edges.
        m_cmdListExecute[i]->move(kGap + i * (33 + kGap), kGap);
    }

    const PageFrame::Toolbar contacts = frame->toolbar("picToolbar", {120, 1440, 9855, 795},
        QStringLiteral("#133"), "Label4", {0, 180, 8745, 555}, "Shape2");
    m_picToolbar = contacts.strip;
    m_shape2 = contacts.panel;
    for (int i = 0; i < 19; ++i) {
        m_cmdExecute.append(makeButton(m_picToolbar, QStringLiteral("cmdExecute"), i, kContactTooltips[i]));
    }

    m_picWaiting = new QWidget(this);
    m_picWaiting->setObjectName(QStringLiteral("picWaiting"));
    m_picWaiting->setAutoFillBackground(true);
    QPalette wp = m_picWaiting->palette();
    wp.setColor(QPalette::Window, QColor(240, 240, 240));
    m_picWaiting->setPalette(wp);
    m_picWaiting->setGeometry(8, 176, Shell::px(1335), 32);
    auto* image2 = new QLabel(m_picWaiting);
    image2->setObjectName(QStringLiteral("Image2"));
    image2->setGeometry(0, 0, 32, 32);
    image2->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    auto* label3 = new QLabel(m_picWaiting);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setText(QStringLiteral("..."));
    QFont f3 = label3->font();
    f3.setPointSize(24);
    label3->setFont(f3);
    label3->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255); background: transparent;"));
    label3->setGeometry(40, -8, 60, 40);

    // Must run before the plug-in loaders: copying by position later could replace the plug-ins'
    // own icons.
    takeLookOfContactsPage();
    LoadListsPlugins();
    LoadContactsPlugins();
    Module1::LoadIDE(this);
    RePaintForm();
}

void frmFiller_mdi::takeLookOfContactsPage()
{
    VBW_PROC("frmFiller_mdi", "takeLookOfContactsPage");
    // The filler stands in front of the contacts page while that one is laid out: it must look the
    // same, so it takes the pictures and the grid colour from the page itself.
    auto* lists = dynamic_cast<IContactsPage*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Lists)));
    if (!lists) {
        return;
    }
    // The page's waiting panel wears the grid's colour.
    QPalette wp = m_picWaiting->palette();
    wp.setColor(QPalette::Window, lists->waitingColour());
    m_picWaiting->setPalette(wp);
    const auto copyPictures = [](const QVector<QToolButton*>& ours, const QVector<QToolButton*>& theirs) {
        // The shorter list sets the end, so a page with more or fewer buttons is not read past its
        // last one.
        for (qsizetype i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
            ours[i]->setIcon(theirs[i]->icon());
            ours[i]->setIconSize(theirs[i]->iconSize());
        }
    };
    copyPictures(m_cmdExecute, lists->contactCommands());
    copyPictures(m_cmdListExecute, lists->listCommands());
}

QToolButton* frmFiller_mdi::makeButton(QWidget* strip, const QString& name, int index, int tooltipText)
{
    auto* b = new QToolButton(strip);
    b->setObjectName(name);
    b->setProperty("index", index);
    b->resize(33, 29);
    b->setIconSize(QSize(16, 16));
    b->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    b->setAutoRaise(true);
    if (tooltipText > 0) {
        b->setToolTip(Module1::IDE(tooltipText));
    }
    return b;
}

void frmFiller_mdi::loadPlugins(int bit, QVector<QToolButton*>& buttons, QWidget* strip, const QString& name)
{
    // This also covers an empty plugins hook, for which CountPlugins gives 0; calling an empty
    // std::function below would throw.
    if (ShellHooks::CountPlugins(bit) <= 0) {
        return;
    }
    // Numbering goes on from the buttons already there: after the 19 fixed contact buttons the
    // first plug-in gets index 19. Each call appends, so a second call would add the same plug-ins
    // again.
    int n = buttons.size() - 1;
    for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
        if (!p.enabled || (p.location & bit) == 0) {
            continue;
        }
        ++n;
        QToolButton* b = makeButton(strip, name, n, 0);
        b->setToolTip(p.title);
        b->setProperty("Tag", QStringLiteral("plugin") + QString::number(p.index));
        b->setIcon(ShellIcons::icon(QStringLiteral("plugin0")));
        if (!p.iconPath.isEmpty()) {
            const QIcon icon(p.iconPath);
            // An icon file that yields no picture has no sizes, and the button keeps the general
            // plug-in picture.
            if (!icon.availableSizes().isEmpty()) {
                b->setIcon(icon);
            }
        }
        b->show();
        buttons.append(b);
    }
}

void frmFiller_mdi::LoadContactsPlugins()
{
    VBW_PROC("frmFiller_mdi", "LoadContactsPlugins");
    loadPlugins(4, m_cmdExecute, m_picToolbar, QStringLiteral("cmdExecute"));
}

void frmFiller_mdi::LoadListsPlugins()
{
    VBW_PROC("frmFiller_mdi", "LoadListsPlugins");
    loadPlugins(2, m_cmdListExecute, m_picListToolbar, QStringLiteral("cmdListExecute"));
}

void frmFiller_mdi::RePaintForm()
{
    VBW_PROC("frmFiller_mdi", "RePaintForm");
    const int W = width();
    m_picWaiting->resize(W - 2 * m_picWaiting->x(), m_picWaiting->height());
    m_picListToolbar->move(W - m_cboList->x() - m_picListToolbar->width(), m_picListToolbar->y());
    // The picker takes what the list strip leaves, with its own left margin at both sides and
    // between them: for W 671, margin 8 and strip 152 that is 671 - 24 - 152 = 495.
    m_cboList->resize(W - 3 * m_cboList->x() - m_picListToolbar->width(), m_cboList->height());
    m_picToolbar->resize(W - 2 * m_picToolbar->x(), m_picToolbar->height());
    const int bw = m_cmdExecute[0]->width();
    const int bh = m_cmdExecute[0]->height();
    const int perRow = (m_picToolbar->width() - kGap) / (bw + kGap);
    const int count = m_cmdExecute.size();
    // A 655 pixel strip holds (655 - 4) / 37 = 17 buttons a row, so 19 need 2 rows. A strip too
    // narrow for one button counts as one row, which avoids dividing by zero.
    const int rows = perRow <= 0 ? 1 : count / perRow + (count % perRow ? 1 : 0);
    // The 16 is the space above the first row, where picToolbarResize starts; two rows give 2 * 33
    // + 16 = 82.
    m_picToolbar->resize(m_picToolbar->width(), (bh + kGap) * rows + 16);
    picToolbarResize();
    picListToolbarResize();
    m_picWaiting->move(m_picWaiting->x(), m_picToolbar->y() + m_picToolbar->height());
    m_picWaiting->resize(W - 2 * m_picWaiting->x(), m_picWaiting->height());
}

void frmFiller_mdi::picToolbarResize()
{
    const int h = m_cmdExecute[0]->height() + kGap;
    int y = 16;
    int x = kGap;
    const int inner = m_picToolbar->width();
    for (int i = 0; i < m_cmdExecute.size(); ++i) {
        m_cmdExecute[i]->move(x, y);
        x = m_cmdExecute[i]->width() + x + kGap;
        // Looks ahead to the next button; after the last one y stays at the bottom row, which the
        // panel's height below needs.
        if (i + 1 < m_cmdExecute.size() && m_cmdExecute[i + 1]->width() + x + kGap > inner) {
            x = kGap;
            y = h + y;
        }
    }
    // With two rows y ends at 49, so the panel's bottom is 33 + 49 = 82, the strip's own height.
    m_shape2->setGeometry(m_shape2->x(), m_shape2->y(), inner, h + y - m_shape2->y());
}

void frmFiller_mdi::picListToolbarResize()
{
    const int t = m_cmdListExecute[0]->y();
    int x = kGap;
    for (QToolButton* b : m_cmdListExecute) {
        b->move(x, t);
        x = b->width() + x + kGap;
    }
    QToolButton* last = m_cmdListExecute.last();
    // Fits the strip to its last button: 115 + 33 + 4 = 152 for the four fixed ones.
    m_picListToolbar->resize(last->width() + last->x() + kGap, m_picListToolbar->height());
    m_shape1->setGeometry(m_shape1->x(), m_shape1->y(), m_picListToolbar->width(), m_shape1->height());
}

void frmFiller_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RePaintForm();
}
