#pragma once

// The windows that show the field names or their merge tags, told after every read of the names
// (Module1::AggiornaNomiCampi). The program installs them once, before the main window loads
// (FieldNamesWiring); each is typed to its window, so no window is looked up by name. A role left
// empty tells nobody.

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
    // The field names page: its boxes and labels show the names as stored (Module1::FieldCaptions).
    std::function<void()> namesPage;
    // The search window, while it is shown: its field lists follow the names.
    std::function<void()> searchWindow;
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
