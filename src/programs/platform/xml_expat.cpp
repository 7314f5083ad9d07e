// ParseXmlFile with expat. No DTD reaches it (the <!DOCTYPE> is blanked),
// parameter entities are never parsed, and an entity declaration, should
// one come all the same, stops the parse: nothing is expanded or fetched.
#include <expat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "programs/platform/xml_reader.h"

namespace trackfold {

namespace {

// Feeds a file to expat chunk by chunk and turns its callbacks into calls on the caller's
// XmlHandler. One ExpatState, on ParseXmlFile's stack, is the user data the three callbacks share.
// A callback has no return value to end the loop with, so it sets a flag and stops the parser;
// XML_ParseBuffer then fails, and the loop reads the flags to tell that stop from malformed XML.
struct ExpatState {
    XML_Parser parser = nullptr;
    const XmlHandler* handler = nullptr;
    bool stopped = false;
    bool entity = false;
    std::vector<XmlAttribute> attributes;
};

void OnStart(void* data, const XML_Char* element, const XML_Char** attributes)
{
    auto& state = *static_cast<ExpatState*>(data);
    // Reused from element to element: the array given to start holds only during that call.
    state.attributes.clear();
    // Names and values alternate up to a null: two attributes are four pointers, so two rounds.
    for (const XML_Char** at = attributes; *at != nullptr; at += 2)
        state.attributes.push_back({at[0], at[1]});
    if (!state.handler->start(state.handler->context, element, state.attributes.data(), state.attributes.size(),
                              XML_GetCurrentLineNumber(state.parser))) {
        state.stopped = true;
        XML_StopParser(state.parser, XML_FALSE);
    }
}

void OnEnd(void* data, const XML_Char*)
{
    auto& state = *static_cast<ExpatState*>(data);
    state.handler->end(state.handler->context);
}

void OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*)
{
    auto& state = *static_cast<ExpatState*>(data);
    state.entity = true;
    XML_StopParser(state.parser, XML_FALSE);
}

}  // namespace

XmlOutcome ParseXmlFile(File& file, uint64_t size, size_t blankBegin, size_t blankEnd, const XmlHandler& handler,
                        std::string& message, uint64_t& line)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        errno = ENOMEM;
        return XmlOutcome::ReadError;
    }
    ExpatState state;
    state.parser = parser;
    state.handler = &handler;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetEntityDeclHandler(parser, OnEntityDeclaration);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    constexpr size_t Chunk = 256 * 1024;
    XmlOutcome outcome = XmlOutcome::Done;
    for (uint64_t offset = 0;;) {
        void* buffer = XML_GetBuffer(parser, Chunk);
        size_t got = 0;
        if (buffer == nullptr) {
            errno = ENOMEM;
            outcome = XmlOutcome::ReadError;
            break;
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        if (offset < size && !file.ReadAt(bytes, Chunk, offset, got)) {
            outcome = XmlOutcome::ReadError;
            break;
        }
        // The range counts from the start of the file, hence offset + i: [262140, 262150) blanks
        // the last 4 bytes of the first full chunk and the first 6 of the next.
        for (size_t i = 0; i < got; ++i)
            if (offset + i >= blankBegin && offset + i < blankEnd && bytes[i] != '\n' && bytes[i] != '\r')
                bytes[i] = ' ';
        offset += got;
        // The end is a round that reads nothing: with full reads, 300000 bytes take rounds of
        // 262144, 37856 and 0. That empty last call lets expat report elements left open.
        const bool last = got == 0;
        if (XML_ParseBuffer(parser, static_cast<int>(got), last) == XML_STATUS_ERROR) {
            line = XML_GetCurrentLineNumber(parser);
            // Tested before expat's own error code, which for a stopped parse says only that it
            // was aborted.
            if (state.stopped || state.entity) {
                outcome = XmlOutcome::Stopped;
                message = state.entity ? "entity" : "";
            } else {
                outcome = XmlOutcome::Malformed;
                message = XML_ErrorString(XML_GetErrorCode(parser));
            }
            break;
        }
        if (last) {
            line = XML_GetCurrentLineNumber(parser);
            break;
        }
    }
    XML_ParserFree(parser);
    return outcome;
}

}  // namespace trackfold
