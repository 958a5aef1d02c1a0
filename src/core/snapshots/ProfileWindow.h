#pragma once

// The frame of the account profile windows (the SMTP and the POP3 profiles): named profiles kept
// in a table of helper.db, one shown at a time with its place ("2/5"), the buttons Use, Close,
// New blank, New from current, Delete, Load, Save, back and forward, and the profile files
// (ProfileFile's layout under the window's magic word and file ending).
//
// The shown profile's edits are stored when another one is shown and when the window closes in
// any way; when they cannot be stored the window says why and stays on the profile. A stored
// profile that cannot be read is said and keeps its place, so the ones after it stay reachable;
// it is offered only for deletion and nothing is written over it. Saving over an existing file
// asks first; a file of another kind is refused; a loaded file adds a profile titled after the
// file's name.
//
// A window adds its own boxes with addBox() between the heading and the place row, then calls
// start(); its profile type, its table and its file's lines stay its own, behind the hooks below.
// A window with a profile type and a table class derives from ProfileWindowOf, which takes the
// table's rows and the file's bytes from them.

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdb {
class Database;
}

class ProfileWindow : public QDialog
{
    Q_OBJECT

public:
    struct Setup
    {
        const char* object = "";  // the window's object name, and the error trap's object
        QString title;  // the window's title and its heading
        // Use, Close, New blank, New from current, Delete, Load, Save.
        QString captions[7];
        QString
            fileWarning;  // beside the buttons (the file carries the password), and the save picker's caption
        QString fileFilter;  // the pickers' filter name; " (*.<extension>)" is added
        QString extension;  // the file ending without its dot ("smtp")
        const char* magic = "";
        // The window's numbered texts, "%1" filled with the argument; the id is the message number.
        std::function<QString(int id, const QString& arg)> text;
        int unreadable = 0;  // "%1": why a stored profile cannot be shown
        int storeFailed = 0;  // "%1": why a profile could not be stored, added or deleted
        int overwrite = 0;  // "%1": the file
        int writeFailed = 0;  // "%1": the file and why
        int readFailed = 0;  // "%1": the file and why
        int deleteQuestion = 0;  // "%1": the shown title; 0 deletes without asking
        QString notProfileText;  // a file of another kind, shown with notProfileNumber
        int notProfileNumber = 0;
    };

    ~ProfileWindow() override;

    void CmdUseThis_Click();
    void cmdAnnulla_Click();
    void cmdNewBlank_Click();
    // Adds a profile from the calling page's values.
    virtual void AddFromThis() = 0;
    void cmdDeleteThis_Click();
    void cmdBack_Click();
    void cmdForward_Click();
    void SaveProfile();
    void LoadProfile();

    QPushButton* button(const QString& name) const;
    QLabel* lblPosition() const { return m_lblPosition; }
    // The shown profile's place from 0, -1 when none is shown.
    int shownPosition() const { return m_pos; }
    int count() const { return int(m_ids.size()); }

protected:
    // `helperDb`: the connection to helper.db (nullptr: the one the snapshot windows share).
    ProfileWindow(QWidget* parent, vdb::Database* helperDb, Setup setup);

    vdb::Database* database() const { return m_db; }
    QGridLayout* grid() const { return m_grid; }
    // One labelled box in `row`, named `name` with `index` in its array; its text is selected
    // when it takes the focus. It is enabled while a readable profile is shown (enableBoxes).
    QLineEdit* addBox(int row, const QString& label, const QString& name, int index);
    // Another of the window's controls (a check box), enabled as the boxes are.
    void addControl(QWidget* control);
    // Lays out the buttons and the place row below the boxes (`row`: the first free row), loads
    // the window's texts and shows the first profile.
    void start(int row);
    // Stores the shown edits, runs `add` (which stores a new profile; it throws vdb::DbError or
    // RuntimeError), then shows the new profile last. A failure is said and changes nothing shown.
    void addAndShow(const std::function<void()>& add);
    // Enables the boxes and buttons for what is shown.
    void updateState();

