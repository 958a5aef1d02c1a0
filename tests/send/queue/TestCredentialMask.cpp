/*
 * Runs SMTP transcripts through CredentialMask and compares the whole result, so both the masked
 * parts and the untouched rest are pinned. A second test replaces one known secret wherever it
 * stands, whatever its letter case.
 */
#include <gtest/gtest.h>

#include "CredentialMask.h"

TEST(CredentialMask, EveryAuthenticationExchangeIsMasked)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // Taken from the code under test, so the table holds for any mask text.
    const QString m = CredentialMask::mask();
    // In the AUTH LOGIN row both 334 challenges stay and each client line after one becomes the
    // mask, so a single exchange holds two masks. In the CRAM-MD5 row the connection marker before
    // the response stays too, and only what follows it is replaced.
    const Case cases[] = {
        {QStringLiteral("AUTH PLAIN AHRlc3RlcgBzM2NyZXQ=\r\n235 ok\r\n"),
            QStringLiteral("AUTH PLAIN ") + m + QStringLiteral("\r\n235 ok\r\n")},
        {QStringLiteral(
             "AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\ndGVzdGVy\r\n334 UGFzc3dvcmQ6\r\nczNjcmV0\r\n235 ok\r\n"),
            QStringLiteral("AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n") + m
                + QStringLiteral("\r\n334 UGFzc3dvcmQ6\r\n") + m + QStringLiteral("\r\n235 ok\r\n")},
        {QStringLiteral(
             "[#3] AUTH CRAM-MD5\r\n[#3] 334 PDEyMz4=\r\n[#3] dGVzdGVyIGFiYw==\r\n[#3] 235 ok\r\n"),
            QStringLiteral("[#3] AUTH CRAM-MD5\r\n[#3] 334 PDEyMz4=\r\n[#3] ") + m
                + QStringLiteral("\r\n[#3] 235 ok\r\n")},
        {QStringLiteral("auth login dGVzdGVy\r\n"),
            QStringLiteral("auth login ") + m + QStringLiteral("\r\n")},
        {QStringLiteral("MAIL FROM:<a@b>\r\n250 ok\r\n"), QStringLiteral("MAIL FROM:<a@b>\r\n250 ok\r\n")},
        // A server that names its mechanisms, and addresses holding "334", leave nothing to mask.
        {QStringLiteral("EHLO x\r\n250-smtp\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\nRCPT TO:<u334@b>\r\n"),
            QStringLiteral(
                "EHLO x\r\n250-smtp\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\nRCPT TO:<u334@b>\r\n")},
        // ... but the login that follows such an answer is masked, on the last line too.
        {QStringLiteral("250-AUTH PLAIN LOGIN\r\n250 ok\r\nAUTH PLAIN AHRlc3RlcgBzM2NyZXQ="),
            QStringLiteral("250-AUTH PLAIN LOGIN\r\n250 ok\r\nAUTH PLAIN ") + m},
        // Only "[#", digits and "] " make a marker.
        {QStringLiteral("[#x] AUTH LOGIN dGVzdGVy\r\n"), QStringLiteral("[#x] AUTH LOGIN dGVzdGVy\r\n")},
        {QStringLiteral("[#2] 250-AUTH LOGIN\r\n[#2] AUTH LOGIN dGVzdGVy\r\n"),
            QStringLiteral("[#2] 250-AUTH LOGIN\r\n[#2] AUTH LOGIN ") + m + QStringLiteral("\r\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CredentialMask::apply(c.in), c.out) << c.in.toStdString();
        // The same text always gives the same result, also when masked twice.
        EXPECT_EQ(CredentialMask::apply(CredentialMask::apply(c.in)), c.out);
    }
}

TEST(CredentialMask, SecretIsReplacedInAnyCase)
{
    // Two spellings in one text, to show that every hit is replaced and not just the first.
    EXPECT_EQ(CredentialMask::replaceSecret(QStringLiteral("x PartnerLogin y partnerLOGIN"),
                  QStringLiteral("partnerlogin"), QStringLiteral("***")),
        QStringLiteral("x *** y ***"));
    // An empty secret has to leave the text alone: QString::replace with an empty search text
    // would put the stars around every character.
    EXPECT_EQ(CredentialMask::replaceSecret(QStringLiteral("abc"), QString(), QStringLiteral("***")),
        QStringLiteral("abc"));
}
