#include "frmMessageView.h"

#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "HistoryTexts.h"
#include "LoadIDE.h"
#include "MailMessage.h"
#include "ErrorTrap.h"

frmMessageView::frmMessageView(QWidget* parent)
    : QDialog(parent)
    , m_from(new QLabel(this))
    , m_to(new QLabel(this))
    , m_subject(new QLabel(this))
    , m_date(new QLabel(this))
    , m_text(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmMessageView"));
    setWindowTitle(QStringLiteral("#%1").arg(HistoryTexts::ViewerTitle));
    auto* form = new QFormLayout;
    const struct
    {
        int text;
        QLabel* value;
        const char* name;
    } rows[] = {{HistoryTexts::ViewerFrom, m_from, "lblFrom"},
                {HistoryTexts::ViewerTo, m_to, "lblTo"},
                {HistoryTexts::ViewerSubject, m_subject, "lblSubject"},
                {HistoryTexts::ViewerDate, m_date, "lblDate"}};
    for (const auto& r : rows) {
        r.value->setObjectName(QString::fromLatin1(r.name));
        // Header texts come from outside: never read as rich text.
        r.value->setTextFormat(Qt::PlainText);
        r.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QStringLiteral("#%1").arg(r.text), r.value);
    }
    m_text->setObjectName(QStringLiteral("txtMessage"));
    m_text->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_text, 1);
    resize(640, 480);
    Module1::LoadIDE(this);
    // The captions of the form's labels are texts of ours.
    for (const auto& r : rows) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(r.value))) {
            label->setText(HistoryTexts::text(r.text));
        }
    }
}

bool frmMessageView::LoadFile(const QString& path)
{
    VBW_PROC("frmMessageView", "LoadFile", VBW_ARG(path));
    MailMessage message;
    if (!message.loadFromFile(path)) {
        m_text->setPlainText(message.errorText());
        return false;
    }
    m_from->setText(message.from());
    m_to->setText(message.to());
    m_subject->setText(message.subject());
    m_date->setText(message.dateText());
    QString text = message.altBodyText();
    if (text.trimmed().isEmpty()) {
        text = message.bodyFormat() == MailMessage::Html ? MailMessage::textFromHtml(message.bodyText())
                                                          : message.bodyText();
    }
    m_text->setPlainText(text);
    return true;
}

QString frmMessageView::shownText() const
{
    return m_text->toPlainText();
}

QString frmMessageView::shownSubject() const
{
    return m_subject->text();
}
