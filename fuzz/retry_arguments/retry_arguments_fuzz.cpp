// The administrator retry's command line (arguments split at NUL bytes, as
// argv never holds one): refused with one line of plain text, or read so
// that the dialog shows exactly what runs. Each number follows its option
// in its one spelling of at most 13 digits, the owner follows --owner and is
// no option, "--" comes once just before the one path, the path argument is
// the one spelling of the path, and the folder and name are the path split
// at its last slash (the folder "/" when that slash is the first byte).
#include "common/fuzz_arguments.h"
#include "common/fuzz_check.h"
#include "platform_core/escaped_text.h"
#include "platform_core/reset_commands.h"
#include "platform_core/retry_arguments.h"
#include "platform_core/shown_item.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The argument after the first `option`.
std::string_view after(const std::vector<std::string_view> &args, std::string_view option)
{
    const auto at = std::find(args.begin(), args.end(), option);
    FUZZ_REQUIRE(at != args.end() && at + 1 != args.end());
    return *(at + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string_view> args = fuzzArguments(data, size);
    const pcore::ReadRetryArguments read = pcore::readRetryArguments(args);
    if (!read.arguments) {
        FUZZ_REQUIRE(!read.refusal.empty());
        FUZZ_REQUIRE(pcore::isPlainText(read.refusal));
        return 0;
    }
    FUZZ_REQUIRE(read.refusal.empty());
    const pcore::RetryArguments &r = *read.arguments;
    for (const std::string_view a : args)
        FUZZ_REQUIRE(pcore::isPlainText(a));

    const std::pair<const char *, long long> numbers[] = {
        {"--pid", r.pid}, {"--folder", r.folder}, {"--item", r.item}, {"--user", r.user}};
    for (const auto &[option, value] : numbers) {
        FUZZ_REQUIRE(std::count(args.begin(), args.end(), std::string_view(option)) == 1);
        FUZZ_REQUIRE(value >= 0 && value < 10'000'000'000'000LL);
        FUZZ_REQUIRE(after(args, option) == std::to_string(value));
    }
    FUZZ_REQUIRE(after(args, "--owner") == r.owner);
    FUZZ_REQUIRE(!r.owner.empty() && r.owner.front() != '-' && pcore::isOwnerSpelling(r.owner));

    FUZZ_REQUIRE(!r.steps.empty());
    for (const pcore::ResetStep step : r.steps) {
        FUZZ_REQUIRE(pcore::retriedAsAdministrator(step));
        FUZZ_REQUIRE(std::count(r.steps.begin(), r.steps.end(), step) == 1);
    }

    FUZZ_REQUIRE(args.size() >= 2 && std::find(args.begin(), args.end(), "--") == args.end() - 2);
    const std::optional<std::string> path = pcore::pathFromArgument(args.back());
    FUZZ_REQUIRE(path && pcore::pathArgument(*path) == args.back());
    FUZZ_REQUIRE(!path->empty() && path->front() == '/' && path->find('\0') == std::string::npos);
    const std::size_t slash = path->rfind('/');
    FUZZ_REQUIRE(r.name == path->substr(slash + 1));
    FUZZ_REQUIRE(r.folderPath == (slash == 0 ? std::string("/") : path->substr(0, slash)));
    FUZZ_REQUIRE(!r.name.empty() && r.name != "." && r.name != "..");
    return 0;
}
