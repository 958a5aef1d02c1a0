/*
 * Defines the shell's shared state and its start values: flags off, no list chosen.
 */
#include "ShellGlobals.h"

QString CurrentPageName;
bool MainWindowLoading = false;
bool RavenmarkPageOn = false;
bool GooglePageOn = false;
bool RibbonStyle = false;
bool SmallIconsFlag = false;
bool POP3ExactMatchFlag = false;
bool FillingListCombo = false;
int CurrentListID = 0;
QString CurrentUIFont;
