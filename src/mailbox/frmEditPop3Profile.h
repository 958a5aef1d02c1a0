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

class frmEditPop3Profile : public ProfileWindow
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
    void showStored(qint64 id) override;
    void showBlank() override;
    bool shownEdited() const override;
    void writeShown(qint64 id) override;
    void addBlank() override;
    void addShown(const QString& title) override;
    void removeStored(qint64 id) override;
    QString shownTitle() const override;
    QByteArray encodeShown() const override;
    void enableBoxes(bool shown) override;
    bool useShown() override;

private:
    Pop3Profiles::Profile shown() const;
    void showProfile(const Pop3Profiles::Profile& p);

    QPointer<MailboxPage> m_page;
    Pop3Profiles::Profile m_loaded;
    QLineEdit* m_txt[11] = {};
    QCheckBox* m_chkSSL = nullptr;
};
