#pragma once

// The SMTP profile dialog: named sets of server, user name, password, port, authentication and
// SSL in table smtpprofiles of helper.db, one shown at a time. Use writes the shown profile into
// the send page's controls (which store them as the user's typing does) and closes; the file
// buttons write the shown profile to a .smtp file and add one from such a file.
//
// The edits of the shown profile are stored when another one is shown and when the dialog
// closes in any way, Close included (its caption says so). Delete asks first. The list, the
// buttons and the files are the profile window's (ProfileWindow); this window keeps its boxes.

#include <QPointer>

#include "ProfileWindow.h"
#include "SmtpProfileStore.h"

class QCheckBox;
class QLineEdit;
class frmInvia_mdi;

class frmEditSMTPProfile : public ProfileWindowOf<SmtpProfileStore>
{
    Q_OBJECT

public:
    // `helperDb`: the connection to helper.db (nullptr: the one the snapshot windows share).
    explicit frmEditSMTPProfile(frmInvia_mdi* sendPage, vdb::Database* helperDb = nullptr);
    ~frmEditSMTPProfile() override;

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
    QPointer<frmInvia_mdi> m_page;
    QLineEdit* m_txtSMTP[ProfileBox::Count] = {};
    QCheckBox* m_chkAuth = nullptr;
    QCheckBox* m_chkSSL = nullptr;
};
