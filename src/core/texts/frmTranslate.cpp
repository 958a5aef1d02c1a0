/*
 * Builds the translation dialog, fills its grid from the current language's ide.dat and opens the
 * language's files from its buttons. Edits go from a cell editor through the grid into
 * IdeTableModel, which answers with readOnlyEdit or writeFailed when it cannot store them. A
 * read-only database leads to onReadOnlyEdit, which asks the user, gets a folder from
 * makeOwnLanguageFolder, reopens the model on the copy there and repeats the edit. Each activation
 * of the window stores an open edit and reads the rows again, in that order.
 */
#include "frmTranslate.h"

#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "IdeTableModel.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "Settings.h"
#include "modAPI.h"

namespace {

// The grid, with a way to store an edit still open in a cell.
class TranslateGrid : public QTableView
{
public:
    using QTableView::QTableView;
    // Pushes the editor's value into the model and closes it. commitData must come first, since
    // closeEditor lets the editor go; NoHint keeps the grid from opening another cell. The editors
    // are the viewport's direct children, listed before the loop so that closing one does not
    // disturb it.
    void commitOpenEditor()
    {
        const QList<QWidget*> editors = viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* editor : editors) {
            if (isPersistentEditorOpen(currentIndex()) || editor->isVisible() || editor->hasFocus()) {
                commitData(editor);
                closeEditor(editor, QAbstractItemDelegate::NoHint);
            }
        }
    }
};

// A bold label takes the fixed heading colour and ignores `colour`. Plain text format shows the
// characters as they are, whatever markup they might resemble.
QLabel* makeLabel(const QString& text, bool bold = false, const QColor& colour = QColor(Qt::black))
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, bold ? QColor(0x3F, 0x46, 0x50) : colour);
    label->setPalette(pal);
    return label;
}

bool isBuiltInDatabase(const QString& path)
{
    return QFileInfo(path).absoluteFilePath()
        == QFileInfo(Module1::BuiltInLanguagePath() + QStringLiteral("ide.dat")).absoluteFilePath();
}

}  // namespace

