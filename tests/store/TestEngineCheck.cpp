// The linked database engine is found usable, and the start-up flags say so.
#include <gtest/gtest.h>

#include "EngineCheck.h"
#include "ScriptedDialogs.h"
#include "StoreGlobals.h"

namespace {

TEST(EngineCheck, LinkedEngineIsUsableAndNothingIsShown)
{
    ScriptedDialogs dialogs;
    DaoMissing = true;
    UseMsAccessConnect = true;
    const EngineCheck::Result r = EngineCheck::probe();
    EXPECT_TRUE(r.usable) << r.description.toStdString();
    EXPECT_TRUE(r.version.startsWith("3.")) << r.version.toStdString();
    EXPECT_TRUE(EngineCheck::run());
    EXPECT_FALSE(DaoMissing);
    EXPECT_FALSE(UseMsAccessConnect);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
