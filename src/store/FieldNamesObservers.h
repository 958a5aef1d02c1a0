#pragma once

// The windows that show the field names or their merge tags, told after every read of the names
// (Module1::AggiornaNomiCampi). The program installs them once, before the main window loads;
// each is typed to its window, so no window is looked up by name. A role left empty falls back to
// reaching that window by its name (windows and tests that run without the program's wiring).

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace FieldNames {

struct Observers
{
    // The composer's tag menus and its editor's tag picker: the blank-separated tag list.
    std::function<void(const QString& tagList)> composerTags;
    // The contact grid's column captions: the display names as stored (FieldCaptions' order).
    std::function<void(const std::array<QString, 17>& captions)> gridCaptions;
};

void setObservers(Observers observers);

// The captions of the contact grid's columns for the given names: column, caption. `tableView`:
// the grid shows its table view (the lamp columns carry no caption then).
struct ColumnCaption
{
    int column;
    QString caption;
};
std::vector<ColumnCaption> gridColumnCaptions(const std::array<QString, 17>& captions, bool tableView);

}  // namespace FieldNames
