/*
 * Wraps one plain-text box in a dialog that takes a text, lets the user edit it and gives it back.
 * OK and Cancel only set the dialog's result; text() returns what the box holds either way, so
 * whoever runs the dialog has to look at the result before using the text.
 */
#include "frmBlacklistEditor.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "LoadIDE.h"

frmBlacklistEditor::frmBlacklistEditor(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBlacklistEditor"));
    setWindowTitle(QStringLiteral("#333"));
    txtText = new QPlainTextEdit(this);
    txtText->setObjectName(QStringLiteral("txtText"));
    txtText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtText->setLineWrapMode(QPlainTextEdit::NoWrap);
    cmdOK = new QPushButton(QStringLiteral("#2"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // With default and auto-default both off, the Enter key presses neither button, so it cannot
    // close the dialog while lines are being entered.
    cmdOK->setDefault(false);
    cmdOK->setAutoDefault(false);
    cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    cmdAnnulla->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdAnnulla);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtText);
    layout->addLayout(buttons);
    resize(480, 420);

    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdAnnulla, &QPushButton::clicked, this, &QDialog::reject);
    Module1::LoadIDE(this);
}

void frmBlacklistEditor::setText(const QString& text)
{
    txtText->setPlainText(text);
}

QString frmBlacklistEditor::text() const
{
    return txtText->toPlainText();
}
