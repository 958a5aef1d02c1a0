/*
 * Gives dialogs a common look: setUpModal sets the window up and ends in paintWhite, which also
 * serves single widgets, while addHeading places its label and rule at fixed positions, as
 * children the dialog owns.
 */
#include "DialogHead.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "ErrorTrap.h"

namespace {
// Fifteen twips make a pixel at 96 dpi: 180 gives 12, 360 gives 24.
constexpr int px(int twips)
{
    return twips / 15;
}
}  // namespace

namespace DialogHead {

void setUpModal(QDialog* dialog, const QString& name, const QString& title, const QSize& size)
{
    VBW_PROC("DialogHead", "setUpModal", VBW_ARG(name));
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    // Replaces all earlier flags; Qt hides a visible window when they change, so call this before
    // showing it.
    dialog->setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setModal(true);
    dialog->resize(size);
    paintWhite(dialog);
}

void paintWhite(QWidget* dialog)
{
    dialog->setAutoFillBackground(true);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(pal);
}

void addHeading(QWidget* dialog, const QString& text, int ruleRight)
{
    auto* heading = new QLabel(text, dialog);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(9.75);
    heading->setFont(bold);
    heading->move(px(180), px(120));
    heading->setStyleSheet(QStringLiteral("color: rgb(63, 70, 80);"));
    auto* rule = new QFrame(dialog);
    rule->setObjectName(QStringLiteral("Line1"));
    rule->setFrameShape(QFrame::HLine);
    // The width is right edge less left: a ruleRight of 400 gives 388.
    rule->setGeometry(px(180), px(360), ruleRight - px(180), 1);
    rule->setStyleSheet(QStringLiteral("color: rgb(63, 70, 80); background: rgb(63, 70, 80);"));
}

}  // namespace DialogHead
