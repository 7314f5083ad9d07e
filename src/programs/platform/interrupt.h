// The signal handler both systems install: it only records the signal.
#pragma once

namespace trackfold {

extern "C" void OnInterrupt(int signal);

}  // namespace trackfold
