// ParseXmlFile with XmlLite, the parser Windows has carried since Vista
// (and Wine too). There is no import library for it, and the programs
// import only kernel32 and msvcrt, so xmllite.dll is loaded from the
// system folder when the first list is read. DTDs are prohibited: the
// <!DOCTYPE> a list may carry is blanked before XmlLite sees it, so nothing
// is declared, expanded or fetched.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "programs/platform/xml_reader.h"

namespace trackfold {

namespace {

// IID_IXmlReader, given here: its definition is in no library the programs link.
constexpr GUID XmlReaderId = {0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateXmlReaderFunction LoadXmlLite()
{
    static CreateXmlReaderFunction create = [] {
        HMODULE module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr)
            module = LoadLibraryW(L"xmllite.dll");  // a system without the search flags
        return module == nullptr ? nullptr
                                 : reinterpret_cast<CreateXmlReaderFunction>(
                                       reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
    }();
    return create;
}

// The list's bytes as the stream XmlLite reads, its <!DOCTYPE> blanked. It
// lives on the stack of one parse: the counts are for XmlLite's sake only.
struct ListStream : ISequentialStream {
    File* file = nullptr;
    uint64_t size = 0, offset = 0;
    size_t blankBegin = 0, blankEnd = 0;
    bool failed = false;
    int error = 0;
    uint64_t lines = 1;  // of the bytes read so far
    int readsAtEnd = 0;
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream)) {
            *object = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG wanted, ULONG* read) override
    {
        size_t got = 0;
        // Wine's XmlLite asks again and again at the end of a list cut
        // short: the second ask past the end fails, and the parse stops.
        if (offset >= size && ++readsAtEnd > 1)
            return E_FAIL;
        if (offset < size && !file->ReadAt(static_cast<unsigned char*>(data), wanted, offset, got)) {
            failed = true;
            error = errno;
            return E_FAIL;
        }
        auto* bytes = static_cast<unsigned char*>(data);
        for (size_t i = 0; i < got; ++i) {
            lines += bytes[i] == '\n';
            if (offset + i >= blankBegin && offset + i < blankEnd && bytes[i] != '\n' && bytes[i] != '\r')
                bytes[i] = ' ';
        }
        offset += got;
        if (read != nullptr)
            *read = static_cast<ULONG>(got);
        return got < wanted ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
};

std::string Utf8(const WCHAR* text, UINT length)
{
    if (length == 0)
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

}  // namespace

XmlOutcome ParseXmlFile(File& file, uint64_t size, size_t blankBegin, size_t blankEnd, const XmlHandler& handler,
                        std::string& message, uint64_t& line)
{
    const CreateXmlReaderFunction create = LoadXmlLite();
    IXmlReader* reader = nullptr;
    if (create == nullptr || FAILED(create(XmlReaderId, reinterpret_cast<void**>(&reader), nullptr))) {
        errno = ENOSYS;
        return XmlOutcome::ReadError;
    }
    ListStream stream;
    stream.file = &file;
    stream.size = size;
    stream.blankBegin = blankBegin;
    stream.blankEnd = blankEnd;
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    XmlOutcome outcome = XmlOutcome::Done;
    HRESULT result = reader->SetInput(static_cast<ISequentialStream*>(&stream));
    std::vector<std::string> texts;  // names and values, then pointed to
    std::vector<XmlAttribute> attributes;
    XmlNodeType type = XmlNodeType_None;
    UINT lastLine = 0, lastColumn = 0;
    while (SUCCEEDED(result) && (result = reader->Read(&type)) == S_OK) {
        // Wine's XmlLite reports the end of a list cut short as one
        // whitespace node after another, all at the same place, without
        // end: once the whole file is read, a node where the last one was
        // ends the parse, and list_reading.cpp tells the elements left open.
        if (type == XmlNodeType_None)
            break;
        if (stream.readsAtEnd > 0) {
            UINT atLine = 0, atColumn = 0;
            reader->GetLineNumber(&atLine);
            reader->GetLinePosition(&atColumn);
            if (atLine == lastLine && atColumn == lastColumn)
                break;
            lastLine = atLine;
            lastColumn = atColumn;
        }
        if (type == XmlNodeType_EndElement) {
            handler.end(handler.context);
            continue;
        }
        if (type != XmlNodeType_Element)
            continue;
        UINT number = 0;
        reader->GetLineNumber(&number);
        const bool empty = reader->IsEmptyElement() != FALSE;
        const WCHAR* text = nullptr;
        UINT length = 0;
        texts.clear();
        reader->GetLocalName(&text, &length);
        texts.push_back(Utf8(text, length));
        for (HRESULT at = reader->MoveToFirstAttribute(); at == S_OK; at = reader->MoveToNextAttribute()) {
            reader->GetLocalName(&text, &length);
            texts.push_back(Utf8(text, length));
            reader->GetValue(&text, &length);
            texts.push_back(Utf8(text, length));
        }
        reader->MoveToElement();
        attributes.clear();
        for (size_t i = 1; i + 1 < texts.size(); i += 2)
            attributes.push_back({texts[i].c_str(), texts[i + 1].c_str()});
        if (!handler.start(handler.context, texts[0].c_str(), attributes.data(), attributes.size(), number)) {
            line = number;
            outcome = XmlOutcome::Stopped;
            break;
        }
        if (empty)
            handler.end(handler.context);
    }
    if (outcome == XmlOutcome::Done)
        line = stream.lines;
    if (outcome == XmlOutcome::Done && FAILED(result) && stream.readsAtEnd <= 1) {
        UINT number = 0;
        reader->GetLineNumber(&number);
        line = number;
        if (stream.failed) {
            errno = stream.error;
            outcome = XmlOutcome::ReadError;
        } else {
            char code[64];
            std::snprintf(code, sizeof code, "XmlLite error 0x%08lx", static_cast<unsigned long>(result));
            message = code;
            outcome = XmlOutcome::Malformed;
        }
    }
    reader->Release();
    return outcome;
}

}  // namespace trackfold
