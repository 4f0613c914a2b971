// Per-entry costs inside kthelper: path escaping and type verdicts.
#include "reset_helper/escape_posix_path.h"
#include "reset_helper/item_classifier.h"
#include "utilities/types.h"

#include <benchmark/benchmark.h>

static void EscapePath(benchmark::State &state)
{
    const std::string path = "/home/user/Projects/My Site (copy)/assets/images/photo [1].jpg";
    for (auto _ : state)
        benchmark::DoNotOptimize(TAV2020::escapePOSIXPath(path));
}
BENCHMARK(EscapePath);

static void TypeVerdictOfName(benchmark::State &state)
{
    const char *names[] = {"index.html", "run.sh", "tool.py", "README", "photo.jpg", "data.unknownzz"};
    size_t i = 0;
    for (auto _ : state) {
        const char *name = names[i++ % 6];
        benchmark::DoNotOptimize(
            verdictForType(TAV2020::UTIForEntry(name, TAV2020::EntryKind::file, false)));
    }
}
BENCHMARK(TypeVerdictOfName);

BENCHMARK_MAIN();
