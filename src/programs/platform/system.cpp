// What the POSIX and the Windows layers share: the interrupt flag and the
// lifetime of a File.
#include "programs/platform/system.h"

#include <cerrno>
#include <csignal>

#include "programs/platform/interrupt.h"

namespace trackfold {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

}  // namespace

extern "C" void OnInterrupt(int signal) { caughtSignal = signal; }

int InterruptSignal() { return caughtSignal; }

File::~File()
{
    if (IsOpen())
        Close();
}

bool File::WritesHere(uint64_t offset)
{
    if (!sequential_ || offset == position_)
        return true;
    errno = ESPIPE;
    return false;
}

size_t TotalSize(const IoSpan* spans, int count)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += spans[i].size;
    return total;
}

}  // namespace trackfold
