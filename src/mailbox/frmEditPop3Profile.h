#pragma once

// The POP3 profile window of the mailbox pages: one profile shown at a time (title, address,
// server, port, SSL, user name, password), stored when the window leaves it or closes. "Use this"
// copies the profile into the calling page's boxes as the user's typing would (the server before
// the port, so the profile's port wins) and closes; "new from current" adds a profile from the
// page's boxes; delete removes the shown profile without asking; the file buttons write the shown
// profile to a .pop3 file (which carries the password: the window says so, and the file is made
// readable by its owner only) and add one from such a file, titled after the file's name.

#include <QDialog>
#include <QPointer>

#include <vector>

#include "Pop3Profiles.h"

class MailboxPage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdb {
class Database;
}

class frmEditPop3Profile : public QDialog
{
    Q_OBJECT

public:
    // `helperDb`: the connection to helper.db (nullptr: the one the snapshot windows share).
    explicit frmEditPop3Profile(QWidget* parent = nullptr, vdb::Database* helperDb = nullptr);
    ~frmEditPop3Profile() override;

    // The calling page, whose boxes "use this" and "new from current" work on.
    void SetForm(MailboxPage* WhichForm) { m_page = WhichForm; }

    void AddFromThis();
    void CmdUseThis_Click();
    void cmdNewBlank_Click();
    void cmdDeleteThis_Click();
    void cmdBack_Click();
    void cmdForward_Click();
    void SavePop3Profile();
    void LoadPop3Profile();

    QLineEdit* txtPOP3(int index) const;
    QCheckBox* chkSSL() const { return m_chkSSL; }
    QLabel* lblPosition() const { return m_lblPosition; }
    QPushButton* button(const QString& name) const;
    int count() const { return int(m_ids.size()); }

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Pop3Profiles::Profile shown() const;
    void showProfile(const Pop3Profiles::Profile& p);
    void moveTo(int pos);
    void storeShown();
    void addAndShow(const Pop3Profiles::Profile& p);
    void DataPOP3_Reposition();
    void warn(const QString& text, int number);

    QPointer<MailboxPage> m_page;
    vdb::Database* m_db = nullptr;
    std::vector<qint64> m_ids;
    int m_pos = -1;
    Pop3Profiles::Profile m_loaded;
    QLineEdit* m_txt[11] = {};
    QCheckBox* m_chkSSL = nullptr;
    QLabel* m_lblPosition = nullptr;
    std::vector<QPushButton*> m_buttons;
    bool m_closing = false;
    bool m_unreadable = false;  // the profile at m_pos could not be read: nothing to show, use or store
};
