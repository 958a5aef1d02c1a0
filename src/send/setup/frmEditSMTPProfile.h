#pragma once

// The SMTP profile dialog: named sets of server, user name, password, port, authentication and
// SSL in table smtpprofiles of helper.db, one shown at a time. Use writes the shown profile into
// the send page's controls (which store them as the user's typing does) and closes; the file
// buttons write the shown profile to a .smtp file and add one from such a file.
//
// The edits of the shown profile are stored when another one is shown and when the dialog
// closes in any way, Close included (its caption says so). Delete asks first.

#include <QDialog>
#include <QPointer>
#include <QVector>

#include <vector>

#include "SmtpProfileStore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class frmInvia_mdi;

namespace vdb {
class Database;
}

class frmEditSMTPProfile : public QDialog
{
    Q_OBJECT

public:
    // `helperDb`: the connection to helper.db (nullptr: the one the snapshot windows share).
    explicit frmEditSMTPProfile(frmInvia_mdi* sendPage, vdb::Database* helperDb = nullptr);
    ~frmEditSMTPProfile() override;

    void AddFromThis();
    void CmdUseThis_Click();
    void cmdAnnulla_Click();
    void cmdNewBlank_Click();
    void cmdDeleteThis_Click();
    void cmdBack_Click();
    void cmdForward_Click();
    void SaveSmtpProfile();
    void LoadSmtpProfile();

    QLineEdit* txtSMTP(int index) const;
    QCheckBox* chkAuth() const { return m_chkAuth; }
    QCheckBox* chkSSL() const { return m_chkSSL; }
    QLabel* lblPosition() const { return m_lblPosition; }
    QPushButton* button(const char* name) const;
    int shownPosition() const { return m_pos; }
    int count() const { return int(m_ids.size()); }

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SmtpProfileStore::Profile shownValues() const;
    void showValues(const SmtpProfileStore::Profile& p);
    void reload();
    void show(int pos);
    bool storeShown();
    void addAndShow(const SmtpProfileStore::Profile& p);
    void updateState();
    void warn(int textId, const QString& arg = QString(), int number = 0);

    QPointer<frmInvia_mdi> m_page;
    vdb::Database* m_db = nullptr;
    std::vector<qint64> m_ids;
    int m_pos = -1;
    SmtpProfileStore::Profile m_loaded;
    QLineEdit* m_txtSMTP[16] = {};
    QCheckBox* m_chkAuth = nullptr;
    QCheckBox* m_chkSSL = nullptr;
    QLabel* m_lblPosition = nullptr;
    QVector<QPushButton*> m_buttons;
    bool m_closing = false;
    bool m_unreadable = false;  // the profile at m_pos could not be read: nothing to show, use or store
};
