// Free text: every address that stands anywhere in a text, once, in the order of first appearance.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "FreeTextEntrySource.h"
#include "FreeTextHarvest.h"
#include "ImportTestSupport.h"
#include "Release2Text.h"

using ContactImport::FreeTextHarvest;

namespace {

struct Case
{
    const char* name;
    QString text;
    QStringList found;
};

TEST(FreeTextHarvest, CollectsAddressesWhereverTheyStand)
{
    const Case cases[] = {
        {"angle brackets", QStringLiteral("To: Ann <a@b.com>"), {"a@b.com"}},
        {"a mailto link", QStringLiteral("<a href=\"mailto:a@b.com\">"), {"a@b.com"}},
        {"before a comma, semicolon, blank and line break",
            QStringLiteral("x@y.com, p@q.org; r@s.net t@u.info\nv@w.biz"),
            {"x@y.com", "p@q.org", "r@s.net", "t@u.info", "v@w.biz"}},
        {"a full stop after the address spoils it", QStringLiteral("Write to a@b.com."), {}},
        {"the same address three times, once in capitals", QStringLiteral("a@b.com A@B.COM a@b.com"),
            {"a@b.com"}},
        {"an apostrophe stays with the address", QStringLiteral("o'neil@b.com"), {"o'neil@b.com"}},
        {"an accented letter ends the address", QStringLiteral("jos\u00e9@b.com \u00e9@b.com"), {}},
        {"two @ in one run", QStringLiteral("a@b.com@c.org"), {"a@b.com", "b.com@c.org"}},
        {"no @ at all", QStringLiteral("nothing here"), {}},
        {"first seen first", QStringLiteral("z@z.com a@a.com z@z.com"), {"z@z.com", "a@a.com"}},
        {"an entity after the address is no part of it",
            QStringLiteral("Web &lt;web2@example.org&gt; and x@y.com&amp;more"),
            {"web2@example.org", "x@y.com"}},
        {"an entity's remains without its semicolon", QStringLiteral("a@b.com&gt"), {"a@b.com"}},
        {"an ampersand in the local part stays", QStringLiteral("r&d@b.com"), {"r&d@b.com"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreeTextHarvest::collect(c.text), c.found) << c.name;
    }
}

// A web page and the clipboard write a mailbox as "Name &lt;address&gt;": decoded first, the
// address stands whole.
TEST(FreeTextHarvest, CharacterReferencesAreDecodedBeforeTheHarvest)
{
    struct Row
    {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"Ann &lt;ann@x.org&gt;", "Ann <ann@x.org>"},
        {"&#60;b@x.org&#x3E; &quot;q&quot; &apos;a&apos; x&amp;y", "<b@x.org> \"q\" 'a' x&y"},
        {"a&nbsp;b&#0;c &copy; & ; &#xZZ; &amp", "a b\uFFFDc &copy; & ; &#xZZ; &amp"},
        {"&amp;lt;", "&lt;"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FreeTextHarvest::decodeReferences(QString::fromUtf8(r.in)), QString::fromUtf8(r.out))
            << r.in;
    }
    EXPECT_EQ(FreeTextHarvest::collect(FreeTextHarvest::decodeReferences(
                  QStringLiteral("<p>Web &lt;web2@example.org&gt;, Ann&nbsp;&lt;ann@example.org&gt;</p>"))),
        QStringList({"web2@example.org", "ann@example.org"}));
}

TEST(FreeTextHarvest, ALargePageIsReadInOnePassInFirstSeenOrder)
{
    // About 20 MB of HTML holding 50,000 addresses, 5,000 of them distinct.
    QString page;
    page.reserve(21 * 1024 * 1024);
    QStringList expected;
    const QString filler =
        QStringLiteral("<p>lorem ipsum dolor sit amet, consectetur adipiscing elit @ sed do eiusmod "
                       "tempor incididunt ut labore et dolore magna aliqua.</p>\n");
    for (int i = 0; i < 50000; ++i) {
        const QString a = QStringLiteral("user%1@example.com").arg((i * 7) % 5000);
        if (i < 5000 && !expected.contains(a)) {
            expected.append(a);
        }
        page += QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(i % 3 == 0 ? a.toUpper() : a);
        for (int k = 0; k < 2; ++k) {
            page += filler;
        }
    }
    page.append(
        QString(20 * 1024 * 1024 - page.size() > 0 ? 20 * 1024 * 1024 - page.size() : 0, QLatin1Char('x')));
    QElapsedTimer t;
    t.start();
    const QStringList found = FreeTextHarvest::collect(page);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(found, expected);
}

TEST(FreeTextHarvest, AFreeTextRunAddsEachAddressOnce)
{
    ImportTest::ListDb l = ImportTest::freshListDb();
    ImportTest::addContact(*l.db, l.listA, QStringLiteral("old@example.com"), false);
    const QString f = ImportTest::writeFile(
        QStringLiteral("page.html"), "<b>new@example.com</b> OLD@example.com new@Example.com bad@x.");
    ContactImport::ContactApplier::Settings s;
    s.listId = l.listA;
    s.resubscribe = true;
    EXPECT_EQ(ImportTest::run(*l.db, s, std::make_unique<ContactImport::FreeTextEntrySource>(f)), 2);
    EXPECT_EQ(
        ImportTest::scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active <> 0")), 2);
    // Remove mode over a text naming an address held twice.
    ImportTest::addContact(*l.db, l.listA, QStringLiteral("NEW@example.com"), true);
    s.mode = ContactImport::Mode::Remove;
    EXPECT_EQ(ImportTest::run(*l.db, s, std::make_unique<ContactImport::FreeTextEntrySource>(f)), 3);
    EXPECT_EQ(ImportTest::scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses")), 0);
    // An unreadable file finds nothing.
    EXPECT_EQ(ImportTest::run(
                  *l.db, s, std::make_unique<ContactImport::FreeTextEntrySource>(QStringLiteral("/no/file"))),
        0);
}

}  // namespace

// The bounce download and the free-text import read addresses from text with one harvest: fed
// the same text, both find the same addresses (a domain ends before "&", a message-id header
// names no one, folded or not). They differ in one rule only: a report's sentence that ends with
// an address does not spoil it; in an imported text a full stop after an address does.
TEST(FreeTextHarvest, BouncesAndTheImportHarvestTheSameAddressesFromOneText)
{
    const QString text =
        QStringLiteral("Write to Anna@Example.org or to bob@ex-ample.com today.\r\n"
                       "Link: http://example.net/?u=carl@example.net&id=7\r\n"
                       "Message-ID: <id123@mail.example.com>\r\n"
                       "References: <a1@x.example.org>\r\n"
                       "  <folded@x.example.org>\r\n"
                       "To: <dora@example.com>\r\n"
                       "\r\n"
                       "Message-ID: in a body line after the headers is a header too: <m2@example.com>\r\n");
    const QStringList expected = {QStringLiteral("anna@example.org"), QStringLiteral("bob@ex-ample.com"),
        QStringLiteral("carl@example.net"), QStringLiteral("dora@example.com")};
    EXPECT_EQ(ContactImport::FreeTextHarvest::collect(text), expected);
    EXPECT_EQ(Release2::ExtractAddresses(text, QString()).split(QLatin1Char('|')), expected);

    const QString sentence = QStringLiteral("Write to erik@example.org.");
    EXPECT_EQ(ContactImport::FreeTextHarvest::collect(sentence), QStringList());
    EXPECT_EQ(Release2::ExtractAddresses(sentence, QString()), QStringLiteral("erik@example.org"));
}
