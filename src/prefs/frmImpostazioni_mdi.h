#pragma once

// The field names page: the display names of the fifteen contact fields (the one row of
// `fieldnames` in list.db), whose names become their merge tags, and their default values
// (defval1 ... defval15 of the one row of `advancedsettings` in helper.db). Names and values are
// saved by two buttons; nothing is stored while the user types. Box k is the same field in both
// groups: 0 e-mail, 1 name, 2 ... 14 info1 ... info13.
//
// The controls carry their names and, inside an array, their "index", as the snapshots and the
// start-up's fill routines address them: txtCampo, lblEtichetta, txtValore, lblEtichettaValore
// (0 to 14), cmdSaveNames, cmdSaveValues, cmdTakeSnap, cmdLoadSnap.

#include <QVector>
#include <QWidget>

#include "AdvancedSettings.h"
#include "PageProtocol.h"

class QLabel;
class QLineEdit;
class QPushButton;

class frmImpostazioni_mdi : public QWidget, public IPage
{
    Q_OBJECT

public:
    static void registerPage();

    // Form_Load.
    explicit frmImpostazioni_mdi(QWidget* parent = nullptr);

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;

    void cmdSaveNames_Click();
    void cmdSaveValues_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();
    void Form_Resize();

    QLineEdit* txtCampo(int k) const { return m_txtCampo.value(k); }
    QLineEdit* txtValore(int k) const { return m_txtValore.value(k); }
    QLabel* lblEtichetta(int k) const { return m_lblEtichetta.value(k); }
    QLabel* lblEtichettaValore(int k) const { return m_lblEtichettaValore.value(k); }
    QPushButton* cmdSaveNames() const { return m_cmdSaveNames; }
    QPushButton* cmdSaveValues() const { return m_cmdSaveValues; }

    // The names as stored (Module1::FieldCaptions) in the boxes and labels; nothing left to save.
    void showStoredNames();
    // The default value boxes and their save button, for the advanced settings' filler.
    AdvancedSettings::ValueBoxes valueBoxes() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    bool isFront() const;

    QWidget* m_imgBack = nullptr;
    QVector<QLabel*> m_lblEtichetta;
    QVector<QLineEdit*> m_txtCampo;
    QVector<QLabel*> m_lblEtichettaValore;
    QVector<QLineEdit*> m_txtValore;
    QPushButton* m_cmdSaveNames = nullptr;
    QPushButton* m_cmdSaveValues = nullptr;
    QPushButton* m_cmdTakeSnap = nullptr;
    QPushButton* m_cmdLoadSnap = nullptr;
};
