// The system's XML parser, behind one call: expat on Linux (Debian's
// libexpat), XmlLite on Windows (part of the system, loaded when a list is
// first read, so the programs import what they always did). What the
// elements mean is list_reading.cpp's; this only parses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "programs/platform/system.h"

namespace trackfold {

struct XmlAttribute {
    const char* name;  // UTF-8
    const char* value;
};

// Called at each element's start and end; a start that returns false stops
// the parse (ParseXmlFile returns Stopped).
struct XmlHandler {
    bool (*start)(void* context, const char* element, const XmlAttribute* attributes, size_t count, uint64_t line);
    void (*end)(void* context);
    void* context;
};

enum class XmlOutcome { Done, Stopped, Malformed, ReadError };

// Parses the open file of `size` bytes, its bytes [blankBegin, blankEnd)
// read as spaces (newlines kept): the <!DOCTYPE>, never parsed, so that no
// entity is declared, expanded or fetched. No DTD is processed. Malformed:
// `message` says what the parser found at `line`. ReadError: errno says why.
// Done: `line` is the last; a parser that lets a list end with elements
// open, or with none, says Done, and the caller tells.
XmlOutcome ParseXmlFile(File& file, uint64_t size, size_t blankBegin, size_t blankEnd, const XmlHandler& handler,
                        std::string& message, uint64_t& line);

}  // namespace trackfold
