// The README and kthelper(1) list every kind of secret of the one table,
// with the programs that write it and each name it is known by.
#include "platform_core/private_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string sourceFile(const char *name)
{
    std::ifstream in(std::string(TM_SOURCE_DIR) + "/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// As a manual page writes it: every '-' escaped.
std::string manText(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

} // namespace

TEST(SecretKindsDoc, TheReadmeAndTheManualPageListEveryKind)
{
    const std::string readme = sourceFile("README.md"), page = sourceFile("dist/man/kthelper.1");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(page.empty());
    for (const pcore::SecretKind &kind : pcore::secretKindTable()) {
        const std::string what(kind.what), programs(kind.programs);
        EXPECT_NE(readme.find("| " + what + " | " + programs + " |"), std::string::npos) << what;
        EXPECT_NE(page.find(manText(what) + " (" + manText(programs) + ";"), std::string::npos) << what;
        std::vector<std::string_view> names(kind.names.begin(), kind.names.end());
        for (const pcore::SystemSecret &place : kind.places)
            names.push_back(place.place);
        for (const std::string_view name : names) {
            EXPECT_NE(readme.find("`" + std::string(name) + "`"), std::string::npos) << what << ": " << name;
            EXPECT_NE(page.find("\"" + manText(name) + "\""), std::string::npos) << what << ": " << name;
        }
    }
}
