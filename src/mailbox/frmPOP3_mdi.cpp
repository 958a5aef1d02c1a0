#include "frmPOP3_mdi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "LoadIDE.h"
#include "MailboxErrors.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "Pop3Client.h"
#include "SecretBox.h"
#include "ServerAddress.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "SubscriptionTexts.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"
#include "frmDownloadPOP3.h"

namespace {

constexpr const char* kObject = "frmPOP3_mdi";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

}  // namespace

void frmPOP3_mdi::registerPage()
{
    PageRegistry::registerFactory(QString::fromLatin1(Shell::PageKey::POP3),
                                  [](QWidget* parent) -> QWidget* { return new frmPOP3_mdi(parent); });
}

frmPOP3_mdi::frmPOP3_mdi(QWidget* parent, vdb::Database* db) : QWidget(parent), m_db(db)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::POP3));
    setWindowTitle(QStringLiteral("#189"));
    setProperty("Tag", QStringLiteral("10495"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    if (!m_db) {
        try {
            m_ownDb = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
        } catch (const vdb::DbError&) {
            // The main window has reported a list.db that cannot be opened; the page stays empty.
        }
        m_db = m_ownDb ? m_ownDb.get() : ListDataSource::sharedConnection();
    }

    m_imgBack = new QWidget(this);
    m_imgBack->setObjectName(QStringLiteral("imgBack"));
    m_imgBack->setGeometry(0, 0, px(13000), px(1500));
    m_imgBack->setAutoFillBackground(true);
    QPalette band = m_imgBack->palette();
    band.setColor(QPalette::Window, QColor(0xEE, 0xF2, 0xF8));
    m_imgBack->setPalette(band);
    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(px(120), px(180), px(720), px(720));
    image1->setPixmap(style()->standardIcon(QStyle::SP_DialogYesButton).pixmap(px(720), px(720)));
    QFont bold = font();
    bold.setBold(true);
    auto* label1 = new QLabel(QStringLiteral("#68"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setFont(bold);
    label1->move(px(900), px(180));
    QFont large = bold;
    large.setPointSizeF(13.5);
    auto* label2 = new QLabel(QStringLiteral("#189"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setFont(large);
    label2->move(px(900), px(495));
    m_cmdTakeSnap = new QPushButton(QStringLiteral(":63"), this);
    m_cmdTakeSnap->setObjectName(QStringLiteral("cmdTakeSnap"));
    m_cmdLoadSnap = new QPushButton(QStringLiteral(":64"), this);
    m_cmdLoadSnap->setObjectName(QStringLiteral("cmdLoadSnap"));

    m_picker = new ListPickerPanel(this, QStringLiteral("LastListPop"), QStringLiteral("#181"), [this] { return m_db; },
                                   this);
    m_picker->move(px(120), px(1020));
    connect(m_picker, &ListPickerPanel::listChanged, this, [this](int id) { DataList_Reposition(id); });
    connect(m_picker, &ListPickerPanel::detailsWritten, this, &frmPOP3_mdi::detailsWritten);

    auto* label3 = new QLabel(QStringLiteral("#196"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setFont(bold);
    label3->move(px(120), px(1920));
    m_cmdProfiles = new QPushButton(this);
    m_cmdProfiles->setObjectName(QStringLiteral("cmdProfiles"));
    m_cmdProfiles->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_cmdProfiles->setGeometry(px(120), px(2280), px(480), px(480));
    m_cmdProfiles->setToolTip(Release2::MessaggioRel2(23));

    // The boxes: 0 address, 1 server, 2 user name, 3 password, 4 time-out, 5 port.
    const int labels[6] = {31, 195, 124, 123, 119, 546};
    const QRect boxes[6] = {{720, 2460, 7000, 315},  {720, 3060, 4800, 315}, {720, 3660, 3400, 315},
                            {4320, 3660, 3400, 315}, {720, 4260, 900, 315},  {5640, 3060, 900, 315}};
    for (int i = 0; i < 6; ++i) {
        auto* lbl = new QLabel(QStringLiteral("#%1").arg(labels[i]), this);
        lbl->setObjectName(QStringLiteral("lblEtichetta"));
        lbl->setProperty("index", i);
        lbl->move(px(boxes[i].x()), px(boxes[i].y() - 240));
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txtPOP3"));
        box->setProperty("index", i);
        box->setGeometry(px(boxes[i].x()), px(boxes[i].y()), px(boxes[i].width()), px(boxes[i].height()));
        box->installEventFilter(this);
        m_txtPOP3.push_back(box);
        connect(box, &QLineEdit::textChanged, this, [this, i] { txtPOP3_Change(i); });
    }
    m_txtPOP3[3]->setEchoMode(QLineEdit::Password);
    m_txtPOP3[4]->setAlignment(Qt::AlignRight);
    m_upDown = new QSpinBox(this);
    m_upDown->setObjectName(QStringLiteral("UpDown"));
    m_upDown->setProperty("index", 0);
    m_upDown->setRange(1, 600);
    m_upDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_upDown->setGeometry(px(1640), px(4260), px(300), px(315));
    connect(m_upDown, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_loading)
            m_txtPOP3[4]->setText(QString::number(v));
    });

    auto check = [this](const char* name, const QString& caption, int x, int y, int w) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(px(x), px(y), px(w), px(255));
        c->installEventFilter(this);
        return c;
    };
    m_chkSSL = check("chkSSL", QStringLiteral("#358"), 6660, 3090, 1060);
    m_chkSlower = check("chkSlower", QStringLiteral("#357"), 2100, 4290, 5600);
    m_cmdTest = new QPushButton(QStringLiteral("#115"), this);
    m_cmdTest->setObjectName(QStringLiteral("cmdTest"));
    m_cmdTest->setGeometry(px(720), px(4740), px(1635), px(435));
    m_lblConnecting = new QLabel(this);
    m_lblConnecting->setObjectName(QStringLiteral("lblConnecting"));
    m_lblConnecting->setGeometry(px(2500), px(4800), px(5200), px(315));
    m_chkSaveMessages = check("chkSaveMessages", QStringLiteral("#190"), 720, 5340, 7000);
    m_chkKeepUnrecognized = check("chkKeepUnrecognized", QStringLiteral(":114"), 1020, 5640, 6700);
    m_chkFullBody = check("chkFullBody", QString(), 720, 5940, 300);
    auto* lblFullBody = new QLabel(QStringLiteral("#346"), this);
    lblFullBody->setObjectName(QStringLiteral("lblFullBody"));
    lblFullBody->move(px(1020), px(5940));
    m_cmdPOP3 = new QPushButton(QStringLiteral("#191"), this);
    m_cmdPOP3->setObjectName(QStringLiteral("cmdPOP3"));
    m_cmdPOP3->setGeometry(px(720), px(6360), px(1635), px(435));
    auto* lblReset = new QLabel(QStringLiteral("(Shift + CTRL + R resets the cache of already downloaded messages)"), this);
    lblReset->setObjectName(QStringLiteral("lblReset"));
    lblReset->setStyleSheet(QStringLiteral("color: grey"));
    lblReset->move(px(720), px(6900));

    auto* label4 = new QLabel(QStringLiteral("#194"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setFont(bold);
    label4->move(px(120), px(7440));
    auto* label5 = new QLabel(QStringLiteral("#193"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    label5->setWordWrap(true);
    label5->setGeometry(px(120), px(7800), px(2400), px(1800));
    auto* label7 = new QLabel(QStringLiteral("#192"), this);
    label7->setObjectName(QStringLiteral("Label7"));
    label7->move(px(2640), px(7800));
    m_txtHTML = new QPlainTextEdit(this);
    m_txtHTML->setObjectName(QStringLiteral("txtHTML"));
    m_txtHTML->setReadOnly(true);
    m_txtHTML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtHTML->setGeometry(px(2640), px(8100), px(5080), px(1800));

    connect(m_chkSSL, &QCheckBox::clicked, this, [this] { DataToDb(); });
    connect(m_chkSlower, &QCheckBox::clicked, this, [this] { DataToDb(); });
    connect(m_chkFullBody, &QCheckBox::clicked, this, [this] { DataToDb(); });
    connect(m_chkKeepUnrecognized, &QCheckBox::clicked, this, [this] { DataToDb(); });
    connect(m_chkSaveMessages, &QCheckBox::toggled, this, [this] {
        DataToDb();
        m_chkKeepUnrecognized->setEnabled(!m_chkSaveMessages->isChecked());
    });
    connect(m_cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    connect(m_cmdPOP3, &QPushButton::clicked, this, [this] { cmdPOP3_Click(); });
    connect(m_cmdProfiles, &QPushButton::clicked, this, [this] { Texts::notAvailable(this); });
    connect(m_cmdTakeSnap, &QPushButton::clicked, this, [this] {
        frmChooseSnapshotTitle dlg(this);
        dlg.SetForm(this, QStringLiteral("snappop3"), QStringLiteral("cboList txtHTML"));
        DialogService::instance().modalWindow(dlg);
    });
    connect(m_cmdLoadSnap, &QPushButton::clicked, this, [this] {
        frmChooseSnapshot dlg(this);
        dlg.SetForm(this, QStringLiteral("snappop3"));
        DialogService::instance().modalWindow(dlg);
        DataToDb();
    });
    m_picker->setFocusControl(m_txtPOP3[0]);
    m_picker->cboList()->installEventFilter(this);

    Module1::LoadIDE(this);
    label1->adjustSize();
    label2->adjustSize();
    label3->adjustSize();
    label4->adjustSize();
    label7->adjustSize();
    lblFullBody->adjustSize();
    lblReset->adjustSize();
    m_picker->Label3()->adjustSize();
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("lblEtichetta")))
        l->adjustSize();
    setInputsEnabled(false);
    updateButtons();
    CreaHtml();
}

frmPOP3_mdi::~frmPOP3_mdi()
{
    VBW_PROC(kObject, "Form_Unload");
    m_picker->SaveLastList();
    txtPOP3_LostFocus();
}

QComboBox* frmPOP3_mdi::cboList()
{
    return m_picker->cboList();
}

ListDataSource* frmPOP3_mdi::DataList()
{
    return m_picker->DataList();
}

void frmPOP3_mdi::Popola_cboList()
{
    VBW_PROC(kObject, "Popola_cboList");
    m_picker->Popola_cboList();
}

void frmPOP3_mdi::cboList_Click()
{
    VBW_PROC(kObject, "cboList_Click");
    m_picker->cboList_Click();
}

void frmPOP3_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    m_picker->RefreshDb();
}

void frmPOP3_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    Form_Resize();
}

void frmPOP3_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    ensureRows();
    m_picker->activate();
}

void frmPOP3_mdi::ensureRows()
{
    VBW_PROC(kObject, "DataList_Reposition");
    if (!m_db)
        return;
    // Every list has its request mailbox row (time-out 30, kept on the server); ID 0 never.
    VBW_TRAP(m_db->exec(QStringLiteral("INSERT INTO pop3 (listID, timeout, save) SELECT ID, 30, 1 FROM lists"
                                       " WHERE ID > 0 AND NOT EXISTS (SELECT 1 FROM pop3 WHERE pop3.listID = lists.ID)")));
}

void frmPOP3_mdi::DataList_Reposition(int listID)
{
    VBW_PROC(kObject, "DataList_Reposition");
    txtPOP3_LostFocus();
    m_listId = listID > 0 ? listID : 0;
    ensureRows();
    loadRow();
    CreaHtml();
}

void frmPOP3_mdi::setInputsEnabled(bool on)
{
    for (int i = 0; i <= 5; ++i)
        m_txtPOP3[size_t(i)]->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{m_upDown, m_chkSlower, m_chkSaveMessages, m_chkFullBody, m_chkSSL})
        w->setEnabled(on);
    m_chkKeepUnrecognized->setEnabled(on && !m_chkSaveMessages->isChecked());
}

void frmPOP3_mdi::loadRow()
{
    VBW_PROC(kObject, "DataList_Reposition");
    m_loading = true;
    QString values[6];
    bool ssl = false, slower = false, save = true, keep = false, full = false;
    bool found = false;
    if (m_db && m_listId > 0) {
        VBW_TRAP({
            vdb::Statement st = m_db->prepare(
                QStringLiteral("SELECT address, server, username, password, timeout, portnumber, SSL, slower, save,"
                               " keepunrecognized, fullbody FROM pop3 WHERE listID = ? ORDER BY rowid LIMIT 1"));
            st.bind(1, m_listId);
            if (st.next()) {
                found = true;
                for (int i = 0; i < 6; ++i)
                    values[i] = st.text(i);
                ssl = st.integer(6) != 0;
                slower = st.integer(7) != 0;
                save = st.integer(8) != 0;
                keep = st.integer(9) != 0;
                full = st.integer(10) != 0;
            }
        });
        QString clear;
        if (found && !values[3].isEmpty() && SecretBox::forDataFolder().unprotect(values[3], &clear))
            values[3] = clear;
        else if (found && SecretBox::isProtected(values[3]))
            values[3].clear();  // a password that cannot be opened is never shown protected
    }
    for (int i = 0; i < 6; ++i)
        m_txtPOP3[size_t(i)]->setText(values[i]);
    m_upDown->setValue(qBound(1, frmDownloadPOP3::leadingNumber(values[4]), 600));
    m_chkSSL->setChecked(ssl);
    m_chkSlower->setChecked(slower);
    m_chkSaveMessages->setChecked(save);
    m_chkKeepUnrecognized->setChecked(keep);
    m_chkFullBody->setChecked(full);
    setInputsEnabled(found);
    m_loading = false;
    updateButtons();
}

void frmPOP3_mdi::DataToDb()
{
    VBW_PROC(kObject, "DataToDb");
    if (m_loading || !m_db || m_listId <= 0 || !m_txtPOP3[0]->isEnabled())
        return;
    const QString password = m_txtPOP3[3]->text();
    QString stored;
    bool protectedOk = password.isEmpty();
    if (!protectedOk)
        protectedOk = SecretBox::forDataFolder().protect(password, &stored);
    std::vector<QVariant> values{m_txtPOP3[0]->text().left(255), m_txtPOP3[1]->text().left(255),
                                 m_txtPOP3[2]->text().left(255)};
    QString sql = QStringLiteral("UPDATE pop3 SET address = ?, server = ?, username = ?, ");
    if (protectedOk) {
        // A password is kept only in its protected form; never in the clear.
        sql += QStringLiteral("password = ?, ");
        values.push_back(stored);
    }
    sql += QStringLiteral("timeout = ?, portnumber = ?, SSL = ?, slower = ?, save = ?, keepunrecognized = ?,"
                          " fullbody = ? WHERE listID = ?");
    values.push_back(frmDownloadPOP3::leadingNumber(m_txtPOP3[4]->text()));
    values.push_back(m_txtPOP3[5]->text().left(255));
    values.push_back(m_chkSSL->isChecked() ? 1 : 0);
    values.push_back(m_chkSlower->isChecked() ? 1 : 0);
    values.push_back(m_chkSaveMessages->isChecked() ? 1 : 0);
    values.push_back(m_chkKeepUnrecognized->isChecked() ? 1 : 0);
    values.push_back(m_chkFullBody->isChecked() ? 1 : 0);
    values.push_back(m_listId);
    VBW_TRAP(m_db->exec(sql, values));
}

void frmPOP3_mdi::updateButtons()
{
    bool filled = true;
    for (int i = 0; i <= 3; ++i)
        filled = filled && !m_txtPOP3[size_t(i)]->text().trimmed().isEmpty();
    m_cmdPOP3->setEnabled(filled);
    m_cmdTest->setEnabled(filled && !m_testMailer);
}

void frmPOP3_mdi::txtPOP3_Change(int index)
{
    VBW_PROC(kObject, "txtPOP3_Change", VBW_ARG(qint64(index)));
    updateButtons();
    DataToDb();
    if (index == 0)
        CreaHtml();
    if (index == 1 && !m_loading)
        splitServer();
    if (index == 4 && !m_loading) {
        const int v = frmDownloadPOP3::leadingNumber(m_txtPOP3[4]->text());
        if (v >= 1 && v <= 600 && v != m_upDown->value()) {
            const QSignalBlocker block(m_upDown);
            m_upDown->setValue(v);
        }
    }
}

void frmPOP3_mdi::splitServer()
{
    VBW_PROC(kObject, "txtPOP3_Change");
    const auto split = ServerAddress::split(m_txtPOP3[1]->text());
    if (!split)
        return;
    m_txtPOP3[5]->setText(QString::number(frmDownloadPOP3::leadingNumber(split->portText)));
    m_txtPOP3[1]->setText(split->host);
    m_txtPOP3[5]->setFocus();
    m_txtPOP3[5]->deselect();
    m_txtPOP3[5]->setCursorPosition(int(m_txtPOP3[5]->text().size()));
}

void frmPOP3_mdi::txtPOP3_LostFocus()
{
    VBW_PROC(kObject, "txtPOP3_LostFocus");
    if (m_listId <= 0 || m_loading)
        return;
    const QString normal = m_txtPOP3[0]->text().trimmed().toLower();
    if (normal != m_txtPOP3[0]->text())
        m_txtPOP3[0]->setText(normal);
}

void frmPOP3_mdi::CreaHtml()
{
    VBW_PROC(kObject, "CreaHtml");
    const QString a = m_txtPOP3[0]->text().trimmed().toLower();
    QString c;
    if (m_db && m_listId > 0)
        c = VBW_TRAP_VALUE(m_db->scalar(QStringLiteral("SELECT code FROM lists WHERE ID = ?"), {m_listId}))
                .value_or(QVariant())
                .toString()
                .trimmed();
    if (!a.isEmpty() && !c.isEmpty()) {
        m_txtHTML->setEnabled(true);
        m_txtHTML->setPlainText(QStringLiteral("<a href=\"mailto:") + a + QStringLiteral("?subject=Subscribe\">") +
                                Module1::Messaggio(49) + QStringLiteral("</a>\r\n<a href=\"mailto:") + a +
                                QStringLiteral("?subject=Unsubscribe\">") + Module1::Messaggio(50) +
                                QStringLiteral("</a>"));
    } else {
        m_txtHTML->setEnabled(false);
        m_txtHTML->setPlainText(Module1::Messaggio(51));
    }
}

void frmPOP3_mdi::cmdPOP3_Click()
{
    VBW_PROC(kObject, "cmdPOP3_Click");
    if (!m_picker->hasLists() || m_listId <= 0 || !m_db) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    const std::optional<int> id = m_picker->currentListIdForCommand();
    if (!id)
        return;
    RequestDownload::Settings s = frmDownloadPOP3::settingsFrom(
        m_txtPOP3[1]->text(), m_txtPOP3[5]->text(), m_txtPOP3[2]->text(), m_txtPOP3[3]->text(), m_txtPOP3[4]->text(),
        m_chkSSL->isChecked(), m_chkSaveMessages->isChecked(), m_chkKeepUnrecognized->isChecked(),
        m_chkSlower->checkState() != Qt::Unchecked, m_chkFullBody->isChecked());
    s.logFile = ServerPath + QStringLiteral("/history/pop3.log");
    {
        frmDownloadPOP3 window(*m_db, s, nullptr);
        DialogService::instance().modalWindow(window);
    }
    m_picker->AggiornaDettaglioLista();
    Q_EMIT downloadClosed();
}

void frmPOP3_mdi::cmdTest_Click()
{
    VBW_PROC(kObject, "cmdTest_Click");
    if (!m_picker->hasLists()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    if (m_testMailer)
        return;
    m_lblConnecting->setText(Module1::Messaggio(23));
    setCursor(Qt::WaitCursor);
    const RequestDownload::Settings s = frmDownloadPOP3::settingsFrom(
        m_txtPOP3[1]->text(), m_txtPOP3[5]->text(), m_txtPOP3[2]->text(), m_txtPOP3[3]->text(), m_txtPOP3[4]->text(),
        m_chkSSL->isChecked(), false, false, false, false);
    m_testMailer = std::make_unique<Pop3Client>();
    m_testMailer->setHost(s.server);
    m_testMailer->setPort(s.port);
    m_testMailer->setUserName(s.user);
    m_testMailer->setPassword(s.password);
    m_testMailer->setTimeout(s.timeout);
    m_testMailer->setSecurity(Pop3Client::securityFor(s.useSsl, s.port));
    updateButtons();
    // The test runs on the event loop: the page stays responsive, the button waits for the answer.
    auto ended = [this](bool ok) {
        m_lblConnecting->clear();
        unsetCursor();
        if (ok)
            DialogService::show(DialogService::Icon::Information, Module1::Messaggio(35), QMessageBox::Ok, 35, this);
        else
            MailboxErrors::DisplayErrorMailBee(*m_testMailer, this);
        m_testMailer.release()->deleteLater();
        updateButtons();
        Q_EMIT testEnded(ok);
    };
    m_testMailer->open([this, ended](bool ok) {
        if (!ok) {
            ended(false);
            return;
        }
        m_testMailer->quit([ended](bool) { ended(true); });
    });
}

bool frmPOP3_mdi::Form_KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    VBW_PROC(kObject, "Form_KeyDown");
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key != Qt::Key_R || mods != (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Warning;
    msg.text = QStringLiteral("You are going to permanently erase downloaded messages history;\r\n"
                              "this means that ALL messages will be processed as they had never been downloaded "
                              "before.\r\nAre you sure you want to proceed (this cannot be undone)?");
    msg.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    msg.defaultButton = QMessageBox::Cancel;
    if (DialogService::instance().message(this, msg) == QMessageBox::Ok && m_db)
        VBW_TRAP(m_db->exec(QStringLiteral("DELETE FROM oldmessages")));
    return true;
}

bool frmPOP3_mdi::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (Form_KeyDown(k->key(), k->modifiers()))
            return true;
    } else if (event->type() == QEvent::FocusOut && watched == m_txtPOP3[0]) {
        txtPOP3_LostFocus();
    } else if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void frmPOP3_mdi::keyPressEvent(QKeyEvent* event)
{
    if (Form_KeyDown(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

void frmPOP3_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmPOP3_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    if (CurrentPageName != objectName())
        return;
    m_imgBack->resize(width(), m_imgBack->height());
    m_picker->layoutForPageWidth(width());
    const int m = px(120);
    m_cmdLoadSnap->setGeometry(width() - m - px(1635), px(180), px(1635), px(375));
    m_cmdTakeSnap->setGeometry(m_cmdLoadSnap->x() - m - px(1635), px(180), px(1635), px(375));
    m_txtHTML->resize(std::max(0, width() - m - m_txtHTML->x()), m_txtHTML->height());
}
