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

bool notKeptYet(const native::NSDictionary *values)
{
    if (values->objectForKey(QString()) || !native::UserDefaultsFile::valueText(values).isValidUtf16())
        return true;
    for (const native::NSDictionary::Entry &entry : values->entries()) {
        const auto *text = native::cast<native::NSString>(entry.value.get());
        const auto otherBlank = [](QChar c) { return c.isSpace() && c != u' ' && c != u'\t'; };
        if (text && !text->string().isEmpty() &&
            (otherBlank(text->string().front()) || otherBlank(text->string().back())))
            return true;
    }
    return false;
}

} // namespace fuzzing
