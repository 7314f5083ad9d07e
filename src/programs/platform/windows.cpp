// Windows: wide-character paths from wmain to _wopen, so that a name in any
// script reaches the file system as typed. The C runtime's low-level calls
// set errno, so messages read as they do on POSIX. Nothing here gathers, so
// transfers of several spans go through the caller's staging buffer.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "programs/platform/interrupt.h"
#include "programs/platform/system.h"

namespace trackfold {

namespace {

void AppendUtf8(std::string& text, uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Opens what a name names, a folder too, sharing it with everyone: only to
// ask the system about it. INVALID_HANDLE_VALUE, with GetLastError, if not.
HANDLE OpenExisting(const Path& path, DWORD access)
{
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What the system opens for `path`: FILE_TYPE_CHAR for a device, or
// FILE_TYPE_UNKNOWN with `error` when it opens nothing.
DWORD OpenedType(const Path& path, DWORD& error)
{
    const HANDLE handle = OpenExisting(path, 0);
    error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE)
        return FILE_TYPE_UNKNOWN;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type;
}

// \\.\ names a device as such.
bool IsDevicePath(const std::wstring& name) { return name.rfind(L"\\\\.\\", 0) == 0 || name.rfind(L"//./", 0) == 0; }

bool FileIdentity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info);
}

}  // namespace

std::string DisplayPath(const Path& path)
{
    // By hand rather than through u8string(), which throws on a lone surrogate.
    const std::wstring& wide = path.native();
    std::string text;
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            AppendUtf8(text, 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                                 (static_cast<uint32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(text, 0xFFFD);
        } else {
            AppendUtf8(text, static_cast<uint32_t>(c));
        }
    }
    return text;
}

Path PathOfName(const std::string& name)
{
    if (name.empty())
        return Path();
    // Without MB_ERR_INVALID_CHARS, what is not UTF-8 becomes U+FFFD.
    const int size = static_cast<int>(name.size());
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0)), L'\0');
    if (!wide.empty())
        MultiByteToWideChar(CP_UTF8, 0, name.data(), size, &wide[0], static_cast<int>(wide.size()));
    return Path(wide);
}

namespace {

UINT consoleCodePage = 0;  // the console's own, while UTF-8 is set

void RestoreConsole()
{
    if (consoleCodePage != 0)
        SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

Path LongName(const Path& path)
{
    const DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return path;
    std::wstring name(size, L'\0');
    const DWORD got = GetLongPathNameW(path.c_str(), &name[0], size);
    if (got == 0 || got >= size)
        return path;
    name.resize(got);
    return Path(name);
}

void WriteText(std::FILE* stream, const std::string& text)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) || text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // What the stream holds goes first, in its order; a line end is CR LF
    // there as the runtime's text mode writes it.
    std::fflush(stream);
    std::string lines;
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), &wide[0], length);
    for (size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const DWORD part = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(handle, wide.data() + done, part, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}

void PrepareConsole()
{
    // The console is the user's window, shared with the shell: what is
    // changed for the messages is put back at exit.
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    consoleCodePage = current;
    std::atexit(RestoreConsole);
}

namespace {

bool IsConsole(DWORD which) { return GetFileType(GetStdHandle(which)) == FILE_TYPE_CHAR; }

// The name of the program that started this one ("explorer.exe"), or ""
// where it is gone or cannot be told: a process that ended may have left
// its number to another, begun after this one, which is no parent.
std::wstring ParentName()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return L"";
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
    std::wstring name;
    entry.dwSize = sizeof entry;
    for (bool more = parent != 0 && Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == parent)
            name = entry.szExeFile;
    CloseHandle(snapshot);
    FILETIME created, ended, kernel, user, ownCreated;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (process != nullptr) {
        // Only where it can be asked: an elevated program may not ask Explorer.
        if (GetProcessTimes(process, &created, &ended, &kernel, &user) &&
            GetProcessTimes(GetCurrentProcess(), &ownCreated, &ended, &kernel, &user) &&
            CompareFileTime(&created, &ownCreated) > 0)
            name.clear();
        CloseHandle(process);
    }
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(towlower(c));
    return name;
}

// Explorer starts a program that files were dropped on (or a shortcut to
// it, a Send to entry, a double-click) in a console of its own; who started
// it says so, not the console, which Windows Terminal may host with no
// window of its own, and which cmd's start, a scheduled task or a front end
// opens as Explorer does. A launcher that redirected its input or output
// reads what it said there: it is never kept waiting for a key.
const bool ownConsole = [] {
    return IsConsole(STD_INPUT_HANDLE) && IsConsole(STD_OUTPUT_HANDLE) && ParentName() == L"explorer.exe";
}();

}  // namespace

