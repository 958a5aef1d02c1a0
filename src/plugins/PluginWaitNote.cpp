#include "PluginWaitNote.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogHead.h"
#include "ErrorTrap.h"
#include "TitleFit.h"
#include "PluginTexts.h"
#include "Texts.h"

namespace {

QLabel* wrappedLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

}  // namespace

PluginWaitNote::PluginWaitNote(const QString& pluginTitle, QWidget* parent)
    : QDialog(parent)
    , m_title(pluginTitle)
{
    VBW_PROC("PluginWaitNote", "Form_Load", VBW_ARG(pluginTitle));
    setObjectName(QStringLiteral("frmPluginWait"));
    // No close box: closing the note would leave the window waiting without a word again.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(Texts::text(PluginTexts::WaitTitle, pluginTitle));
    DialogHead::paintWhite(this);

    m_lblWaiting =
        wrappedLabel(QStringLiteral("lblWaiting"), Texts::text(PluginTexts::WaitingFor, pluginTitle), this);
    QFont bold = m_lblWaiting->font();
    bold.setBold(true);
    m_lblWaiting->setFont(bold);
    m_lblExplain = wrappedLabel(QStringLiteral("lblExplain"), Texts::text(PluginTexts::WhatStopDoes), this);
    m_lblRefused = wrappedLabel(
        QStringLiteral("lblRefused"), Texts::text(PluginTexts::CommandRefused, pluginTitle), this);
    m_lblRefused->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0);"));
    m_lblRefused->hide();

    m_cmdStop = new QPushButton(Texts::text(PluginTexts::StopButton), this);
    m_cmdStop->setObjectName(QStringLiteral("cmdStop"));
    m_cmdStop->setAutoDefault(true);
    m_cmdStop->setDefault(true);
    connect(m_cmdStop, &QPushButton::clicked, this, &PluginWaitNote::stopRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cmdStop);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_lblWaiting);
    box->addWidget(m_lblExplain);
    box->addWidget(m_lblRefused);
    box->addLayout(buttons);
    // Wide enough for a plug-in's title on the first line; the labels wrap inside it.
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    // A long plug-in title names the wait in the title bar too: the note opens wide enough for it.
    TitleFit::keepWhole(this);
    m_cmdStop->setFocus();
}

void PluginWaitNote::refuse()
{
    VBW_PROC("PluginWaitNote", "refuse");
    ++m_refusals;
    if (m_lblRefused->isHidden()) {
        m_lblRefused->show();
        adjustSize();
    }
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void PluginWaitNote::stopping()
{
    VBW_PROC("PluginWaitNote", "stopping");
    m_cmdStop->setEnabled(false);
    m_lblExplain->setText(Texts::text(PluginTexts::Ending, m_title));
}

void PluginWaitNote::reject()
{
    // Esc: the wait goes on, and so does the note that says so.
}

void PluginWaitNote::closeEvent(QCloseEvent* event)
{
    // Only the end of the wait takes the note away (PluginProcess hides it before it goes).
    if (isVisible() && event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
