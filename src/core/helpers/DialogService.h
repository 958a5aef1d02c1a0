#pragma once

// Every question the program puts to the user (message boxes, file and folder pickers, one-line
// prompts) goes through this interface, so window logic can be driven by tests without a person.
// The default implementation shows the real Qt dialogs.

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

class DialogService
{
public:
    enum class Icon { None, Information, Warning, Critical, Question };

    struct Message
    {
        Icon icon = Icon::None;
        QString title;  // empty: the program's title
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        int number = 0;  // the message number, when the text came from a numbered table
    };

    virtual ~DialogService() = default;

    virtual QMessageBox::StandardButton message(QWidget* parent, const Message& msg) = 0;
    // File pickers answer an empty string when cancelled.
    virtual QString openFileName(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString saveFileName(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    // The same picker for a caller that asks its own question before it replaces an existing
    // file: the picker asks none, so the user is asked once.
    virtual QString saveFileNameCallerAsks(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
    {
        return saveFileName(parent, caption, dir, filter);
    }
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    // One line of text; `ok` is false when cancelled. `password` masks the input.
    virtual QString inputText(QWidget* parent, const QString& title, const QString& label,
        const QString& text, bool password, bool* ok) = 0;
    // Shows one of the program's own windows modally until it closes; answers its result
    // (QDialog::DialogCode). The default runs the window's own modal loop.
    virtual int modalWindow(QDialog& window);

    // The window a box, picker or window belongs to: the given parent's window when it is on
    // screen, else the window the user is working in (a modal window first, then the active one,
    // then the program's main window), so that nothing opens in a corner of the screen away from
    // its window. A splash is never the owner: it steps aside while a box is up.
    static QWidget* ownerWindow(QWidget* parent);

    // The service in use; the real dialogs unless a test installed another one.
    static DialogService& instance();
    // Installs `service` (not owned); nullptr restores the real dialogs.
    static void setInstance(DialogService* service);

    // Shortcut for the common case.
    static QMessageBox::StandardButton show(Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, int number = 0, QWidget* parent = nullptr);
    // A question answered Yes or No, with No the default so that Enter changes nothing; true on Yes.
    static bool confirm(const QString& text, int number, QWidget* parent, Icon icon = Icon::Question);
};

// The real dialogs.
class QtDialogService : public DialogService
{
public:
    QMessageBox::StandardButton message(QWidget* parent, const Message& msg) override;
    QString openFileName(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFileName(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFileNameCallerAsks(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    QString inputText(QWidget* parent, const QString& title, const QString& label, const QString& text,
        bool password, bool* ok) override;
};
