#pragma once

// The in-program plain-text editor of a blacklist box: the text in a plain box, OK takes it,
// Cancel or the close box leaves the blacklist as it was.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class frmBlacklistEditor : public QDialog
{
    Q_OBJECT

public:
    explicit frmBlacklistEditor(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

    QPlainTextEdit* txtText = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdAnnulla = nullptr;
};
