#include "common/settings_fuzz.h"

#include "native/user_defaults_file.h"
#include "native/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <syslog.h>

namespace fuzzing {

const QString &scratchFolder()
{
    // In memory where the system has it: every write is flushed to its disk.
    static QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm/tallowmere-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/tallowmere-fuzz-XXXXXX"));
    static const QString path = folder.path();
    return path;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void quietSystemLog()
{
    setlogmask(LOG_MASK(LOG_EMERG));
}

bool sameValues(const native::NSObject *a, const native::NSObject *b)
{
    using native::UserDefaultsFile::valueText;
    return a && b && (a->isEqual(b) || valueText(a) == valueText(b));
}

native::Ref<native::NSDictionary> keptValues(const native::NSDictionary *values)
{
    auto kept = native::NSMutableDictionary::dictionaryWithCapacity(values->count());
    for (const native::NSDictionary::Entry &entry : values->entries()) {
        const auto *key = native::cast<native::NSString>(entry.key.get());
        if (!key || !key->string().isEmpty())
            kept->setObject(entry.value.get(), entry.key.get());
    }
    return kept;
}

} // namespace fuzzing
