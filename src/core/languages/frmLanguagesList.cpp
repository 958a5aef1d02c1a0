/*
 * Offers the installed languages as a clickable HTML table in a web view and turns a click into a
 * language folder. The constructor has the page built from a template, written to the work folder
 * and loaded. Each filled cell gets an id of language key and entry number; when a link with such
 * a fragment is followed, LanguagesListPage stops the navigation and passes the fragment to
 * choose(). The number is a position in InstalledLanguages(), so that list must keep its order
 * between building the page and the click. m_done makes the first outcome final, be it a choice or
 * a closed window.
 */
#include "frmLanguagesList.h"

#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "DialogHead.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "SpecialFolders.h"
#include "modLanguages.h"

namespace {

// The template's markup between start and end is the pattern for one cell; the table marker takes
// its place and is later swapped for the finished table.
const char* const kRepeatStart = "<!--VL:repeat_start-->";
const char* const kRepeatEnd = "<!--VL:repeat_end-->";
const char* const kRepeatTable = "<!--VL:repeat_table-->";
// Keys placed first, in this order.
const char* const kFixedOrder = "EN-FR-IT-ES-DE-NL-PT-SE-GR-CZ-PL-NO-TR-BG-RU";
constexpr int kCellsPerRow = 5;

// Ignores letter case and returns the text unchanged when `what` is absent. An empty `what` is
// found at position 0, so callers must rule it out where it can occur.
QString replaceFirst(const QString& text, const QString& what, const QString& with)
{
    const int at = text.indexOf(what, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return text;
    }
    return text.left(at) + with + text.mid(at + what.size());
}

// `to` must end in "/", as the relative path is appended directly: "img/a.gif" below `from`
// becomes to + "img/a.gif".
void copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        // QFile::copy does not overwrite, so a file left from an earlier run has to go first.
        QFile::remove(dst);
        QFile::copy(src, dst);
    }
}

}  // namespace

LanguagesListPage::LanguagesListPage(frmLanguagesList* owner, QObject* parent)
    : QWebEnginePage(parent)
    , m_owner(owner)
{
}

bool LanguagesListPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // The load of the page itself has no fragment and must go through, or nothing would be shown.
    // A main-frame address with a fragment is taken as a click on a cell.
    if (!isMainFrame || !url.hasFragment()) {
        return true;
    }
    // Decoding undoes the percent-encoding buildPage applied to the language key.
    m_owner->choose(url.fragment(QUrl::FullyDecoded));
    return false;
}

void frmLanguagesList::install()
{
    VBW_PROC("frmLanguagesList", "install");
    // Each request gets a fresh window, so no tag or m_done is carried over from an earlier
    // choice. An empty prompt leaves the label's built-in text.
    modLanguages::setDefaultChooser([](const QString& prompt) {
        frmLanguagesList chooser;
        if (!prompt.isEmpty()) {
            chooser.setPrompt(prompt);
        }
        chooser.exec();
        return chooser.Tag();
    });
}

frmLanguagesList::frmLanguagesList(QWidget* parent)
    : QDialog(parent)
{
    DialogHead::setUpModal(this, QStringLiteral("frmLanguagesList"), QStringLiteral("Velmora"),
        QSize(704, 421));  // 10560 x 6315 twips

    lblChoose = new QLabel(QStringLiteral("Please choose language:"));
    lblChoose->setObjectName(QStringLiteral("lblChoose"));
    lblChoose->setAlignment(Qt::AlignCenter);
    lblChoose->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(14.25);
    lblChoose->setFont(font);
    lblChoose->setStyleSheet(QStringLiteral("color: rgb(71, 116, 168);"));
    lblChoose->setFixedHeight(36);

    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    auto* page = new LanguagesListPage(this, WebBrowser1);
    // The page is ours, but its names come from outside: no script runs in it.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    WebBrowser1->setPage(page);
    // m_loaded is set when a load ends, even a failed one; the signal's argument tells which it
    // was.
    connect(WebBrowser1, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loaded = true;
        Q_EMIT pageLoaded(ok);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lblChoose);
    layout->addWidget(WebBrowser1, 1);

    // Needs WebBrowser1 and its page, and comes after the connect so that the end of this load is
    // noticed.
    LoadLanguagesList();
}

void frmLanguagesList::setPrompt(const QString& text)
{
    lblChoose->setText(text);
}

QString frmLanguagesList::LoadTextFile(const QString& FileName)
{
    VBW_PROC("frmLanguagesList", "LoadTextFile");
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the file count as an error instead of being
    // held back for a next call.
    auto utf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    auto cp1252 = QStringDecoder("windows-1252");
    // Qt may have been built without this converter. Latin-1 then stands in, which differs from it
    // only in the bytes 0x80 to 0x9F.
    return cp1252.isValid() ? cp1252(bytes) : QString::fromLatin1(bytes);
}

