/*
 * Derives a type identifier for an item from its kind, its execute bits and its name's extension,
 * then answers descriptions and conformance from a built-in type table. One table maps extensions
 * to identifiers; the other gives each identifier a description and its direct parents, and
 * conformance walks those parents upwards. Identifiers and extensions are lowered before every
 * lookup, so case does not matter. An extension not in the table gets a "dyn." identifier, which
 * has no description and conforms only to itself.
 */
#include "utilities/types.h"
#include "native/native_path.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <unordered_map>

namespace TAV2020 {

namespace {

// One row of the type table; its pointers point at string literals, so rows own no text.
struct TypeInfo {
    const char *identifier;
    const char *description;
    // Direct parents only; conformsTo follows them recursively, and a type may have several, as
    // the JavaScript type sits under both source code and executable.
    std::vector<const char *> parents;
};

// Identifier, description, the identifiers it conforms to directly.
const std::vector<TypeInfo> &typeTable()
{
    // Built once, on first use; findType keeps pointers to its rows, which stay valid because the
    // static vector never changes. Every identifier is lowercase, matching the lowered keys
    // findType searches for.
    static const std::vector<TypeInfo> table = {
        {"public.item", "item", {}},
        {"public.content", "content", {}},
        {"public.data", "data", {"public.item"}},
        {"public.directory", "directory", {"public.item"}},
        {"public.folder", "folder", {"public.directory"}},
        {"public.symlink", "symbolic link", {"public.item"}},
        {"public.executable", "executable", {"public.item"}},
        {"public.unix-executable", "Unix executable", {"public.data", "public.executable"}},
        {"com.microsoft.windows-executable", "Windows executable", {"public.data", "public.executable"}},
        {"public.object-code", "object code", {"public.data"}},
        {"public.text", "text", {"public.data", "public.content"}},
        {"public.plain-text", "plain text document", {"public.text"}},
        {"com.apple.log", "log file", {"public.plain-text"}},
        {"net.daringfireball.markdown", "Markdown document", {"public.plain-text"}},
        {"public.delimited-values-text", "delimited values text", {"public.text"}},
        {"public.comma-separated-values-text", "comma-separated values", {"public.delimited-values-text"}},
        {"public.rtf", "rich text document", {"public.text"}},
        {"public.html", "HTML text", {"public.text"}},
        {"public.xml", "XML text", {"public.text"}},
        {"public.json", "JSON text", {"public.text"}},
        {"public.css", "CSS style sheet", {"public.text"}},
        {"com.apple.property-list", "property list", {"public.data"}},
        {"public.source-code", "source code", {"public.plain-text"}},
        {"public.c-source", "C source code", {"public.source-code"}},
        {"public.c-header", "C header", {"public.source-code"}},
        {"public.c-plus-plus-source", "C++ source code", {"public.source-code"}},
        {"public.c-plus-plus-header", "C++ header", {"public.source-code"}},
        {"public.objective-c-source", "Objective-C source code", {"public.source-code"}},
        {"com.sun.java-source", "Java source code", {"public.source-code"}},
        {"public.script", "script", {"public.source-code"}},
        {"com.netscape.javascript-source", "JavaScript script", {"public.source-code", "public.executable"}},
        {"public.shell-script", "shell script", {"public.script"}},
        {"public.bash-script", "Bash script", {"public.shell-script"}},
        {"public.zsh-script", "Zsh script", {"public.shell-script"}},
        {"public.csh-script", "C shell script", {"public.shell-script"}},
        {"public.ksh-script", "Korn shell script", {"public.shell-script"}},
        {"public.tcsh-script", "tcsh script", {"public.shell-script"}},
        {"public.python-script", "Python script", {"public.shell-script"}},
        {"public.perl-script", "Perl script", {"public.shell-script"}},
        {"public.ruby-script", "Ruby script", {"public.shell-script"}},
        {"public.php-script", "PHP script", {"public.shell-script"}},
        {"public.composite-content", "composite content", {"public.content"}},
        {"com.adobe.pdf", "PDF document", {"public.data", "public.composite-content"}},
        {"com.microsoft.word.doc", "Microsoft Word document", {"public.data", "public.composite-content"}},
        {"org.openxmlformats.wordprocessingml.document", "Microsoft Word document",
         {"public.data", "public.composite-content"}},
        {"public.image", "image", {"public.data", "public.content"}},
        {"public.jpeg", "JPEG image", {"public.image"}},
        {"public.png", "PNG image", {"public.image"}},
        {"com.compuserve.gif", "GIF image", {"public.image"}},
        {"public.tiff", "TIFF image", {"public.image"}},
        {"public.heic", "HEIC image", {"public.image"}},
        {"com.microsoft.bmp", "Windows bitmap image", {"public.image"}},
        {"public.svg-image", "SVG image", {"public.image", "public.xml"}},
        {"public.audiovisual-content", "audiovisual content", {"public.data", "public.content"}},
        {"public.audio", "audio", {"public.audiovisual-content"}},
        {"public.mp3", "MP3 audio", {"public.audio"}},
        {"com.microsoft.waveform-audio", "Waveform audio", {"public.audio"}},
        {"public.aiff-audio", "AIFF audio", {"public.audio"}},
        {"public.movie", "movie", {"public.audiovisual-content"}},
        {"public.mpeg-4", "MPEG-4 movie", {"public.movie"}},
        {"com.apple.quicktime-movie", "QuickTime movie", {"public.movie"}},
        {"public.archive", "archive", {"public.data"}},
        {"public.zip-archive", "ZIP archive", {"public.archive"}},
        {"org.gnu.gnu-zip-archive", "gzip archive", {"public.archive"}},
        {"public.tar-archive", "tar archive", {"public.archive"}},
        {"public.bzip2-archive", "bzip2 archive", {"public.archive"}},
        {"com.sun.java-archive", "Java archive", {"public.archive", "public.executable"}},
        {"com.sun.java-class", "Java class file", {"public.data"}},
        {"public.disk-image", "disk image", {"public.data"}},
        {"com.apple.disk-image-udif", "disk image", {"public.disk-image"}},
        {"com.apple.installer-package-archive", "installer package", {"public.data"}},
        {"com.apple.package", "package", {"public.directory"}},
        {"com.apple.bundle", "bundle", {"public.directory"}},
        {"com.apple.application", "application", {"public.executable"}},
        {"com.apple.application-bundle", "application",
         {"com.apple.application", "com.apple.bundle", "com.apple.package"}},
        {"public.font", "font", {"public.data", "public.content"}},
        {"public.truetype-ttf-font", "TrueType font", {"public.font"}},
        {"public.opentype-font", "OpenType font", {"public.font"}},
    };
    return table;
}

const std::unordered_map<std::string, std::string> &extensionTable()
{
    // Keys are lowercase and carry no dot, as UTIForExtension looks them up; several extensions
    // share an identifier, as jpg and jpeg.
    static const std::unordered_map<std::string, std::string> table = {
        {"txt", "public.plain-text"}, {"text", "public.plain-text"},
        {"log", "com.apple.log"}, {"md", "net.daringfireball.markdown"},
        {"markdown", "net.daringfireball.markdown"}, {"csv", "public.comma-separated-values-text"},
        {"rtf", "public.rtf"}, {"html", "public.html"}, {"htm", "public.html"},
        {"xml", "public.xml"}, {"json", "public.json"}, {"css", "public.css"},
        {"plist", "com.apple.property-list"},
        {"c", "public.c-source"}, {"h", "public.c-header"},
        {"cpp", "public.c-plus-plus-source"}, {"cc", "public.c-plus-plus-source"},
        {"cxx", "public.c-plus-plus-source"}, {"hpp", "public.c-plus-plus-header"},
        {"m", "public.objective-c-source"}, {"java", "com.sun.java-source"},
        {"js", "com.netscape.javascript-source"},
        {"sh", "public.shell-script"}, {"command", "public.shell-script"},
        {"bash", "public.bash-script"}, {"zsh", "public.zsh-script"},
        {"csh", "public.csh-script"}, {"ksh", "public.ksh-script"}, {"tcsh", "public.tcsh-script"},
        {"py", "public.python-script"}, {"pl", "public.perl-script"}, {"pm", "public.perl-script"},
        {"rb", "public.ruby-script"}, {"php", "public.php-script"},
        {"pdf", "com.adobe.pdf"}, {"doc", "com.microsoft.word.doc"},
        {"docx", "org.openxmlformats.wordprocessingml.document"},
        {"jpg", "public.jpeg"}, {"jpeg", "public.jpeg"}, {"png", "public.png"},
        {"gif", "com.compuserve.gif"}, {"tif", "public.tiff"}, {"tiff", "public.tiff"},
        {"heic", "public.heic"}, {"bmp", "com.microsoft.bmp"}, {"svg", "public.svg-image"},
        {"mp3", "public.mp3"}, {"wav", "com.microsoft.waveform-audio"},
        {"aif", "public.aiff-audio"}, {"aiff", "public.aiff-audio"},
        {"mp4", "public.mpeg-4"}, {"mov", "com.apple.quicktime-movie"},
        {"zip", "public.zip-archive"}, {"gz", "org.gnu.gnu-zip-archive"},
        {"tar", "public.tar-archive"}, {"bz2", "public.bzip2-archive"},
        {"jar", "com.sun.java-archive"}, {"class", "com.sun.java-class"},
        {"dmg", "com.apple.disk-image-udif"}, {"pkg", "com.apple.installer-package-archive"},
        {"app", "com.apple.application-bundle"}, {"exe", "com.microsoft.windows-executable"},
        {"o", "public.object-code"},
        {"ttf", "public.truetype-ttf-font"}, {"otf", "public.opentype-font"},
    };
    return table;
}

std::string lowered(std::string_view text)
{
    // Lowers each byte with std::tolower under the current C locale.
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const TypeInfo *findType(std::string_view identifier)
{
    // The index is built once, on the first lookup, from the rows of typeTable.
    static const std::unordered_map<std::string, const TypeInfo *> byId = [] {
        std::unordered_map<std::string, const TypeInfo *> m;
        for (const TypeInfo &t : typeTable())
            m.emplace(t.identifier, &t);
        return m;
    }();
    // The identifier is lowered first, so "Public.JPEG" finds "public.jpeg".
    auto it = byId.find(lowered(identifier));
    return it == byId.end() ? nullptr : it->second;
}

// wanted must already be lowercase; UTTypeConformsTo lowers it before the first call.
bool conformsTo(std::string_view identifier, const std::string &wanted, int depth = 0)
{
    // Checked before the table lookup, so an identifier the table lacks, such as a dyn. one, still
    // conforms to itself.
    if (lowered(identifier) == wanted)
        return true;
    const TypeInfo *info = findType(identifier);
    // The depth bound ends the walk even if parents formed a cycle; public.bash-script reaches
    // public.data in six steps, through shell-script, script, source-code, plain-text and text.
    if (!info || depth > 16)
        return false;
    // True as soon as any parent's chain reaches wanted.
    return std::any_of(info->parents.begin(), info->parents.end(), [&](const char *parent) {
        return conformsTo(parent, wanted, depth + 1);
    });
}

std::string dynamicIdentifier(const std::string &extension)
{
    // Each byte of the extension becomes two lowercase hex digits after "dyn.a": "xyz" gives
    // "dyn.a78797a".
    static const char hex[] = "0123456789abcdef";
    std::string out = "dyn.a";
    for (unsigned char c : extension) {
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

std::string_view lastName(std::string_view path)
{
    // Trailing slashes are dropped so "/a/b/" names "b"; the size check keeps a lone "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // Without a slash the whole path is the name; "/" itself yields an empty name.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string nameExtension(std::string_view name)
{
    // Only the last dot counts: "archive.tar.gz" gives "gz", ".profile" gives "profile", while
    // "name." and "README" give an empty extension.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

QString nameExtension(const QString &name)
{
    // The name goes through its native bytes and back, so it is split on the same bytes the byte
    // overload sees.
    return native::pathFromBytes(nameExtension(native::pathBytes(name).toStdString()));
}

std::string UTIForExtension(std::string_view extensionOrName)
{
    // Accepts a bare extension or a whole name: "txt" and "Notes.TXT" both give public.plain-text.
    const auto dot = extensionOrName.rfind('.');
    const std::string extension =
        lowered(dot == std::string_view::npos ? extensionOrName : extensionOrName.substr(dot + 1));
    // An empty extension, as from "name.", counts as plain data.
    if (extension.empty())
        return "public.data";
    const auto &table = extensionTable();
    auto it = table.find(extension);
    // An unknown extension is no error; it gets a dyn. identifier built from its bytes.
    return it == table.end() ? dynamicIdentifier(extension) : it->second;
}

std::string UTIForEntry(std::string_view name, EntryKind kind, bool anyExecuteBit)
{
    // Folders and links are typed by kind before the extension is looked at, so a folder named
    // x.app is public.folder.
    switch (kind) {
    case EntryKind::folder:
        return "public.folder";
    case EntryKind::symlink:
        return "public.symlink";
    case EntryKind::file:
        break;
    }
    const std::string extension = nameExtension(name);
    // Only a file without an extension is judged by its execute bits; "tool.sh" with a bit set is
    // still public.shell-script.
    if (extension.empty())
        return anyExecuteBit ? "public.unix-executable" : "public.data";
    return UTIForExtension(extension);
}

std::string UTI(const std::string &path)
{
    struct stat st {};
    const std::string_view name = lastName(path);
    // lstat, so a link is typed as a link; an item that cannot be examined is typed by its name
    // alone, giving public.data when it has no extension.
    if (lstat(path.c_str(), &st) != 0)
        return UTIForExtension(nameExtension(name));
    const EntryKind kind = S_ISDIR(st.st_mode) ? EntryKind::folder
                           : S_ISLNK(st.st_mode) ? EntryKind::symlink
                                                 : EntryKind::file;
    // 0111 covers the owner, group and other execute bits; any one of them is enough.
    return UTIForEntry(name, kind, (st.st_mode & 0111) != 0);
}

bool UTTypeConformsTo(std::string_view identifier, std::initializer_list<std::string_view> others)
{
    // True when the identifier conforms to any of the others; an empty list gives false.
    for (std::string_view other : others) {
        if (conformsTo(identifier, lowered(other)))
            return true;
    }
    return false;
}

std::string UTTypeCopyDescription(std::string_view identifier)
{
    const TypeInfo *info = findType(identifier);
    // Unknown identifiers, dyn. ones among them, have an empty description.
    return info ? info->description : std::string();
}

std::string UTIDescription(const std::string &path)
{
    // A folder reads "folder"; a file named notes.md reads "Markdown document".
    return UTTypeCopyDescription(UTI(path));
}

} // namespace TAV2020
