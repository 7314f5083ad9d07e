// What a converted image is called when it is made beside the image it came
// from: the page offers it for download under this name, and the programs
// write it so when images are dropped on them in Explorer. The name says the
// layout the image is now in: disk.img becomes disk-full.img, and
// disk-full.img disk-stored.img. Names are in whatever characters the system
// spells them (bytes, UTF-8 or UTF-16); only '.', '-' and ASCII are looked at.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "model/image/judge.h"

namespace trackfold {

namespace result_name_detail {

template <typename Char>
std::basic_string<Char> Spelt(const char* text)
{
    std::basic_string<Char> spelt;
    for (; *text != '\0'; ++text)
        spelt += static_cast<Char>(*text);
    return spelt;
}

template <typename Char>
bool EndsWith(const std::basic_string<Char>& text, const std::basic_string<Char>& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <typename Char>
Char AsciiLower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Whether `text` is `ascii` (lower case), ASCII letters' case aside.
template <typename Char>
bool IsAsciiCaseless(const std::basic_string<Char>& text, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != '\0'; ++i) {
        if (i == text.size() || AsciiLower(text[i]) != static_cast<Char>(ascii[i]))
            return false;
    }
    return i == text.size();
}

// Whether two names are one, ASCII letters' case aside, as Windows and the
// page's downloads take them.
template <typename Char>
bool SameName(const std::basic_string<Char>& a, const std::basic_string<Char>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// Where the extension begins: at the last dot, unless that is the first
// character (".img" is a name with no extension); npos for none.
template <typename Char>
size_t ExtensionAt(const std::basic_string<Char>& name)
{
    const size_t dot = name.rfind(static_cast<Char>('.'));
    return dot != std::basic_string<Char>::npos && dot > 0 ? dot : std::basic_string<Char>::npos;
}

}  // namespace result_name_detail

// The name of the image `direction` makes of the file called `name` (no
// folder in it): its name without the extension, less a "-full" or
// "-stored" it ends in, then "-full" (folded) or "-stored" (unfolded) and
// the extension, .img for a name that has none. An extension that names a
// layout (.full or .stored, case aside) says it alone: the result takes
// the extension its own layout is known by, .full or .img, as in
// "trackfold disk.img disk.full", so disk.full becomes disk.img.
// A name that already says the result's layout (a stored-track image called
// disk-full.img or disk.full) would so give the result the file's own name,
// and a list or a checksum file two entries of one name: the name the file
// has keeps its word, and the result's is added (disk-full-full.img,
// disk-full.full).
template <typename Char>
std::basic_string<Char> ConvertedName(const std::basic_string<Char>& name, Direction direction)
{
    using namespace result_name_detail;
    const size_t dot = ExtensionAt(name);
    const bool fold = direction == Direction::Fold;
    const std::basic_string<Char> layoutWord = Spelt<Char>(fold ? "-full" : "-stored");
    const std::basic_string<Char> extension =
        dot == std::basic_string<Char>::npos ? Spelt<Char>(".img") : name.substr(dot);
    std::basic_string<Char> base = name.substr(0, dot);
    for (const char* layout : {"-full", "-stored"}) {
        if (EndsWith(base, Spelt<Char>(layout))) {
            base.resize(base.size() - Spelt<Char>(layout).size());
            break;
        }
    }
    std::basic_string<Char> converted;
    if (dot != std::basic_string<Char>::npos &&
        (IsAsciiCaseless(name.substr(dot), ".full") || IsAsciiCaseless(name.substr(dot), ".stored")))
        converted = base + Spelt<Char>(fold ? ".full" : ".img");
    else
        converted = base + layoutWord + extension;
    return SameName(converted, name) ? name.substr(0, dot) + layoutWord + extension : converted;
}

// What the name to try when `name` is taken holds before its number and
// after it: "disk-full (" and ").img".
template <typename Char>
std::pair<std::basic_string<Char>, std::basic_string<Char>> AroundNumber(const std::basic_string<Char>& name)
{
    using namespace result_name_detail;
    const size_t dot = ExtensionAt(name);
    return {name.substr(0, dot) + Spelt<Char>(" ("),
            Spelt<Char>(")") + (dot == std::basic_string<Char>::npos ? std::basic_string<Char>() : name.substr(dot))};
}

// The name to try when `name` is taken, `number` counting from 1:
// "disk-full (1).img", then "disk-full (2).img", as Windows numbers copies.
// The page numbers the names of its saved results so too (AroundNumber).
template <typename Char>
std::basic_string<Char> NumberedName(const std::basic_string<Char>& name, unsigned number)
{
    using namespace result_name_detail;
    const auto around = AroundNumber(name);
    return around.first + Spelt<Char>(std::to_string(number).c_str()) + around.second;
}

}  // namespace trackfold
