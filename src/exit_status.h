#pragma once

// The exit statuses a caller can rely on. An interrupted run ends by its signal.
constexpr int ExitSuccess = 0;  // converted, or the usage line was printed
constexpr int ExitFailure = 1;  // anything went wrong; the message is on standard error
