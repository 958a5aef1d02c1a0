// The interface font: the setting's rules, and which faces a restyled window changes.
#include <QLabel>
#include <QPushButton>

#include "Module1Font.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"

using namespace ShellTest;

// Checks how the interface font is chosen and then applied. RetrieveUIFont turns the stored
// UIFontName and the OS environment variable into the global CurrentUIFont, and ReWorkForm uses
// that global to change the fonts of a form's child controls. The global and the variable both
// outlast a single case, so the font tests set them before the calls that depend on them.
class InterfaceFont : public MainWindowTest
{
};

TEST_F(InterfaceFont, TheSettingChoosesTheFont)
{
    struct Case
    {
        const char* stored;
        const char* os;  // nullptr: unset
        const char* font;
    };
    const Case cases[] = {{"", nullptr, ""}, {"   ", nullptr, ""}, {"DejaVu Sans", nullptr, "DejaVu Sans"},
        {" DejaVu Sans", nullptr, " DejaVu Sans"}, {"MS Shell Dlg 2", nullptr, "MS Shell Dlg"},
        {"MS Shell Dlg 2", "Windows_NT", "MS Shell Dlg 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Emptied for each row, so that a name left by the row before cannot pass for this row's
        // result; the blank settings must end with no font at all.
        CurrentUIFont.clear();
        if (c.os) {
            qputenv("OS", c.os);
        } else {
            qunsetenv("OS");
        }
        setSetting("UIFontName", c.stored);
        Module1::RetrieveUIFont();
        EXPECT_EQ(CurrentUIFont, c.font);
    }
    qunsetenv("OS");
}

TEST_F(InterfaceFont, ReWorkFormReplacesOnlyTheClassicFacesExactly)
{
    QWidget form;
    form.setObjectName("frmSomething");
    auto labelWith = [&form](const char* face) {
        auto* l = new QLabel(&form);
        QFont f = l->font();
        f.setFamily(face);
        f.setPointSize(13);
        l->setFont(f);
        return l;
    };
    QLabel* classic = labelWith("MS Sans Serif");
    QLabel* arial = labelWith("Arial");
    QLabel* tahoma = labelWith("Tahoma");
    QLabel* lower = labelWith("arial");
    QLabel* blank = labelWith("MS Sans Serif ");
    auto* plain = new QPushButton(&form);  // no face of its own

    // With no font chosen the classic face must survive. This check comes first because the next
    // call overwrites the families in place.
    CurrentUIFont.clear();
    Module1::ReWorkForm(&form);
    EXPECT_EQ(classic->font().family(), "MS Sans Serif");

    CurrentUIFont = "DejaVu Sans";
    Module1::ReWorkForm(&form);
    EXPECT_EQ(classic->font().family(), "DejaVu Sans");
    EXPECT_EQ(classic->font().pointSize(), 13);
    EXPECT_EQ(arial->font().family(), "DejaVu Sans");
    EXPECT_EQ(tahoma->font().family(), "DejaVu Sans");
    EXPECT_EQ(lower->font().family(), "arial");
    EXPECT_EQ(blank->font().family(), "MS Sans Serif ");
    // Qt sets WA_SetFont when a widget is given a font of its own, so this shows that the button
    // still inherits its font.
    EXPECT_FALSE(plain->testAttribute(Qt::WA_SetFont));
}

TEST_F(InterfaceFont, TheSendPageHidesThePortWizardOnlyForTheItalianInterface)
{
    // The built-in language is English, so the wizard stays.
    QWidget send;
    send.setObjectName("frmInvia_mdi");
    auto* wizard = new QPushButton(&send);
    wizard->setObjectName("cmdSmtpWizard");
    Module1::ReWorkForm(&send);
    EXPECT_FALSE(wizard->isHidden());
}
