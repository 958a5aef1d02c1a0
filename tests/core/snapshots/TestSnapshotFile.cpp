// The .snp file: its exact bytes, and which files an import takes or refuses.
#include <QList>

#include <gtest/gtest.h>

#include "SnapshotFile.h"

using SnapshotFile::Parsed;

// The three numbers become four digits each, so 2, 0, 132 gives 000200000132. The header line is
// 34 characters plus CR LF, which makes 36; the 16 bytes of text become 24 Base64 characters, 60
// in all.
TEST(SnapshotFileFormat, WorkedExampleGivesExactlyItsSixtyBytes)
{
    const QByteArray bytes = SnapshotFile::encode("snapquery", "txtValue 0 abc\r\n", 2, 0, 132);
    EXPECT_EQ(bytes, QByteArray("VL2SNAPSHOT:000200000132:snapquery\r\ndHh0VmFsdWUgMCBhYmMNCg=="));
    EXPECT_EQ(bytes.size(), 60);
    const Parsed back = SnapshotFile::decode(bytes, "snapquery");
    EXPECT_EQ(back.result, Parsed::Result::Ok);
    EXPECT_EQ(back.text, "txtValue 0 abc\r\n");
}

// Covers a body long enough to wrap. The accented letter also sends a character outside ASCII
// through the round trip.
TEST(SnapshotFileFormat, BodyIsBrokenIntoLinesOfSeventySixWithNothingAfterTheLast)
{
    QString text;
    for (int i = 0; i < 40; ++i) {
        text += QString("txtSMTP %1 città-%1\r\n").arg(i);
    }
    const QByteArray bytes = SnapshotFile::encode("snapsend", text, 12, 3, 4567);
    ASSERT_TRUE(bytes.startsWith("VL2SNAPSHOT:001200034567:snapsend\r\n"));
    // Splitting at LF alone leaves the CR on every broken line, which is why a full line counts 77
    // and not 76.
    const QList<QByteArray> lines = bytes.mid(bytes.indexOf("\r\n") + 2).split('\n');
    ASSERT_GT(lines.size(), 2);
    // Stops before the last line, which may be shorter and has no line break after it.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 77) << i;  // 76 characters and the CR
        EXPECT_TRUE(lines[i].endsWith('\r'));
    }
    // Base64 comes in groups of four, so a last line that is not empty holds at least 4
    // characters.
    EXPECT_GE(lines.last().size(), 4);
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_FALSE(bytes.endsWith("\r\n"));
    EXPECT_EQ(SnapshotFile::decode(bytes, "snapsend").text, text);
}

// The header keeps its CR LF even with no body. Reading such a file back gives Empty and not Ok,
// as the HeaderOnly case below shows.
TEST(SnapshotFileFormat, EmptyTextHasAnEmptyBody)
{
    EXPECT_EQ(
        SnapshotFile::encode("snapblack", "", 2, 0, 0), QByteArray("VL2SNAPSHOT:000200000000:snapblack\r\n"));
}

namespace {
struct DecodeCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* label;
    QByteArray file;
    Parsed::Result result;
    // UTF-8, and an empty string for the refused files: decode must not hand out text along with a
    // refusal.
    const char* text;
};
class SnapshotFileDecode : public ::testing::TestWithParam<DecodeCase>
{
};
}  // namespace

// The table asked for is fixed at snapquery, so a case tests the table check by changing the name
// in its own header.
TEST_P(SnapshotFileDecode, TakesOrRefusesTheFile)
{
    const Parsed p = SnapshotFile::decode(GetParam().file, "snapquery");
    EXPECT_EQ(p.result, GetParam().result);
    EXPECT_EQ(p.text, QString::fromUtf8(GetParam().text));
}

