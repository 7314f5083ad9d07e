// trackinfo: says what each file is (layout, disk type, alt tracks) and which
// program converts it, with or without loss.
#include "conversion/info_run.h"

using trackfold::CommandLinePaths;
using trackfold::RunTrackinfo;

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return RunTrackinfo(CommandLinePaths(argc, argv)); }
#else
int main(int argc, char** argv) { return RunTrackinfo(CommandLinePaths(argc, argv)); }
#endif
