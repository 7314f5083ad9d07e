/*
 * Builds each message as one string, headed by the current program name and, where a path is
 * given, its escaped form, then hands it to standard error in one write. System failures take
 * their reason from errno, so they must be reported before another call changes it.
 */
#include "programs/errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <string>

#include "programs/platform/system.h"
#include "programs/printable.h"

namespace trackfold {

namespace {

const char* programName = "trackfold";

}  // namespace

// Keeps the pointer, not a copy, so the text must outlive later reports.
void SetProgramName(const char* name) { programName = name; }

namespace {

// One whole line to standard error, in one write, so that a console shows
// its names as themselves (WriteText).
void WriteLine(const std::string& head, const char* format, std::va_list args)
{
    std::va_list again;
    // The measuring pass uses up args; the writing pass needs its own copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string line = head;
    if (size > 0) {
        // The size leaves out the terminator: "abc" measures 3, takes 4 bytes and is cut back to
        // 3.
        std::string text(static_cast<size_t>(size) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(size));
        line += text;
    }
    va_end(again);
    WriteText(stderr, line + "\n");
}

}  // namespace

void ReportProgramError(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    WriteLine(std::string(programName) + ": ", format, args);
    va_end(args);
}

void ReportError(const char* path, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    WriteLine(std::string(programName) + ": " + PrintableName(path) + ": ", format, args);
    va_end(args);
}

void ReportRefusal(const char* path, const Words& why) { ReportError(path, "%s", why.text); }

std::string SystemReason()
{
    // Some calls fail without setting errno; say so rather than print "Success".
    const int error = errno;
    return error != 0 ? std::strerror(error) : "input/output error";
}

void ReportSystemError(const char* path, const char* what)
{
    // Taken first, as building the line could change errno.
    const std::string reason = SystemReason();
    WriteText(stderr, std::string(programName) + ": " + PrintableName(path) + ": " + what + ": " + reason + "\n");
}

bool FlushedStandardOutput(bool readerMayLeave)
{
    // The error flag also catches an earlier failed write, which a flush with nothing left would
    // miss.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    if (readerMayLeave && StandardOutputReaderGone())
        return true;
    // ReportSystemError reads its reason from errno.
    errno = StandardOutputError();
    ReportSystemError("standard output", "cannot write");
    return false;
}

}  // namespace trackfold
