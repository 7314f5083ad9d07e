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

}  // namespace trackfold
