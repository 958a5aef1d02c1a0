/*
 * Shows a stored message as header lines above a set of tabs. LoadFile() fills the headers and the
 * plain-text tab first, then showHtml() writes an HTML body and its pictures to a temporary folder
 * and opens it in a web view on a tab in front. The text is thus readable whatever becomes of the
 * page. The page loads from that folder, so the folder has to outlive it.
 */
#include "frmMessageView.h"

#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "EditorWebPage.h"
#include "ErrorTrap.h"
#include "HistoryTexts.h"
#include "HtmlCharsetDeclaration.h"
#include "LoadIDE.h"
#include "MailMessage.h"

frmMessageView::frmMessageView(QWidget* parent)
    : QDialog(parent)
    , m_from(new QLabel(this))
    , m_to(new QLabel(this))
    , m_subject(new QLabel(this))
    , m_date(new QLabel(this))
    , m_tabs(new QTabWidget(this))
    , m_text(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmMessageView"));
    setWindowTitle(QStringLiteral("#%1").arg(HistoryTexts::ViewerTitle));
    auto* form = new QFormLayout;
    // One table drives two passes, which keeps caption, value label and object name paired: the
    // first builds the rows, the second puts in the real captions once LoadIDE() has run.
    const struct
    {
        int text;
        QLabel* value;
        const char* name;
    } rows[] = {{HistoryTexts::ViewerFrom, m_from, "lblFrom"}, {HistoryTexts::ViewerTo, m_to, "lblTo"},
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
    m_tabs->setObjectName(QStringLiteral("tabParts"));
    m_tabs->addTab(m_text, HistoryTexts::text(HistoryTexts::ViewerPlainTab));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_tabs, 1);
    resize(760, 560);
    Module1::LoadIDE(this);
    // The captions of the form's labels are texts of ours.
    for (const auto& r : rows) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(r.value))) {
            label->setText(HistoryTexts::text(r.text));
        }
    }
}

// m_files is a member and would remove its folder before the base class deletes the child widgets,
// the page among them.
frmMessageView::~frmMessageView()
{
    // The page goes before its files.
    delete m_page;
    m_page = nullptr;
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
    // An HTML message with a blank body is treated as plain, so no empty page tab appears.
    const bool html = message.bodyFormat() == MailMessage::Html && !message.bodyText().trimmed().isEmpty();
    QString text = message.altBodyText();
    // The message's own plain-text part wins; only when it is blank is the text derived from the
    // HTML or taken from the plain body.
    if (text.trimmed().isEmpty()) {
        text = html ? MailMessage::textFromHtml(message.bodyText()) : message.bodyText();
    }
    m_text->setPlainText(text);
    if (html && !showHtml(message)) {
        // The page could not be prepared: the text still shows what the message says.
        m_tabs->setCurrentWidget(m_text);
    }
    return true;
}

// Whatever can fail here comes before the web view is created, so a false return adds no tab.
bool frmMessageView::showHtml(const MailMessage& message)
{
    VBW_PROC("frmMessageView", "showHtml");
    m_files = std::make_unique<QTemporaryDir>();
    if (!m_files->isValid()) {
        return false;
    }
    // The inline pictures become files beside the page, and its "cid:" references point at them.
    const QString body = message.htmlWithInlinePartsExtracted(m_files->path(), QStringLiteral("files"));
    if (body.isEmpty()) {
        return false;
    }
    const QString file = m_files->filePath(QStringLiteral("message.htm"));
    QSaveFile out(file);
    // The declared charset and the bytes written must agree, or accented letters would show
    // wrongly.
    const QByteArray bytes = HtmlCharsetDeclaration::withCharset(body, QStringLiteral("utf-8")).toUtf8();
    // QSaveFile puts the file under its final name only at commit(), so a short or failed write
    // leaves no partial page there.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        return false;
    }
    // A message's HTML comes from outside: the page runs none of its scripts, follows none of its
    // links and opens no window.
    m_html = new QWebEngineView(this);
    m_html->setObjectName(QStringLiteral("webMessage"));
    m_page = new EditorWebPage(m_html);
    m_html->setPage(m_page);
    m_html->setContextMenuPolicy(Qt::NoContextMenu);
    const QUrl url = QUrl::fromLocalFile(file);
    // The page follows no links, so its own address has to be allowed before load() asks for it.
    m_page->allowUrl(url);
    m_tabs->insertTab(0, m_html, HistoryTexts::text(HistoryTexts::ViewerHtmlTab));
    // Inserting a tab in front leaves the text tab current, so the page has to be selected
    // explicitly.
    m_tabs->setCurrentIndex(0);
    m_page->load(url);
    return true;
}

bool frmMessageView::showsHtml() const
{
    return m_html && m_tabs->indexOf(m_html) >= 0;
}

QString frmMessageView::shownText() const
{
    return m_text->toPlainText();
}

QString frmMessageView::shownSubject() const
{
    return m_subject->text();
}
