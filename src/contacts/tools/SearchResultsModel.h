#pragma once

// The lines of an all-lists search: "<list name> : <email>" for each match, the contact's ID as
// the line's data (Qt::UserRole). The list names come from the table the search was built with,
// looked up by list ID; the model holds any number of lines.

#include <QAbstractListModel>
#include <QHash>

#include <vector>

#include "ContactSearch.h"

class SearchResultsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setResults(std::vector<ContactSearch::Match> matches, QHash<int, QString> listNames);
    void clear();
    const std::vector<ContactSearch::Match>& matches() const { return m_matches; }
    QString lineText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<ContactSearch::Match> m_matches;
    QHash<int, QString> m_listNames;
};
