// trackunfold: converts a zoned-disk image from the full-track layout back
// into the stored-track layout, so that trackfold gives back the same image.
#include "programs/conversion_run.h"

using trackfold::CommandLinePaths;
using trackfold::Direction;
using trackfold::RunProgram;

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return RunProgram(Direction::Unfold, CommandLinePaths(argc, argv)); }
#else
int main(int argc, char** argv) { return RunProgram(Direction::Unfold, CommandLinePaths(argc, argv)); }
#endif
