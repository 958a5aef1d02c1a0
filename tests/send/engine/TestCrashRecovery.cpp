#include <QDateTime>

#include <gtest/gtest.h>

#include "CrashTrial.h"

namespace {

// The engine in a child process killed with SIGKILL at random moments, then completed, until the
// mailing is complete: no recipient lost, no more copies than connections in flight at the kills,
// the history says sent for exactly what the server holds, and <ID>.txt lists each sent address
// once.
TEST(CrashRecoveryTest, KilledRunsAndCompletionsLoseNoRecipient)
{
    const std::uint32_t base = static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch());
    for (int trial = 0; trial < 2; ++trial) {
        const std::uint32_t seed = base + static_cast<std::uint32_t>(trial);
        const auto r = EngineTest::runCrashTrial(QStringLiteral(VELMORA_ENGINE_RUNNER),
            QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"), 2000, 5, seed, 2);
        std::printf(
            "trial seed %u: kills %d, lost %d, duplicated %d (allowed %d), mismatches %d, confirmed-file"
            " mismatches %d\n",
            seed, r.kills, r.lost, r.duplicated, r.allowedDuplicates, r.historyMismatches,
            r.confirmedMismatches);
        ASSERT_TRUE(r.ok) << r.error.toStdString() << "\n" << r.log.join(QChar('\n')).toStdString();
        EXPECT_EQ(r.lost, 0) << "seed " << seed;
        EXPECT_LE(r.duplicated, r.allowedDuplicates) << "seed " << seed;
        EXPECT_EQ(r.historyMismatches, 0) << "seed " << seed;
        EXPECT_EQ(r.confirmedMismatches, 0) << "seed " << seed;
    }
}

}  // namespace
