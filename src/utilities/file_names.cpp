/*
 * Works on item names and paths as text: strips extensions, makes file URLs and shortens the home
 * folder to "~". The home folder is read once on the first call to shortpath and cached in a
 * function-local static.
 */
#include "utilities/file_names.h"

#include "native/user_folders.h"
#include "native/values.h"

#include <QFileInfo>

namespace TAV2020 {

std::string nameWithoutExtension(std::string_view name)
{
    size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

QString nameWithoutExtension(const QString &name)
{
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

native::Handle NSURL(const QString &path)
{
    if (path.isEmpty())
        return 0;
    QFileInfo info(path);
    // A symbolic link to a folder is passed to the URL as not a folder.
    bool folder = info.isDir() && !info.isSymLink();
    return native::handleOf(native::NSURL::fileURLWithPath(path, folder).autoreleased());
}

QString shortpath(const QString &text)
{
    // Trailing slashes are trimmed once, so a home of "/Users/x/" is matched as "/Users/x".
    static const QString homepath = [] {
        QString home = native::homeFolder();
        while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
            home.chop(1);
        return home;
    }();
    // An empty home or "/" disables shortening, since "/" would match at the start of nearly every
    // path.
    if (homepath.isEmpty() || homepath == QLatin1String("/"))
        return text;
    static const QString openers = QStringLiteral("\"'([<{:=,");
    // Each occurrence is tested in turn. With the home "/Users/al", "/Users/alice" fails
    // endsComponent, and the search resumes one character later.
    for (qsizetype at = text.indexOf(homepath); at >= 0; at = text.indexOf(homepath, at + 1)) {
        qsizetype end = at + homepath.size();
        bool startsPath = at == 0 || text[at - 1].isSpace() || openers.contains(text[at - 1]);
        bool endsComponent = end == text.size() || text[end] == QLatin1Char('/');
        if (startsPath && endsComponent)
            return text.left(at) + QLatin1Char('~') + text.mid(end);
    }
    return text;
}

} // namespace TAV2020
