#pragma once

// The security page: sets, changes or removes the program password, which is the database password
// of list.db. The page never touches the database: a save checks the three boxes and records the
// change in NewDbPassword, which the main window's shutdown writes into list.db; the page then
// offers to restart the program at once.
//
// Controls: txtCampo 0 (current password), 1 (new), 2 (confirmation), lblEtichetta 0 to 2,
// cmdSaveNames.

#include <QVector>
#include <QWidget>

#include "PageProtocol.h"

class PasswordBox;
class QPushButton;

class frmSicurezza_mdi : public QWidget, public IPage
{
    Q_OBJECT

public:
    static void registerPage();

    // Form_Load.
    explicit frmSicurezza_mdi(QWidget* parent = nullptr);

    // ---- page protocol: the page shows no data.
    void RefreshDb() override { }
    void Redraw() override;
    void PageActivated() override;

    // What a save decides, from the three boxes and the password in use.
    struct Decision
    {
        bool wrongCurrent = false;  // message 63
        bool mismatch = false;  // message 64
        bool withdrawn = false;  // new equals current: nothing pending
        QString pending;  // the new NewDbPassword ("#" = remove) when a change is recorded
    };
    static Decision decide(
        const QString& current, const QString& fresh, const QString& confirmation, const QString& inUse);

    void cmdSaveNames_Click();
    void Form_Resize();

    PasswordBox* txtCampo(int k) const { return m_txtCampo.value(k); }
    QPushButton* cmdSaveNames() const { return m_cmdSaveNames; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isFront() const;

    QWidget* m_imgBack = nullptr;
    QVector<PasswordBox*> m_txtCampo;
    QPushButton* m_cmdSaveNames = nullptr;
};
