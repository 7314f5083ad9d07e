// Error lines on standard error: "<program>: <path>: <message>".
#pragma once

namespace trackfold {

void SetProgramName(const char* name);
void ReportError(const char* path, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Like ReportError, followed by ": " and the system's reason for the last failure.
void ReportSystemError(const char* path, const char* what);

}  // namespace trackfold
