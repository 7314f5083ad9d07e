#include "programs/errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "programs/printable.h"

namespace trackfold {

namespace {

const char* programName = "trackfold";

}  // namespace

void SetProgramName(const char* name) { programName = name; }

void ReportProgramError(const char* format, ...)
{
    std::fprintf(stderr, "%s: ", programName);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void ReportError(const char* path, const char* format, ...)
{
    std::fprintf(stderr, "%s: %s: ", programName, PrintableName(path).c_str());
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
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
    const std::string reason = SystemReason();
    std::fprintf(stderr, "%s: %s: %s: %s\n", programName, PrintableName(path).c_str(), what, reason.c_str());
}

}  // namespace trackfold
