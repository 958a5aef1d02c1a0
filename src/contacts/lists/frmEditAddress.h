#pragma once

// The contact dialog: fifteen boxes (address, name, info1 to info13) labelled with the user's
// field names, Save and Cancel. It touches no database: the command fills the boxes, shows the
// dialog modally and reads the boxes back when Tag is "OK".

#include <QDialog>
#include <QString>
#include <QVector>

#include <array>

class QLabel;
class QLineEdit;
class QToolButton;

class frmEditAddress : public QDialog
{
    Q_OBJECT

public:
    explicit frmEditAddress(QWidget* parent = nullptr);

    QVector<QLineEdit*> txtCampo;
    QVector<QLabel*> lblEtichetta;
    QToolButton* cmdSaveNames = nullptr;
    QToolButton* cmdAnnulla = nullptr;

    // "OK" after Save, empty otherwise.
    QString Tag() const { return m_tag; }

    // The boxes in editor order, and their filling.
    std::array<QString, 15> values() const;
    void setValues(const std::array<QString, 15>& values);

    // FieldCaptions index of the label of box i.
    static int captionIndexOfBox(int i);

public Q_SLOTS:
    void cmdSaveNames_Click();
    void cmdAnnulla_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitCaptions();

    QString m_tag;
};
