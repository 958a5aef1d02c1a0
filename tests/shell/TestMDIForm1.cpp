// The main window: start-up state, page switching and sizing, wheel scrolling, the two window
// styles, the explorer bar and ribbon commands, and the status details.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Database.h"
#include "ExplorerBar.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"
#include "FieldNames.h"
#include "DesktopOpen.h"
#include "TestIconTheme.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "Messages.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"

using namespace ShellTest;

namespace {

PlaceholderPage* placeholder(const char* key)
{
    return qobject_cast<PlaceholderPage*>(PageRegistry::instance().find(QString::fromLatin1(key)));
}

void sendWheel(QWidget* viewport, int delta)
{
    const QPointF pos(10, 10);
    QWheelEvent ev(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &ev);
}

const char* const kAllPages[] = {"frmWelcome_mdi", "frmComponi_mdi", "frmInvia_mdi", "frmSchedule_mdi",
    "frmHistory_mdi", "frmRavenmark_mdi", "frmGoogle_mdi", "frmLists_mdi", "frmBlacklist_mdi",
    "frmImportaListe_mdi", "frmEsportaListe_mdi", "frmPOP3_mdi", "frmBounce_mdi", "frmImpostazioni_mdi",
    "frmSicurezza_mdi", "frmImpostazioniAvanzate_mdi"};

// What the window shows of one control: its text as the user reads it (a button's tooltip when
// it has no caption), where it lies in the window, and where its text is painted in which colour.
struct Shown
{
    QString what;
    const QWidget* widget;
    QString text;
    QRect rect;
    bool pictureOnly = false;
    QColor ink = QColor();
    QRect inkRect = QRect();
};

QRect rectIn(const QWidget* w, const QWidget* window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// The part of `rect` (in window coordinates, inside `w`) that `w` and its containers leave to be
// seen: nothing scrolled away or cut off.
QRect seenRect(const QWidget* w, QRect rect, const QWidget* window)
{
    for (const QWidget* p = w; p && p != window; p = p->parentWidget()) {
        rect &= rectIn(p, window);
    }
    return rect & window->rect();
}

Shown picture(const QString& what, QWidget* w, QWidget* window)
{
    EXPECT_NE(w, nullptr) << what.toStdString();
    return {what, w, QString(), w ? rectIn(w, window) : QRect(), true};
}

Shown text(const QString& what, QLabel* label, QWidget* window)
{
    EXPECT_NE(label, nullptr) << what.toStdString();
    return {what, label, label ? label->text() : QString(), label ? rectIn(label, window) : QRect()};
}

Shown iconButton(const QString& what, QToolButton* b, QWidget* window)
{
    EXPECT_NE(b, nullptr) << what.toStdString();
    if (!b) {
        return {what, b, QString(), QRect()};
    }
    EXPECT_FALSE(b->icon().isNull()) << what.toStdString();
    return {what, b, b->text().isEmpty() ? b->toolTip() : b->text(), rectIn(b, window)};
}

// A text reference that the language database did not replace ("#402", ":41").
bool holdsTextReference(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("(^|\\s)[#:][0-9]+(\\s|$)"));
    return reference.match(text).hasMatch();
}

int colorDistance(const QColor& a, const QColor& b)
{
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Pixels of `rect` painted in `ink`: more than halfway from the background to the ink colour. The
// background of a column is taken from the rectangle's top and bottom rows, which a text drawn
// centred in it leaves alone; so gradients across or down a control count as background.
int inkPixels(const QImage& image, const QRect& rect, const QColor& ink)
{
    const qreal dpr = image.devicePixelRatio();
    const QRect r =
        QRect((QPointF(rect.topLeft()) * dpr).toPoint(), (QSizeF(rect.size()) * dpr).toSize()) & image.rect();
    int n = 0;
    for (int x = r.left(); x <= r.right(); ++x) {
        const int reach = std::min(colorDistance(image.pixelColor(x, r.top()), ink),
            colorDistance(image.pixelColor(x, r.bottom()), ink));
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            if (2 * colorDistance(image.pixelColor(x, y), ink) < reach) {
                ++n;
            }
        }
    }
    return n;
}

// Every control has its text, lies whole inside the picture, is neither scrolled away nor cut
// off by its containers, and has its text painted where it is drawn.
void expectAllShown(const std::vector<Shown>& shown, const QImage& image, const QWidget* window)
{
    const QRect grab(QPoint(0, 0), image.size() / image.devicePixelRatio());
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.what.toStdString() + " \"" + s.text.toStdString() + "\"");
        ASSERT_NE(s.widget, nullptr);
        EXPECT_TRUE(s.widget->isVisibleTo(window));
        if (!s.pictureOnly) {
            EXPECT_FALSE(s.text.trimmed().isEmpty());
            EXPECT_FALSE(holdsTextReference(s.text));
        }
        EXPECT_FALSE(s.rect.isEmpty());
        EXPECT_TRUE(grab.contains(s.rect))
            << "at " << s.rect.x() << "," << s.rect.y() << " " << s.rect.width() << "x" << s.rect.height();
        EXPECT_EQ(seenRect(s.widget, s.rect, window), s.rect);
        if (s.inkRect.isValid()) {
            EXPECT_GT(inkPixels(image, s.inkRect, s.ink), 8) << "its text is not painted";
        }
    }
}

