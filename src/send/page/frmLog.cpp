/*
 * Shows a text in a dialog that has no layout manager: the constructor gives the button its fixed
 * size, and resizeEvent places both children by hand each time the window changes size.
 */
#include "frmLog.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Charsets.h"
#include "Messages.h"
#include "ErrorTrap.h"

namespace {
// Counts 15 twips to a pixel, as at 96 dpi, and drops any remainder: 6930 by 5730 becomes 462 by
// 382.
constexpr int px(int twips)
{
    return twips / 15;
}
}  // namespace

frmLog::frmLog(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_txtLog(new QPlainTextEdit(this))
    , m_cmdOK(new QPushButton(this))
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QString());
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    resize(px(6930), px(5730));
    m_txtLog->setObjectName(QStringLiteral("txtLog"));
    m_txtLog->setReadOnly(true);
    m_txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setText(Module1::IDE(2));
    m_cmdOK->resize(px(975), px(315));
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void frmLog::LoadFile(const QString& sFileName)
{
    VBW_PROC("frmLog", "LoadFile", VBW_ARG(sFileName));
    QFile f(sFileName);
    QString text;
    if (f.open(QIODevice::ReadOnly))
        text = Charsets::decodeUtf8OrWindows1252(f.readAll());
    m_txtLog->setPlainText(text);
}

QString frmLog::text() const
{
    return m_txtLog->toPlainText();
}

void frmLog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int margin = px(60);
    m_cmdOK->move(width() - m_cmdOK->width() - margin, height() - m_cmdOK->height() - 2 * margin);
    // The box takes what the button row leaves: at a height of 382 the 21 pixel button starts at
    // 353, so the box is 349 high. In a window too low for that it keeps its last geometry.
    const int h = m_cmdOK->y() - margin;
    if (h > 0)
        m_txtLog->setGeometry(0, 0, width(), h);
}
