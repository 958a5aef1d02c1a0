// The one masking rule of every log: every form of a password, the longest first, a short secret
// only as a word of its own; the SMTP queue, the POP3 session and the trace all write through it.
#include <QStringList>

#include <gtest/gtest.h>

#include "MailSession.h"
#include "SecretMask.h"

TEST(SecretMask, EveryFormLongestFirstAndShortSecretsOnlyAsWords)
{
    const QString m = SecretMask::mask();
    const QStringList forms = SecretMask::forms(QStringLiteral("joe"), QStringLiteral("pa55word"));
    ASSERT_EQ(forms.size(), 4);
    struct Case
    {
        const char* text;
        QStringList secrets;
        const char* masked;
    };
    const Case cases[] = {
        // Each wire form of the password: as typed, LOGIN's Base64, PLAIN's with and without the
        // authorisation name.
        {"PASS pa55word", forms, "PASS ********"},
        {"334 cGE1NXdvcmQ=", forms, "334 ********"},
        {"AUTH PLAIN AGpvZQBwYTU1d29yZA==", forms, "AUTH PLAIN ********"},
        {"535 echoed am9lAGpvZQBwYTU1d29yZA==", forms, "535 echoed ********"},
        // A secret inside a longer one is not masked first, which would leave the rest showing.
        {"key abcdef-123 and abcdef", {QStringLiteral("abcdef"), QStringLiteral("abcdef-123")},
            "key ******** and ********"},
        // Short secrets: whole words only, so "e" neither garbles the text nor shows its places.
        {"An unexpected error e", {QStringLiteral("e")}, "An unexpected error ********"},
        {"ab, xab abx (ab)", {QStringLiteral("ab")}, "********, xab abx (********)"},
        {"inside4long", {QStringLiteral("e4lo")}, "insid********ng"},
        // Nothing to mask.
        {"nothing here", {}, "nothing here"},
        {"nothing here", {QString()}, "nothing here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecretMask::apply(QString::fromUtf8(c.text), c.secrets), QString::fromUtf8(c.masked))
            << c.text;
    EXPECT_TRUE(SecretMask::forms(QStringLiteral("joe"), QString()).isEmpty());
    EXPECT_EQ(m, QStringLiteral("********"));
}

// A POP3 session's log hides the PLAIN form with the login as authorisation name too, and masks a
// short password only where it stands alone, as the queue's log always has.
TEST(SecretMask, MailSessionLogsFollowTheSameRule)
{
    const QString plainWithName = QString::fromLatin1(QByteArray("joe\0joe\0pw", 10).toBase64());
    EXPECT_EQ(MailSession::logText(QStringLiteral("-ERR ") + plainWithName, QStringLiteral("joe"),
                  QStringLiteral("pw"), QStringLiteral("****")),
        QStringLiteral("-ERR ****"));
    EXPECT_EQ(MailSession::logText(QStringLiteral("+OK pwned? PASS pw"), QStringLiteral("joe"),
                  QStringLiteral("pw"), QStringLiteral("****")),
        QStringLiteral("+OK pwned? PASS ****"));
}