// No two of `shown` overlap.
void expectApart(const std::vector<Shown>& shown)
{
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i].rect.intersects(shown[j].rect))
                << shown[i].what.toStdString() << " overlaps " << shown[j].what.toStdString();
        }
    }
}

}  // namespace

class MainWindow : public MainWindowTest
{
};

TEST_F(MainWindow, FirstStartOpensExplorerStyleWithHomePageAtDesignSize)
{
    MDIForm1* w = loadMain();
    EXPECT_TRUE(w->explorerBar()->isVisible());
    EXPECT_TRUE(w->headerStrip()->isVisible());
    EXPECT_FALSE(w->ribbon()->isVisible());
    EXPECT_FALSE(w->statusBar()->isVisible());
    EXPECT_EQ(CurrentPageName, "frmWelcome_mdi");
    EXPECT_EQ(w->selectedPageKey(), "frmWelcome_mdi");
    EXPECT_EQ(w->pageStack()->currentWidget()->objectName(), "frmWelcome_mdi");
    EXPECT_EQ(w->size(), QSize(1123, 672));
    EXPECT_TRUE(RavenmarkPageOn);
    EXPECT_TRUE(GooglePageOn);
    EXPECT_TRUE(POP3ExactMatchFlag);
    EXPECT_EQ(settingValue("POP3ExactMatch"), "1");
    EXPECT_FALSE(MainWindowLoading);
}

// Help and the "V" button open the browser through the desktop's opener; when none is installed,
// or it finds no browser, the user is told, with the address to open by hand. One that starts a
// browser says nothing.
TEST_F(MainWindow, HelpAndTheSiteButtonSayWhenNoBrowserCanBeStarted)
{
    MDIForm1* w = loadMain();
    w->show();
    const struct
    {
        const char* opener;
        bool said;
    } cases[] = {{"/nonexistent/xdg-open", true}, {"/bin/false", true}, {"/bin/true", false}};
    for (const auto& c : cases) {
        DesktopOpen::setOpener(QString::fromLatin1(c.opener));
        for (const char* button : {"cmdHelp", "cmdVelmy"}) {
            dialogs.messages.clear();
            QToolButton* b = w->findChild<QToolButton*>(QString::fromLatin1(button));
            ASSERT_NE(b, nullptr) << button;
            QMetaObject::invokeMethod(b, "click");
            // The opener ends by itself; give it the time it takes, then look.
            QTest::qWait(300);
            if (c.said) {
                ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.messages.isEmpty(); }, 5000))
                    << c.opener << button;
                EXPECT_EQ(dialogs.messages.first().number, 61006);
                EXPECT_FALSE(dialogs.messages.first().text.contains(QStringLiteral("%1")));
            } else {
                EXPECT_TRUE(dialogs.messages.isEmpty()) << c.opener << button;
            }
        }
    }
    DesktopOpen::setOpener(QString());
}

// The header's and the ribbon's Help, Home and scheduler buttons carry the theme's icons for
// what they do: Help is help, never a red cross.
TEST_F(MainWindow, TheHeadersCommandsCarryTheThemesIconsForWhatTheyDo)
{
    TestIconTheme theme({"help-browser", "go-home", "appointment-new"});
    MDIForm1* w = loadMain();
    const struct
    {
        const char* button;
        const char* icon;
    } cases[] = {{"cmdHelp", "help-browser"}, {"cmdHelp2", "help-browser"}, {"cmdHome", "go-home"},
        {"cmdHome2", "go-home"}, {"cmdRunScheduler", "appointment-new"}};
    for (const auto& c : cases) {
        auto* b = w->findChild<QToolButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(b, nullptr) << c.button;
        EXPECT_EQ(b->icon().name(), QString::fromLatin1(c.icon)) << c.button;
    }
}

TEST_F(MainWindow, StyleOneGivesTheRibbonAndStatusBar)
{
    setSetting("Style", "1");
    setSetting("SmallIcons", "1");
    MDIForm1* w = loadMain();
    EXPECT_TRUE(RibbonStyle);
    EXPECT_TRUE(w->ribbon()->isVisible());
    EXPECT_TRUE(w->statusBar()->isVisible());
    EXPECT_FALSE(w->explorerBar()->isVisible());
    EXPECT_FALSE(w->headerStrip()->isVisible());

    w->ShowToolbar(false);
    EXPECT_TRUE(w->explorerBar()->isVisible());
    EXPECT_TRUE(w->headerStrip()->isVisible());
    EXPECT_FALSE(w->ribbon()->isVisible());
    EXPECT_FALSE(w->statusBar()->isVisible());
    // small icons: headers 24, items 16 pixels
    EXPECT_EQ(w->explorerBar()->expandoIconSize(), 1);
    EXPECT_EQ(w->explorerBar()->taskItemIconSize(), 0);
}

