/*
 * Fills a list with the names of the message templates in the template folder, previews the
 * selected one and hands back the name the user confirms. The .tp2 files are first copied to .eml
 * files where none exists, because the list, the preview and the buttons work on the .eml files
 * alone. Each change of row runs lstTemplates_Click(), which decides between a preview and a blank
 * page and sets the buttons to match. The selection is kept as a bare name, and templateFile()
 * turns it back into a path whenever a file is needed. The layout code and the selection code
 * share m_previewHeight, so the supplier credit can come and go without a resize.
 */
#include "frmLoadTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "Charsets.h"
#include "ComposerTexts.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "EditorWebPage.h"
#include "EmptyNote.h"
#include "ErrorTrap.h"
#include "HtmlCharsetDeclaration.h"
#include "LoadIDE.h"
#include "MailMessage.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "Release2Files.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "modAPI.h"

namespace {

int px(int twips)
{
    return Shell::px(twips);
}

void warn(int n, QWidget* parent)
{
    DialogService::Message m;
    m.icon = DialogService::Icon::Warning;
    m.number = n;
    m.text = Module1::Messaggio(n);
    DialogService::instance().message(parent, m);
}

QString supplierSetting(const char* key)
{
    return Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QString::fromLatin1(key));
}

}  // namespace

bool frmLoadTemplate::isSupplierTemplate(const QString& name)
{
    const QString prefix = supplierSetting("TemplateSupplierPrefix");
    // The empty check is needed because startsWith() is true for an empty prefix, which would make
    // every template a supplier's.
    return !prefix.isEmpty() && name.startsWith(prefix, Qt::CaseInsensitive);
}

QString frmLoadTemplate::templateFolder()
{
    return ServerPath + QStringLiteral("/template/");
}

QString frmLoadTemplate::templateFile(const QString& name)
{
    const QDir dir(templateFolder());
    // The common spellings are tried directly before the folder is listed for mixed ones such as
    // ".eMl".
    for (const QString& ext : {QStringLiteral(".eml"), QStringLiteral(".EML"), QStringLiteral(".Eml")}) {
        if (Release2::IsFileExisting(dir.filePath(name + ext))) {
            return dir.filePath(name + ext);
        }
    }
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) {
        // The length check ties the match to the exact name: for "Offer" (5 characters)
        // "Offer.eMl" has 9 and fits, while "Offer2.eml" has 10 and does not. The name itself is
        // compared with its letter case, only the extension without.
        if (f.fileName().size() == name.size() + 4 && f.fileName().startsWith(name)
            && f.fileName().endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)) {
            return f.filePath();
        }
    }
    // Nothing was found, so this path names no existing file; callers check for the file before
    // they read it.
    return dir.filePath(name + QStringLiteral(".eml"));
}

frmLoadTemplate::frmLoadTemplate(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLoadTemplate"));
    setWindowTitle(QStringLiteral("#247"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    resize(px(9735), px(8055));
    DialogHead::paintWhite(this);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstTemplates"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_browser = new QWebEngineView(this);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_page = new EditorWebPage(m_browser);
    m_browser->setPage(m_page);
    m_cmdAnteprima = new QPushButton(QStringLiteral("#75"), this);
    m_cmdAnteprima->setObjectName(QStringLiteral("cmdAnteprima"));
    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    m_cmdDelete = new QToolButton(this);
    m_cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    m_cmdDelete->setToolTip(QStringLiteral("#18"));
    m_cmdDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_cmdSponsor = new QPushButton(supplierSetting("TemplateSupplierCredit"), this);
    m_cmdSponsor->setObjectName(QStringLiteral("cmdSponsor"));
    m_cmdSponsor->setFlat(true);
    m_cmdSponsor->setCursor(Qt::PointingHandCursor);
    m_cmdSponsor->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgb(49, 97, 145); }"));
    m_cmdSponsor->resize(px(1995), px(435));
    m_cmdSponsor->hide();
    connect(m_cmdSponsor, &QPushButton::clicked, this, &frmLoadTemplate::cmdSponsor_Click);
    for (QPushButton* b : {m_cmdAnteprima, m_cmdOK, m_cmdAnnulla}) {
        b->resize(px(1215), px(435));
    }
    m_cmdDelete->resize(px(255), px(255));
    // These stay off until lstTemplates_Click() finds a selected template whose file exists.
    m_cmdAnteprima->setEnabled(false);
    m_cmdOK->setEnabled(false);
    m_cmdDelete->hide();
    connect(m_cmdAnteprima, &QPushButton::clicked, this, &frmLoadTemplate::cmdAnteprima_Click);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmLoadTemplate::cmdOK_Click);
    connect(m_cmdAnnulla, &QPushButton::clicked, this, &frmLoadTemplate::cmdAnnulla_Click);
    connect(m_cmdDelete, &QToolButton::clicked, this, &frmLoadTemplate::cmdDelete_Click);
    // Connected before the list is filled, so selecting the first row further down already loads
    // its preview.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int) { lstTemplates_Click(); });

    const QString work = modGetDirs::WorkFolder();
    // Without a work folder m_previewFile stays empty, and InlinePreview() then shows a blank page
    // instead of writing a file.
    if (!work.isEmpty()) {
        m_previewFile = work + QStringLiteral("~tplpvw.htm");
        m_previewFolder = QStringLiteral("~tplfiles");
    }
    Module1::LoadIDE(this);
    // Must run before fillList(), which lists .eml files only; a .tp2 without its twin would be
    // left out.
    makeTwins();
    fillList();
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
    } else {
        // An empty list emits no row change, so the blank state is set by a direct call.
        lstTemplates_Click();
    }
    updateEmptyNote();
}

