// The options and the item kept in the user defaults between launches.
#include "reset_workflow/main_window.h"

#include "native/native_path.h"
#include "native/user_defaults.h"
#include "native/values.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <optional>

#include <sys/stat.h>

namespace {

const QString kResetWhat = QStringLiteral("resetWhat");
const QString kLastItem = QStringLiteral("lastItem");

// The Boolean a stored value stands for; nullopt for a missing value or one
// of another kind.
std::optional<bool> storedBool(const native::NSDictionary *stored, const char *key)
{
    const native::NSObject *value = stored->objectForKey(QString::fromLatin1(key));
    if (const auto *number = dynamic_cast<const native::NSNumber *>(value))
        return number->boolValue();
    if (const auto *text = dynamic_cast<const native::NSString *>(value))
        return text->boolValue();
    return std::nullopt;
}

} // namespace

void mainWindow::readPreferences()
{
    native::NSUserDefaults *defaults = native::NSUserDefaults::standardUserDefaults();
    if (const native::NSDictionary *stored = defaults->dictionaryForKey(kResetWhat)) {
        // The first four read false when missing; Owner and Group keep their
        // value unless stored.
        std::array<bool, 6> checked{};
        for (int i = 0; i < 6; ++i)
            checked[i] = storedBool(stored, kOptionKeys[i])
                             .value_or(i < 4 ? false : resetWhat[i]->isChecked());
        setCheckedOptions(checked);
    }
    const QUrl url(defaults->stringForKey(kLastItem));
    if (!url.isLocalFile())
        return;
    const QString path = native::pathFromFileURL(url);
    struct stat st {};
    if (::lstat(native::pathBytes(path).constData(), &st) != 0)
        return;
    // The stored item passes the same checks as a dropped one; a refused one
    // is dropped, with the reason in the log.
    QString reason;
    if (!checkItem(path, reason))
        setFile(path);
}

void mainWindow::writePreferences()
{
    native::NSUserDefaults *defaults = native::NSUserDefaults::standardUserDefaults();
    auto stored = native::NSMutableDictionary::dictionaryWithCapacity(6);
    for (int i = 0; i < 6; ++i)
        stored->setObject(native::NSNumber::numberWithBool(resetWhat[i]->isChecked()).get(),
                          QString::fromLatin1(kOptionKeys[i]));
    defaults->setObject(stored.get(), kResetWhat);
    const QString item = file();
    if (item.isEmpty())
        defaults->removeObjectForKey(kLastItem);
    else
        defaults->setString(native::fileURL(item).toString(QUrl::FullyEncoded), kLastItem);
}
