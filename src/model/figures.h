// The words of the findings and of the lists' rows name their figures in
// braces: "zone {zone}, track {track}". One walk of such a text serves the
// build's check that every brace names a figure its table knows, and the
// filling in of the figures when the words are said.
#pragma once

#include <cstddef>

namespace trackfold {

// Where the name after the '{' at `text[open]` ends, at its '}'; 0 when it
// does not end before another '{' or the end of the text.
constexpr size_t FigureNameEnd(const char* text, size_t open)
{
    for (size_t i = open + 1; text[i] != '\0'; ++i) {
        if (text[i] == '}')
            return i;
        if (text[i] == '{')
            return 0;
    }
    return 0;
}

// Whether the `length` characters at `name` are the whole of `known`.
constexpr bool IsFigureName(const char* name, size_t length, const char* known)
{
    size_t i = 0;
    while (i < length && known[i] == name[i])
        ++i;
    return i == length && known[i] == '\0';
}

// Whether every brace of `text` encloses a name that `known(name, length)`
// takes, with no brace left open or closed alone.
template <typename Known>
constexpr bool FiguresKnown(const char* text, Known known)
{
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == '}')
            return false;
        if (text[i] != '{')
            continue;
        const size_t end = FigureNameEnd(text, i);
        if (end == 0 || !known(text + i + 1, end - i - 1))
            return false;
        i = end;
    }
    return true;
}

// Walks `text`, whose figures the build checked: each run of plain text goes
// to `plain(run, count)`, each figure's name to `figure(name, length)`.
template <typename Plain, typename Figure>
void WalkFigures(const char* text, Plain plain, Figure figure)
{
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        if (text[i] != '{' && text[i] != '\0')
            continue;
        if (i > start)
            plain(text + start, i - start);
        if (text[i] == '\0')
            return;
        const size_t end = FigureNameEnd(text, i);
        figure(text + i + 1, end - i - 1);
        start = end + 1;
        i = end;
    }
}

}  // namespace trackfold
