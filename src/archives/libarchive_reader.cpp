// The archives through libarchive, which reads zip (stored and deflated
// members, with their CRCs checked), 7z, and gzip and xz streams. On Linux
// it is loaded when a run first meets an archive, not when it starts, as
// the hashes' libraries are: linked, it would bring a dozen libraries into
// every plain conversion. Where it is built in from source
// (TRACKFOLD_ARCHIVE_LINKED), its functions are taken as they are.
#include "archives/archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>
#ifndef TRACKFOLD_ARCHIVE_LINKED
#include <dlfcn.h>
#include <locale.h>
#endif

#include <algorithm>
#include <cerrno>
#ifdef _WIN32
#include <exception>
#include <filesystem>
#endif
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
    // Built in, a name is asked for in UTF-8 first (below).
    decltype(&archive_entry_pathname_utf8) pathnameUtf8 = nullptr;
    decltype(&archive_entry_filetype) filetype = nullptr;
    decltype(&archive_entry_is_encrypted) isEncrypted = nullptr;
    decltype(&archive_filter_count) filterCount = nullptr;
    decltype(&crc32) crc = nullptr;  // zlib's, which libarchive inflates with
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
                   TRACKFOLD_TAKE(isEncrypted, archive_entry_is_encrypted) &&
                   TRACKFOLD_TAKE(filterCount, archive_filter_count);
        // Every name in UTF-8, whatever the locale (the programs set none)
        // or the system's code page: libarchive converts a member's name
        // from what its archive says it is in (UTF-8, or a zip's DOS code
        // page); without, a name of any letter beyond ASCII came out empty.
#ifdef TRACKFOLD_ARCHIVE_LINKED
        l.pathnameUtf8 = archive_entry_pathname_utf8;
        l.crc = crc32;
#else
        l.loaded = l.loaded && TRACKFOLD_TAKE(pathnameUtf8, archive_entry_pathname_utf8);
        void* const zlib = l.loaded ? dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
        l.loaded = zlib != nullptr && Resolve(zlib, "crc32", l.crc, l);
#endif
        return l;
    }();
    return library;
}
#undef TRACKFOLD_TAKE

struct archive* Handle(Archive& archive) { return static_cast<struct archive*>(archive.handle); }

// libarchive gives a member's name in the locale's characters, and the
// programs set none: under "C" a name of any letter beyond ASCII came out
// empty. Each call that reads names runs in C.UTF-8 (glibc has it built
// in), on this thread alone, so that messages and the rest of the run are
// untouched.
struct NamesInUtf8 {
#ifdef TRACKFOLD_ARCHIVE_LINKED
    NamesInUtf8() {}
#else
    locale_t previous = nullptr;
    NamesInUtf8()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (utf8 != nullptr)
            previous = uselocale(utf8);
    }
    ~NamesInUtf8()
    {
        if (previous != nullptr)
            uselocale(previous);
    }
#endif
};

std::string ErrorOf(Archive& archive, const char* otherwise)
{
    const char* text = Loaded().errorString(Handle(archive));
    return text != nullptr && text[0] != '\0' ? text : otherwise;
}

// Keeps the last 8 bytes the stream has given: a gzip stream's trailer.
void KeepTail(Archive& archive, const unsigned char* data, size_t size)
{
    for (size_t i = size > 8 ? size - 8 : 0; i < size; ++i)
        archive.tail[archive.tailSeen++ % 8] = data[i];
}

la_ssize_t ReadCallback(struct archive*, void* context, const void** block)
{
    Archive& archive = *static_cast<Archive*>(context);
    *block = archive.buffer;
    if (archive.pending > 0) {
        const size_t pending = archive.pending;
        archive.pending = 0;
        return static_cast<la_ssize_t>(pending);
    }
    size_t got = 0;
    if (!archive.bytes.read(archive.bytes.context, archive.buffer, sizeof archive.buffer, got))
        return -1;
    archive.position += got;
    KeepTail(archive, archive.buffer, got);
    return static_cast<la_ssize_t>(got);
}