TEST_F(MainWindow, EveryPageIsRegisteredOnceWithItsTagAndAFactoryReplacesAPlaceholder)
{
    QPointer<QWidget> made;
    PageRegistry::registerFactory("frmBlacklist_mdi", [&made](QWidget* parent) {
        auto* p = new PlaceholderPage("ignored", "Blacklist page of its own", "3735", parent);
        made = p;
        return p;
    });
    loadMain(false);
    PageRegistry::unregisterFactory("frmBlacklist_mdi");

    QStringList expected;
    for (const char* k : kAllPages) {
        expected << k;
    }
    expected << "frmFiller_mdi";
    EXPECT_EQ(PageRegistry::instance().names(), expected);
    EXPECT_EQ(PageRegistry::instance().find("frmBlacklist_mdi"), made.data());
    EXPECT_EQ(made->objectName(), "frmBlacklist_mdi");
    EXPECT_EQ(MDIForm1::tagPixels(PageRegistry::instance().find("frmInvia_mdi")), 881);
    EXPECT_EQ(MDIForm1::tagPixels(PageRegistry::instance().find("frmWelcome_mdi")), 0);
    // Captions are translated when a page loads.
    EXPECT_EQ(PageRegistry::instance().find("frmLists_mdi")->windowTitle(), "Lists and contacts");
    EXPECT_EQ(PageRegistry::instance().find("frmSchedule_mdi")->windowTitle(), "Schedule");
}

TEST_F(MainWindow, SelectKeyBringsThePageToTheFrontAndSizesIt)
{
    MDIForm1* w = loadMain();
    const int areaW = w->pageArea()->width();
    const int areaH = w->pageArea()->height();
    ASSERT_LT(areaH, 881);

    struct Case
    {
        const char* key;
        int width;
        int height;
    };
    const Case cases[] = {
        {"frmInvia_mdi", areaW - 17, 881},  // taller than the area: scrolls
        {"frmLists_mdi", areaW, areaH},  // 299 px: fills the area
        {"frmRavenmark_mdi", areaW, areaH},  // no minimum height
        {"frmImpostazioniAvanzate_mdi", areaW - 17, 1489},
        {"frmWelcome_mdi", areaW, areaH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        w->SelectKey(c.key, false);
        QWidget* page = PageRegistry::instance().find(c.key);
        EXPECT_EQ(w->pageStack()->currentWidget(), page);
        EXPECT_EQ(CurrentPageName, c.key);
        EXPECT_EQ(page->size(), QSize(c.width, c.height));
        EXPECT_EQ(w->pageArea()->verticalScrollBar()->value(), 0);
    }
}

TEST_F(MainWindow, SelectKeyWithoutForceOnTheSamePageDoesNothingAndForceRelaysIt)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmBlacklist_mdi", false);
    PlaceholderPage* page = placeholder("frmBlacklist_mdi");
    const int redraws = page->redrawCount();

    auto* search = new QWidget;
    search->setObjectName("frmSearchList");
    search->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guard(search);
    search->show();

    w->SelectKey("frmBlacklist_mdi", false);
    EXPECT_EQ(page->redrawCount(), redraws);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(search->isVisible());

    // Force re-lays the selected page whatever key is passed, and closes the search window.
    w->SelectKey("frmInvia_mdi", true);
    EXPECT_EQ(page->redrawCount(), redraws + 1);
    EXPECT_EQ(CurrentPageName, "frmBlacklist_mdi");
    EXPECT_EQ(w->pageStack()->currentWidget(), page);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

TEST_F(MainWindow, AnUnknownKeyChangesNoPage)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmComponi_mdi", false);
    w->SelectKey("frmNothing_mdi", false);
    EXPECT_EQ(CurrentPageName, "frmComponi_mdi");
    EXPECT_EQ(w->pageStack()->currentWidget()->objectName(), "frmComponi_mdi");
    EXPECT_EQ(w->selectedPageKey(), "frmNothing_mdi");
}

TEST_F(MainWindow, TheContactsPageIsPreparedBehindTheFiller)
{
    MDIForm1* w = loadMain();
    QWidget* filler = PageRegistry::instance().find("frmFiller_mdi");
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(PageRegistry::asPage(filler), nullptr);  // never selected itself
    QStringList order;
    QObject::connect(w->pageStack(), &QStackedWidget::currentChanged, w,
        [&order, w](int i) { order << w->pageStack()->widget(i)->objectName(); });
    w->SelectKey("frmLists_mdi", false);
    EXPECT_EQ(order, QStringList({"frmFiller_mdi", "frmLists_mdi"}));
    // The filler is never selected by its own key.
    w->SelectKey("frmFiller_mdi", false);
    EXPECT_EQ(CurrentPageName, "frmLists_mdi");
}