void frmLoadTemplate::updateEmptyNote()
{
    VBW_PROC("frmLoadTemplate", "updateEmptyNote");
    // On the list's own blank area, as a note of the list (clicks go to the list below).
    const bool empty = m_list->count() == 0;
    QString text;
    if (empty)
        text = ComposerTexts::text(ComposerTexts::NoTemplate, Module1::IDE(348), Module1::IDE(7));
    // The layout is built only when update() returns true. A widget can hold one layout, and Qt
    // refuses to install a second on the same viewport.
    if (EmptyNote::update(m_emptyNote, m_list->viewport(), empty, text)) {
        // It fills the list's blank area at every size.
        auto* fill = new QVBoxLayout(m_list->viewport());
        fill->setContentsMargins(12, 6, 12, 6);
        fill->addWidget(m_emptyNote);
    }
}

void frmLoadTemplate::makeTwins()
{
    const QDir dir(templateFolder());
    const QFileInfoList shipped =
        dir.entryInfoList({QStringLiteral("*.tp2")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : shipped) {
        // Only the last extension is dropped: "Summer.2.tp2" gives "Summer.2.eml".
        const QString eml = dir.filePath(f.completeBaseName() + QStringLiteral(".eml"));
        // A twin of any letter case counts: an edited template is never replaced.
        bool exists = false;
        // QDir name filters ignore letter case unless told otherwise, so "Offer.EML" is found here
        // as well.
        for (const QFileInfo& e :
            dir.entryInfoList({f.completeBaseName() + QStringLiteral(".eml")}, QDir::Files)) {
            exists = exists || e.isFile();
        }
        if (!exists) {
            Release2::FileCopy2(f.filePath(), eml, true);
        }
    }
}

void frmLoadTemplate::fillList()
{
    m_list->clear();
    QDir dir(templateFolder());
    dir.setNameFilters({QStringLiteral("*.eml")});
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : dir.entryInfoList()) {
        const QString name = f.fileName();
        // Cuts the four characters of the extension in any letter case: "Offer.EML" becomes
        // "Offer". templateFile() adds the extension again.
        m_list->addItem(name.left(name.size() - 4));
    }
}

// An empty result means that no row is current, and the callers test for that.
QString frmLoadTemplate::selectedName() const
{
    QListWidgetItem* item = m_list->currentItem();
    return item ? item->text() : QString();
}

// Puts the dialog in its "nothing to act on" state. The browser stays visible when there is no
// selection and is hidden when the selected template's file is missing.
void frmLoadTemplate::showBlank(bool visible)
{
    m_page->allowUrl(QUrl(QStringLiteral("about:blank")));
    m_browser->setUrl(QUrl(QStringLiteral("about:blank")));
    m_browser->setVisible(visible);
    m_cmdAnteprima->setEnabled(false);
    m_cmdOK->setEnabled(false);
    m_cmdDelete->hide();
}

