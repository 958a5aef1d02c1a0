#pragma once

// What the home page's command links do outside the page: bring pages to the front and start the
// commands of other pages. The program's implementation goes through the main window and the page
// registry (HomeCommands); tests install their own.

#include <QString>

class IHomeCommands
{
public:
    virtual ~IHomeCommands() = default;
    virtual void SelectKey(const QString& key) = 0;
    virtual void LaunchQueryBuilder() = 0;
    virtual void ExecDuplicates() = 0;
    virtual void ShowTips(bool Forced) = 0;
    virtual void PopUpPluginsMenu() = 0;
};
