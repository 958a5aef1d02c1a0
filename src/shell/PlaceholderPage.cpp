/*
 * Stands in for a page with nothing but a heading, and counts the refresh and redraw calls it
 * receives. The constructor names the page, lets LoadIDE work on it and then copies the resulting
 * title into the heading. Coming to the front only settles the main window's status details, which
 * are cleared for most page names.
 */
#include "PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MDIForm1.h"

PlaceholderPage::PlaceholderPage(
    const QString& key, const QString& caption, const QString& tag, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(key);
    setWindowTitle(caption);
    if (!tag.isEmpty()) {
        setProperty("Tag", tag);
    }
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeHeading(this));
    layout->addStretch(1);
    // Comes after the name, title and tag are set and the heading exists, and before Redraw, which
    // copies the final title.
    Module1::LoadIDE(this);
    Redraw();
}

// The label belongs to `page` and starts without text. Its object name is what Redraw searches for
// in both placeholder classes, so the two must change together.
QLabel* PlaceholderPage::makeHeading(QWidget* page)
{
    auto* heading = new QLabel(page);
    heading->setObjectName(QStringLiteral("lblCaption"));
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setBold(true);
    // Scales the inherited size, so a 10 point font gives a 15 point heading.
    f.setPointSizeF(f.pointSizeF() * 1.5);
    heading->setFont(f);
    heading->setStyleSheet(QStringLiteral("color: rgb(140, 156, 179);"));
    return heading;
}

void PlaceholderPage::RefreshDb()
{
    VBW_PROC("PlaceholderPage", "RefreshDb");
    ++m_refreshCount;
}

void PlaceholderPage::Redraw()
{
    VBW_PROC("PlaceholderPage", "Redraw");
    ++m_redrawCount;
    // The caption is translated when the page loads; show what it became.
    if (auto* heading = findChild<QLabel*>(QStringLiteral("lblCaption"))) {
        heading->setText(windowTitle());
    }
}

void PlaceholderPage::PageActivated()
{
    VBW_PROC("PlaceholderPage", "PageActivated");
    AggiornaDettaglioLista();
}

void PlaceholderPage::AggiornaDettaglioLista()
{
    VBW_PROC("PlaceholderPage", "AggiornaDettaglioLista");
    // Pages without a list clear the details; the schedule and history pages leave them as the
    // page before left them.
    if (objectName() == QLatin1String("frmSchedule_mdi") || objectName() == QLatin1String("frmHistory_mdi")) {
        return;
    }
    // Without a main window there are no details to clear.
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(QString(), QString());
        main->WriteExtendedDetails(QString(), QString());
    }
}
