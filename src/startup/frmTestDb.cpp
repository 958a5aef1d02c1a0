/*
 * Tests the database engine by a round trip through an encrypted scratch database, answers whether
 * the browser can be used, and builds the window that reports a missing engine. The window's
 * constructor creates the widgets and then calls Form_Load, which fills in the texts, works out
 * both link addresses and runs the engine test, so DaoMissing is set by the time the constructor
 * returns. Both checks go through replaceable functions kept in file-level variables, which take
 * effect only if installed before IEOK is called or the window is built. Clicks on the link labels
 * arrive through the event filter and end in openAddress.
 */
#include "frmTestDb.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include "Database.h"
#include "ErrorTrap.h"
#include "RedirectPage.h"
#include "RestartStop.h"
#include "Settings.h"
#include "SpecialFolders.h"
#include "StartUpTexts.h"
#include "StoreGlobals.h"
#include "modAPI.h"

namespace {

std::function<bool()> g_browserCheck;
std::function<Module1::EngineProbe()> g_engineProbe;

bool isWebAddress(const QUrl& url)
{
    // QUrl keeps the scheme in lower case, so an upper-case HTTP passes too; ftp fails on the
    // scheme, and an address without a host fails on the last test.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The page of the maker's redirect service for `key`. The service is the installation's choice:
// without one (or with anything but a web address) there is no page, and the link stays inert.
QString redirectAddress(const QString& key)
{
    const QString base = Module1::GetSettingXAnyUser(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"))
                             .trimmed();
    if (base.isEmpty() || !isWebAddress(QUrl(base, QUrl::StrictMode))) {
        return QString();
    }
    return Release2::RedirectPage(key);
}

// Opens a link's page in the user's browser; web addresses only.
void openAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !isWebAddress(url)) {
        return;
    }
    // A true result is the failure case: it is only logged, and the window stays as it is.
    if (modAPI::LanciaSplash(url.toString(QUrl::FullyEncoded), StartUp::programFolder())) {
        qWarning("frmTestDb: the browser did not open %s", qPrintable(url.toString(QUrl::FullyEncoded)));
    }
}

QString randomKey()
{
    QString key;
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 24; ++i) {
        // bounded(36) gives 0 to 35, the indices of the 26 letters and 10 digits, so the
        // terminating zero at index 36 is never picked. The bound must follow any change to the
        // alphabet.
        key += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
    }
    return key;
}

}  // namespace

namespace StartUp {
void setBrowserCheck(std::function<bool()> check)
{
    g_browserCheck = std::move(check);
}

void setEngineProbe(std::function<Module1::EngineProbe()> probe)
{
    g_engineProbe = std::move(probe);
}
}  // namespace StartUp

namespace Module1 {

EngineProbe probeDatabaseEngine(const QString& workFolder)
{
    VBW_PROC("Module1", "probeDatabaseEngine", VBW_ARG(workFolder));
    EngineProbe result;
    QString base = workFolder.isEmpty() ? modGetDirs::WorkFolder() : workFolder;
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    // The X's are replaced to give an unused folder name. The folder is deleted when `dir` is
    // destroyed, which comes after each connection below has gone out of scope, so no open file is
    // left in it at that moment.
    QTemporaryDir dir(QDir::cleanPath(base) + QStringLiteral("/enginetest-XXXXXX"));
    if (!dir.isValid()) {
        result.missing = true;
        result.detail = QStringLiteral("no scratch folder for the database test");
        return result;
    }
    const QString path = dir.filePath(QStringLiteral("probe.db"));
    const QString key = randomKey();
    const QString value = QStringLiteral("probe ") + randomKey();
    try {
        {
            // The inner block ends the writing connection before the file is opened again, so the
            // row compared below has to come from the file.
            auto db = vdb::Database::open(path, key, vdb::OpenMode::Create);
            db->exec(QStringLiteral("CREATE TABLE probe(id INTEGER PRIMARY KEY, v TEXT)"));
            db->exec(QStringLiteral("INSERT INTO probe(v) VALUES(?)"), {value});
        }
        {
            auto db = vdb::Database::open(path, key, vdb::OpenMode::ReadOnly);
            if (db->scalar(QStringLiteral("SELECT v FROM probe")).toString() != value) {
                result.missing = true;
                result.detail = QStringLiteral("the test row did not read back");
                return result;
            }
        }
    } catch (const vdb::DbError& e) {
        result.missing = true;
        result.detail = QStringLiteral("%1 %2").arg(e.jetNumber()).arg(e.text());
        return result;
    }
    // An engine without encryption takes any key and reads the file as plain SQLite.
    if (vdb::Password::isPlain(path)) {
        result.missing = true;
        result.detail = QStringLiteral("the database engine does not encrypt");
        return result;
    }
    try {
        // The added letter makes the key differ from the real one for certain. Opening and reading
        // are both inside the try block, as the refusal may come from either; the lines that
        // report an accepted key are reached only when neither throws.
        auto db = vdb::Database::open(path, key + QStringLiteral("x"), vdb::OpenMode::ReadOnly);
        db->scalar(QStringLiteral("SELECT v FROM probe"));
        result.missing = true;
        result.detail = QStringLiteral("a wrong key was accepted");
    } catch (const vdb::DbError& e) {
        // Only the wrong-password error is the expected outcome and leaves `missing` false;
        // another error, such as an unreadable file, counts as a failed test.
        if (e.jetNumber() != vdb::JetError::WrongPassword) {
            result.missing = true;
            result.detail = QStringLiteral("%1 %2").arg(e.jetNumber()).arg(e.text());
        }
    }
    return result;
}

bool IEOK()
{
    VBW_PROC("Module1", "IEOK");
    if (!g_browserCheck) {
        return true;
    }
    try {
        return g_browserCheck();
    } catch (...) {
        // Whatever goes wrong in the check means the browser cannot be used.
        return false;
    }
}

}  // namespace Module1

