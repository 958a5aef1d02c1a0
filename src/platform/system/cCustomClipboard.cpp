/*
 * Moves text, bytes and file lists between the program and the Qt clipboard, translating numeric
 * format ids to MIME types and back. Named formats get their ids from one registry that all
 * instances share. Writing is a session: ClipboardOpen, then the Set operations fill m_pending,
 * then ClipboardClose hands it over in one piece. Reads go straight to the clipboard, so they
 * don't see content still pending. GetCurrentFormats runs an open and close of its own and leaves
 * the lists that the index and name lookups use.
 */
#include "cCustomClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QUrl>

#include <QtDebug>

namespace {

// Registered names and their ids, shared by every instance for the whole run.
QHash<QString, int>& registry()
{
    static QHash<QString, int> names;
    return names;
}
// Starts at 49153, well above the fixed ids 1 to 17, so a named format can't collide with one of
// them. Ids follow the order of registration, so they hold for this run only and must not be
// stored.
int g_nextId = 0xC001;

const char* const kNames[] = {"", "Text", "Bitmap Picture", "Meta-File Picture",
    "Microsoft Symbolic Link (SYLK) data.", "Software Arts' Data Interchange information.",
    "Tagged Image File Format (TIFF) Picture", "Text (OEM)", "DIB Bitmap Picture", "Colour Palette",
    "Pen Data", "RIFF Audio data", "Wave File", "Text (Unicode)", "Enhanced Meta-File Picture", "File List",
    "Text Locale Identifier", ""};

// idForMime undoes this mapping, so change both together. "My Data" becomes
// application/x-velmora-My%20Data, while a name with a slash counts as a MIME type already and
// passes unchanged.
QString mimeForName(const QString& name)
{
    if (name == QLatin1String("HTML Format")) {
        return QStringLiteral("text/html");
    }
    if (name.contains(QLatin1Char('/'))) {
        return name;
    }
    return QStringLiteral("application/x-velmora-") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QClipboard* clipboard()
{
    // Null without an application object; callers test for it before use.
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

cCustomClipboard::cCustomClipboard() = default;

cCustomClipboard::~cCustomClipboard()
{
    // Destroying an object with an open session still publishes its pending content.
    ClipboardClose();
}

QString cCustomClipboard::mimeTypeOf(int lFormatId)
{
    if (lFormatId == FormatText || lFormatId == FormatUnicodeText) {
        return QStringLiteral("text/plain");
    }
    if (lFormatId == FormatFileList) {
        return QStringLiteral("text/uri-list");
    }
    // The hash is keyed by name, so an id is found by walking the values. A fixed id without a
    // MIME type here, such as 2, ends with "" and can be neither read nor set.
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        if (it.value() == lFormatId) {
            return mimeForName(it.key());
        }
    }
    return QString();
}

int cCustomClipboard::AddFormat(const QString& sName)
{
    if (sName.isEmpty()) {
        return 0;
    }
    auto it = registry().find(sName);
    if (it == registry().end()) {
        // The counter moves only for a new name; asking again for a known one returns the same id.
        it = registry().insert(sName, g_nextId++);
    }
    return it.value();
}

int cCustomClipboard::idForMime(const QString& mime)
{
    if (mime == QLatin1String("text/plain")) {
        // Plain text is listed as 1, never as 13, although mimeTypeOf accepts both.
        return FormatText;
    }
    if (mime == QLatin1String("text/uri-list")) {
        return FormatFileList;
    }
    if (mime == QLatin1String("text/html")) {
        return AddFormat(QStringLiteral("HTML Format"));
    }
    const QString prefix = QStringLiteral("application/x-velmora-");
    if (mime.startsWith(prefix)) {
        return AddFormat(QUrl::fromPercentEncoding(mime.mid(prefix.size()).toLatin1()));
    }
    return AddFormat(mime);
}

int cCustomClipboard::FormatCount() const
{
    const QClipboard* cb = clipboard();
    const QMimeData* data = cb ? cb->mimeData() : nullptr;
    return data ? static_cast<int>(data->formats().size()) : 0;
}

int cCustomClipboard::GetCurrentFormats(QObject* hWndOwner)
{
    // Emptied before the open, so a failed open leaves empty lists and a count of 0.
    m_ids.clear();
    m_names.clear();
    if (ClipboardOpen(hWndOwner)) {
        const QClipboard* cb = clipboard();
        const QMimeData* data = cb ? cb->mimeData() : nullptr;
        if (data) {
            for (const QString& mime : data->formats()) {
                const int id = idForMime(mime);
                // Two MIME types can share an id: text/html and
                // application/x-velmora-HTML%20Format both lead to "HTML Format". Both lists grow
                // together, which keeps an id and its name at the same index.
                if (id != 0 && !m_ids.contains(id)) {
                    m_ids.append(id);
                    m_names.append(FormatName(id));
                }
            }
        }
    }
    // This also ends a session the caller had open and publishes what it had pending; reading or
    // writing on needs a new ClipboardOpen.
    ClipboardClose();
    return static_cast<int>(m_ids.size());
}

int cCustomClipboard::GetCurrentFormatID(int lIndex) const
{
    // Indexes count from 1: with three formats 1 to 3 are valid, and 0 or 4 gives 0.
    return lIndex >= 1 && lIndex <= m_ids.size() ? m_ids[lIndex - 1] : 0;
}

QString cCustomClipboard::GetCurrentFormatName(int lIndex) const
{
    return lIndex >= 1 && lIndex <= m_names.size() ? m_names[lIndex - 1] : QString();
}

bool cCustomClipboard::HasCurrentFormat(int lFormatId) const
{
    return m_ids.contains(lFormatId);
}

QString cCustomClipboard::FormatName(int lFormatId) const
{
    if (lFormatId >= 1 && lFormatId <= 17) {
        return QString::fromLatin1(kNames[lFormatId]);
    }
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        if (it.value() == lFormatId) {
            return it.key();
        }
    }
    return QString();
}

int cCustomClipboard::FormatIDForName(QObject* hWndOwner, const QString& sName)
{
    // Lists the formats afresh, so the answer never rests on an older listing. Names are compared
    // with case.
    GetCurrentFormats(hWndOwner);
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == sName) {
            return m_ids[i];
        }
    }
    return 0;
}

