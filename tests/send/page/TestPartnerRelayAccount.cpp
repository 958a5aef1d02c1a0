// The partner relays' test accounts answered by key.
#include <gtest/gtest.h>

#include "PartnerRelayAccount.h"
#include "Settings.h"
#include "SettingsStore.h"
#include "modKestrixSMTP.h"

namespace {

// Checks the values that the two partner relay accounts give for text keys such as "port" or
// "publicname". One account is asked through modKestrixSMTP and the other through Module1, each
// with its own settings section and a wizard section for the port. An account keeps a non-empty
// value once it has read it, so SetUp deletes the settings and then makes both forget; otherwise
// the results would depend on the order of the tests.
class PartnerAccounts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* s :
            {"PartnerRelayKestrix", "PartnerRelayCorvane", "KestrixSmtpWizard", "SmtpWizard"}) {
            Module1::DeleteSettingX(Module1::AppName, s);
        }
        PartnerRelayAccount::kestrix().forget();
        PartnerRelayAccount::corvane().forget();
    }
};

TEST_F(PartnerAccounts, PortIs25UnlessTheWizardStoredANumber)
{
    // The leading number counts, so "25025x" gives 25025 and " 465" gives 465. Zero, text without
    // a number and 99999, which is above the highest port 65535, fall back to 25.
    const struct
    {
        const char* stored;
        const char* port;
    } cases[] = {{nullptr, "25"}, {"", "25"}, {"0", "25"}, {"abc", "25"}, {"25025", "25025"},
        {"25025x", "25025"}, {" 465", "465"}, {"99999", "25"}};
    for (const auto& c : cases) {
        // A null entry means a missing setting, which is deleted rather than stored as empty text.
        if (c.stored) {
            Module1::SaveSettingX(Module1::AppName, "KestrixSmtpWizard", "PortNumber", c.stored);
            Module1::SaveSettingX(Module1::AppName, "SmtpWizard", "PortNumber", c.stored);
        } else {
            Module1::DeleteSettingX(Module1::AppName, "KestrixSmtpWizard", "PortNumber");
            Module1::DeleteSettingX(Module1::AppName, "SmtpWizard", "PortNumber");
        }
        // The accounts do not forget between the cases, so the port has to follow the settings at
        // each request, unlike the public name.
        EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("port"), c.port)
            << (c.stored ? c.stored : "missing");
        EXPECT_EQ(Module1::GetTestSmtpServer("port"), c.port) << (c.stored ? c.stored : "missing");
    }
}

TEST_F(PartnerAccounts, AnEmptyValueIsReadAgainAKeptOneStays)
{
    // The empty answer must not be kept, or the name stored next would not be seen.
    EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("publicname"), "");
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "PublicName", "Kestrix Relay");
    EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("publicname"), "Kestrix Relay");
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "PublicName", "Changed");
    EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("publicname"), "Kestrix Relay");
}

TEST_F(PartnerAccounts, KeysAreExactAndEachAccountKnowsItsOwn)
{
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayCorvane", "Name", "relay.corvane.test");
    EXPECT_EQ(Module1::GetTestSmtpServer("name"), "relay.corvane.test");
    EXPECT_EQ(Module1::GetTestSmtpServer("Name"), "");
    EXPECT_EQ(Module1::GetTestSmtpServer("replace"), "");
    // This key is answered although no setting was stored for it.
    EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("logtext"), QString(33, '='));
    EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("replace"), "");
}

TEST_F(PartnerAccounts, ThePasswordIsStoredProtected)
{
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "Password", "relay secret");
    EXPECT_EQ(modKestrixSMTP::Kestrix_GetTestSmtpServer("password"), "relay secret");
    bool found = false;
    // This reads the value as it lies in the store. A missing value would also pass the check for
    // "secret", so found has to confirm that something was stored.
    const QString raw =
        Settings::readValue(Module1::AppName, "PartnerRelayKestrix", "Password", false, &found);
    EXPECT_TRUE(found);
    EXPECT_FALSE(raw.contains("secret"));
}

}  // namespace
