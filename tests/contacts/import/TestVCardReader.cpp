// The address book as a vCard file: versions 2.1, 3.0 and 4.0, a file written by abook, a large
// file, and an address-book run into a list.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "ImportTestSupport.h"
#include "TestEnvironment.h"
#include "VCardEntrySource.h"
#include "VCardReader.h"

using ContactImport::VCardReader;

namespace {

// Field numbers of the address-book field table.
enum {
    // The values index the fields of one card in VCardReader::cards(). A field mapping stores the
    // value plus one, so that 0 can mean "not mapped": Mail1 is 7 here and 8 in a map.
    First = 2,
    Last = 3,
    Middle = 4,
    Full = 5,
    Nick = 6,
    Mail1 = 7,
    Mail2 = 8,
    Mail3 = 9,
    HomePhone = 10,
    WorkPhone = 11,
    Mobile = 12,
    Fax = 13,
    Phone = 14,
    Street = 15,
    City = 16,
    Zip = 17,
    Region = 18,
    Country = 19,
    WorkAddress = 20,
    Company = 21,
    Department = 22,
    JobTitle = 23,
    Web = 24,
    Birthday = 25,
    Notes = 26
};

// One card for each version. The address-book run further down imports the same bytes and expects
// three contacts, so a card added or an address dropped here changes that count as well.
const QByteArray kThreeCards = "BEGIN:VCARD\r\n"
                               "VERSION:2.1\r\n"
                               "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg\r\n"
                               "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B6rg M=C3=BCller\r\n"
                               "EMAIL;INTERNET:joerg@example.de\r\n"
                               "EMAIL;PREF;INTERNET:j.mueller@example.com\r\n"
                               "TEL;WORK;VOICE:+49 30 1\r\n"
                               "TEL;CELL:+49 170 9\r\n"
                               "NOTE;ENCODING=QUOTED-PRINTABLE:first line=0D=0A=\r\n"
                               "second line\r\n"
                               "ADR;HOME:;;Lindenweg 5;Berlin;;10115;Germany\r\n"
                               "END:VCARD\r\n"
                               "BEGIN:VCARD\r\n"
                               "VERSION:3.0\r\n"
                               "FN:Ann Example\r\n"
                               "N:Example;Ann;Q.;Dr.;\r\n"
                               "item1.EMAIL;TYPE=INTERNET:ann@example.org\r\n"
                               "item1.X-ABLabel:private\r\n"
                               "EMAIL;TYPE=INTERNET,WORK:ann@work.example\r\n"
                               "EMAIL;TYPE=INTERNET:third@example.org\r\n"
                               "TEL;TYPE=HOME,VOICE:555-1\r\n"
                               "TEL;TYPE=WORK,FAX:555-2\r\n"
                               "ORG:Example Corp;Research\\, Development\r\n"
                               "TITLE:Chief\\, Tester\r\n"
                               "NOTE:one\\ntwo\\, three\\; four\r\n"
                               " folded on\r\n"
                               "ADR;TYPE=WORK:;;1 Main St;Springfield;IL;62701;USA\r\n"
                               "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
                               " BBBB\r\n"
                               "BDAY:1980-02-29\r\n"
                               "END:VCARD\r\n"
                               "BEGIN:VCARD\r\n"
                               "VERSION:4.0\r\n"
                               "FN:Chen Wei\r\n"
                               "N:Chen;Wei;;;\r\n"
                               "EMAIL;TYPE=work:wei@work.example\r\n"
                               "EMAIL;PREF=1:Wei@Example.NET \r\n"
                               "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+86-10-1234\r\n"
                               "URL:https://example.net/wei\r\n"
                               "NICKNAME:Wei\r\n"
                               "END:VCARD\r\n";

TEST(VCardReader, ReadsCardsOfTheThreeVersions)
{
    // parse takes the bytes directly, so this test touches no file; the tests below go through
    // read, which can also fail.
    VCardReader r;
    r.parse(kThreeCards);
    ASSERT_EQ(r.cards().size(), 3u);
    const auto& a = r.cards()[0];
    // The charset belongs to the single property, not to the card: N writes the letter as the one
    // Latin-1 byte =F6, FN as the UTF-8 pair =C3=B6, and both must give the same letter.
    EXPECT_EQ(a[First], QStringLiteral("J\u00f6rg"));
    EXPECT_EQ(a[Last], QStringLiteral("M\u00fcller"));
    EXPECT_EQ(a[Full], QStringLiteral("J\u00f6rg M\u00fcller"));
    // The address marked PREF is the second EMAIL line of the card, so it overtakes the first one,
    // which moves down to Mail2.
    EXPECT_EQ(a[Mail1], QStringLiteral("j.mueller@example.com")) << "the preferred address first";
    EXPECT_EQ(a[Mail2], QStringLiteral("joerg@example.de"));
    EXPECT_EQ(a[WorkPhone], QStringLiteral("+49 30 1"));
    EXPECT_EQ(a[Mobile], QStringLiteral("+49 170 9"));
    // "=0D=0A" decodes to a real line break. The "=" that ends the line is a soft break and
    // vanishes together with the break after it, so just one line break is left between the two
    // parts.
    EXPECT_EQ(a[Notes], QStringLiteral("first line\r\nsecond line"));
    // ADR is split at ";" by position: two empty parts, then street, city, an empty region, postal
    // code and country. Dropping empty parts before counting would shift Berlin into the street.
    EXPECT_EQ(a[Street], QStringLiteral("Lindenweg 5"));
    EXPECT_EQ(a[City], QStringLiteral("Berlin"));
    EXPECT_EQ(a[Zip], QStringLiteral("10115"));
    EXPECT_EQ(a[Country], QStringLiteral("Germany"));

    const auto& b = r.cards()[1];
    EXPECT_EQ(b[Full], QStringLiteral("Ann Example"));
    EXPECT_EQ(b[Middle], QStringLiteral("Q."));
    // This line is written "item1.EMAIL": the group name before the dot must be cut off before the
    // property is recognised. No address of this card is preferred, so the three keep the order of
    // the file.
    EXPECT_EQ(b[Mail1], QStringLiteral("ann@example.org"));
    EXPECT_EQ(b[Mail2], QStringLiteral("ann@work.example"));
    EXPECT_EQ(b[Mail3], QStringLiteral("third@example.org"));
    EXPECT_EQ(b[HomePhone], QStringLiteral("555-1"));
    // The number typed WORK,FAX goes to the fax field; its WORK type alone does not make it a work
    // phone.
    EXPECT_EQ(b[Fax], QStringLiteral("555-2"));
    // The HOME,VOICE number fills two fields, the home phone above and the general phone here.
    EXPECT_EQ(b[Phone], QStringLiteral("555-1"));
    EXPECT_EQ(b[Company], QStringLiteral("Example Corp"));
    // The unescaped ";" splits ORG into company and department, while the comma after a backslash
    // is plain text and loses the backslash.
    EXPECT_EQ(b[Department], QStringLiteral("Research, Development"));
    EXPECT_EQ(b[JobTitle], QStringLiteral("Chief, Tester"));
    // Unfolding removes the line break and the one blank that starts the next line, so "four" and
    // "folded on" meet without a gap. The escaped "\n" becomes a bare line feed, unlike the CR LF
    // that the first card spelled out.
    EXPECT_EQ(b[Notes], QStringLiteral("one\ntwo, three; fourfolded on"));
    // A work address has a single field, so its parts are joined with commas. The postal code
    // comes before the region here, although the card lists "IL" before "62701", and the two empty
    // parts leave no stray commas.
    EXPECT_EQ(b[WorkAddress], QStringLiteral("1 Main St, Springfield, 62701, IL, USA"));
    EXPECT_EQ(b[Street], QString()) << "a work address is no home address";
    EXPECT_EQ(b[Birthday], QStringLiteral("1980-02-29"));

    const auto& c = r.cards()[2];
    // PREF=1 puts the second address first. The blank at the end of its line is trimmed, but the
    // capitals stay.
    EXPECT_EQ(c[Mail1], QStringLiteral("Wei@Example.NET")) << "kept as the book holds it";
    EXPECT_EQ(c[Mail2], QStringLiteral("wei@work.example"));
    // The value is a URI, so the "tel:" scheme is taken off. The types stand in one quoted pair,
    // "cell,voice", which must be unquoted and split to find the mobile number.
    EXPECT_EQ(c[Mobile], QStringLiteral("+86-10-1234"));
    EXPECT_EQ(c[Web], QStringLiteral("https://example.net/wei"));
    EXPECT_EQ(c[Nick], QStringLiteral("Wei"));
}

TEST(VCardReader, ReadsWhatAbookWrites)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/abook"))) {
        GTEST_SKIP() << "abook is not installed (scripts/deps installs it)";
    }
    const QString dir = TestEnvironment::newFolder(QStringLiteral("abook"));
    QFile book(dir + QStringLiteral("/addressbook"));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    // The abook file is written as UTF-8 bytes. Its first entry holds two addresses in one
    // comma-separated value, which must come back as two mail fields.
    book.write(QStringLiteral("[format]\nprogram=abook\nversion=0.6.1\n\n"
                              "[0]\nname=Zo\u00eb J\u00e4ger\nemail=zoe@example.com,zoe.work@example.org\n"
                              "address=Hauptstra\u00dfe 1\ncity=K\u00f6ln\nzip=50667\ncountry=Germany\n"
                              "phone=+49 221 1\nmobile=+49 170 2\nnick=zo\nurl=http://example.com/\n\n"
                              "[1]\nname=Bob Smith\nemail=bob@example.net\n")
                   .toUtf8());
    book.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME points into the test's folder, which keeps the user's own abook settings out of the
    // run. The UTF-8 locale below goes with the accented letters of the book.
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/abook"),
        {QStringLiteral("--convert"), QStringLiteral("--infile"), book.fileName(),
            QStringLiteral("--informat"), QStringLiteral("abook"), QStringLiteral("--outformat"),
            QStringLiteral("vcard"), QStringLiteral("--outfile"), dir + QStringLiteral("/out.vcf")});
    // False means that abook did not end within 20 seconds or did not start; the exit code would
    // say nothing then.
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    VCardReader r;
    ASSERT_TRUE(r.read(dir + QStringLiteral("/out.vcf"))) << r.errorString().toStdString();
    ASSERT_EQ(r.cards().size(), 2u);
    const auto& z = r.cards()[0];
    EXPECT_EQ(z[Full], QStringLiteral("Zo\u00eb J\u00e4ger"));
    EXPECT_EQ(z[Last], QStringLiteral("J\u00e4ger"));
    EXPECT_EQ(z[Mail1], QStringLiteral("zoe@example.com"));
    EXPECT_EQ(z[Mail2], QStringLiteral("zoe.work@example.org"));
    EXPECT_EQ(z[City], QStringLiteral("K\u00f6ln"));
    EXPECT_EQ(z[Street], QStringLiteral("Hauptstra\u00dfe 1"));
    // abook's plain "phone" arrives as the home phone.
    EXPECT_EQ(z[HomePhone], QStringLiteral("+49 221 1"));
    EXPECT_EQ(z[Mobile], QStringLiteral("+49 170 2"));
    EXPECT_EQ(r.cards()[1][Mail1], QStringLiteral("bob@example.net"));
}