bool StartedFromExplorer() { return ownConsole; }

void HoldConsoleIfOwn()
{
    if (!ownConsole)
        return;
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE) {
        std::fflush(stdout);
        std::fflush(stderr);
        static const wchar_t prompt[] = L"Press any key to close this window.";
        DWORD written = 0;
        WriteConsoleW(output, prompt, static_cast<DWORD>(wcslen(prompt)), &written, nullptr);
        // Raw input: Ctrl+C is a key like any other here.
        SetConsoleMode(input, 0);
        FlushConsoleInputBuffer(input);
        INPUT_RECORD record;
        DWORD read = 0;
        while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
                break;
    }
    for (const HANDLE handle : {input, output})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
}

bool IsHelpSwitch(const Path& arg) { return arg == L"--help" || arg == L"/?"; }

std::string ManualFor(const char*)
{
    return "README.txt and the doc folder where the .zip was unpacked";
}

const char* InterruptedStatusWords()
{
    return "130 stopped by Ctrl+C, 149 by Ctrl+Break, 143 by closing\nthe window";
}

bool StandardOutputReaderGone() { return false; }

int StandardOutputError()
{
    const DWORD system = GetLastError();
    if (errno == EINVAL && (system == ERROR_NO_DATA || system == ERROR_BROKEN_PIPE))
        return EPIPE;
    return errno;
}

bool IsDevice(const Path& path)
{
    // Which names are devices (NUL, CON, COM1, "nul.img" on some versions
    // and not others) is the system's to say: ask it what the name opens.
    DWORD error = 0;
    return IsDevicePath(path.native()) || OpenedType(path, error) == FILE_TYPE_CHAR;
}

// A volume or a drive is opened through a \\.\ path (or \\?\Volume{...}),
// which is not told apart here from any other device named so: such paths
// stay written in place.
bool IsBlockDevice(const Path&) { return false; }

bool MayWriteInPlace(const Path& path)
{
    errno = 0;
    return _waccess(path.c_str(), 2) == 0;  // a read-only file is EACCES
}

namespace {

// The device that the last part of `path` names, in lower case ("com5" for
// "COM5.img. "), or "" for a name no device is kept under. Windows reads
// that part so: its trailing dots and spaces go, then whatever follows a
// dot or a colon, then the spaces before that. Decided by the name, as what
// opening it does depends on the machine: a port that is not there opens as
// nothing, and the whole image would be written before the rename failed.
std::wstring DeviceNameOf(const Path& path)
{
    std::wstring name = path.filename().native();
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(towlower(c));
    if (name == L"con" || name == L"prn" || name == L"aux" || name == L"nul")
        return name;
    // COM1-COM9 and LPT1-LPT9, and with the superscript digits 1, 2, 3.
    const bool port = name.size() == 4 && (name.compare(0, 3, L"com") == 0 || name.compare(0, 3, L"lpt") == 0);
    if (port && ((name[3] >= L'1' && name[3] <= L'9') || name[3] == L'\u00b9' || name[3] == L'\u00b2' ||
                 name[3] == L'\u00b3'))
        return name;
    return L"";
}

// A last part longer than its folder's file system takes is refused before
// the image is written, not when it is put in place at the end.
std::string NameLengthRefusal(const Path& path)
{
    const size_t length = path.filename().native().size();
    if (length <= 255)  // NTFS, FAT and exFAT take 255; none that Windows writes takes fewer
        return "";
    DWORD limit = 255;
    std::wstring root(MAX_PATH + 1, L'\0');
    const Path folder = path.has_parent_path() ? path.parent_path() : Path(L".");
    DWORD serial = 0, flags = 0;
    if (GetVolumePathNameW(folder.c_str(), &root[0], static_cast<DWORD>(root.size())))
        GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, &limit, &flags, nullptr, 0);
    if (length <= limit)
        return "";
    return "is too long a name for its folder: " + std::to_string(length) + " characters, where the file system "
           "takes " + std::to_string(limit) + " at most; choose a shorter name";
}

