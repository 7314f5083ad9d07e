#include "programs/printable.h"

#include <cstdint>
#include <cstdio>

namespace trackfold {

namespace {

// Where a backslash can be part of a name, it is doubled, so that a name
// holding the four characters \033 is not shown as one holding ESC. On
// Windows it only ever separates folders, and no name holds a control
// character.
#ifdef _WIN32
constexpr bool BackslashIsEscaped = false;
#else
constexpr bool BackslashIsEscaped = true;
#endif

// Marks and separators that reorder or break the rest of a line where a
// terminal shows it (a name holding U+202E reads backwards from there on):
// escaped as the controls are.
constexpr uint32_t LineControls[] = {
    0x061C,                                  // Arabic letter mark
    0x200E, 0x200F,                          // left-to-right, right-to-left mark
    0x2028, 0x2029,                          // line, paragraph separator
    0x202A, 0x202B, 0x202C, 0x202D, 0x202E,  // embeddings and overrides, and their end
    0x2066, 0x2067, 0x2068, 0x2069,          // isolates, and their end
};

constexpr bool AllTwoOrThreeBytesLong()
{
    for (uint32_t control : LineControls)
        if (control < 0x80 || control > 0xFFFF)
            return false;
    return true;
}
static_assert(AllTwoOrThreeBytesLong(), "IsLineControl looks at two- and three-byte sequences only");

// The code point of the two- or three-byte UTF-8 sequence at `text`.
constexpr uint32_t CodePoint(const unsigned char* text, size_t length)
{
    return length == 2 ? (uint32_t{text[0] & 0x1Fu} << 6) | (text[1] & 0x3Fu)
                       : (uint32_t{text[0] & 0x0Fu} << 12) | (uint32_t{text[1] & 0x3Fu} << 6) | (text[2] & 0x3Fu);
}

bool IsLineControl(const unsigned char* text, size_t length)
{
    if (length != 2 && length != 3)
        return false;
    const uint32_t codePoint = CodePoint(text, length);
    for (uint32_t control : LineControls)
        if (codePoint == control)
            return true;
    return false;
}

}  // namespace

size_t Utf8SequenceLength(const unsigned char* text, size_t left)
{
    const unsigned char lead = text[0];
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] > 0x9F) || (lead == 0xF0 && text[1] < 0x90) ||
        (lead == 0xF4 && text[1] > 0x8F))
        return 0;
    return length;
}

std::string PrintableName(const std::string& name)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        const unsigned char byte = bytes[i];
        size_t length = Utf8SequenceLength(bytes + i, name.size() - i);
        // U+0080-U+009F: the C1 controls, which some terminals obey too.
        const bool control = byte < 0x20 || byte == 0x7F || (length == 2 && byte == 0xC2 && bytes[i + 1] < 0xA0) ||
                             IsLineControl(bytes + i, length);
        if (byte == '\\' && BackslashIsEscaped) {
            shown += "\\\\";
            ++i;
            continue;
        }
        if (length != 0 && !control) {
            shown.append(name, i, length);
            i += length;
            continue;
        }
        if (length == 0)
            length = 1;
        for (size_t k = 0; k < length; ++k) {
            const unsigned char b = bytes[i + k];
            char escape[8];
            if (b == '\t' || b == '\n' || b == '\r')
                std::snprintf(escape, sizeof escape, "\\%c", b == '\t' ? 't' : b == '\n' ? 'n' : 'r');
            else
                std::snprintf(escape, sizeof escape, "\\%03o", b);
            shown += escape;
        }
        i += length;
    }
    return shown;
}

std::string JsonString(const std::string& text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = bytes[i];
        const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else if (IsLineControl(bytes + i, length)) {
            char escape[8];  // the same character, where a reader shows the text
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(CodePoint(bytes + i, length)));
            json += escape;
        } else {
            json.append(text, i, length);
        }
        i += length;
    }
    return json + "\"";
}

}  // namespace trackfold
