// The names of paths as the rules of what a reset keeps private match them:
// a path matches an entry of the tables when its last names are the entry's,
// whole names only, where a "*" in a name stands for any bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace pcore::pathnames {

// One name where a "*" stands for any bytes, cut at its "*".
struct NamePattern {
    std::string_view head, tail;   // before and after the "*"; the whole name when none
    bool star = false;

    explicit NamePattern(std::string_view pattern) : head(pattern)
    {
        if (const std::size_t at = pattern.find('*'); at != std::string_view::npos) {
            head = pattern.substr(0, at);
            tail = pattern.substr(at + 1);
            star = true;
        }
    }
    bool matches(std::string_view name) const
    {
        if (!star)
            return name == head;
        return name.size() >= head.size() + tail.size() && name.substr(0, head.size()) == head &&
               name.substr(name.size() - tail.size()) == tail;
    }
};

// Whether `name` is `pattern`, where a "*" stands for any bytes.
inline bool nameMatches(std::string_view name, std::string_view pattern)
{
    return NamePattern(pattern).matches(name);
}

// The path without the slashes that end it.
inline std::string_view trimmed(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// The last name of a path (without the slashes that end it).
inline std::string_view lastName(std::string_view path)
{
    path = trimmed(path);
    const std::size_t cut = path.rfind('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Whether the path ends with the names of `entry`, whole names only.
inline bool endsWithNames(std::string_view path, std::string_view entry)
{
    path = trimmed(path);
    for (;;) {
        const std::size_t cut = entry.rfind('/'), pathCut = path.rfind('/');
        const std::string_view want = cut == std::string_view::npos ? entry : entry.substr(cut + 1);
        const std::string_view name = pathCut == std::string_view::npos ? path : path.substr(pathCut + 1);
        if (name.empty() || !nameMatches(name, want))
            return false;
        if (cut == std::string_view::npos)
            return true;
        if (pathCut == std::string_view::npos)
            return false;
        entry = entry.substr(0, cut);
        path = path.substr(0, pathCut);
    }
}

// Whether a leading part of the path, shorter than the whole, is `place`.
inline bool isInside(std::string_view path, std::string_view place)
{
    // Most paths hold no name of the place: its last name, found nowhere in
    // the path (one pass), rules the place out.
    const std::string_view last = lastName(place);
    if (last.find('*') == std::string_view::npos && path.find(last) == std::string_view::npos)
        return false;
    for (std::size_t end = path.find('/', 1); end != std::string_view::npos; end = path.find('/', end + 1))
        if (endsWithNames(path.substr(0, end), place))
            return true;
    return false;
}

// The places of names in a table, found by a name's length: a name is
// compared only with the names of its length and the names with a "*".
class ByLength {
public:
    // `names` gives the last name of each place.
    template <typename Names>
    explicit ByLength(const Names &names)
    {
        std::size_t i = 0;
        for (const std::string_view name : names) {
            const NamePattern pattern(name);
            (pattern.star ? m_starred : m_byLength[bucket(name.size())]).push_back(i++);
        }
    }
    // Calls `each(i)` for the place of each name that may be `name`, until
    // it returns true; whether one did.
    template <typename Each>
    bool any(std::string_view name, const Each &each) const
    {
        for (const std::size_t i : m_byLength[bucket(name.size())])
            if (each(i))
                return true;
        for (const std::size_t i : m_starred)
            if (each(i))
                return true;
        return false;
    }

private:
    static constexpr std::size_t longest = 64;   // names this long or longer share the last list
    static std::size_t bucket(std::size_t size) { return size < longest ? size : longest; }
    std::array<std::vector<std::size_t>, longest + 1> m_byLength;
    std::vector<std::size_t> m_starred;
};

// Names, some with a "*", each asked of many names.
class NameSet {
public:
    explicit NameSet(std::vector<std::string_view> names) : m_names(std::move(names)), m_index(m_names) {}
    bool contains(std::string_view name) const
    {
        return m_index.any(name, [&](std::size_t i) { return nameMatches(name, m_names[i]); });
    }

private:
    std::vector<std::string_view> m_names;
    ByLength m_index;
};

} // namespace pcore::pathnames