constexpr const char* DeviceNameWords =
    "is the name of a Windows device (CON, AUX, PRN, COM1 ...), even with an extension; name the image otherwise";

}  // namespace

std::string OutputNameRefusal(const Path& path)
{
    if (IsDevicePath(path.native()))
        return "";  // a device named as one, written in place
    // NUL takes the image and keeps nothing, as /dev/null does: a way to
    // check an image. Any other device would get 70 MB it cannot use. A
    // \\?\ path is taken as written, device names too, and is asked below.
    const std::wstring device = DeviceNameOf(path);
    if (!device.empty() && device != L"nul" && path.native().rfind(L"\\\\?\\", 0) != 0)
        return DeviceNameWords;
    DWORD error = 0;
    const DWORD type = OpenedType(path, error);
    if (type == FILE_TYPE_UNKNOWN && error == ERROR_INVALID_NAME)
        return "is not a name Windows accepts: it holds a character such as \" * ? < > | or a colon";
    // ERROR_INVALID_HANDLE: the console, where there is none to open.
    const bool opensDevice =
        type == FILE_TYPE_CHAR || (type == FILE_TYPE_UNKNOWN && error == ERROR_INVALID_HANDLE);
    if (opensDevice && device != L"nul")
        return DeviceNameWords;
    return NameLengthRefusal(path);
}

namespace {

// Another program holds the file at `path` open without sharing `access`
// with others (an emulator with the image loaded, a tool writing it).
bool HeldByAnother(const Path& path, DWORD access)
{
    const HANDLE handle = OpenExisting(path, access);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

constexpr const char* InUseWords = "is in use by another program; close it and try again";

}  // namespace

std::string ReplaceRefusal(const Path& target)
{
    // Replacing needs the right to delete it, which a program holding the
    // file open without FILE_SHARE_DELETE withholds from everyone.
    return HeldByAnother(target, DELETE) ? InUseWords : "";
}

// No folder there lets everyone make links that only their owner may remove.
std::string FollowRefusal(const Path&) { return ""; }

std::string ReadRefusal(const Path& path)
{
    const int reason = errno;  // the failed open's, for the caller to report otherwise
    const bool held = HeldByAnother(path, GENERIC_READ);
    errno = reason;
    return held ? InUseWords : "";
}

bool IsWildcard(const Path& path)
{
    // The last part alone: a long path begins \\?\, which is no wildcard.
    return path.filename().native().find_first_of(L"*?") != std::wstring::npos;
}

namespace {

bool closedAtStart[3] = {};

}  // namespace

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }

bool OpenStandardStreams()
{
    // A program started without standard handles has runtime descriptors
    // 0-2 free, and _wopen would hand them out to the images.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) >= 0)
            continue;
        closedAtStart[fd] = true;
        const int null = _wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null < 0)
            return false;
        if (null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
    return true;
}

bool IsStandardOutput(const Path& path)
{
    BY_HANDLE_FILE_INFORMATION output, file;
    if (!FileIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(1)), output))
        return false;
    const HANDLE handle = OpenExisting(path, 0);
    const bool same = FileIdentity(handle, file) && output.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
                      output.nFileIndexHigh == file.nFileIndexHigh && output.nFileIndexLow == file.nFileIndexLow;
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return same;
}

bool StandardOutputIsTerminal() { return _isatty(1) != 0; }

bool StandardInputIsTerminal() { return _isatty(0) != 0; }

bool File::OpenStandardStream(int fd)
{
    errno = 0;
    handle_ = _dup(fd);
    sequential_ = true;
    if (IsOpen())
        _setmode(handle_, _O_BINARY);
    return IsOpen();
}

