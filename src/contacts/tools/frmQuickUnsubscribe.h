#pragma once

// The quick-unsubscribe dialog: one address and "all lists" (ticked) or the current list only.
// It changes nothing itself; the contacts page reads Tag ("OK" when confirmed, "" otherwise),
// the address (trimmed, upper-cased) and the tick, counts, asks and unsubscribes.

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

class frmQuickUnsubscribe : public QDialog
{
    Q_OBJECT

public:
    explicit frmQuickUnsubscribe(QWidget* parent = nullptr);

    QString Tag() const { return m_tag; }

    struct Answer
    {
        QString address;  // trimmed and upper-cased
        bool allLists = true;
    };
    // What the caller reads after the dialog closed: nothing unless the user confirmed a
    // non-empty address.
    std::optional<Answer> answer() const;

    // Shows the dialog modally (through the dialog service) and answers as answer() does.
    static std::optional<Answer> ask(QWidget* parent);

    QLineEdit* txtSearch = nullptr;
    QCheckBox* chkAllLists = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdAnnulla = nullptr;

private:
    QString m_tag;
};
