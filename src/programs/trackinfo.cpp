// trackinfo: says what each file is (layout, disk type, alt tracks) and which
// program converts it, with or without loss.
#include "programs/info_run.h"

using trackfold::CommandLinePaths;
using trackfold::RunTrackinfo;

#ifdef _WIN32
// cmd hands a program its wildcards as typed; Windows programs expand their
// own, and the runtime does so before wmain when asked. trackfold and
// trackunfold take two names and keep them literal.
extern "C" {
int _dowildcard = -1;
}

int wmain(int argc, wchar_t** argv) { return RunTrackinfo(CommandLinePaths(argc, argv)); }
#else
int main(int argc, char** argv) { return RunTrackinfo(CommandLinePaths(argc, argv)); }
#endif
