#pragma once

// The column chooser: sixteen boxes, one per grid column that may be hidden, ticked when the
// column shows. Save writes every box's state to its column and closes; closing the window
// changes nothing. The enabled box, the subscription lamp and the notes icon always show.

#include <QDialog>
#include <QVector>

class GroupingGrid;
class QCheckBox;
class QPushButton;

class frmColVisible : public QDialog
{
    Q_OBJECT

public:
    explicit frmColVisible(GroupingGrid* grid, QWidget* parent = nullptr);

    // The grid column (design index) of each box, top to bottom.
    static QVector<int> columnOfBox();

    QVector<QCheckBox*> chkColVisible;
    QPushButton* cmdSaveNames = nullptr;

public Q_SLOTS:
    void cmdSaveNames_Click();

private:
    void Form_Load();

    GroupingGrid* m_grid;
};