QString frmLanguagesList::buildPage(const QString& templateText)
{
    QString page = templateText;
    QString cell;
    const int start = page.indexOf(QLatin1String(kRepeatStart), 0, Qt::CaseInsensitive);
    if (start >= 0) {
        const int from = start + int(strlen(kRepeatStart));
        const int end = page.indexOf(QLatin1String(kRepeatEnd), from, Qt::CaseInsensitive);
        // Without both markers the cell stays empty, and the table appears only if the template
        // has the table marker itself.
        if (end >= 0) {
            cell = page.mid(from, end - from);
        }
    }
    // For an empty cell replaceFirst would match at position 0 and put the marker at the very
    // front of the page.
    if (!cell.isEmpty()) {
        page = replaceFirst(page, cell, QLatin1String(kRepeatTable));
    }

    const QList<modLanguages::LanguageEntry>& langs = modLanguages::InstalledLanguages();
    QList<bool> placed(langs.size(), false);
    QString table = QStringLiteral("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">");
    int count = 0;
    // Appends entry i to the table and marks it placed. `count` is the number of cells so far: a
    // row opens before cells 1, 6, 11 and closes after cells 5, 10, 15.
    auto place = [&](int i) {
        const modLanguages::LanguageEntry& e = langs[i];
        // Names and keys come from the settings, which other programs write: escape them.
        const QString icon = e.FlagPicture.isEmpty()
            ? QString()
            : QUrl::fromLocalFile(e.FlagPicture).toString(QUrl::FullyEncoded);
        // The number is the place in langs counted from 1, not the place in the table: key "IT" as
        // the third entry gives "IT~3" wherever its cell lands.
        const QString id =
            QUrl::toPercentEncoding(e.LanguageKey) + QLatin1Char(IdSeparator) + QString::number(i + 1);
        QString filled = replaceFirst(cell, QStringLiteral("{VL:Lang_Icon}"), icon.toHtmlEscaped());
        filled = replaceFirst(filled, QStringLiteral("{VL:Lang_Name}"), e.Name.toHtmlEscaped());
        filled = replaceFirst(filled, QStringLiteral("{VL:Lang_ID}"), id.toHtmlEscaped());
        placed[i] = true;
        if (count % kCellsPerRow == 0) {
            table += QStringLiteral("<tr>");
        }
        table += QStringLiteral("<td>") + filled + QStringLiteral("</td>");
        ++count;
        if (count % kCellsPerRow == 0) {
            table += QStringLiteral("</tr>");
        }
    };
    // Takes at most one entry per fixed key, matched with letter case; a second entry with the
    // same key is left for the loop below.
    for (const QString& key : QString::fromLatin1(kFixedOrder).split('-')) {
        for (int i = 0; i < langs.size(); ++i) {
            if (!placed[i] && langs[i].LanguageKey == key) {
                place(i);
                break;
            }
        }
    }
    // The remaining languages follow in the order of the installed list.
    for (int i = 0; i < langs.size(); ++i) {
        if (!placed[i]) {
            place(i);
        }
    }
    // Fills up the last row: 7 languages get 3 blank cells, while 5 or none get no filler.
    while (count % kCellsPerRow != 0) {
        table += QStringLiteral("<td>&nbsp;</td>");
        ++count;
        if (count % kCellsPerRow == 0) {
            table += QStringLiteral("</tr>");
        }
    }
    return replaceFirst(page, QLatin1String(kRepeatTable), table);
}

void frmLanguagesList::LoadLanguagesList()
{
    VBW_PROC("frmLanguagesList", "LoadLanguagesList");
    const QString templateFolder = Module1::BuiltInLanguagePath() + QStringLiteral("xtra/langsel/");
    const QString page = buildPage(LoadTextFile(templateFolder + QStringLiteral("langsel.htm")));
    const QString work = modGetDirs::WorkFolder();
    // Without a work folder no page is loaded and pagePath() stays empty.
    if (work.isEmpty()) {
        qWarning("Language chooser: no private work folder for its page");
        return;
    }
    const QString folder = work + QStringLiteral("langhtml/");
    QDir().mkpath(folder);
    // Must come before the page is written: the folder also holds the raw langsel.htm, which would
    // otherwise replace the generated page of the same name.
    copyFolder(templateFolder, folder);
    m_pagePath = folder + QStringLiteral("langsel.htm");
    QSaveFile out(m_pagePath);
    // QSaveFile puts the new content under the final name only in commit(), so a failed write
    // leaves no half page there.
    if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
        qWarning("Language chooser: cannot write %s", qUtf8Printable(m_pagePath));
        return;
    }
    WebBrowser1->load(QUrl::fromLocalFile(m_pagePath));
}

int frmLanguagesList::entryNumber(const QString& cellId)
{
    // Searched from the end because the key may hold the separator too: "A~B~4" still gives 4.
    const int sep = cellId.lastIndexOf(QLatin1Char(IdSeparator));
    if (sep < 0) {
        return 0;
    }
    bool ok = false;
    const int n = cellId.mid(sep + 1).toInt(&ok);
    // "IT~" or "IT~x" gives 0, which choose() treats as the built-in language.
    return ok ? n : 0;
}

void frmLanguagesList::choose(const QString& fragment)
{
    VBW_PROC("frmLanguagesList", "choose");
    // A further click after the outcome is settled changes nothing.
    if (m_done) {
        return;
    }
    const int n = entryNumber(fragment);
    const QList<modLanguages::LanguageEntry>& langs = modLanguages::InstalledLanguages();
    // A number that names no entry stands for the built-in language.
    m_tag = (n >= 1 && n <= langs.size()) ? langs[n - 1].Folder : QString();
    // Set before accept(), so that a close event arising from it cannot overwrite the tag with
    // "###".
    m_done = true;
    accept();
}

void frmLanguagesList::closeEvent(QCloseEvent* event)
{
    if (!m_done) {
        // "###" means no choice was made; it has to differ from the empty tag, which stands for
        // the built-in language.
        m_tag = QStringLiteral("###");
        m_done = true;
    }
    event->accept();
    // The base class may call reject() from here; that finds m_done set and leaves the tag alone.
    QDialog::closeEvent(event);
}

void frmLanguagesList::reject()
{
    VBW_PROC("frmLanguagesList", "reject");
    // Escape or the close button: no choice.
    if (!m_done) {
        m_tag = QStringLiteral("###");
        m_done = true;
    }
    QDialog::reject();
}