TEST_F(MainWindow, TheWheelMovesATallPageIn60PixelStepsToItsBottomAndBack)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmInvia_mdi", false);
    QScrollBar* bar = w->pageArea()->verticalScrollBar();
    QWidget* viewport = w->pageArea()->viewport();
    const int A = viewport->height();
    const int bottom = 881 - A;
    ASSERT_GT(bottom, 120);

    std::vector<int> down;
    for (int i = 0; i < 40 && (down.empty() || down.back() < bottom); ++i) {
        sendWheel(viewport, -120);
        down.push_back(bar->value());
    }
    ASSERT_GE(down.size(), 3u);
    EXPECT_EQ(down[0], 60);
    EXPECT_EQ(down[1], 120);
    EXPECT_EQ(down.back(), bottom);
    sendWheel(viewport, -120);
    EXPECT_EQ(bar->value(), bottom);  // stops with the bottom edge at the area's bottom

    sendWheel(viewport, 120);
    EXPECT_EQ(bar->value(), bottom - 60);
    for (int i = 0; i < 40; ++i) {
        sendWheel(viewport, 120);
    }
    EXPECT_EQ(bar->value(), 0);

    // A resize puts a scrolled page back at the top.
    sendWheel(viewport, -120);
    ASSERT_EQ(bar->value(), 60);
    w->resize(w->width() + 40, w->height() - 20);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return (bar->value()) == (0); }, 2000))
        << "waited for: bar->value() == 0";
    EXPECT_EQ(PageRegistry::instance().find("frmInvia_mdi")->width(), w->pageArea()->width() - 17);
}

TEST_F(MainWindow, FineGrainedTurnsStepThePageOncePerWholeNotch)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmInvia_mdi", false);
    QScrollBar* bar = w->pageArea()->verticalScrollBar();
    QWidget* viewport = w->pageArea()->viewport();
    // A touch pad sends a notch as several small turns.
    for (int i = 0; i < 3; ++i) {
        sendWheel(viewport, -30);
        EXPECT_EQ(bar->value(), 0) << i;
    }
    sendWheel(viewport, -30);
    EXPECT_EQ(bar->value(), 60);
    for (int i = 0; i < 8; ++i) {
        sendWheel(viewport, -15);
    }
    EXPECT_EQ(bar->value(), 120);
    // A turn back first uses up what was counted the other way.
    sendWheel(viewport, -60);
    sendWheel(viewport, 120);
    EXPECT_EQ(bar->value(), 120);
    sendWheel(viewport, 60);
    EXPECT_EQ(bar->value(), 60);
}

TEST_F(MainWindow, ControlsThatScrollThemselvesKeepTheirWheel)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmInvia_mdi", false);
    QWidget* page = PageRegistry::instance().find("frmInvia_mdi");
    auto* list = new QListWidget(page);
    for (int i = 0; i < 200; ++i) {
        list->addItem(QString::number(i));
    }
    list->setGeometry(0, 0, 200, 120);
    list->show();
    QCoreApplication::sendPostedEvents();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
    sendWheel(list->viewport(), -120);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(w->pageArea()->verticalScrollBar()->value(), 0);
}

TEST_F(MainWindow, TheWindowCarriesTheProgramIconInEverySize)
{
    MDIForm1* w = loadMain();
    QList<int> sizes;
    for (const QSize& s : w->windowIcon().availableSizes()) {
        sizes << s.width();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, QList<int>({16, 24, 32, 48}));
    // The application, and so its task-bar entry, has the same icon.
    EXPECT_EQ(QApplication::windowIcon().availableSizes().size(), 4);
}

TEST_F(MainWindow, TheWheelLeavesAPageAsHighAsTheAreaAlone)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmComponi_mdi", false);
    sendWheel(w->pageArea()->viewport(), -120);
    EXPECT_EQ(w->pageArea()->verticalScrollBar()->value(), 0);
}

