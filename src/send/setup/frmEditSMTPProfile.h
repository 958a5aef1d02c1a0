#pragma once

// The SMTP profile dialog: named sets of server, user name, password, port, authentication and
// SSL in table smtpprofiles of helper.db, one shown at a time. Use closes with the shown profile
// as the window's choice (chosen()), which the send page applies as the user's typing; New from
// current adds the server settings the page gave the window; the file buttons write the shown
// profile to a .smtp file and add one from such a file.
//
// The edits of the shown profile are stored when another one is shown and when the dialog
// closes in any way, Close included (its caption says so). Delete asks first. The list, the
// buttons and the files are the profile window's (ProfileWindow); this window keeps its boxes.

#include <optional>

#include "ProfileWindow.h"
#include "ServerChoice.h"
#include "SmtpProfileStore.h"

class QCheckBox;
class QLineEdit;

class frmEditSMTPProfile : public ProfileWindowOf<SmtpProfileStore>
{
    Q_OBJECT

public:
    // `helperDb`: the connection to helper.db (nullptr: the one the snapshot windows share).
    // `current`: the send page's server settings, which New from current copies (none: it adds
    // nothing).
    explicit frmEditSMTPProfile(
        QWidget* parent, vdb::Database* helperDb = nullptr, std::optional<Profile> current = std::nullopt);
    ~frmEditSMTPProfile() override;

    // The profile Use closed the window with; nothing when it closed otherwise.
    const std::optional<ServerChoice>& chosen() const { return m_chosen; }

    void AddFromThis() override;
    void SaveSmtpProfile() { SaveProfile(); }
    void LoadSmtpProfile() { LoadProfile(); }

    QLineEdit* txtSMTP(int index) const;
    QCheckBox* chkAuth() const { return m_chkAuth; }
    QCheckBox* chkSSL() const { return m_chkSSL; }

protected:
    std::vector<qint64> storedIds() override;
    Profile shownProfile() const override;
    void showProfile(const Profile& p) override;
    void enableBoxes(bool shown) override;
    bool useShown() override;

private:
    std::optional<Profile> m_current;
    std::optional<ServerChoice> m_chosen;
    QLineEdit* m_txtSMTP[ProfileBox::Count] = {};
    QCheckBox* m_chkAuth = nullptr;
    QCheckBox* m_chkSSL = nullptr;
};