// Runs on every row change, and directly where the list may emit none: for an empty list at the
// start and after a delete.
void frmLoadTemplate::lstTemplates_Click()
{
    VBW_PROC("frmLoadTemplate", "lstTemplates_Click");
    const QString name = selectedName();
    if (name.isEmpty()) {
        showBlank(true);
    } else if (Release2::IsFileExisting(templateFile(name))) {
        m_browser->show();
        InlinePreview(templateFile(name));
        m_cmdAnteprima->setEnabled(true);
        m_cmdOK->setEnabled(true);
        m_cmdDelete->show();
        // Must come before placePreview(), which takes the credit's height off the preview when
        // the credit is shown.
        m_cmdSponsor->setVisible(isSupplierTemplate(name));
        placePreview();
    } else {
        showBlank(false);
    }
    // Keeps the keyboard on the list, so the arrow keys go on moving through the templates.
    m_list->setFocus();
}

// Turns the message into one HTML file in the work folder and loads that file. An HTML body gets
// its inline parts extracted beside it; any other body is shown as preformatted text.
void frmLoadTemplate::InlinePreview(const QString& sPath)
{
    VBW_PROC("frmLoadTemplate", "InlinePreview", VBW_ARG(sPath));
    MailMessage msg;
    if (m_previewFile.isEmpty() || !Module1::MsgImportFromFile(msg, sPath)) {
        m_page->allowUrl(QUrl(QStringLiteral("about:blank")));
        m_browser->setUrl(QUrl(QStringLiteral("about:blank")));
        return;
    }
    QString folder = QFileInfo(m_previewFile).absolutePath();
    QString html = msg.bodyFormat() == MailMessage::Html
        ? msg.htmlWithInlinePartsExtracted(folder, m_previewFolder)
        : msg.bodyText().toHtmlEscaped().prepend(QStringLiteral("<pre>"));
    // The declared charset has to agree with the UTF-8 bytes written below, or accented letters
    // would show wrongly.
    html = HtmlCharsetDeclaration::withCharset(html, QStringLiteral("utf-8"));
    // QSaveFile replaces the old preview only at commit(), so a half-written page never takes its
    // place.
    QSaveFile f(m_previewFile);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(html.toUtf8());
        f.commit();
    }
    const QUrl url = QUrl::fromLocalFile(m_previewFile);
    m_page->allowUrl(url);
    m_browser->setUrl(url);
}

void frmLoadTemplate::cmdAnteprima_Click()
{
    VBW_PROC("frmLoadTemplate", "cmdAnteprima_Click");
    const QString name = selectedName();
    if (name.isEmpty()) {
        warn(62, this);
        return;
    }
    const QString file = templateFile(name);
    // Checked again because the file can vanish between selecting it and pressing the button.
    if (!Release2::IsFileExisting(file)) {
        warn(61, this);
        return;
    }
    modAPI::Lancia(QFileInfo(file).fileName(), templateFolder());
}

void frmLoadTemplate::cmdOK_Click()
{
    VBW_PROC("frmLoadTemplate", "cmdOK_Click");
    DialogService::Message m;
    m.icon = DialogService::Icon::Question;
    m.number = 67;
    m.text = Module1::Messaggio(67);
    m.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    m.defaultButton = QMessageBox::Cancel;
    // Any answer but OK leaves the chooser open with its selection unchanged.
    if (DialogService::instance().message(this, m) != QMessageBox::Ok) {
        return;
    }
    const QString name = selectedName();
    if (name.isEmpty()) {
        warn(62, this);
        return;
    }
    // Only the name is handed over; choose() reads it through Tag() once the dialog has closed.
    m_tag = name;
    accept();
}

