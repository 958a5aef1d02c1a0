#include "DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include "ErrorTrap.h"
#include "Notice.h"

namespace {
DialogService* g_service = nullptr;

void presentNotice(const QString& text, int number, QWidget* parent)
{
    DialogService::show(DialogService::Icon::Warning, text, QMessageBox::Ok, number, parent);
}

// The warnings of the parts below the windows are shown by this service from the start of any
// program that has it.
const bool g_noticesShown = (Notice::setPresenter(&presentNotice), true);

// Qt's own file dialog, used where the desktop offers none, opens at a size and with column widths
// that cut what its detail view shows: "182…tes", "CSV…ent", "12/19/…:55 PM". It opens wider here,
// within the screen, and its size, type and date columns take the width of what they show each time
// a folder has been read. The desktop's own dialog is left as it is.
void fitFileDialog(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model) {
        return;
    }
    QSize size = dialog.sizeHint().expandedTo(QSize(820, 500));
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (const QScreen* screen = owner ? owner->screen() : dialog.screen()) {
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    }
    dialog.resize(size);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
        for (int column = 1; column < view->header()->count(); ++column) {
            view->resizeColumnToContents(column);
        }
    });
}

// The chosen path of a file dialog of the given modes run to its end; empty when it was cancelled,
// and in an unattended run, where nobody could answer it (the caption goes to the log).
QString askPath(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
    QFileDialog::AcceptMode accept, QFileDialog::FileMode mode, QFileDialog::Options options = {})
{
    if (VBWPROTECTOR::isUnattended()) {
        VBWPROTECTOR::logUnattendedMessage(caption, false);
        return QString();
    }
    QFileDialog dialog(DialogService::ownerWindow(parent), caption, dir, filter);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    dialog.setOptions(dialog.options() | options);
    fitFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    return dialog.selectedFiles().value(0);
}

QString programTitle()
{
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Velmora") : name;
}
}  // namespace

DialogService& DialogService::instance()
{
    static QtDialogService real;
    Notice::setPresenter(&presentNotice);
    return g_service ? *g_service : real;
}

void DialogService::setInstance(DialogService* service)
{
    g_service = service;
    Notice::setPresenter(&presentNotice);
}

QWidget* DialogService::ownerWindow(QWidget* parent)
{
    // A window that is not on screen (a run's window before it opens) is no place to open over.
    if (parent && parent->window()->isVisible()) {
        return parent->window();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    // A splash steps aside while a box is up (SplashAside): a box of its own would go with it.
    if (QWidget* active = QApplication::activeWindow(); active && active->windowType() != Qt::SplashScreen) {
        return active;
    }
    // The program's main window: the largest visible top-level window that is no dialog.
    QWidget* best = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->isMinimized() || qobject_cast<QDialog*>(w) || w->windowType() == Qt::ToolTip
            || w->windowType() == Qt::Popup || w->windowType() == Qt::SplashScreen) {
            continue;
        }
        if (!best || w->width() * w->height() > best->width() * best->height()) {
            best = w;
        }
    }
    return best;
}

int DialogService::modalWindow(QDialog& window)
{
    // A window of ours made without a parent still opens over the window it belongs to, at the
    // size it gave itself (a window that gave itself none takes the size its contents ask for).
    if (!window.parentWidget()) {
        QWidget* owner = ownerWindow(nullptr);
        if (owner && owner != &window) {
            if (!window.testAttribute(Qt::WA_Resized)) {
                window.adjustSize();
            }
            const QRect frame = owner->frameGeometry();
            window.move(frame.center() - QPoint(window.width() / 2, window.height() / 2));
        }
    }
    return window.exec();
}

QMessageBox::StandardButton DialogService::show(
    Icon icon, const QString& text, QMessageBox::StandardButtons buttons, int number, QWidget* parent)
{
    Message msg;
    msg.icon = icon;
    msg.text = text;
    msg.buttons = buttons;
    msg.number = number;
    return instance().message(parent, msg);
}

bool DialogService::confirm(const QString& text, int number, QWidget* parent, Icon icon)
{
    Message msg;
    msg.icon = icon;
    msg.text = text;
    msg.buttons = QMessageBox::Yes | QMessageBox::No;
    msg.defaultButton = QMessageBox::No;
    msg.number = number;
    return instance().message(parent, msg) == QMessageBox::Yes;
}

QMessageBox::StandardButton QtDialogService::message(QWidget* parent, const Message& msg)
{
    if (VBWPROTECTOR::isUnattended()) {
        // Scheduler mode: nobody is there to answer, and a box would stop the run. The box is
        // logged (warnings and errors also shown in the notification area) and answered with its
        // default button, the safe answer of every question.
        const bool matters = msg.icon == Icon::Warning || msg.icon == Icon::Critical;
        VBWPROTECTOR::logUnattendedMessage(
            (msg.number != 0 ? QStringLiteral("[%1] ").arg(msg.number) : QString()) + msg.text, matters);
        if (msg.defaultButton != QMessageBox::NoButton) {
            return msg.defaultButton;
        }
        for (QMessageBox::StandardButton b :
            {QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Yes}) {
            if (msg.buttons.testFlag(b)) {
                return b;
            }
        }
        return QMessageBox::Ok;
    }
    QWidget* owner = ownerWindow(parent);
    QMessageBox box(owner);
    switch (msg.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    box.setWindowTitle(msg.title.isEmpty() ? programTitle() : msg.title);
    // Texts come from language files and messages: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(msg.text);
    box.setStandardButtons(msg.buttons);
    if (msg.defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(msg.defaultButton);
    }
    if (owner) {
        // The box takes its size only once it is shown: centred over its window then.
        QPointer<QWidget> over(owner);
        QTimer::singleShot(0, &box, [&box, over] {
            if (over) {
                box.move(over->frameGeometry().center() - QPoint(box.width() / 2, box.height() / 2));
            }
        });
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtDialogService::openFileName(
    QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return askPath(parent, caption, dir, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString QtDialogService::saveFileName(
    QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return askPath(parent, caption, dir, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString QtDialogService::saveFileNameCallerAsks(
    QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return askPath(parent, caption, dir, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile,
        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogService::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return askPath(parent, caption, dir, QString(), QFileDialog::AcceptOpen, QFileDialog::Directory,
        QFileDialog::ShowDirsOnly);
}

QString QtDialogService::inputText(
    QWidget* parent, const QString& title, const QString& label, const QString& text, bool password, bool* ok)
{
    if (VBWPROTECTOR::isUnattended()) {
        // A prompt (a password) nobody can answer counts as cancelled.
        VBWPROTECTOR::logUnattendedMessage(title + QStringLiteral(": ") + label, true);
        if (ok) {
            *ok = false;
        }
        return QString();
    }
    return QInputDialog::getText(
        ownerWindow(parent), title, label, password ? QLineEdit::Password : QLineEdit::Normal, text, ok);
}