namespace {

// Reads from where descriptor `handle` stands until `size` bytes are in or
// the file ends, at most 1 GiB a call, as _read takes.
bool ReadFromHere(int handle, unsigned char* data, size_t size, size_t& got)
{
    got = 0;
    errno = 0;
    while (got < size) {
        const int n = _read(handle, data + got, static_cast<unsigned>(std::min<size_t>(size - got, 1u << 30)));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool File::Read(unsigned char* data, size_t size, size_t& got)
{
    if (!ReadFromHere(handle_, data, size, got))
        return false;
    position_ += got;
    return true;
}

bool File::OpenForReading(const Path& path)
{
    errno = 0;
    handle_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    return IsOpen();
}

bool File::Create(const Path& path)
{
    errno = 0;
    handle_ = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
    return IsOpen();
}

namespace {

// Sets the attributes of an open file that a program may set (not those the
// file system keeps, such as compressed), its times left as they are.
bool SetAttributes(int handle, DWORD attributes)
{
    constexpr DWORD settable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO info = {};  // times of 0 stay as they are
    info.FileAttributes = (attributes & settable) != 0 ? attributes & settable : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), FileBasicInfo, &info,
                                      sizeof info);
}

// The attributes of an open file, or INVALID_FILE_ATTRIBUTES. Asked through
// a handle of its own, as one opened for writing alone may not read them.
DWORD AttributesOf(int handle)
{
    const HANDLE reading = ReOpenFile(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (reading == INVALID_HANDLE_VALUE)
        return INVALID_FILE_ATTRIBUTES;
    FILE_BASIC_INFO info;
    const bool read = GetFileInformationByHandleEx(reading, FileBasicInfo, &info, sizeof info);
    CloseHandle(reading);
    return read ? info.FileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool File::CreateNew(const Path& path)
{
    // The folder's access list decides who may read it; a file of a folder
    // of one's own is one's own. Hidden while it is unfinished, so that
    // Explorer does not show a file no one should open; SetFinalMode gives
    // it its own attributes before it takes its name. A file system that
    // keeps no such attribute leaves it in sight, which is no error.
    errno = 0;
    handle_ = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
    if (!IsOpen())
        return false;
    const DWORD attributes = AttributesOf(handle_);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetAttributes(handle_, attributes | FILE_ATTRIBUTE_HIDDEN);
    return true;
}

bool File::Sync()
{
    errno = 0;
    return _commit(handle_) == 0;
}

// A file that replaces another is writable, as the one it replaces was (a
// read-only one is refused before). It takes that file's attributes here,
// so that a hidden file stays hidden wherever the rename below cannot keep
// them; its access list, creation time and named streams ReplaceFileW keeps.
// A new file keeps what it was made with, less the hidden attribute that
// CreateNew gave it for while it was unfinished.
bool File::SetFinalMode(const Path& target, bool replacing)
{
    errno = 0;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                           FILE_ATTRIBUTE_ARCHIVE;
    // A file gone meanwhile leaves the rename to make a new one.
    const DWORD replaced = replacing ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    DWORD attributes = replaced & kept;
    if (replaced == INVALID_FILE_ATTRIBUTES) {
        const DWORD own = AttributesOf(handle_);
        if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_HIDDEN) == 0)
            return true;
        // Unknown, it is given what a new file has.
        attributes = own != INVALID_FILE_ATTRIBUTES ? own & ~FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_ARCHIVE;
    }
    if (SetAttributes(handle_, attributes))
        return true;
    errno = EACCES;
    return false;
}

bool File::Size(uint64_t& size) const
{
    struct _stat64 status;
    errno = 0;
    if (_fstat64(handle_, &status) != 0)
        return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool File::Stamp(FileStamp& stamp) const
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(handle_));
    FILE_BASIC_INFO info;
    LARGE_INTEGER size;
    errno = 0;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) || !GetFileSizeEx(handle, &size)) {
        errno = EIO;
        return false;
    }
    // In units of 100 ns: the nanosecond fields stay 0.
    stamp = FileStamp{};
    stamp.size = static_cast<uint64_t>(size.QuadPart);
    stamp.written = info.LastWriteTime.QuadPart;
    stamp.changed = info.ChangeTime.QuadPart;
    return true;
}

bool File::ReadAt(unsigned char* data, size_t size, uint64_t offset, size_t& got)
{
    got = 0;
    errno = 0;
    if (_lseeki64(handle_, static_cast<__int64>(offset), SEEK_SET) < 0)
        return false;
    return ReadFromHere(handle_, data, size, got);
}

