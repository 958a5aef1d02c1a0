/*
 * Lays out the download results as two equal columns, with an optional third list across the
 * bottom. The constructor makes all the boxes and hides the third; setResults fills them and
 * decides whether the third shows. Form_Resize then works out every box from the window's size and
 * that visibility, so it runs after a change of either.
 */
#include "frmNewAddresses.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <algorithm>

#include "DialogHead.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "ShellGlobals.h"
#include "SubscriptionTexts.h"

namespace {

constexpr const char* kObject = "frmNewAddresses";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

QPlainTextEdit* resultBox(const char* name, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    // Lines wrap at the box's width, so nothing is lost by having no horizontal scroll bar.
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return box;
}

}  // namespace

frmNewAddresses::frmNewAddresses(QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(kObject));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("#186"));
    DialogHead::paintWhite(this);
    resize(px(6180), px(4080));

    m_lblSubscriptions = new QLabel(QStringLiteral("#188"), this);
    m_lblSubscriptions->setObjectName(QStringLiteral("lblSubscriptions"));
    // Each heading as high as its line, standing just above its box.
    const int headingHeight = std::max(px(195), m_lblSubscriptions->fontMetrics().height());
    // If px(240) is 16 and a line is 13 high, the heading starts at 2 and ends one pixel above the
    // box; a taller font stops at 0.
    const int headingTop = std::max(0, px(240) - headingHeight - 1);
    m_lblSubscriptions->setGeometry(px(60), headingTop, px(2955), headingHeight);
    m_lblCancellations = new QLabel(QStringLiteral("#187"), this);
    m_lblCancellations->setObjectName(QStringLiteral("lblCancellations"));
    m_lblCancellations->setGeometry(px(3120), headingTop, px(2955), headingHeight);
    m_txtSubscriptions = resultBox("txtSubscriptions", this);
    m_txtCancellations = resultBox("txtCancellations", this);
    m_lblRefused = new QLabel(SubscriptionTexts::text(SubscriptionTexts::RefusedHeading), this);
    m_lblRefused->setObjectName(QStringLiteral("lblRefused"));
    m_txtRefused = resultBox("txtRefused", this);
    m_lblRefused->hide();
    m_txtRefused->hide();

    Module1::LoadIDE(this);
    Form_Resize();
}

void frmNewAddresses::setResults(const QString& subscriptions, const QString& cancellations,
    const QString& refused, const QString& refusedHeading)
{
    VBW_PROC(kObject, "setResults");
    // An empty heading keeps the text already there, which is the constructor's on a fresh window.
    if (!refusedHeading.isEmpty())
        m_lblRefused->setText(refusedHeading);
    m_txtSubscriptions->setPlainText(subscriptions);
    m_txtCancellations->setPlainText(cancellations);
    m_txtRefused->setPlainText(refused);
    m_lblRefused->setVisible(!refused.isEmpty());
    m_txtRefused->setVisible(!refused.isEmpty());
    // Showing or hiding the third list changes the split without changing the window's size, so no
    // resize event would do this.
    Form_Resize();
}

void frmNewAddresses::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

void frmNewAddresses::Form_Resize()
{
    const int m = px(60);
    const int t = px(240);
    // Three margins: left, middle and right. With a margin of 4 and a width of 412, each column
    // gets (412 - 12) / 2 = 200 and the right one starts at 208.
    const int w = std::max(0, (width() - 3 * m) / 2);
    int h = std::max(0, height() - m - t);
    int refusedHeight = 0;
    int headingHeight = 0;
    // Asked relative to the dialog, because setResults runs before the window is shown and
    // isVisible would still be false.
    if (m_txtRefused->isVisibleTo(this)) {
        refusedHeight = h / 4;
        // The heading between the lists as high as its line, as those above them are.
        headingHeight = std::max(t - 2 * m, m_lblRefused->fontMetrics().height());
        // With h 256, margin 4 and heading 13, the lower list takes 64 and the upper ones keep 256
        // - 64 - 8 - 13 = 171, so the lower list still ends at the old bottom edge.
        h = std::max(0, h - refusedHeight - 2 * m - headingHeight);
    }
    m_txtSubscriptions->setGeometry(m, t, w, h);
    m_txtCancellations->setGeometry(2 * m + w, t, w, h);
    // Only the right heading moves with the width; its height on the page was set once in the
    // constructor.
    m_lblCancellations->move(2 * m + w, m_lblCancellations->y());
    if (refusedHeight > 0) {
        m_lblRefused->setGeometry(m, t + h + m, 2 * w + m, headingHeight);
        m_txtRefused->setGeometry(m, t + h + 2 * m + headingHeight, 2 * w + m, refusedHeight);
    }
}