frmTestDb::frmTestDb(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTestDb"));
    // CustomizeWindowHint drops the default title bar buttons, so the window has a title but no
    // close button there.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    // Each call appends to the layout, so the order of the calls below is the order of the labels
    // from top to bottom.
    auto label = [this, layout](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        layout->addWidget(l);
        return l;
    };
    m_label1 = label("Label1");
    m_lblSito = label("lblSito");
    m_lblSito->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblSito->setStyleSheet(QStringLiteral("color: darkblue;"));
    m_label3 = label("Label3");
    m_lblVista = label("lblVista");
    m_lblVista->hide();
    // QLabel has no clicked signal, so this window watches the events of both labels and turns
    // mouse releases into clicks in eventFilter.
    m_lblSito->installEventFilter(this);
    m_lblVista->installEventFilter(this);
    m_cmdOK = new QPushButton(this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    layout->addWidget(m_cmdOK, 0, Qt::AlignHCenter);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmTestDb::cmdOK_Click);
    resize(545, 153);
    // Comes last because Form_Load writes to the labels and the button created above.
    Form_Load();
}

void frmTestDb::Form_Load()
{
    VBW_PROC("frmTestDb", "Form_Load");
    setWindowTitle(StartUp::text(StartUp::TextId::EngineCaption));
    m_label1->setText(StartUp::text(StartUp::TextId::EngineLabel1));
    m_lblSito->setText(StartUp::text(StartUp::TextId::EngineSite));
    m_label3->setText(StartUp::text(StartUp::TextId::EngineLabel3));
    m_cmdOK->setText(StartUp::text(StartUp::TextId::EngineOk));
    // On Vista the third label gets a different text and the second link, hidden by the
    // constructor, appears.
    if (modWindows::IsVista()) {
        m_label3->setText(StartUp::text(StartUp::TextId::EngineVista));
        m_lblVista->setText(StartUp::text(StartUp::TextId::EngineVistaSite));
        m_lblVista->show();
    }
    m_siteAddress = redirectAddress(QStringLiteral("dao"));
    showAsLink(m_lblSito, m_siteAddress);
    m_vistaAddress = redirectAddress(QStringLiteral("vista"));
    showAsLink(m_lblVista, m_vistaAddress);
    // An installed probe replaces the built-in one completely; it is called with no work folder in
    // either case.
    const Module1::EngineProbe probe = g_engineProbe ? g_engineProbe() : Module1::probeDatabaseEngine();
    m_detail = probe.detail;
    // Written in both directions: a passed test clears a DaoMissing that was set before.
    DaoMissing = probe.missing;
}

void frmTestDb::showAsLink(QLabel* label, const QString& address)
{
    QFont f = label->font();
    // Sets the underline both ways, so a label that loses its address also stops looking like a
    // link.
    f.setUnderline(!address.isEmpty());
    label->setFont(f);
    label->setToolTip(address);
    if (address.isEmpty()) {
        label->unsetCursor();
    } else {
        label->setCursor(Qt::PointingHandCursor);
    }
}

bool frmTestDb::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested before the cast, which is valid only for mouse events.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_lblSito) {
            lblSito_Click();
        } else if (watched == m_lblVista) {
            lblVista_Click();
        }
    }
    // The click is not swallowed: the label still gets the event, which its mouse text selection
    // needs.
    return QDialog::eventFilter(watched, event);
}

void frmTestDb::cmdOK_Click()
{
    VBW_PROC("frmTestDb", "cmdOK_Click");
    hide();
    accept();
}

void frmTestDb::lblSito_Click()
{
    VBW_PROC("frmTestDb", "lblSito_Click");
    openAddress(m_siteAddress);
}

void frmTestDb::lblVista_Click()
{
    VBW_PROC("frmTestDb", "lblVista_Click");
    openAddress(m_vistaAddress);
}