// YWJj is Base64 for "abc". Version digits and extra header fields do not matter, but the magic,
// the table name with its case, and the CR LF after the header must match exactly. WindowsBytes
// holds E9 and 80, one byte each for é and € in Windows-1252, so the body is not UTF-8.
INSTANTIATE_TEST_SUITE_P(Files, SnapshotFileDecode,
    ::testing::Values(
        DecodeCase{"OtherVersion", "VL2SNAPSHOT:000900090009:snapquery\r\nYWJj", Parsed::Result::Ok, "abc"},
        DecodeCase{"MoreHeaderFields", "VL2SNAPSHOT:000200000132:snapquery:extra:x\r\nYWJj",
            Parsed::Result::Ok, "abc"},
        DecodeCase{
            "FinalLineBreak", "VL2SNAPSHOT:000200000132:snapquery\r\nYWJj\r\n", Parsed::Result::Ok, "abc"},
        DecodeCase{"WindowsBytes", "VL2SNAPSHOT:000200000132:snapquery\r\nY2Fm6YA=", Parsed::Result::Ok,
            "caf\xc3\xa9\xe2\x82\xac"},
        DecodeCase{"HeaderOnly", "VL2SNAPSHOT:000200000132:snapquery\r\n", Parsed::Result::Empty, ""},
        DecodeCase{"EmptyFile", "", Parsed::Result::NotSnapshot, ""},
        DecodeCase{
            "LineFeedsOnly", "VL2SNAPSHOT:000200000132:snapquery\nYWJj", Parsed::Result::NotSnapshot, ""},
        DecodeCase{"MagicInOtherCase", "vl2snapshot:000200000132:snapquery\r\nYWJj",
            Parsed::Result::NotSnapshot, ""},
        DecodeCase{
            "OtherTable", "VL2SNAPSHOT:000200000132:snapsend\r\nYWJj", Parsed::Result::NotSnapshot, ""},
        DecodeCase{"TableInOtherCase", "VL2SNAPSHOT:000200000132:SnapQuery\r\nYWJj",
            Parsed::Result::NotSnapshot, ""},
        DecodeCase{"NoTable", "VL2SNAPSHOT:000200000132\r\nYWJj", Parsed::Result::NotSnapshot, ""},
        DecodeCase{"ForeignCharacter", "VL2SNAPSHOT:000200000132:snapquery\r\nYW*j",
            Parsed::Result::NotSnapshot, ""},
        DecodeCase{"PaddingInside", "VL2SNAPSHOT:000200000132:snapquery\r\nYQ==YWJj",
            Parsed::Result::NotSnapshot, ""},
        DecodeCase{
            "CutGroup", "VL2SNAPSHOT:000200000132:snapquery\r\nYWJjZ", Parsed::Result::NotSnapshot, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.label); });

TEST(SnapshotFileFormat, TitleIsTheFileNameWithoutAnySnpPart)
{
    EXPECT_EQ(SnapshotFile::titleFromFileName("/home/u/Weekly.SNP"), "Weekly");
    EXPECT_EQ(SnapshotFile::titleFromFileName("/home/u/my filter.snp"), "my filter");
    // Each ".snp" goes, not just the extension at the end: "a.snp.old.snp" loses two and leaves
    // "a.old".
    EXPECT_EQ(SnapshotFile::titleFromFileName("a.snp.old.snp"), "a.old");
    EXPECT_EQ(SnapshotFile::titleFromFileName("/tmp/noext"), "noext");
}

TEST(SnapshotFileFormat, SuggestedNameCannotLeaveTheChosenFolder)
{
    EXPECT_EQ(SnapshotFile::suggestedFileName("Weekly"), "Weekly.snp");
    EXPECT_EQ(SnapshotFile::suggestedFileName(""), ".snp");
    // Slashes turn into underscores, so the title can no longer name another folder; the leading
    // dots are then harmless and stay.
    EXPECT_EQ(SnapshotFile::suggestedFileName("../x/y"), ".._x_y.snp");
    // A title of nothing but the two dots is dropped whole and ends like an empty title.
    EXPECT_EQ(SnapshotFile::suggestedFileName(".."), ".snp");
}
