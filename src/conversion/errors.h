// Error lines on standard error: "<program>: <path>: <message>".
#pragma once

namespace trackfold {

void SetProgramName(const char* name);
const char* ProgramName();
void ReportError(const char* path, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// "<program>: <message>", for what concerns no one file.
void ReportProgramError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Like ReportError, followed by ": " and the system's reason for the last failure.
void ReportSystemError(const char* path, const char* what);

}  // namespace trackfold