    // The stored profiles' ids in stored order; a failure is the window's to handle.
    virtual std::vector<qint64> storedIds() = 0;
    // Reads the profile `id` and shows it as loaded. Throws vdb::DbError or RuntimeError, before
    // anything is shown.
    virtual void showStored(qint64 id) = 0;
    // Shows an empty profile as loaded.
    virtual void showBlank() = 0;
    // Whether the boxes differ from the profile as it was loaded.
    virtual bool shownEdited() const = 0;
    // Writes the boxes over profile `id`; they are then the loaded profile. Throws as showStored.
    virtual void writeShown(qint64 id) = 0;
    // Store a new profile (throwing as showStored): an empty one, or the boxes' values under `title`.
    virtual void addBlank() = 0;
    virtual void addShown(const QString& title) = 0;
    // Deletes profile `id`. Throws vdb::DbError.
    virtual void removeStored(qint64 id) = 0;
    virtual QString shownTitle() const = 0;
    virtual QByteArray encodeShown() const = 0;
    // Enables the window's boxes and controls: `shown` when a readable profile is shown.
    virtual void enableBoxes(bool shown);
    // Hands the shown profile to the calling page (into its boxes, or as the window's answer that
    // the page applies); false when there is no page to take it.
    virtual bool useShown() = 0;

    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void moveTo(int pos);
    bool storeShown();
    // Runs `step`; a vdb::DbError or RuntimeError is said with `textId`. True when it completed.
    bool attempt(int textId, const std::function<void()>& step);
    void warn(int textId, const QString& arg, int number = 0);
    QString filter() const;

    Setup m_setup;
    vdb::Database* m_db = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<qint64> m_ids;
    int m_pos = -1;
    QLabel* m_lblPosition = nullptr;
    std::vector<QPushButton*> m_buttons;
    std::vector<QWidget*> m_controls;  // the window's boxes and controls
    bool m_closing = false;
    bool m_unreadable = false;  // the profile at m_pos could not be read: nothing to show, use or store
};

// The profile window over a table class `Table`: constructed from the helper.db connection, with
// `Table::Profile` (a value type with a `title`, compared by ==) and ids(), read(id), write(id, p),
// add(p), remove(id), throwing vdb::DbError or RuntimeError; the profile's file bytes are
// `encode(profile)` of the profile's own namespace. The window shows and reads its boxes.
template <class Table> class ProfileWindowOf : public ProfileWindow
{
public:
    using Profile = typename Table::Profile;

protected:
    using ProfileWindow::ProfileWindow;

    Table table() const { return Table(database()); }
    // Adds `p` as a new profile and shows it (see ProfileWindow::addAndShow).
    void addAndShow(const Profile& p)
    {
        ProfileWindow::addAndShow([&] { table().add(p); });
    }

    // The boxes' values, and showing a profile in them.
    virtual Profile shownProfile() const = 0;
    virtual void showProfile(const Profile& p) = 0;

private:
    void showStored(qint64 id) final { showLoaded(table().read(id)); }
    void showBlank() final { showLoaded(Profile()); }
    bool shownEdited() const final { return !(shownProfile() == m_loaded); }
    void writeShown(qint64 id) final
    {
        const Profile now = shownProfile();
        table().write(id, now);
        m_loaded = now;
    }
    void addBlank() final { table().add(Profile()); }
    void addShown(const QString& title) final
    {
        Profile p = shownProfile();
        p.title = title;
        table().add(p);
    }
    void removeStored(qint64 id) final { table().remove(id); }
    QString shownTitle() const final { return shownProfile().title; }
    QByteArray encodeShown() const final { return encode(shownProfile()); }
    void showLoaded(const Profile& p)
    {
        m_loaded = p;
        showProfile(p);
    }

    Profile m_loaded;  // the shown profile as it was read
};
