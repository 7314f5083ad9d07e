#pragma once

namespace trackfold {

// The exit statuses a caller can rely on. An interrupted run ends by its
// signal (on Windows with status 128 + the signal's number).
constexpr int ExitSuccess = 0;  // converted, or the usage line was asked for (no arguments)
constexpr int ExitFailure = 1;  // anything went wrong; the message is on standard error
constexpr int ExitUsage = 2;    // not two paths; trackinfo: an option it does not know, or no file

}  // namespace trackfold
