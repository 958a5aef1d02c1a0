#pragma once

// The query builder: up to five conditions (field, operator, value) on the contacts of the
// current list, joined by AND or OR, and one action (enable, disable, subscribe, unsubscribe),
// optionally with the opposite on the rest of the list. It never touches the database: OK builds
// the two statements (QueryBuilderStatements) for the contacts page, which runs them in one
// transaction. The inputs can be kept as named snapshots (table snapquery).

#include <QDialog>
#include <QString>
#include <QVector>

#include <optional>

#include "QueryBuilderStatements.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

class frmQueryBuilder : public QDialog
{
    Q_OBJECT

public:
    explicit frmQueryBuilder(QWidget* parent = nullptr);

    // Shows the builder for list `listId` modally (through the dialog service): the two
    // statements when the user confirmed, nothing when he cancelled.
    static std::optional<QueryBuilderStatements::Result> ask(QWidget* parent, int listId);

    QString Tag() const { return m_tag; }
    // The result slots, filled by OK.
    const QueryBuilderStatements::Result& queries() const { return m_queries; }
    // The inputs as the statements see them.
    QueryBuilderStatements::Inputs inputs() const;

    void MakeQueryText();
    void cmdOK_Click();
    void cmdAnnulla_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();

    QVector<QComboBox*> cboFieldName;
    QVector<QComboBox*> cboOperator;
    QVector<QLineEdit*> txtValue;
    QVector<QLabel*> lblOperator;
    QCheckBox* chkCaseSensitive = nullptr;
    QRadioButton* optAndOr[2] = {nullptr, nullptr};
    QRadioButton* optAction[4] = {nullptr, nullptr, nullptr, nullptr};
    QRadioButton* optOthers[2] = {nullptr, nullptr};
    QLineEdit* txtListID = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdAnnulla = nullptr;
    QToolButton* cmdTakeSnap = nullptr;
    QToolButton* cmdLoadSnap = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cboFieldName_Click(int Index);
    void cboOperator_Click(int Index);
    void optAction_Click(int Index);

    QString m_tag;
    QueryBuilderStatements::Result m_queries;
};
