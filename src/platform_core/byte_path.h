// A path as the kernel has it: bytes, which need not be UTF-8. The only form
// in which a path reaches a system call; the Qt layer converts to and from it
// in native/native_path.h alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace pcore {

class BytePath {
public:
    BytePath() = default;
    explicit BytePath(std::string bytes) : m_bytes(std::move(bytes)) {}
    explicit BytePath(const char *bytes) : m_bytes(bytes) {}

    const std::string &bytes() const { return m_bytes; }
    const char *c_str() const { return m_bytes.c_str(); }
    bool empty() const { return m_bytes.empty(); }
    // Whether the bytes hold a NUL byte. No name can: a system call reads the
    // path only up to it, so such a path names another item than it shows.
    bool holdsNul() const { return m_bytes.find('\0') != std::string::npos; }

    // The path with `name` appended after one slash.
    BytePath operator/(std::string_view name) const;
    // The same in place, and back: a walk keeps one path for its way down.
    void append(std::string_view name);
    std::size_t size() const { return m_bytes.size(); }
    void truncate(std::size_t size) { m_bytes.resize(size); }

    // The last name, as written: "a/b" and "a/b/" end in "b", "b" in "b";
    // "/" and "" have none (""). Nothing is resolved: "a/.." ends in "..".
    std::string name() const;
    // The path without its last name, as written: "a/b" and "a/b/" in "a",
    // "/b" in "/", "b" in "."; "/" is its own parent and "" is in ".".
    BytePath parent() const;

    friend bool operator==(const BytePath &a, const BytePath &b) { return a.m_bytes == b.m_bytes; }

private:
    std::string m_bytes;
};

// The length (1..4) of the valid UTF-8 sequence at the start of `p` (`left`
// bytes), with its code point in `code`; 0 when the first byte starts none
// (overlong forms, surrogates and code points above U+10FFFF included).
int utf8Sequence(const unsigned char *p, std::size_t left, char32_t &code);

} // namespace pcore

template <>
struct std::hash<pcore::BytePath> {
    std::size_t operator()(const pcore::BytePath &path) const noexcept
    {
        return std::hash<std::string>()(path.bytes());
    }
};
