/*
 * Turns the editor's bytes into text and back. Reading takes the charset the HTML declares, then
 * the editor's own, then UTF-8, passing over names without a converter, and keeps the one that
 * worked. Writing prefers a declaration in the new HTML, then that kept charset, then UTF-8, so a
 * read belongs before a write when the HTML declares nothing.
 */
#include "ComposerDocument.h"

#include "Charsets.h"
#include "ErrorTrap.h"
#include "HtmlCharsetDeclaration.h"
#include "UserControl1.h"

const std::optional<QString>& ComposerDocument::readOnce()
{
    // The outer optional marks that a read was tried, so a failed one is kept too and not
    // repeated; write() leaves the kept text alone.
    if (!m_once) {
        m_once = read();
    }
    return *m_once;
}

std::optional<QString> ComposerDocument::read()
{
    VBW_PROC("ComposerDocument", "read");
    if (!m_editor) {
        return std::nullopt;
    }
    const QByteArray bytes = m_editor->HTML();
    if (bytes.isEmpty()) {
        // A document always serialises to some text: nothing means it could not be read.
        return std::nullopt;
    }
    QString charset = HtmlCharsetDeclaration::declared(bytes);
    if (charset.isEmpty() || !Charsets::hasConverter(charset)) {
        charset = m_editor->Charset();
    }
    if (charset.isEmpty() || !Charsets::hasConverter(charset)) {
        charset = QStringLiteral("utf-8");
    }
    bool ok = false;
    const QString text = Charsets::toUnicode(bytes, charset, &ok);
    if (!ok) {
        return std::nullopt;
    }
    m_charset = charset;
    return text;
}

bool ComposerDocument::write(const QString& html)
{
    VBW_PROC("ComposerDocument", "write");
    if (!m_editor) {
        return false;
    }
    QString charset = HtmlCharsetDeclaration::declared(html);
    if (charset.isEmpty() || !Charsets::hasConverter(charset)) {
        charset = m_charset.isEmpty() ? QStringLiteral("utf-8") : m_charset;
    }
    bool ok = false;
    QByteArray bytes = Charsets::fromUnicode(html, charset, &ok, Charsets::Unencodable::HtmlReference);
    if (!ok) {
        bytes = html.toUtf8();
    }
    m_editor->setHTML(bytes);
    return true;
}
