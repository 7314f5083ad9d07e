// Error lines on standard error: "<program>: <path>: <message>", one line
// each, the path shown with its control characters escaped (PrintableName).
#pragma once

#include <string>

#include "model/image/words.h"

namespace trackfold {

void SetProgramName(const char* name);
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
// "<program>: <path>: " and the words of a refusal.
void ReportRefusal(const char* path, const Words& why);
// Like ReportError, followed by ": " and the system's reason for the last failure.
void ReportSystemError(const char* path, const char* what);
// The system's reason for the last failure, as ReportSystemError gives it.
std::string SystemReason();
// Flushes standard output: false, with the system's reason on standard
// error, where not all that was written reached it (a full disk). With
// `readerMayLeave`, a pipe whose reader closed its end (`--help | head -3`)
// is no failure: it had all it wanted.
bool FlushedStandardOutput(bool readerMayLeave = false);

}  // namespace trackfold
