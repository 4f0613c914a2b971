// Per-entry costs inside kthelper: type verdicts.
#include "reset_helper/item_classifier.h"
#include "utilities/types.h"

#include <benchmark/benchmark.h>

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
