/*
 * Runs each question as a modal dialog through DialogService and turns any result but Accepted
 * into an empty optional. Callers get the dialogs through one process-wide object, which an
 * installed substitute overrides.
 */
#include "EditorPrompts.h"

#include <QColorDialog>

#include "DialogService.h"
#include "LinkImageDialog.h"

namespace {
EditorPrompts* g_installed = nullptr;
}

EditorPrompts& EditorPrompts::instance()
{
    static QtEditorPrompts real;
    return g_installed ? *g_installed : real;
}

void EditorPrompts::setInstance(EditorPrompts* prompts)
{
    // Only the pointer is kept, so a substitute must stay alive until another call replaces it.
    g_installed = prompts;
}

std::optional<quint32> QtEditorPrompts::chooseColor(QWidget* parent)
{
    // The colour box is a window of its own, put up like every other window of the program.
    QColorDialog dlg(Qt::black, parent);
    dlg.setObjectName(QStringLiteral("dlgColour"));
    if (DialogService::instance().modalWindow(dlg) != QDialog::Accepted) {
        return std::nullopt;
    }
    const QColor c = dlg.selectedColor();
    if (!c.isValid()) {
        return std::nullopt;
    }
    // Alpha is dropped: red 255, green 128, blue 0 gives 255 + 128 * 256 = 0x000080FF.
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

std::optional<QString> QtEditorPrompts::askLink(QWidget* parent, const QString& initial)
{
    LinkImageDialog dlg(LinkImageDialog::Kind::Link, parent);
    dlg.setAddress(initial);
    if (DialogService::instance().modalWindow(dlg) != QDialog::Accepted) {
        return std::nullopt;
    }
    // Accepting an empty address still returns a value, distinct from cancelling.
    return dlg.address();
}

std::optional<QString> QtEditorPrompts::askImage(QWidget* parent, const QString& initial)
{
    LinkImageDialog dlg(LinkImageDialog::Kind::Image, parent);
    dlg.setAddress(initial);
    if (DialogService::instance().modalWindow(dlg) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dlg.address();
}