// Whether the gzip stream's trailer holds the CRC and the length (modulo
// 2^32) of what it inflated to. One stream of several joined (cat a.gz
// b.gz) has the last one's only, and is taken as damaged.
bool GzipTrailerMatches(const Archive& archive)
{
    if (archive.tailSeen < 8)
        return false;
    uint32_t fields[2] = {};
    for (int i = 0; i < 8; ++i)
        fields[i / 4] |= static_cast<uint32_t>(archive.tail[(archive.tailSeen + i) % 8]) << (8 * (i % 4));
    return fields[0] == archive.crc && fields[1] == static_cast<uint32_t>(archive.inflated);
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
    const NamesInUtf8 names;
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
    // The archive is what its first bytes say, and only that: a zip or a
    // 7z archive is not looked for inside a gzip or xz stream (disk.zip.gz
    // holds disk.zip, an archive inside the archive), nor a stream inside a
    // zip. Raw takes the one file of a stream. Members are read to memory,
    // so no format could write anywhere.
    size_t got = 0;
    if (!bytes.read(bytes.context, archive.buffer, sizeof archive.buffer, got)) {
        why = std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
        CloseArchive(archive);
        return false;
    }
    const ArchiveSignature* const signature = ArchiveSignatureOf(archive.buffer, got);
    archive.kind = signature != nullptr ? signature->kind : ArchiveKind::None;
    if (bytes.seek != nullptr && !bytes.seek(bytes.context, 0)) {
        why = std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
        CloseArchive(archive);
        return false;
    }
    if (bytes.seek == nullptr) {
        archive.pending = got;
        archive.position = got;
        KeepTail(archive, archive.buffer, got);
    }
    if (archive.kind == ArchiveKind::Zip)
        l.formatZip(a);
    else if (archive.kind == ArchiveKind::SevenZip)
        l.format7zip(a);
    else
        l.formatRaw(a);
    if (archive.kind == ArchiveKind::Gzip)
        l.filterGzip(a);
    if (archive.kind == ArchiveKind::Xz)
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
    const NamesInUtf8 names;
    const Library& l = Loaded();
    struct archive_entry* entry = nullptr;
    const int status = l.nextHeader(Handle(archive), &entry);
    if (status == ARCHIVE_EOF)
        return NextMember::End;
    if (status < ARCHIVE_WARN || entry == nullptr) {
        why = ErrorOf(archive, "its next member cannot be read");
        return NextMember::Failed;
    }
    const char* name = l.pathnameUtf8 != nullptr ? l.pathnameUtf8(entry) : nullptr;
    if (name == nullptr)
        name = l.pathname(entry);  // bytes no conversion takes, as they are
    member.name = name != nullptr ? name : "";
#ifdef _WIN32
    // Windows' libarchive holds a name it read as UTF-16 (7z's, a zip's
    // marked UTF-8) and gives it in UTF-8 only through the code page.
    if (const wchar_t* wide = member.name.empty() ? archive_entry_pathname_w(entry) : nullptr) {
        try {
            member.name = std::filesystem::path(wide).u8string();
        } catch (const std::exception&) {
            member.name.clear();  // a lone surrogate: no name, as for any name that cannot be read
        }
    }
#endif
    member.isFile = l.filetype(entry) == AE_IFREG;
    member.encrypted = l.isEncrypted(entry) != 0;
    // A stream's raw file sits under its one filter and the bytes as read;
    // a second filter is a stream inside the stream, which libarchive would
    // inflate too.
    member.nested = HoldsOneUnnamedFile(archive.kind) && l.filterCount(Handle(archive)) > 2;
    archive.crc = l.crc(0, nullptr, 0);
    archive.inflated = 0;
    return NextMember::Member;
}

MemberBytes SkimMemberBytes(Archive& archive, unsigned char* data, uint64_t keep, uint64_t limit, uint64_t& got,
                            std::string& why)
{
    const Library& l = Loaded();
    got = 0;
    unsigned char skimmed[16 * 1024];  // where the bytes past `keep` go, to be counted
    for (;;) {
        // One byte past the limit tells a member that holds more from one
        // that ends there, and nothing past it is inflated.
        const bool full = got == limit;
        unsigned char* const into = got < keep ? data + got : skimmed;
        const uint64_t room = full ? 1 : std::min<uint64_t>(limit - got, got < keep ? keep - got : sizeof skimmed);
        const la_ssize_t n = l.data(Handle(archive), into, static_cast<size_t>(room));
        if (n < 0) {
            why = ErrorOf(archive, "its data cannot be inflated");
            return MemberBytes::Failed;
        }
        if (n == 0) {
            if (archive.kind != ArchiveKind::Gzip || GzipTrailerMatches(archive))
                return MemberBytes::Whole;
            why = "gzip's CRC or length at its end does not match what it inflated to";
            return MemberBytes::Failed;
        }
        if (full)
            return MemberBytes::TooLarge;
        if (archive.kind == ArchiveKind::Gzip) {
            archive.crc = static_cast<uint32_t>(l.crc(archive.crc, into, static_cast<uInt>(n)));
            archive.inflated += static_cast<uint64_t>(n);
        }
        got += static_cast<uint64_t>(n);
    }
}

MemberBytes ReadMemberBytes(Archive& archive, unsigned char* data, uint64_t limit, uint64_t& got, std::string& why)
{
    return SkimMemberBytes(archive, data, limit, limit, got, why);
}

void CloseArchive(Archive& archive)
{
    if (archive.handle != nullptr)
        Loaded().free(Handle(archive));
    archive.handle = nullptr;
}

}  // namespace trackfold
