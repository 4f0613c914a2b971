// The owner that the administrator retry's dialog shows: one spelling, and
// nothing in it that could pass for more than a name.
#include "platform_core/shown_item.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShownItem, TheOwnerIsTheUsersNameOrElseItsNumber)
{
    EXPECT_EQ(pcore::ownerLabel(0), "root");
    EXPECT_EQ(pcore::ownerLabel(3999999), "3999999");
    const struct {
        const char *text;
        bool spelling;
    } cases[] = {
        {"root", true}, {"www-data", true}, {"machine$", true}, {"0", true}, {"3999999", true},
        {"", false}, {"0123", false}, {"+1000", false}, {"ro$ot", false}, {"a b", false},
        {"ann -- /home/ann\n\n\n", false}, {"ann\xE2\x80\xAE", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pcore::isOwnerSpelling(c.text), c.spelling) << c.text;
}
