// The .smtp file of one profile: its bytes, reading it back, the titles and the refusals.
#include <gtest/gtest.h>

#include <QList>

#include "SmtpProfileFile.h"

using namespace SmtpProfileFile;

namespace {

// Pins the exact layout, so a change in the text, the header or the line wrapping shows up here as
// a size that no longer adds up.
TEST(SmtpProfileFile, AnEmptyProfileGivesTheFixedBytes)
{
    const Profile empty;
    EXPECT_EQ(snapshotText(empty).toUtf8().size(), 88);
    // The three numbers are padded to four digits each, 0002 0000 0132, which makes a 29-byte
    // header with its CRLF. The 88 bytes of text become 30 base64 groups, 120 characters, wrapped
    // as 76 + CRLF + 44: 29 + 122 = 151.
    const QByteArray file = encode(empty, 2, 0, 132);
    EXPECT_EQ(file.size(), 151);
    EXPECT_TRUE(file.startsWith("VL2SMTPPROFILE:000200000132\r\n"));
    const QList<QByteArray> lines = file.mid(29).split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 77);  // 76 and the CR
    EXPECT_EQ(lines[1].size(), 44);
    EXPECT_FALSE(file.endsWith("\n"));
    EXPECT_EQ(snapshotText(empty),
        "txtSMTP 15 \r\ntxtSMTP 0 \r\nchkAuth -1 0\r\ntxtSMTP 1 \r\ntxtSMTP 2 \r\ntxtSMTP 3 \r\nchkSSL -1 "
        "0\r\n");
}

TEST(SmtpProfileFile, WrittenThenReadGivesTheSameText)
{
    Profile p;
    p.title = "Office";
    p.server = "smtp.office.test";
    p.username = "me";
    // The leading space must survive, and the line break must be escaped, since a raw CRLF would
    // end the snapshot line early.
    p.password = " pass word\r\n";
    p.port = "587";
    p.auth = true;
    p.ssl = true;
    const Parsed back = decode(encode(p));
    ASSERT_EQ(back.result, Parsed::Result::Ok);
    EXPECT_EQ(back.text, snapshotText(p));
    EXPECT_TRUE(back.text.contains("txtSMTP 3  pass word\\r\\n\r\n"));
}

TEST(SmtpProfileFile, HeadersAndBodiesThatAreRefusedOrEmpty)
{
    const QByteArray good = encode(Profile());
    // The body after the header's CRLF is reused below, so those cases differ in the header alone.
    // Its digits are not checked, but case, colon and CRLF are; a bare header gives Empty, an
    // undecodable body NotProfile.
    const QByteArray body = good.mid(good.indexOf("\r\n") + 2);
    struct
    {
        QByteArray file;
        Parsed::Result result;
    } cases[] = {
        {good, Parsed::Result::Ok},
        {"VL2SMTPPROFILE:999999999999\r\n" + body, Parsed::Result::Ok},
        {"VL2SMTPPROFILE:\r\n" + body, Parsed::Result::Ok},
        {"vl2smtpprofile:000200000000\r\n" + body, Parsed::Result::NotProfile},
        {"VL2SMTPPROFILE\r\n" + body, Parsed::Result::NotProfile},
        {"", Parsed::Result::NotProfile},
        {QByteArray(good).replace("\r\n", "\n"), Parsed::Result::NotProfile},
        {"VL2POP3PROFILE:000200000000\r\n" + body, Parsed::Result::NotProfile},
        {"VL2SNAPSHOT:000200000000:snapsend\r\n" + body, Parsed::Result::NotProfile},
        {"VL2SMTPPROFILE:000200000000\r\n", Parsed::Result::Empty},
        {"VL2SMTPPROFILE:000200000000\r\n!!!!", Parsed::Result::NotProfile},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.file).result, c.result) << c.file.left(40).toStdString();
    }
}

TEST(SmtpProfileFile, TitlesFromFileNames)
{
    // The folder goes, and so does each ".smtp", the inner one included, whatever its case.
    EXPECT_EQ(titleFromFileName("/x/a.smtp.b.smtp"), "a.b");
    EXPECT_EQ(titleFromFileName("/x/Office.SMTP"), "Office");
    EXPECT_EQ(titleFromFileName("plain"), "plain");
}

}  // namespace
