#include "Module1Font.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "PageProtocol.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "TitleFit.h"

namespace Module1 {

void RetrieveUIFont()
{
    VBW_PROC("Module1", "RetrieveUIFont");
    const QString value = GetSettingX(AppName, QStringLiteral("Main"), QStringLiteral("UIFontName"));
    if (value.trimmed().isEmpty()) {
        return;
    }
    if (value == QLatin1String("MS Shell Dlg 2")) {
        CurrentUIFont = qEnvironmentVariableIsEmpty("OS") ? QStringLiteral("MS Shell Dlg") : value;
        return;
    }
    CurrentUIFont = value;
}

void ReWorkForm(QWidget* NomeForm)
{
    VBW_PROC("Module1", "ReWorkForm");
    if (!NomeForm) {
        return;
    }
    if (CurrentUIFont.isEmpty()) {
        return;
    }
    const QList<QWidget*> controls = NomeForm->findChildren<QWidget*>();
    for (QWidget* c : controls) {
        // Only a face a control was given itself; the others follow the application font.
        if (!c->testAttribute(Qt::WA_SetFont)) {
            continue;
        }
        const QString face = c->font().family();
        if (face == QLatin1String("MS Sans Serif") || face == QLatin1String("Arial")
            || face == QLatin1String("Tahoma")) {
            QFont f = c->font();
            f.setFamily(CurrentUIFont);
            c->setFont(f);
        }
    }
    if (auto* composer = dynamic_cast<IEditorPage*>(NomeForm)) {
        composer->setEditorFont(CurrentUIFont);
    }
}

}  // namespace Module1

namespace Release2 {

void AdaptDpiForm(QWidget* NomeForm)
{
    VBW_PROC("Release2", "AdaptDpiForm");
    // Qt scales for the screen; what is left is the title, often longer in the interface
    // language than the window was designed for.
    if (NomeForm && NomeForm->isWindow()) {
        TitleFit::keepWhole(NomeForm);
    }
}

}  // namespace Release2

namespace Shell {

void applyInterfaceFont()
{
    if (CurrentUIFont.isEmpty()) {
        return;
    }
    QFont f = QApplication::font();
    f.setFamily(CurrentUIFont);
    QApplication::setFont(f);
}

void installFormHooks()
{
    Languages::setFormHooks(&Module1::ReWorkForm, &Release2::AdaptDpiForm);
}

}  // namespace Shell
