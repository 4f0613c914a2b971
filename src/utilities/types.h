// Uniform type identifiers of files, from a built-in table of name extensions
// and these rules: a folder is public.folder, a symbolic link public.symlink;
// a file without extension is public.unix-executable when any execute bit is
// set and public.data otherwise; a file with an extension takes the type of
// the extension; an unknown extension gives a "dyn." identifier without a
// description. Paths and names are bytes; the window program's file names
// (QString) have one adapter.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <string_view>

namespace TAV2020 {

// The text after the last "." of a name, "" when there is none.
std::string nameExtension(std::string_view name);
// The same of a name that keeps every byte (native/native_path.h).
QString nameExtension(const QString &name);
inline std::string nameExtension(const char *name) { return nameExtension(std::string_view(name)); }

// Type of an extension; a text with a "." counts from after its last ".".
// An empty extension gives public.data.
std::string UTIForExtension(std::string_view extensionOrName);
inline std::string UTIForExtension(const char *extensionOrName)
{
    return UTIForExtension(std::string_view(extensionOrName));
}

// Type of a file system entry (not following a final link). An entry that
// does not exist gets the type of its name's extension.
std::string UTI(const std::string &path);

// Type of an entry whose kind and mode are already known.
enum class EntryKind { folder, symlink, file };
std::string UTIForEntry(std::string_view name, EntryKind kind, bool anyExecuteBit);

// True when identifier equals (letter case ignored) or conforms to any of others.
bool UTTypeConformsTo(std::string_view identifier, std::initializer_list<std::string_view> others);

// Human-readable description of an identifier, "" when none is known.
std::string UTTypeCopyDescription(std::string_view identifier);
// Description of a file's type.
std::string UTIDescription(const std::string &path);

} // namespace TAV2020