TEST_F(MainWindow, TheExplorerBarHasItsGroupsAndItemsInOrder)
{
    plugins = {{1, "Lists only", "", 2, true}, {2, "General", "", 0, true}, {3, "Off", "", 1, false},
        {4, "Both", "", 5, true}};
    MDIForm1* w = loadMain();
    QStringList groups;
    for (ExplorerBarGroup* g : w->explorerBar()->groups()) {
        groups << g->key();
    }
    EXPECT_EQ(groups,
        QStringList(
            {"IK_Database", "IK_Messaggi", "IK_Liste", "IK_Impostazioni", "IK_Plugins", "IK_Dettagli"}));
    auto keys = [w](const char* group) {
        QStringList out;
        for (ExplorerBarItem* i : w->explorerBar()->group(group)->items()) {
            out << i->key();
        }
        return out;
    };
    EXPECT_EQ(keys("IK_Database"), QStringList({"IK_ApriDb", "IK_NuovoDb", "IK_RefreshDb"}));
    EXPECT_EQ(keys("IK_Messaggi"),
        QStringList({"frmComponi_mdi", "frmInvia_mdi", "frmSchedule_mdi", "frmHistory_mdi",
            "frmRavenmark_mdi", "frmGoogle_mdi"}));
    EXPECT_EQ(keys("IK_Liste"),
        QStringList({"frmLists_mdi", "frmBlacklist_mdi", "frmImportaListe_mdi", "frmEsportaListe_mdi",
            "frmPOP3_mdi", "frmBounce_mdi"}));
    EXPECT_EQ(keys("IK_Impostazioni"),
        QStringList({"frmImpostazioni_mdi", "frmSicurezza_mdi", "frmImpostazioniAvanzate_mdi"}));
    EXPECT_EQ(keys("IK_Plugins"), QStringList({"plugin2", "plugin4"}));
    EXPECT_EQ(keys("IK_Dettagli"), QStringList({"IK_CUSTOM1"}));
    EXPECT_EQ(w->explorerBar()->group("IK_Liste")->item("frmLists_mdi")->text(), "Lists and contacts");
    EXPECT_EQ(w->explorerBar()->group("IK_Plugins")->item("plugin4")->iconKey(), "plugin0");

    // Only the messages group is open after the build.
    for (ExplorerBarGroup* g : w->explorerBar()->groups()) {
        EXPECT_EQ(g->state(), g->key() == "IK_Messaggi" ? 1 : 0) << g->key().toStdString();
    }
    EXPECT_EQ(w->explorerBar()->group("IK_Messaggi")->colors().headerLeft, QColor(138, 157, 207));
    EXPECT_EQ(w->detailsBox()->palette().color(QPalette::Window), QColor(255, 255, 254));

    RavenmarkPageOn = false;
    w->UpdateRavenmarkGO();
    EXPECT_TRUE(w->explorerBar()->group("IK_Messaggi")->item("frmRavenmark_mdi")->isHidden());
    EXPECT_FALSE(w->explorerBar()->group("IK_Messaggi")->item("frmGoogle_mdi")->isHidden());
}

TEST_F(MainWindow, WithoutGeneralPluginsThereIsNoPluginGroup)
{
    plugins = {{1, "Lists only", "", 2, true}, {2, "Off", "", 1, false}};
    MDIForm1* w = loadMain();
    EXPECT_EQ(w->explorerBar()->group("IK_Plugins"), nullptr);
    EXPECT_TRUE(w->ribbonGroup(6)->isHidden());
}

TEST_F(MainWindow, EveryExplorerBarItemReachesItsPageOrCommand)
{
    plugins = {{3, "Tool", "", 1, true}};
    MDIForm1* w = loadMain();
    for (ExplorerBarGroup* g : w->explorerBar()->groups()) {
        g->setState(ExplorerBarGroup::Expanded);
    }
    QCoreApplication::sendPostedEvents();
    int pagesReached = 0;
    for (ExplorerBarGroup* g : w->explorerBar()->groups()) {
        for (ExplorerBarItem* item : g->items()) {
            if (item->kind() != 0) {
                continue;
            }
            SCOPED_TRACE(item->key().toStdString());
            calls.clear();
            const QString front = CurrentPageName;
            auto* frontPage = qobject_cast<PlaceholderPage*>(PageRegistry::instance().find(front));
            const int refreshes = frontPage ? frontPage->refreshCount() : 0;
            w->explorerBar()->ensureWidgetVisible(item);
            EXPECT_TRUE(QTest::qWaitFor(
                [&]() { return bool(item->isVisible() && item->height() > 0 && item->width() > 20); }, 2000))
                << "waited for: item->isVisible() && item->height() > 0 && item->width() > 20";
            QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(10, item->height() / 2));
            const QString key = item->key();
            if (key == "IK_ApriDb") {
                EXPECT_EQ(calls, QStringList({"openDb"}));
            } else if (key == "IK_NuovoDb") {
                EXPECT_EQ(calls, QStringList({"newDb"}));
            } else if (key == "IK_RefreshDb") {
                ASSERT_NE(frontPage, nullptr);
                EXPECT_EQ(frontPage->refreshCount(), refreshes + 1);
                EXPECT_EQ(CurrentPageName, front);
            } else if (key.startsWith("plugin")) {
                EXPECT_EQ(calls, QStringList({"plugin:plugin3"}));
            } else {
                EXPECT_EQ(CurrentPageName, key);
                ++pagesReached;
            }
        }
    }
    EXPECT_EQ(pagesReached, 15);
}

TEST_F(MainWindow, RefreshReloadsOnlyThePageInFront)
{
    MDIForm1* w = loadMain();
    w->SelectKey("frmBlacklist_mdi", false);
    w->runNavigationKey("IK_RefreshDb");
    for (const char* k : kAllPages) {
        if (auto* p = placeholder(k)) {
            EXPECT_EQ(p->refreshCount(), QString(k) == "frmBlacklist_mdi" ? 1 : 0) << k;
        }
    }
}

