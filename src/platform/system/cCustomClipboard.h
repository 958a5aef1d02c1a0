#pragma once

// The clipboard in formats of any id. Formats are MIME types behind numeric ids: 1 and 13 are
// plain text, 15 the file list (text/uri-list), and AddFormat gives ids above 0xC000 for named
// formats ("HTML Format" is text/html). Between ClipboardOpen and ClipboardClose the Set
// operations collect the new content, which goes onto the clipboard at ClipboardClose.
//
// Failures come back as results (false, 0, "") with one warning in the log; nothing retries.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QMimeData;
class QObject;

class cCustomClipboard
{
public:
    cCustomClipboard();
    ~cCustomClipboard();
    cCustomClipboard(const cCustomClipboard&) = delete;
    cCustomClipboard& operator=(const cCustomClipboard&) = delete;

    static constexpr int FormatText = 1;
    static constexpr int FormatUnicodeText = 13;
    static constexpr int FormatFileList = 15;

    int AddFormat(const QString& sName);
    int FormatCount() const;
    int GetCurrentFormats(QObject* hWndOwner);
    int GetCurrentFormatID(int lIndex) const;
    QString GetCurrentFormatName(int lIndex) const;
    bool HasCurrentFormat(int lFormatId) const;
    QString FormatName(int lFormatId) const;
    int FormatIDForName(QObject* hWndOwner, const QString& sName);
    bool IsDataAvailableForFormatName(QObject* hWndOwner, const QString& sFormatName);
    bool IsDataAvailableForFormat(int lFormatId) const;

    bool GetBinaryData(int lFormatId, QByteArray& bData);
    bool SetBinaryData(int lFormatId, const QByteArray& bData);
    bool GetTextData(int lFormatId, QString& sTextOut);
    bool SetTextData(int lFormatId, const QString& sText);
    bool GetFileList(QStringList& sFiles, int& iFileCount);
    bool SetFileList(const QStringList& sFiles);
    void ClearClipboard();
    void ClipboardClose();
    bool ClipboardOpen(QObject* hWndOwner);

    // The MIME type behind a format id ("" when the id is unknown).
    static QString mimeTypeOf(int lFormatId);

private:
    bool pbNotReady(const char* operation);
    int idForMime(const QString& mime);

    bool m_open = false;
    QPointer<QObject> m_owner;
    std::unique_ptr<QMimeData> m_pending;  // new content, set at ClipboardClose
    QList<int> m_ids;
    QStringList m_names;
};
