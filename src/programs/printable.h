// File names as a person or a JSON reader takes them: a name may hold any
// byte but '/' and NUL, and a terminal obeys the control characters among them.
#pragma once

#include <cstddef>
#include <string>

namespace trackfold {

// The length of the well-formed UTF-8 sequence at `text` (`left` bytes
// remain), or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* text, size_t left);

// `name` for a terminal or a log line: tab, newline and carriage return as
// \t, \n and \r; every other control character (C0, DEL, and C1 as UTF-8)
// and every byte that is not part of well-formed UTF-8 as \ooo, the octal of
// each byte (ESC is \033). A backslash is shown as \\ on POSIX, where a
// name may hold one, and as it is on Windows, where it separates folders.
// The name used to open the file is never this one.
std::string PrintableName(const std::string& name);

// `text` as a JSON string, quotes included; a byte that is not part of
// well-formed UTF-8 (a Linux file name may hold any) becomes U+FFFD, so the
// document stays valid.
std::string JsonString(const std::string& text);

}  // namespace trackfold