TEST_F(MainWindow, EveryRibbonButtonReachesItsPageOrCommand)
{
    setSetting("Style", "1");
    plugins = {{2, "Tool", "", 0, true}};
    MDIForm1* w = loadMain();
    w->SelectKey("frmSicurezza_mdi", false);
    for (int i = 0; i < 29; ++i) {
        QToolButton* b = w->ribbonButton(i);
        ASSERT_NE(b, nullptr);
        const QString key = b->property("Tag").toString();
        SCOPED_TRACE(QString("button %1 %2").arg(i).arg(key).toStdString());
        calls.clear();
        // Reach buttons of hidden groups as well: the click handler is what is tested.
        w->cmdToolbar_Click(i);
        if (key == "IK_ApriDb") {
            EXPECT_EQ(calls, QStringList({"openDb"}));
        } else if (key == "IK_NuovoDb") {
            EXPECT_EQ(calls, QStringList({"newDb"}));
        } else if (key == "IK_RefreshDb") {
            EXPECT_TRUE(calls.isEmpty());
        } else if (key == "IK_Plugins") {
            EXPECT_EQ(calls, QStringList({"picker", "plugin:plugin2"}));
        } else {
            EXPECT_EQ(CurrentPageName, key);
        }
    }
    // a click on a visible button goes the same way
    w->SelectKey("frmComponi_mdi", false);
    QTest::mouseClick(w->ribbonButton(10), Qt::LeftButton);
    EXPECT_EQ(CurrentPageName, "frmLists_mdi");
}

TEST_F(MainWindow, InitRibbonChoosesTheMessagesGroupAndChainsTheGroups)
{
    struct Case
    {
        bool ravenmark, google;
        int messagesGroup;
        bool button27, button28;
    };
    const Case cases[] = {{true, true, 3, true, true}, {true, false, 2, true, false},
        {false, true, 2, false, true}, {false, false, 1, true, true}};
    plugins = {{1, "Tool", "", 1, true}};
    MDIForm1* w = loadMain();
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("ravenmark %1 google %2").arg(c.ravenmark).arg(c.google).toStdString());
        RavenmarkPageOn = c.ravenmark;
        GooglePageOn = c.google;
        w->InitRibbon();
        for (int g = 1; g <= 3; ++g) {
            EXPECT_EQ(w->ribbonGroup(g)->isHidden(), g != c.messagesGroup) << g;
        }
        if (c.messagesGroup == 2) {
            EXPECT_EQ(w->ribbonButton(27)->isHidden(), !c.button27);
            EXPECT_EQ(w->ribbonButton(28)->isHidden(), !c.button28);
        }
        QFrame* g0 = w->ribbonGroup(0);
        QFrame* msg = w->ribbonGroup(c.messagesGroup);
        EXPECT_EQ(g0->x(), 76);
        EXPECT_EQ(msg->x(), g0->x() + g0->width() + 4);
        EXPECT_EQ(w->ribbonGroup(4)->x(), msg->x() + msg->width() + 4);
        EXPECT_EQ(w->ribbonGroup(5)->x(), w->ribbonGroup(4)->x() + w->ribbonGroup(4)->width() + 4);
        EXPECT_EQ(w->ribbonGroup(6)->x(), w->ribbonGroup(5)->x() + w->ribbonGroup(5)->width() + 4);
        EXPECT_FALSE(w->ribbonGroup(6)->isHidden());
        // The groups have their design widths, so they stand where the design puts them.
        const int widths[7] = {1965, 2580, 3195, 3810, 3810, 1965, 735};
        for (int g = 0; g < 7; ++g) {
            EXPECT_EQ(w->ribbonGroup(g)->width(), Shell::px(widths[g])) << g;
        }
    }
}

TEST_F(MainWindow, RibbonButtonsLightUpUnderThePointerAndReturnToTheirLook)
{
    setSetting("Style", "1");
    MDIForm1* w = loadMain();
    QToolButton* b = w->ribbonButton(7);
    const QString design = b->styleSheet();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->property("borderStyle").toInt(), 3);
    EXPECT_NE(b->styleSheet(), design);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->property("borderStyle").toInt(), 0);
    EXPECT_EQ(b->styleSheet(), design);
}

