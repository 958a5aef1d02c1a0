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

class frmEditSMTPProfile : public ProfileWindow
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
    SmtpProfileStore store() const { return SmtpProfileStore(database()); }
    SmtpProfileStore::Profile shownValues() const;
    void showValues(const SmtpProfileStore::Profile& p);

    QPointer<frmInvia_mdi> m_page;
    SmtpProfileStore::Profile m_loaded;
    QLineEdit* m_txtSMTP[16] = {};
    QCheckBox* m_chkAuth = nullptr;
    QCheckBox* m_chkSSL = nullptr;
};