TEST(VCardReader, ALargeFileAndFailures)
{
    QByteArray big;
    for (int i = 0; i < 20000; ++i) {
        big += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(i) + "\r\nN:P;"
            + QByteArray::number(i) + ";;;\r\nEMAIL;TYPE=INTERNET:p" + QByteArray::number(i)
            + "@example.com\r\nEND:VCARD\r\n";
    }
    const QString path = ImportTest::writeFile(QStringLiteral("big.vcf"), big);
    VCardReader r;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(r.read(path));
    // The limit is wide for 20,000 small cards: it catches a reader whose time grows much faster
    // than the file, not a slightly slower one.
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(r.cards().size(), 20000u);
    EXPECT_EQ(r.cards()[19999][Mail1], QStringLiteral("p19999@example.com"));

    // The same reader is used for all the reads that follow, so each one also shows that nothing
    // is left over from the read before.
    EXPECT_FALSE(r.read(QStringLiteral("/no/such/book.vcf")));
    EXPECT_FALSE(r.errorString().isEmpty());
    // A file with text but no card is refused, whereas the file of no bytes below is accepted and
    // gives no cards.
    EXPECT_FALSE(r.read(ImportTest::writeFile(QStringLiteral("x.vcf"), "just some text")));
    EXPECT_TRUE(r.read(ImportTest::writeFile(QStringLiteral("empty.vcf"), ""))) << "an empty book is a book";
    // This reader held 20,000 cards earlier; an empty result proves that read starts anew.
    EXPECT_TRUE(r.cards().empty());
}