TEST_F(MainWindow, StatusDetailsFollowTheirChangeRules)
{
    MDIForm1* w = loadMain();
    // empty reports at start change nothing
    const QString designStatus = w->statusText();
    w->WriteDetails("", "");
    EXPECT_EQ(w->statusText(), designStatus);

    w->WriteDetails("News", "contacts 25");
    EXPECT_EQ(w->detailLine(1)->text(), "News");
    EXPECT_EQ(w->detailLine(2)->text(), "contacts 25");
    EXPECT_EQ(w->statusText(), "News contacts 25");

    w->WriteDetails("", "");
    EXPECT_EQ(w->statusText(), " ");
    EXPECT_EQ(w->detailLine(1)->text(), "");

    // The box is tall only while the contacts page is current, whatever the text.
    CurrentPageName = "frmLists_mdi";
    w->WriteExtendedDetails("a@example.org", "Name");
    EXPECT_EQ(w->detailsBox()->height(), 230);
    EXPECT_EQ(w->detailLine(3)->text(), "a@example.org");
    CurrentPageName = "frmComponi_mdi";
    w->WriteExtendedDetails("a@example.org", "Name");  // same texts: nothing
    EXPECT_EQ(w->detailsBox()->height(), 230);
    w->WriteExtendedDetails("b@example.org", "Name");  // only t3: no height change
    EXPECT_EQ(w->detailsBox()->height(), 230);
    w->WriteExtendedDetails("", "");
    EXPECT_EQ(w->detailsBox()->height(), 61);
    // rich text is never interpreted
    w->WriteDetails("<b>x</b>", "y");
    EXPECT_EQ(w->detailLine(1)->textFormat(), Qt::PlainText);

    // A long list name and a long address stay inside the box, shortened with their whole text in
    // the tooltip; a short one has none.
    w->show();
    CurrentPageName = "frmLists_mdi";
    const QString list = "Customers of the Northern Region shops and their friends";
    const QString address = "alessandra.0@example-customer-domain.example.com";
    w->WriteDetails(list, "contacts 1200");
    w->WriteExtendedDetails(address, "Alessandra");
    for (int n : {1, 3}) {
        const QLabel* line = w->detailLine(n);
        SCOPED_TRACE(n);
        EXPECT_LE(line->geometry().right(), w->detailsBox()->width() - 1);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
        EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
        EXPECT_EQ(line->toolTip(), n == 1 ? list : address);
    }
    EXPECT_EQ(w->detailLine(2)->text(), "contacts 1200");
    EXPECT_TRUE(w->detailLine(2)->toolTip().isEmpty());
    EXPECT_EQ(w->statusText(), list + " contacts 1200");
}

TEST_F(MainWindow, ScreenshotsOfBothStylesShowEveryGroupAndButtonWithItsText)
{
    plugins = {{1, "Tool", "", 1, true}};
    MDIForm1* w = loadMain();
    const QSize design = w->size();
    w->WriteDetails("News", "contacts 25");

    // Explorer-bar style, every group open. Open, the groups are taller than the design height:
    // the window grows until the bar needs no scrolling, so that one picture shows all of them.
    ExplorerBar* bar = w->explorerBar();
    for (ExplorerBarGroup* g : bar->groups()) {
        g->setState(ExplorerBarGroup::Expanded);
    }
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 10 && bar->verticalScrollBar()->maximum() > 0; ++i) {
        w->resize(w->width(), w->height() + bar->verticalScrollBar()->maximum());
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_EQ(bar->verticalScrollBar()->maximum(), 0);
    w->Timer1_Timer();
    const QImage explorer = w->grab().toImage();
    ASSERT_EQ(explorer.size(), w->size() * w->devicePixelRatio());
    EXPECT_TRUE(explorer.save(artefactFolder() + "/main-explorer.png"));

    std::vector<Shown> shown;
    std::vector<Shown> apart;
    const int headerIcon = ExplorerBar::iconPixels(bar->expandoIconSize());
    const int itemIcon = ExplorerBar::iconPixels(bar->taskItemIconSize());
    for (ExplorerBarGroup* g : bar->groups()) {
        const int headerHeight = g->layout()->contentsMargins().top();
        const QRect header(g->mapTo(w, QPoint(0, 0)), QSize(g->width(), headerHeight));
        // The title stands between the header icon and the glyph at the right end.
        const int titleLeft = 6 + std::min(headerIcon, headerHeight - 4) + 6;
        shown.push_back({"group " + g->key(), g, g->title(), header, false, g->colors().headerText,
            header.adjusted(titleLeft, 0, -24, 0)});
        apart.push_back(shown.back());
        for (ExplorerBarItem* item : g->items()) {
            if (item->isHidden()) {
                continue;
            }
            if (item->kind() == 1) {
                shown.push_back(picture("item " + item->key(), item, w));
                continue;
            }
            const QRect r = rectIn(item, w);
            shown.push_back({"item " + item->key(), item, item->text(), r, false, g->colors().itemText,
                r.adjusted(itemIcon + 8, 0, 0, 0)});
            apart.push_back(shown.back());
        }
    }
    // Six groups; three data-folder commands, six message pages, six contact pages, three
    // settings pages, one plug-in; the details box.
    EXPECT_EQ(shown.size(), 6u + 3u + 6u + 6u + 3u + 1u + 1u);
    for (int n = 1; n <= 2; ++n) {
        shown.push_back(text("details line " + QString::number(n), w->detailLine(n), w));
        shown.back().ink = QColor(0, 0, 0);
        shown.back().inkRect = shown.back().rect;
    }
    QWidget* header = w->headerStrip();
    shown.push_back(picture("imgLogo", header->findChild<QLabel*>("imgLogo"), w));
    shown.push_back(text("lblRelease", header->findChild<QLabel*>("lblRelease"), w));
    for (const char* name : {"cmdRunScheduler", "cmdHome", "cmdHelp"}) {
        shown.push_back(iconButton(name, header->findChild<QToolButton*>(name), w));
        apart.push_back(shown.back());
    }
    expectAllShown(shown, explorer, w);
    expectApart(apart);

    // Ribbon style at the design size.
    w->resize(design);
    w->ShowToolbar(true);
    w->WriteDetails("News", "contacts 26");
    QCoreApplication::sendPostedEvents();
    w->Timer1_Timer();
    const QImage ribbon = w->grab().toImage();
    ASSERT_EQ(ribbon.size(), w->size() * w->devicePixelRatio());
    EXPECT_TRUE(ribbon.save(artefactFolder() + "/main-ribbon.png"));

    shown.clear();
    apart.clear();
    std::vector<Shown> buttons;
    for (int g = 0; g < 7; ++g) {
        QFrame* group = w->ribbonGroup(g);
        if (group->isHidden()) {
            continue;
        }
        // The group cuts its caption off at its own width; the caption's start is what shows.
        shown.push_back(
            text("caption of group " + QString::number(g), group->findChild<QLabel*>("Label1"), w));
        apart.push_back(picture("group " + QString::number(g), group, w));
    }
    for (int i = 0; i < 29; ++i) {
        QToolButton* b = w->ribbonButton(i);
        if (!b->isVisibleTo(w)) {
            continue;
        }
        // A picture, no caption: the text is the tooltip, and the button stays inside its group.
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << i;
        EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry())) << i;
        if (b->toolTip().isEmpty()) {
            shown.push_back(picture("ribbon button " + QString::number(i), b, w));
        } else {
            shown.push_back(iconButton("ribbon button " + QString::number(i), b, w));
        }
        buttons.push_back(shown.back());
    }
    // Composer, send, schedule, history and both tracking pages; six contact pages; three
    // settings pages; three data-folder commands; the plug-ins.
    EXPECT_EQ(buttons.size(), 6u + 6u + 3u + 3u + 1u);
    shown.push_back(picture("cmdVelmy", w->ribbon()->findChild<QToolButton*>("cmdVelmy"), w));
    apart.push_back(shown.back());
    for (const char* name : {"cmdRunScheduler2", "cmdHome2", "cmdHelp2"}) {
        shown.push_back(iconButton(name, w->ribbon()->findChild<QToolButton*>(name), w));
        apart.push_back(shown.back());
    }
    QLabel* status = w->findChild<QLabel*>("StatusPanel1");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "News contacts 26");
    shown.push_back(text("status", status, w));
    expectAllShown(shown, ribbon, w);
    expectApart(apart);
    expectApart(buttons);

    EXPECT_NE(explorer, ribbon);
}

