// The protected form of stored secrets and the checks on its key file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "SecretBox.h"
#include "TestEnvironment.h"

namespace {

// Checks that SecretBox guards the file holding its key: it makes the file for its owner alone and
// refuses to work with one that others can read or own. Each test protects a value first, which
// creates the key file, then changes that file's mode or owner and tries again. Modes and owners
// are set with system calls directly, so the state on disk is known exactly.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

TEST(SecretBox, ANewKeyFileIsMadeReadableByItsOwnerAloneEvenUnderAnOpenUmask)
{
    const QString key = TestEnvironment::newFolder("secretbox") + "/data/secret.key";
    // A umask of 0 takes no permission bits away, so the 0600 found later must come from SecretBox
    // itself.
    const mode_t old = ::umask(0);
    SecretBox box(key);
    QString stored;
    // The result is kept and asserted only after the umask is back: an ASSERT returns at once and
    // would leave the open umask to the rest of the process.
    const bool ok = box.protect("pw", &stored);
    ::umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(modeOf(key), mode_t(0600));
    QString plain;
    ASSERT_TRUE(box.unprotect(stored, &plain));
    EXPECT_EQ(plain, "pw");
}

TEST(SecretBox, AKeyFileOthersCanReadIsRefusedWithAClearMessage)
{
    const QString key = TestEnvironment::newFolder("secretbox") + "/secret.key";
    SecretBox box(key);
    QString stored;
    ASSERT_TRUE(box.protect("pw", &stored));
    // 0640 opens the file to the group alone and 0604 to others alone; either is enough for a
    // refusal.
    for (mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0604)}) {
        ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), mode), 0);
        QString plain, again;
        EXPECT_FALSE(box.unprotect(stored, &plain)) << std::oct << mode;
        // Protecting is refused as well as opening, so no new value is stored under an exposed
        // key.
        EXPECT_FALSE(box.protect("other", &again)) << std::oct << mode;
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_TRUE(SecretBox::lastError().contains(key));
        EXPECT_TRUE(SecretBox::lastError().contains("0600"));
    }
    // Put right, the same key opens the value again.
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0600), 0);
    QString plain;
    EXPECT_TRUE(box.unprotect(stored, &plain));
    EXPECT_EQ(plain, "pw");
}

TEST(SecretBox, AKeyFileOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const QString key = TestEnvironment::newFolder("secretbox") + "/secret.key";
    SecretBox box(key);
    QString stored;
    ASSERT_TRUE(box.protect("pw", &stored));
    // The mode stays 0600 and root can read the file anyway, so the refusal must come from the
    // owner check.
    ASSERT_EQ(::chown(QFile::encodeName(key).constData(), 65534, 65534), 0);
    QString plain;
    EXPECT_FALSE(box.unprotect(stored, &plain));
    EXPECT_TRUE(SecretBox::lastError().contains(key));
}

}  // namespace
