// trackfold: converts a zoned-disk image from the stored-track layout into the
// full-track layout.
#include "programs/conversion_run.h"

using trackfold::CommandLinePaths;
using trackfold::Direction;
using trackfold::RunProgram;

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return RunProgram(Direction::Fold, CommandLinePaths(argc, argv)); }
#else
int main(int argc, char** argv) { return RunProgram(Direction::Fold, CommandLinePaths(argc, argv)); }
#endif
