#pragma once

// Process-wide state of the application shell, read across the program. The list position and
// the synchronisation switch live with the start-up values (StoreGlobals.h); what is here belongs
// to the main window and its pages.

#include <QString>

// Key of the page in front; every page's own layout reads it.
extern QString CurrentPageName;

// Page flags, set by the main window's load from the settings and changed by the advanced
// settings page.
extern bool MainWindowLoading;
extern bool RavenmarkPageOn;
extern bool GooglePageOn;
extern bool RibbonStyle;
extern bool SmallIconsFlag;
extern bool POP3ExactMatchFlag;

// True only while a page's Popola_cboList positions its data source and combo after a refill: a
// cboList_Click meanwhile does not move the list shared between pages.
extern bool FillingListCombo;
// The list chosen last on any list page, by its ID (0 = none). The pages follow it when list
// synchronisation is on; the ID, unlike the combo position kept in CurrentListIndex, still names
// the same list after other lists were added or deleted.
extern int CurrentListID;

// The interface font asked for in Main\UIFontName ("" = the system font).
extern QString CurrentUIFont;

namespace Shell {

// Page keys, as every command and plug-in answer names them.
namespace PageKey {
inline constexpr const char* Welcome = "frmWelcome_mdi";
inline constexpr const char* Componi = "frmComponi_mdi";
inline constexpr const char* Invia = "frmInvia_mdi";
inline constexpr const char* Schedule = "frmSchedule_mdi";
inline constexpr const char* History = "frmHistory_mdi";
inline constexpr const char* Ravenmark = "frmRavenmark_mdi";
inline constexpr const char* Google = "frmGoogle_mdi";
inline constexpr const char* Lists = "frmLists_mdi";
inline constexpr const char* Blacklist = "frmBlacklist_mdi";
inline constexpr const char* Importa = "frmImportaListe_mdi";
inline constexpr const char* Esporta = "frmEsportaListe_mdi";
inline constexpr const char* POP3 = "frmPOP3_mdi";
inline constexpr const char* Bounce = "frmBounce_mdi";
inline constexpr const char* Impostazioni = "frmImpostazioni_mdi";
inline constexpr const char* Sicurezza = "frmSicurezza_mdi";
inline constexpr const char* Avanzate = "frmImpostazioniAvanzate_mdi";
inline constexpr const char* Filler = "frmFiller_mdi";
}  // namespace PageKey

// Command keys of the explorer bar and the ribbon that are not page keys.
namespace CommandKey {
inline constexpr const char* ApriDb = "IK_ApriDb";
inline constexpr const char* NuovoDb = "IK_NuovoDb";
inline constexpr const char* RefreshDb = "IK_RefreshDb";
inline constexpr const char* Plugins = "IK_Plugins";
}  // namespace CommandKey

// Logical pixels of a length given in twips (15 twips to a pixel), rounded.
constexpr int px(int twips)
{
    return (twips + (twips >= 0 ? 7 : -7)) / 15;
}

}  // namespace Shell
