// The settings of an earlier version, an XML property list, moved to the
// settings file at the first start: a dictionary arrives whole (nothing lost
// on the way, nor when the new file is read again, but a value under an
// empty key, which the file leaves out) and the earlier file goes; anything
// else starts the settings empty, and the earlier file is kept aside, not
// lost.
#include "common/fuzz_check.h"
#include "common/settings_fuzz.h"
#include "native/containers.h"
#include "native/property_list.h"
#include "native/user_defaults.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace native;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::quietSystemLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzzing::scratchFolder() + QStringLiteral("/tallowmere.conf");
    const QString earlier = fuzzing::scratchFolder() + QStringLiteral("/com.zembrolix.tallowmere.plist");
    QFile::remove(path);
    QFile::remove(earlier + QStringLiteral(".corrupt"));
    FUZZ_REQUIRE(fuzzing::writeFile(earlier, bytes));

    const Ref<NSObject> parsed = parsePropertyList(bytes, NSPropertyListMutableContainers, nullptr, nullptr);
    const auto *dictionary = cast<NSDictionary>(parsed.get());
    Ref<NSDictionary> moved;
    {
        NSUserDefaults store(QStringLiteral("com.zembrolix.tallowmere"), path, earlier);
        moved = store.dictionaryRepresentation();
    }
    FUZZ_REQUIRE(moved);
    if (!dictionary) {
        FUZZ_REQUIRE(moved->count() == 0);
        FUZZ_REQUIRE(!QFile::exists(earlier));
        return 0;
    }
    FUZZ_REQUIRE(fuzzing::sameValues(dictionary, moved.get()));
    FUZZ_REQUIRE(!QFile::exists(earlier));
    NSUserDefaults reread(QStringLiteral("com.zembrolix.tallowmere"), path);
    const Ref<NSDictionary> kept = fuzzing::keptValues(dictionary);
    FUZZ_REQUIRE(fuzzing::sameValues(kept.get(), reread.dictionaryRepresentation().get()));
    return 0;
}
