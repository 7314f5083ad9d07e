// The archives through libarchive, which reads zip (stored and deflated
// members, with their CRCs checked), 7z, and gzip and xz streams. On Linux
// it is loaded when a run first meets an archive, not when it starts, as
// the hashes' libraries are: linked, it would bring a dozen libraries into
// every plain conversion. Where it is built in from source
// (TRACKFOLD_ARCHIVE_LINKED), its functions are taken as they are.
#include "archives/archives.h"

#include <archive.h>
#include <archive_entry.h>
#ifndef TRACKFOLD_ARCHIVE_LINKED
#include <dlfcn.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace trackfold {

namespace {

#define TRACKFOLD_STRING(x) #x
#define TRACKFOLD_ARCHIVE_SONAME(major) "libarchive.so." TRACKFOLD_STRING(major)
// libarchive's shared library has kept the name .so.13 since version 3.0.
#define TRACKFOLD_ARCHIVE_SONAME_MAJOR 13

struct Library {
    bool loaded = false;
    char why[200] = {};
    decltype(&archive_read_new) readNew = nullptr;
    decltype(&archive_read_support_format_zip) formatZip = nullptr;
    decltype(&archive_read_support_format_7zip) format7zip = nullptr;
    decltype(&archive_read_support_format_raw) formatRaw = nullptr;
    decltype(&archive_read_support_filter_gzip) filterGzip = nullptr;
    decltype(&archive_read_support_filter_xz) filterXz = nullptr;
    decltype(&archive_read_set_read_callback) setRead = nullptr;
    decltype(&archive_read_set_seek_callback) setSeek = nullptr;
    decltype(&archive_read_set_callback_data) setData = nullptr;
    decltype(&archive_read_open1) open = nullptr;
    decltype(&archive_read_next_header) nextHeader = nullptr;
    decltype(&archive_read_data) data = nullptr;
    decltype(&archive_read_free) free = nullptr;
    decltype(&archive_error_string) errorString = nullptr;
    decltype(&archive_entry_pathname) pathname = nullptr;
    decltype(&archive_entry_filetype) filetype = nullptr;
    decltype(&archive_entry_is_encrypted) isEncrypted = nullptr;
};

#ifdef TRACKFOLD_ARCHIVE_LINKED
// Linked in (the Windows programs, the page): the functions are at hand.
#define TRACKFOLD_TAKE(field, function) (l.field = function, true)
#else
template <typename Function>
bool Resolve(void* library, const char* name, Function& function, Library& l)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr)
        std::snprintf(l.why, sizeof l.why, "%s", dlerror());
    return function != nullptr;
}
#define TRACKFOLD_TAKE(field, function) Resolve(handle, #function, l.field, l)
#endif

const Library& Loaded()
{
    static const Library library = [] {
        Library l;
#ifndef TRACKFOLD_ARCHIVE_LINKED
        void* const handle = dlopen(TRACKFOLD_ARCHIVE_SONAME(TRACKFOLD_ARCHIVE_SONAME_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::snprintf(l.why, sizeof l.why, "%s", dlerror());
            return l;
        }
#endif
        l.loaded = TRACKFOLD_TAKE(readNew, archive_read_new) &&
                   TRACKFOLD_TAKE(formatZip, archive_read_support_format_zip) &&
                   TRACKFOLD_TAKE(format7zip, archive_read_support_format_7zip) &&
                   TRACKFOLD_TAKE(formatRaw, archive_read_support_format_raw) &&
                   TRACKFOLD_TAKE(filterGzip, archive_read_support_filter_gzip) &&
                   TRACKFOLD_TAKE(filterXz, archive_read_support_filter_xz) &&
                   TRACKFOLD_TAKE(setRead, archive_read_set_read_callback) &&
                   TRACKFOLD_TAKE(setSeek, archive_read_set_seek_callback) &&
                   TRACKFOLD_TAKE(setData, archive_read_set_callback_data) &&
                   TRACKFOLD_TAKE(open, archive_read_open1) &&
                   TRACKFOLD_TAKE(nextHeader, archive_read_next_header) &&
                   TRACKFOLD_TAKE(data, archive_read_data) && TRACKFOLD_TAKE(free, archive_read_free) &&
                   TRACKFOLD_TAKE(errorString, archive_error_string) &&
                   TRACKFOLD_TAKE(pathname, archive_entry_pathname) &&
                   TRACKFOLD_TAKE(filetype, archive_entry_filetype) &&
                   TRACKFOLD_TAKE(isEncrypted, archive_entry_is_encrypted);
        return l;
    }();
    return library;
}
#undef TRACKFOLD_TAKE

struct archive* Handle(Archive& archive) { return static_cast<struct archive*>(archive.handle); }

std::string ErrorOf(Archive& archive, const char* otherwise)
{
    const char* text = Loaded().errorString(Handle(archive));
    return text != nullptr && text[0] != '\0' ? text : otherwise;
}

la_ssize_t ReadCallback(struct archive*, void* context, const void** block)
{
    Archive& archive = *static_cast<Archive*>(context);
    size_t got = 0;
    if (!archive.bytes.read(archive.bytes.context, archive.buffer, sizeof archive.buffer, got))
        return -1;
    archive.position += got;
    *block = archive.buffer;
    return static_cast<la_ssize_t>(got);
}

la_int64_t SeekCallback(struct archive*, void* context, la_int64_t offset, int whence)
{
    Archive& archive = *static_cast<Archive*>(context);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(archive.position)
                                              : static_cast<int64_t>(archive.bytes.size);
    const int64_t to = base + offset;
    if (to < 0 || !archive.bytes.seek(archive.bytes.context, static_cast<uint64_t>(to)))
        return ARCHIVE_FATAL;
    archive.position = static_cast<uint64_t>(to);
    return to;
}

}  // namespace

