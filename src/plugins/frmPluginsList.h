#pragma once

// The plug-in picker: a small modal window listing the plug-ins of the general places (enabled,
// Location 0 or with bit 1) under their keys "plugin<i>", and under them the installed plug-ins
// that could not be loaded, each with the reason. It starts nothing itself: its Tag is
// the key of the chosen plug-in, "" when the user left without a choice (Esc, the close box, the
// plug-ins web link).
//
//     frmPluginsList picker(parent);
//     DialogService::instance().modalWindow(picker);
//     const QString key = picker.Tag();

#include <QDialog>
#include <QString>

class ExplorerBar;
class ExplorerBarItem;
class QLabel;
class QPushButton;

class frmPluginsList : public QDialog
{
    Q_OBJECT
public:
    explicit frmPluginsList(QWidget* parent = nullptr);

    QString Tag() const { return m_tag; }

    void LoadPluginsList();
    void ResizeForm();

    void ExplorerBar1_ItemClick(ExplorerBarItem* oItem);
    void lblSito_Click();
    void cmdAnnulla_Click();

    ExplorerBar* ExplorerBar1() const { return m_explorerBar; }
    QLabel* lblSito() const { return m_lblSito; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    // The note under the list while it offers no plug-in: how to get one (none installed), or why
    // the installed ones are not here. Null while plug-ins are listed.
    QLabel* lblEmpty() const { return m_emptyNote; }
    // The plug-ins installed but not loaded, one line each with the reason (modPlugins::NotLoaded);
    // null when there is none.
    QLabel* lblNotLoaded() const { return m_notLoadedNote; }

    // Text ids of the note.
    static constexpr int NoPluginInstalled = 65333;
    static constexpr int NoPluginOffered = 65334;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A wrapped line of white text under the bar's rows.
    QLabel* addNote(const QString& name, const QString& text);

    QString m_tag;
    ExplorerBar* m_explorerBar = nullptr;
    QLabel* m_image1 = nullptr;
    QLabel* m_lblSito = nullptr;
    QLabel* m_emptyNote = nullptr;
    QLabel* m_notLoadedNote = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
};
