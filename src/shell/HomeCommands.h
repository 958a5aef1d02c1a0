#pragma once

// The home page's commands as the program runs them: MDIForm1::SelectKey, the contacts page's
// LaunchQueryBuilder and ExecDuplicates (invokable members of frmLists_mdi), the tip of the day
// and the plug-in picker.

#include "IHomeCommands.h"

class HomeCommands : public IHomeCommands
{
public:
    static HomeCommands& instance();

    void SelectKey(const QString& key) override;
    void LaunchQueryBuilder() override;
    void ExecDuplicates() override;
    void ShowTips(bool Forced) override;
    void PopUpPluginsMenu() override;
};