void frmLoadTemplate::cmdAnnulla_Click()
{
    VBW_PROC("frmLoadTemplate", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

void frmLoadTemplate::cmdDelete_Click()
{
    VBW_PROC("frmLoadTemplate", "cmdDelete_Click");
    const int i = m_list->currentRow();
    const QString name = selectedName();
    if (i < 0 || name.isEmpty()) {
        return;
    }
    // Deleting cannot be undone: the user confirms it first.
    if (!DialogService::confirm(
            ComposerTexts::text(ComposerTexts::DeleteTemplate, name), ComposerTexts::DeleteTemplate, this)) {
        return;
    }
    // The entry leaves the list only when its file went: a template the folder keeps (a shared
    // folder the user may not write to) is said, and stays.
    QFile file(templateFile(name));
    // A file that is already gone counts as deleted, so its entry still leaves the list.
    if (file.exists() && !file.remove()) {
        DialogService::show(DialogService::Icon::Warning,
            ComposerTexts::text(ComposerTexts::TemplateNotDeleted, QDir::toNativeSeparators(file.fileName()),
                file.errorString()),
            QMessageBox::Ok, ComposerTexts::TemplateNotDeleted, this);
        return;
    }
    const QDir dir(templateFolder());
    // The .tp2 must go too, or makeTwins() would create the .eml again the next time the chooser
    // opens.
    for (const QFileInfo& f : dir.entryInfoList({name + QStringLiteral(".tp2")}, QDir::Files)) {
        QFile::remove(f.filePath());
    }
    {
        // Signals are held back so that no preview starts while the row is being taken out.
        // takeItem() passes ownership to the caller, hence the delete.
        const QSignalBlocker block(m_list);
        delete m_list->takeItem(i);
    }
    // Selects the entry that moved up, or the new last one: deleting row 4 of five gives min(4, 3)
    // = 3. Deleting the only entry gives -1, no selection.
    m_list->setCurrentRow(std::min(i, m_list->count() - 1));
    // Called directly because the current row may have changed while signals were blocked, in
    // which case setCurrentRow() emits nothing.
    lstTemplates_Click();
    updateEmptyNote();
}

void frmLoadTemplate::cmdSponsor_Click()
{
    VBW_PROC("frmLoadTemplate", "cmdSponsor_Click");
    const QString site = supplierSetting("TemplateSupplierSite").trimmed();
    if (!site.isEmpty()) {
        modAPI::Lancia(site, QCoreApplication::applicationDirPath());
    }
}

void frmLoadTemplate::placePreview()
{
    VBW_PROC("frmLoadTemplate", "placePreview");
    // The constructor selects a row before the first resizeEvent(), when there is no height to
    // share out yet.
    if (m_previewHeight <= 0) {
        return;
    }
    // isVisibleTo() also answers correctly while the dialog itself is not shown yet. With a height
    // of 300 and a credit of 30 the preview gets 270.
    const int h = m_previewHeight - (m_cmdSponsor->isVisibleTo(this) ? m_cmdSponsor->height() : 0);
    if (h >= 0) {
        m_browser->resize(m_browser->width(), h);
    }
}

void frmLoadTemplate::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int P = px(60);
    const int T = px(60);
    // Places OK so that Cancel ends one margin from the right edge: width 600, margin 4 and
    // buttons of 80 give x = 432, and Cancel spans 516 to 596.
    int x = width() - 2 * P - 2 * m_cmdOK->width();
    // In a narrow window OK stops one margin to the right of Preview instead of sliding over it.
    x = std::max(x, 2 * P + m_cmdAnteprima->width());
    const int y = height() - T - m_cmdOK->height();
    m_cmdOK->move(x, y);
    m_cmdAnnulla->move(x + m_cmdOK->width() + P, y);
    // The supplier credit: right-aligned with Cancel, directly above the button row.
    m_cmdSponsor->move(
        m_cmdAnnulla->x() + m_cmdAnnulla->width() - m_cmdSponsor->width(), y - m_cmdSponsor->height());
    m_cmdAnteprima->move(P, y);
    // Centres the icon in the gap between Preview and OK: with those numbers the gap runs from 84
    // to 432, and an icon 18 wide starts at 249.
    m_cmdDelete->move(
        P + m_cmdAnteprima->width() + (x - P - m_cmdAnteprima->width() - m_cmdDelete->width()) / 2,
        y + (m_cmdAnteprima->height() - m_cmdDelete->height()) / 2);
    const int w = std::max(0, width() - 2 * P);
    const int h = std::max(0, y - 2 * T);
    m_list->setGeometry(P, T, w, h / 3);
    // The list has a third of the height and the preview the rest, less three margins. For y = 500
    // and T = 4 the list gets 164 and the preview 324. The value is stored without the credit's
    // share, so placePreview() can apply that later.
    m_previewHeight = y - 3 * T - m_list->height();
    const int previewH = m_previewHeight - (m_cmdSponsor->isVisibleTo(this) ? m_cmdSponsor->height() : 0);
    if (previewH >= 0) {
        m_browser->setGeometry(P, 2 * T + m_list->height(), w, previewH);
    }
}

QString frmLoadTemplate::choose(QWidget* parent)
{
    frmLoadTemplate dialog(parent);
    DialogService::instance().modalWindow(dialog);
    return dialog.Tag();
}