bool cCustomClipboard::IsDataAvailableForFormatName(QObject* hWndOwner, const QString& sFormatName)
{
    const int id = FormatIDForName(hWndOwner, sFormatName);
    return id > 0 && IsDataAvailableForFormat(id);
}

bool cCustomClipboard::IsDataAvailableForFormat(int lFormatId) const
{
    const QString mime = mimeTypeOf(lFormatId);
    const QClipboard* cb = clipboard();
    const QMimeData* data = cb ? cb->mimeData() : nullptr;
    return !mime.isEmpty() && data && data->hasFormat(mime);
}

// True means refuse. The owner is a QPointer that turns null when its object is destroyed, so the
// session then counts as closed; opening with a null owner has the same effect.
bool cCustomClipboard::pbNotReady(const char* operation)
{
    if (m_open && m_owner) {
        return false;
    }
    qWarning("cCustomClipboard::%s: attempt to access the clipboard when clipboard not open", operation);
    return true;
}

bool cCustomClipboard::GetBinaryData(int lFormatId, QByteArray& bData)
{
    bData.clear();
    if (pbNotReady("GetBinaryData") || !IsDataAvailableForFormat(lFormatId)) {
        return false;
    }
    // The availability test above has already found a clipboard with MIME data, so neither pointer
    // is null here.
    bData = clipboard()->mimeData()->data(mimeTypeOf(lFormatId));
    return !bData.isEmpty();
}

bool cCustomClipboard::SetBinaryData(int lFormatId, const QByteArray& bData)
{
    if (pbNotReady("SetBinaryData")) {
        return false;
    }
    const QString mime = mimeTypeOf(lFormatId);
    if (mime.isEmpty() || bData.isEmpty()) {
        return false;
    }
    // setMimeData replaces the whole clipboard, so formats meant to survive must be copied in
    // first. After ClearClipboard m_pending already exists and is empty, so nothing old is copied.
    if (!m_pending) {
        m_pending = std::make_unique<QMimeData>();
        // Set without a Clear first: what is on the clipboard stays beside the new format.
        if (const QMimeData* current = clipboard() ? clipboard()->mimeData() : nullptr) {
            for (const QString& f : current->formats()) {
                m_pending->setData(f, current->data(f));
            }
        }
    }
    m_pending->setData(mime, bData);
    return true;
}

bool cCustomClipboard::GetTextData(int lFormatId, QString& sTextOut)
{
    // Plain text needs no open session and succeeds even when there is none, giving "".
    if (lFormatId == FormatText || lFormatId == FormatUnicodeText) {
        const QClipboard* cb = clipboard();
        sTextOut = cb ? cb->text() : QString();
        return true;
    }
    QByteArray bytes;
    if (!GetBinaryData(lFormatId, bytes)) {
        return false;
    }
    sTextOut = QString::fromUtf8(bytes);
    return true;
}

bool cCustomClipboard::SetTextData(int lFormatId, const QString& sText)
{
    if (sText.isEmpty()) {
        return false;
    }
    return SetBinaryData(lFormatId, sText.toUtf8());
}

bool cCustomClipboard::GetFileList(QStringList& sFiles, int& iFileCount)
{
    if (pbNotReady("GetFileList") || !IsDataAvailableForFormat(FormatFileList)) {
        return false;
    }
    QStringList files;
    for (const QUrl& url : clipboard()->mimeData()->urls()) {
        // Links that aren't local files are dropped. If nothing remains, the count becomes 0 and
        // sFiles keeps its old content.
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    if (files.isEmpty()) {
        iFileCount = 0;
        return false;
    }
    sFiles = files;
    iFileCount = static_cast<int>(files.size());
    return true;
}

bool cCustomClipboard::SetFileList(const QStringList& sFiles)
{
    if (pbNotReady("SetFileList") || sFiles.isEmpty()) {
        return false;
    }
    QByteArray list;
    for (const QString& f : sFiles) {
        list += QUrl::fromLocalFile(f).toEncoded() + "\r\n";
    }
    return SetBinaryData(FormatFileList, list);
}

void cCustomClipboard::ClearClipboard()
{
    if (pbNotReady("ClearClipboard")) {
        return;
    }
    // An empty object is not the same as null: null leaves the clipboard alone at close, empty
    // clears it.
    m_pending = std::make_unique<QMimeData>();
}

void cCustomClipboard::ClipboardClose()
{
    if (!m_open) {
        return;
    }
    if (m_pending) {
        if (QClipboard* cb = clipboard()) {
            if (m_pending->formats().isEmpty()) {
                cb->clear();
            } else {
                // QClipboard takes ownership of the object, hence release; deleting it here as
                // well would free it twice.
                cb->setMimeData(m_pending.release());
            }
        }
        m_pending.reset();
    }
    m_open = false;
    m_owner = nullptr;
}

bool cCustomClipboard::ClipboardOpen(QObject* hWndOwner)
{
    if (!clipboard()) {
        m_open = false;
        m_owner = nullptr;
        qWarning("cCustomClipboard::ClipboardOpen: unable to open clipboard");
        return false;
    }
    // Opening again only changes the owner; content already pending stays.
    m_open = true;
    m_owner = hWndOwner;
    return true;
}
