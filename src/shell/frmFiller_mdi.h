#pragma once

// A cheap likeness of the top of the contacts page (header, list picker row, list toolbar,
// contact toolbar and a waiting panel where the grid would be), put in front while the contacts
// page binds its list. It has no data and no commands, and is never selected itself.

#include <QVector>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

class frmFiller_mdi : public QWidget
{
    Q_OBJECT
public:
    explicit frmFiller_mdi(QWidget* parent = nullptr);

    // Lays the page out for its current width.
    void RePaintForm();
    void LoadContactsPlugins();
    void LoadListsPlugins();

    const QVector<QToolButton*>& cmdExecute() const { return m_cmdExecute; }
    const QVector<QToolButton*>& cmdListExecute() const { return m_cmdListExecute; }
    QWidget* picToolbar() const { return m_picToolbar; }
    QWidget* picListToolbar() const { return m_picListToolbar; }
    QWidget* picWaiting() const { return m_picWaiting; }
    QWidget* shape2() const { return m_shape2; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* makeButton(QWidget* strip, const QString& name, int index, int tooltipText);
    // The contacts page's button pictures and grid colour, when that page is loaded already.
    void takeLookOfContactsPage();
    void loadPlugins(int bit, QVector<QToolButton*>& buttons, QWidget* strip, const QString& name);
    void picToolbarResize();
    void picListToolbarResize();

    QComboBox* m_cboList;
    QWidget* m_picListToolbar;
    QWidget* m_picToolbar;
    QWidget* m_shape1;
    QWidget* m_shape2;
    QWidget* m_picWaiting;
    QVector<QToolButton*> m_cmdExecute;
    QVector<QToolButton*> m_cmdListExecute;
};