bool OpenArchive(Archive& archive, const ArchiveBytes& bytes, std::string& why)
{
    const Library& l = Loaded();
    if (!l.loaded) {
        why = std::string("cannot be opened as an archive: libarchive could not be loaded (") + l.why +
              "); on Debian: apt-get install libarchive13";
        return false;
    }
    archive.bytes = bytes;
    archive.position = 0;
    struct archive* const a = l.readNew();
    if (a == nullptr) {
        why = "cannot be opened as an archive: out of memory";
        return false;
    }
    archive.handle = a;
    // Only what collectors' sets come as; raw takes the one file of a
    // gzip or xz stream. No format that could write outside the image
    // (links, devices) has any way out of here: members are read to memory.
    l.formatZip(a);
    l.format7zip(a);
    l.formatRaw(a);
    l.filterGzip(a);
    l.filterXz(a);
    l.setRead(a, ReadCallback);
    if (bytes.seek != nullptr)
        l.setSeek(a, SeekCallback);
    l.setData(a, &archive);
    if (l.open(a) == ARCHIVE_OK)
        return true;
    why = "cannot be read as an archive: " + ErrorOf(archive, "its format is not one this program reads");
    CloseArchive(archive);
    return false;
}

NextMember ReadMemberHeader(Archive& archive, ArchiveMember& member, std::string& why)
{
    const Library& l = Loaded();
    struct archive_entry* entry = nullptr;
    const int status = l.nextHeader(Handle(archive), &entry);
    if (status == ARCHIVE_EOF)
        return NextMember::End;
    if (status < ARCHIVE_WARN || entry == nullptr) {
        why = ErrorOf(archive, "its next member cannot be read");
        return NextMember::Failed;
    }
    const char* name = l.pathname(entry);
    member.name = name != nullptr ? name : "";
    member.isFile = l.filetype(entry) == AE_IFREG;
    member.encrypted = l.isEncrypted(entry) != 0;
    return NextMember::Member;
}

MemberBytes ReadMemberBytes(Archive& archive, unsigned char* data, uint64_t limit, uint64_t& got, std::string& why)
{
    const Library& l = Loaded();
    got = 0;
    for (;;) {
        // One byte past the limit tells a member that holds more from one
        // that ends there, and nothing past it is inflated.
        unsigned char past;
        const bool full = got == limit;
        const la_ssize_t n = full ? l.data(Handle(archive), &past, 1)
                                  : l.data(Handle(archive), data + got, static_cast<size_t>(limit - got));
        if (n < 0) {
            why = ErrorOf(archive, "its data cannot be inflated");
            return MemberBytes::Failed;
        }
        if (n == 0)
            return MemberBytes::Whole;
        if (full)
            return MemberBytes::TooLarge;
        got += static_cast<uint64_t>(n);
    }
}

void CloseArchive(Archive& archive)
{
    if (archive.handle != nullptr)
        Loaded().free(Handle(archive));
    archive.handle = nullptr;
}

}  // namespace trackfold