frmTranslate::frmTranslate(QWidget* parent)
    : QDialog(parent)
{
    // 6390 x 7980 twips
    DialogHead::setUpModal(this, QStringLiteral("frmTranslate"),
        QStringLiteral("Translate interface and help"), QSize(426, 532));

    const QColor darkRed(0xC0, 0x00, 0x00);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* top = new QGridLayout;
    top->addWidget(makeLabel(QStringLiteral("Main interface texts"), true), 0, 0);
    auto* note = makeLabel(
        QStringLiteral("Note: this panel is always in english (cannot be translated)"), false, darkRed);
    note->setAlignment(Qt::AlignRight);
    top->addWidget(note, 0, 1);
    top->addWidget(makeLabel(QStringLiteral("Translate all texts with IDs 1 to 999:")), 1, 0, 1, 2);
    layout->addLayout(top);

    // GridEX1 is declared as QTableView, but commitOpenEditor casts it back to TranslateGrid, so
    // it must keep pointing to an object of that class.
    auto* grid = new TranslateGrid;
    GridEX1 = grid;
    GridEX1->setObjectName(QStringLiteral("GridEX1"));
    m_model = new IdeTableModel(this);
    GridEX1->setModel(m_model);
    GridEX1->setAlternatingRowColors(true);
    GridEX1->setStyleSheet(
        QStringLiteral("QTableView { alternate-background-color: #E7F5FF; gridline-color: #94A4BD; }"
                       "QHeaderView::section { color: white; background: #8C9CB3; }"));
    GridEX1->horizontalHeader()->setStretchLastSection(true);
    GridEX1->horizontalHeader()->setSectionsMovable(false);
    GridEX1->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GridEX1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    layout->addWidget(GridEX1, 1);

    auto* bottom = new QGridLayout;
    bottom->addWidget(makeLabel(QStringLiteral("HTML pages"), true), 0, 0, 1, 2);
    bottom->addWidget(makeLabel(QStringLiteral("Translate all pages in the folders:")), 1, 0, 1, 2);
    cmdHTMLFolder = new QPushButton(QStringLiteral("Interface pages"));
    cmdHTMLFolder->setObjectName(QStringLiteral("cmdHTMLFolder"));
    cmdHelpFolder = new QPushButton(QStringLiteral("Help pages"));
    cmdHelpFolder->setObjectName(QStringLiteral("cmdHelpFolder"));
    bottom->addWidget(cmdHTMLFolder, 2, 0);
    bottom->addWidget(cmdHelpFolder, 2, 1);
    bottom->addWidget(makeLabel(QStringLiteral("Text tips"), true), 3, 0, 1, 2);
    bottom->addWidget(
        makeLabel(QStringLiteral(
            "Translate all lines using Notepad; each line is a tip, use \"\\n\" for line feed")),
        4, 0, 1, 2);
    cmdTips = new QPushButton(QStringLiteral("Tips file"));
    cmdTips->setObjectName(QStringLiteral("cmdTips"));
    bottom->addWidget(cmdTips, 5, 0);
    auto* restart =
        makeLabel(QStringLiteral("The translation will be effective only after you restart the program"),
            false, darkRed);
    restart->setAlignment(Qt::AlignCenter);
    bottom->addWidget(restart, 6, 0, 1, 2);
    auto* share = new QWidget;
    share->setAutoFillBackground(true);
    QPalette yellow = share->palette();
    yellow.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xC0));
    share->setPalette(yellow);
    auto* shareLayout = new QGridLayout(share);
    shareLayout->addWidget(makeLabel(QStringLiteral("Share your translation"), true), 0, 0);
    shareLayout->addWidget(
        makeLabel(QStringLiteral(
            "When you are finished with translation, open the language folder, zip it, and transfer it.")),
        1, 0);
    cmdShare = new QPushButton(QStringLiteral("Language folder"));
    cmdShare->setObjectName(QStringLiteral("cmdShare"));
    shareLayout->addWidget(cmdShare, 0, 1, 2, 1);
    bottom->addWidget(share, 7, 0, 1, 2);
    layout->addLayout(bottom);

    // The four buttons ask for the folder at each click and do not keep it, because
    // makeOwnLanguageFolder can change the language path while the dialog is open. The names are
    // appended directly, so the folder must end with "/".
    connect(cmdHTMLFolder, &QPushButton::clicked, this, [] {
        VBW_PROC("frmTranslate", "cmdHTMLFolder_Click");
        const QString folder = languageFolder();
        VBW_TRAP(modAPI::Lancia(folder + QStringLiteral("html"), folder + QStringLiteral("html")));
    });
    connect(cmdHelpFolder, &QPushButton::clicked, this, [] {
        VBW_PROC("frmTranslate", "cmdHelpFolder_Click");
        const QString folder = languageFolder();
        VBW_TRAP(modAPI::Lancia(folder + QStringLiteral("help"), folder + QStringLiteral("help")));
    });
    connect(cmdTips, &QPushButton::clicked, this, [] {
        VBW_PROC("frmTranslate", "cmdTips_Click");
        const QString folder = languageFolder();
        VBW_TRAP(modAPI::Lancia(folder + QStringLiteral("tipofday.txt"), folder));
    });
    connect(cmdShare, &QPushButton::clicked, this, [] {
        VBW_PROC("frmTranslate", "cmdShare_Click");
        const QString folder = languageFolder();
        VBW_TRAP(modAPI::Lancia(folder, folder));
    });
    // Queued, so the slot runs from the event loop after the model's emitting call has returned.
    // onReadOnlyEdit shows boxes and reopens the same model, which would otherwise happen in the
    // middle of that call.
    connect(m_model, &IdeTableModel::readOnlyEdit, this, &frmTranslate::onReadOnlyEdit, Qt::QueuedConnection);
    connect(
        m_model, &IdeTableModel::writeFailed, this,
        [this](const QString& error) {
            DialogService::show(
                DialogService::Icon::Warning, Module1::IDE(61004).arg(error), QMessageBox::Ok, 0, this);
        },
        Qt::QueuedConnection);

    Module1::LoadIDE(this);
    const QString db = Module1::IdePath(QStringLiteral("ide.dat"));
    // The built-in database is opened read-only even where the file itself could be written, so an
    // edit there leads to readOnlyEdit and the offer of a copy.
    m_model->open(db, db.isEmpty() || isBuiltInDatabase(db));
}

