/*
 * Gives a dialog its fixed frame and banner and adds the foot's buttons and rule at fixed offsets,
 * all as children the dialog owns.
 */
#include "ServiceDialog.h"

#include <QDialog>
#include <QFrame>
#include <QPushButton>

#include "ErrorTrap.h"
#include "ServiceBanner.h"
#include "ShellGlobals.h"

namespace ServiceDialog {

ServiceBanner* frame(
    QDialog* dialog, const QString& name, const QString& title, int heightTw, const QString& moreStyle)
{
    VBW_PROC("ServiceDialog", "frame", VBW_ARG(name));
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    // Replaces the whole set of flags, and Qt hides a visible window when they change, so call
    // this before the dialog is shown.
    dialog->setWindowFlags(
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setFixedSize(Shell::px(6255), Shell::px(heightTw));
    // Without a "#" the name is a type selector: the white background applies only if it is also
    // the dialog's class name.
    dialog->setStyleSheet(name + QStringLiteral(" { background: white; }") + moreStyle);
    return new ServiceBanner(Shell::px(6255), Shell::px(795), dialog);
}

QPushButton* button(QDialog* dialog, const QString& caption, const QString& name, int leftTw)
{
    VBW_PROC("ServiceDialog", "button", VBW_ARG(name));
    auto* b = new QPushButton(caption, dialog);
    b->setObjectName(name);
    b->setGeometry(Shell::px(leftTw), Shell::px(3480), Shell::px(1455), Shell::px(435));
    return b;
}

QFrame* rule(QDialog* dialog)
{
    VBW_PROC("ServiceDialog", "rule");
    auto* line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #3F4650;"));
    // Ends at 120 + 6000 = 6120 of the 6255 twips; the thickness of 2 is in pixels.
    line->setGeometry(Shell::px(120), Shell::px(3240), Shell::px(6000), 2);
    return line;
}

}  // namespace ServiceDialog