TEST_F(MainWindow, AListDatabaseThatCannotBeOpenedIsReportedAndTheStartGoesOn)
{
    DbPassword = "wrongkey1";  // the file has no password
    MDIForm1* w = loadMain();
    DbPassword.clear();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(133));
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Critical);
    EXPECT_TRUE(dialogs.messages[0].text.contains(Store::listDbPath(dataFolder)));
    // The message names the file where its text says, once.
    const QString text = Release2::MessaggioRel2(133);
    ASSERT_TRUE(text.contains("%1"));
    EXPECT_EQ(dialogs.messages[0].text, QString(text).replace("%1", Store::listDbPath(dataFolder)));
    EXPECT_EQ(w->listDb(), nullptr);
    EXPECT_EQ(CurrentPageName, "frmWelcome_mdi");
    EXPECT_EQ(PageRegistry::instance().names().size(), 17);
    // The exit still closes everything; the clean-up has nothing to run on.
    w->close();
    EXPECT_TRUE(calls.contains("end"));
}

TEST_F(MainWindow, TheFirstActivationReadsTheFieldNamesAndTheWindowSharesItsConnections)
{
    {
        auto db = openList(dataFolder);
        db->exec("UPDATE fieldnames SET name = 'Given name', info1 = 'Città Natale'");
    }
    Module1::FieldCaptions = {};
    Module1::FieldTags = {};
    MDIForm1* w = loadMain(false);
    // Made and loaded, not yet active: the names are read at the first activation only.
    EXPECT_TRUE(Module1::FieldCaptions[0].isEmpty());
    ASSERT_NE(w->listDb(), nullptr);
    EXPECT_NE(SnapshotStore::helperDatabase(), nullptr);

    // Read through the window's own connection: a change made after the window took it and
    // before the activation is what the activation reads.
    w->listDb()->exec("UPDATE fieldnames SET info2 = 'Shoe size'");
    w->show();
    QCoreApplication::sendPostedEvents();
    w->MDIForm_Activate();
    EXPECT_EQ(Module1::FieldCaptions[0], "Given name");
    EXPECT_EQ(Module1::FieldCaptions[3], "Città Natale");
    EXPECT_EQ(Module1::FieldCaptions[4], "Shoe size");
    EXPECT_EQ(Module1::FieldTags[2], "#citta_natale#");

    // A later activation reads nothing again.
    w->listDb()->exec("UPDATE fieldnames SET name = 'Other'");
    w->MDIForm_Activate();
    EXPECT_EQ(Module1::FieldCaptions[0], "Given name");

    // The windows' shared connections end with the main window's unload.
    w->close();
    EXPECT_EQ(SnapshotStore::helperDatabase(), nullptr);
}