QString frmTranslate::languageFolder()
{
    return Module1::IdePath(QString());
}

bool frmTranslate::event(QEvent* e)
{
    // Activation also comes back after a box of this dialog closes, so Form_Activate can run many
    // times while the dialog is open.
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QDialog::event(e);
}

void frmTranslate::commitOpenEditor()
{
    static_cast<TranslateGrid*>(GridEX1)->commitOpenEditor();
}

void frmTranslate::Form_Activate()
{
    VBW_PROC("frmTranslate", "Form_Activate");
    // An edit still open in a cell is stored before the rows are read again.
    commitOpenEditor();
    m_model->refresh();
    GridEX1->setColumnWidth(0, 50);  // 750 twips
}

// Works in two parts: the copy is made when the folder has no ide.dat, but the settings and the
// current path are written each time, so a folder from an earlier run is simply taken up again.
// `error` must not be null; it receives the path that failed, or a short text when there is no
// data folder.
QString frmTranslate::makeOwnLanguageFolder(QString* error)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        *error = QStringLiteral("no data folder");
        return QString();
    }
    const QString folder = base + QStringLiteral("/velmora2/languages/User/");
    // An earlier copy holds the user's work: it is used, never overwritten.
    if (!QFileInfo::exists(folder + QStringLiteral("ide.dat"))) {
        const QString from = Module1::BuiltInLanguagePath();
        if (!QDir().mkpath(folder)) {
            *error = folder;
            return QString();
        }
        QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString src = it.next();
            // The path below the source folder is kept, so html/a.htm in the built-in language
            // becomes html/a.htm under User/.
            const QString rel = QDir(from).relativeFilePath(src);
            // The chooser's template stays with the program; lock files belong to their opener.
            if (rel.startsWith(QLatin1String("xtra/")) || rel.endsWith(QLatin1String("-lock"))) {
                continue;
            }
            const QString dst = folder + rel;
            // QFile::copy makes no folders, so the target's own is made first.
            QDir().mkpath(QFileInfo(dst).absolutePath());
            if (!QFile::copy(src, dst)) {
                *error = dst;
                return QString();
            }
            // QFile::copy also takes over the permissions, and a read-only source would give a
            // database that refuses edits; the owner gets read and write back.
            QFile::setPermissions(dst, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    // This section is what LoadLanguages lists later: Path and Name describe one entry, and
    // ide.dat in the folder makes it usable.
    Module1::SaveSettingX(
        QStringLiteral("VL2Languages"), QStringLiteral("User"), QStringLiteral("Path"), folder);
    Module1::SaveSettingX(
        QStringLiteral("VL2Languages"), QStringLiteral("User"), QStringLiteral("Name"), Module1::IDE(61005));
    // LanguagePath decides the language of later starts, setCurrentLanguagePath that of this run;
    // both are needed.
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("LanguagePath"), folder);
    // The editor's texts show in the windows that load from now on.
    Languages::setCurrentLanguagePath(folder);
    return folder;
}

void frmTranslate::onReadOnlyEdit(int row, const QString& text)
{
    // The id is taken before open() replaces the rows. A copy from an earlier run may hold other
    // rows, so the row number cannot be used again and the text is looked up by id.
    const qint64 id = m_model->data(m_model->index(row, 0)).toLongLong();
    if (DialogService::show(
            DialogService::Icon::Question, Module1::IDE(61002), QMessageBox::Yes | QMessageBox::No, 0, this)
        != QMessageBox::Yes) {
        return;
    }
    QString error;
    const QString folder = makeOwnLanguageFolder(&error);
    if (folder.isEmpty()) {
        DialogService::show(
            DialogService::Icon::Warning, Module1::IDE(61003).arg(error), QMessageBox::Ok, 0, this);
        return;
    }
    m_model->open(folder + QStringLiteral("ide.dat"), false);
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex idIndex = m_model->index(r, 0);
        // When the copy has no row with this id, the loop ends without writing.
        if (m_model->data(idIndex).toLongLong() == id) {
            if (!m_model->setData(m_model->index(r, 1), text)) {
                DialogService::show(DialogService::Icon::Warning,
                    Module1::IDE(61004).arg(m_model->writeError()), QMessageBox::Ok, 0, this);
            }
            break;
        }
    }
}
