/*
 * Serves search matches to a Qt view as one line of text each, with the contact's ID under
 * Qt::UserRole. Matches and list names are replaced together in one model reset, so a line does
 * not pair a match with the names of another search.
 */
#include "SearchResultsModel.h"

void SearchResultsModel::setResults(std::vector<ContactSearch::Match> matches, QHash<int, QString> listNames)
{
    beginResetModel();
    m_matches = std::move(matches);
    m_listNames = std::move(listNames);
    endResetModel();
}

void SearchResultsModel::clear()
{
    setResults({}, {});
}

QString SearchResultsModel::lineText(int row) const
{
    if (row < 0 || size_t(row) >= m_matches.size()) {
        return QString();
    }
    const ContactSearch::Match& m = m_matches[size_t(row)];
    // A list ID without a known name gives an empty name, so the line starts with " : ".
    return m_listNames.value(m.listId) + QStringLiteral(" : ") + m.email;
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_matches.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_matches.size()) {
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        return lineText(index.row());
    }
    if (role == Qt::UserRole) {
        return m_matches[size_t(index.row())].id;
    }
    return QVariant();
}