bool File::WriteAt(const unsigned char* data, size_t size, uint64_t offset)
{
    errno = 0;
    if (!WritesHere(offset) || (!sequential_ && _lseeki64(handle_, static_cast<__int64>(offset), SEEK_SET) < 0))
        return false;
    for (size_t done = 0; done < size;) {
        const int n = _write(handle_, data + done, static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30)));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    position_ += size;
    return true;
}

bool File::ReadScattered(const IoSpan* spans, int count, uint64_t offset, size_t& got,
                         unsigned char* staging, size_t stagingSize)
{
    const size_t total = TotalSize(spans, count);
    got = 0;
    if (total <= stagingSize) {
        if (!ReadAt(staging, total, offset, got))
            return false;
        size_t at = 0;
        for (int i = 0; i < count && at < got; ++i) {
            std::memcpy(spans[i].data, staging + at, std::min(spans[i].size, got - at));
            at += spans[i].size;
        }
        return true;
    }
    for (int i = 0; i < count; ++i) {
        size_t part = 0;
        if (!ReadAt(spans[i].data, spans[i].size, offset + got, part))
            return false;
        got += part;
        if (part < spans[i].size)
            break;
    }
    return true;
}

bool File::WriteGathered(const IoSpan* spans, int count, uint64_t offset, unsigned char* staging,
                         size_t stagingSize)
{
    const size_t total = TotalSize(spans, count);
    if (total <= stagingSize) {
        size_t at = 0;
        for (int i = 0; i < count; ++i) {
            std::memcpy(staging + at, spans[i].data, spans[i].size);
            at += spans[i].size;
        }
        return WriteAt(staging, total, offset);
    }
    for (int i = 0; i < count; ++i) {
        if (!WriteAt(spans[i].data, spans[i].size, offset))
            return false;
        offset += spans[i].size;
    }
    return true;
}

bool File::Close()
{
    errno = 0;
    const bool closed = _close(handle_) == 0;
    handle_ = -1;
    sequential_ = false;
    position_ = 0;
    return closed;
}

namespace {

// errno for what MoveFileExW said, as the messages read it.
void SetRenameErrno()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_NOT_SAME_DEVICE:
        errno = EXDEV;
        break;
    default:
        errno = EIO;
    }
}

}  // namespace

bool RenameOver(const Path& from, const Path& to)
{
    errno = 0;
    // ReplaceFileW keeps what the file it replaces had beyond its bytes (its
    // access list, creation time, named streams); it fails, changing
    // nothing, where there is no such file or the file system cannot, and
    // a plain rename then does what it can.
    if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    SetRenameErrno();
    return false;
}

bool RenameToNew(const Path& from, const Path& to)
{
    errno = 0;
    // Without MOVEFILE_REPLACE_EXISTING the system refuses a name that is taken.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    SetRenameErrno();
    return false;
}

bool SyncRename(const Path& target)
{
    // A plain rename was written through (MOVEFILE_WRITE_THROUGH above);
    // ReplaceFileW takes no such flag, and flushing the file it put in
    // place is what the system offers after it. A file this process may
    // not open for writing leaves nothing more to ask.
    errno = 0;
    const HANDLE handle = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    const bool flushed = FlushFileBuffers(handle);
    CloseHandle(handle);
    if (!flushed)
        errno = EIO;
    return flushed;
}

namespace {

HANDLE runThread = nullptr;  // the thread that converts, to wake from a wait

// The console's window closed, the user logging off, the system shutting
// down: the process ends when this returns, so it waits while the run
// removes its unfinished image and exits (the system allows it a few
// seconds). A write the run waits in (a report nobody reads) is cancelled,
// as EINTR cuts it short on POSIX. Ctrl+C and Ctrl+Break go on to the
// runtime's signals.
BOOL WINAPI OnConsoleEnd(DWORD event)
{
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    OnInterrupt(SIGTERM);
    if (runThread)
        CancelSynchronousIo(runThread);
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void CatchInterrupts()
{
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK})
        if (std::signal(signal, OnInterrupt) == SIG_IGN)
            std::signal(signal, SIG_IGN);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &runThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
}

void WatchTemporary(const Path*) {}

void ExitForInterrupt(int signal)
{
    // The runtime would turn a raised signal into an abort (status 3).
    RestoreConsole();
    std::_Exit(128 + signal);
}

}  // namespace trackfold
