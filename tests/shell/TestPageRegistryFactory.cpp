// A page class registered by its type: the factory makes that class on the parent it is given.
#include <gtest/gtest.h>

#include <QWidget>

#include "PageRegistry.h"

namespace {

class MadePage : public QWidget
{
public:
    explicit MadePage(QWidget* parent)
        : QWidget(parent)
    {
    }
};

}  // namespace

TEST(PageRegistryFactory, APageClassIsMadeOnItsParentUnderItsKey)
{
    PageRegistry::registerPage<MadePage>("frmRegistryTest_mdi");
    const PageRegistry::Factory make = PageRegistry::factory(QStringLiteral("frmRegistryTest_mdi"));
    ASSERT_TRUE(bool(make));
    QWidget parent;
    QWidget* page = make(&parent);
    EXPECT_NE(dynamic_cast<MadePage*>(page), nullptr);
    EXPECT_EQ(page->parentWidget(), &parent);
    EXPECT_FALSE(bool(PageRegistry::factory(QStringLiteral("frmOtherTest_mdi"))));
    PageRegistry::unregisterFactory(QStringLiteral("frmRegistryTest_mdi"));
    EXPECT_FALSE(bool(PageRegistry::factory(QStringLiteral("frmRegistryTest_mdi"))));
}
