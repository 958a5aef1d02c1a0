#pragma once

// The POP3 profile window of the mailbox pages: one profile shown at a time (title, address,
// server, port, SSL, user name, password), stored when the window leaves it or closes. "Use this"
// copies the profile into the calling page's boxes as the user's typing would (the server before
// the port, so the profile's port wins) and closes; "new from current" adds a profile from the
// page's boxes; delete removes the shown profile without asking; the file buttons write the shown
// profile to a .pop3 file (which carries the password: the window says so, and the file is made
// readable by its owner only) and add one from such a file, titled after the file's name. The
// list, the buttons and the files are the profile window's (ProfileWindow); this window keeps its
// boxes.

#include <QPointer>

#include "Pop3Profiles.h"
#include "ProfileWindow.h"

class MailboxPage;
class QCheckBox;
class QLineEdit;

// Table pop3profiles as the profile window takes a table.
class Pop3ProfileTable
{
public:
    using Profile = Pop3Profiles::Profile;
    explicit Pop3ProfileTable(vdb::Database* helperDb)
        : m_db(helperDb)
    {
    }
    std::vector<qint64> ids() { return Pop3Profiles::ids(*m_db); }
    Profile read(qint64 id) { return Pop3Profiles::read(*m_db, id); }
    qint64 add(const Profile& p) { return Pop3Profiles::add(*m_db, p); }
    void write(qint64 id, const Profile& p) { Pop3Profiles::write(*m_db, id, p); }
    void remove(qint64 id) { Pop3Profiles::remove(*m_db, id); }

private:
    vdb::Database* m_db;
};

class frmEditPop3Profile : public ProfileWindowOf<Pop3ProfileTable>
{
    Q_OBJECT

public:
    // `helperDb`: the connection to helper.db (nullptr: the one the snapshot windows share).
    explicit frmEditPop3Profile(QWidget* parent = nullptr, vdb::Database* helperDb = nullptr);
    ~frmEditPop3Profile() override;

    // The calling page, whose boxes "use this" and "new from current" work on.
    void SetForm(MailboxPage* WhichForm) { m_page = WhichForm; }

    void AddFromThis() override;
    void SavePop3Profile() { SaveProfile(); }
    void LoadPop3Profile() { LoadProfile(); }

    QLineEdit* txtPOP3(int index) const;
    QCheckBox* chkSSL() const { return m_chkSSL; }

protected:
    std::vector<qint64> storedIds() override;
    Profile shownProfile() const override;
    void showProfile(const Profile& p) override;
    bool useShown() override;

private:
    QPointer<MailboxPage> m_page;
    QLineEdit* m_txt[11] = {};
    QCheckBox* m_chkSSL = nullptr;
};
