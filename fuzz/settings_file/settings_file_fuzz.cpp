// The settings file: what is read from it is written back and reads again
// as the same values, and the text of one value reads back as that value,
// whose text is then the same.
#include "common/fuzz_check.h"
#include "common/settings_fuzz.h"
#include "native/containers.h"
#include "native/user_defaults_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace native;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void valueText(const QString &text)
{
    const Ref<NSObject> value = UserDefaultsFile::valueFromText(text);
    FUZZ_REQUIRE(value);
    const QString written = UserDefaultsFile::valueText(value.get());
    const Ref<NSObject> back = UserDefaultsFile::valueFromText(written);
    FUZZ_REQUIRE(fuzzing::sameValues(value.get(), back.get()));
    FUZZ_REQUIRE(UserDefaultsFile::valueText(back.get()) == written);
}

void settingsFile(const QByteArray &bytes)
{
    const QString in = fuzzing::scratchFolder() + QStringLiteral("/in.conf");
    const QString out = fuzzing::scratchFolder() + QStringLiteral("/out.conf");
    FUZZ_REQUIRE(fuzzing::writeFile(in, bytes));
    Ref<NSMutableDictionary> values;
    QString reason;
    if (UserDefaultsFile::read(in, &values, reason) != UserDefaultsFile::ReadResult::read)
        return;
    FUZZ_REQUIRE(values);
    FUZZ_REQUIRE(UserDefaultsFile::write(out, values.get(), reason));
    Ref<NSMutableDictionary> again;
    FUZZ_REQUIRE(UserDefaultsFile::read(out, &again, reason) == UserDefaultsFile::ReadResult::read);
    FUZZ_REQUIRE(fuzzing::sameValues(values.get(), again.get()));
    // What was written once is written the same again.
    const QByteArray first = contents(out);
    FUZZ_REQUIRE(UserDefaultsFile::write(out, again.get(), reason));
    FUZZ_REQUIRE(contents(out) == first);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::quietSystemLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    valueText(QString::fromUtf8(bytes));
    settingsFile(bytes);
    return 0;
}