// A BEGIN inside an open card can mean two things. After an empty AGENT line it opens a nested
// card that belongs to the outer one; anywhere else it shows that the open card lacks its END, and
// that card is kept.
TEST(VCardReader, ACardWithoutItsEndLosesNoCard)
{
    const QByteArray book =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:One\r\nEMAIL:one@example.com\r\n"  // no END
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Two\r\nEMAIL:two@example.com\r\n"
        "AGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nEMAIL:agent@example.com\r\nEND:VCARD\r\n"  // nested in Two
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Three\r\nEMAIL:three@example.com\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Four\r\nEMAIL:four@example.com\r\n";  // the file ends in it
    VCardReader r;
    ASSERT_TRUE(r.read(ImportTest::writeFile(QStringLiteral("noend.vcf"), book)));
    // Four, not five: the agent's card is part of Two and is not listed by itself. Four counts
    // although the file stops inside it.
    ASSERT_EQ(r.cards().size(), 4u);
    const char* const expected[] = {
        "one@example.com", "two@example.com", "three@example.com", "four@example.com"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.cards()[size_t(i)][Mail1], QString::fromLatin1(expected[i])) << i;
    }
    EXPECT_EQ(r.cards()[1][Full], QStringLiteral("Two"));
}

TEST(VCardReader, AnAddressBookRunAppliesTheMappedFields)
{
    ImportTest::ListDb l = ImportTest::freshListDb();
    // This contact is already in the list and unsubscribed, so the run has one contact to
    // subscribe again besides two to add.
    ImportTest::addContact(*l.db, l.listA, QStringLiteral("ann@example.org"), false);
    const QString path = ImportTest::writeFile(QStringLiteral("three.vcf"), kThreeCards);
    // The position is the contact's field and the value is the card's field number plus one. The
    // braces set all fifteen to 0, so the twelve not named below stay unmapped.
    std::array<int, 15> map{};
    map[0] = Full + 1;  // name
    map[1] = Mail1 + 1;  // email
    map[2] = Company + 1;
    ContactImport::ContactApplier::Settings s;
    s.listId = l.listA;
    s.noDuplicates = true;
    s.resubscribe = true;
    EXPECT_EQ(ImportTest::run(*l.db, s, std::make_unique<ContactImport::VCardEntrySource>(path, map)), 3)
        << "two added, one re-subscribed";
    // Still three rows: the contact that was there has been updated in its own row, not entered a
    // second time.
    EXPECT_EQ(ImportTest::scalar(
                  *l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {l.listA}),
        3);
    EXPECT_EQ(l.db->scalar(QStringLiteral("SELECT email FROM addresses WHERE name = 'Chen Wei'")).toString(),
        QStringLiteral("Wei@Example.NET"))
        << "as the book holds it";
    EXPECT_EQ(l.db->scalar(QStringLiteral("SELECT subscrdate FROM addresses WHERE email = 'ann@example.org'"))
                  .toString(),
        QStringLiteral("2001-01-01 00:00:00"))
        << "re-subscribing from the book keeps the date";
    // With every field at 0 there is no address to import. The run answers with a result code in
    // the same number that otherwise carries the count of contacts.
    std::array<int, 15> none{};
    EXPECT_EQ(ImportTest::run(*l.db, s, std::make_unique<ContactImport::VCardEntrySource>(path, none)),
        ContactImport::Result::NoEmailColumn);
}

}  // namespace
