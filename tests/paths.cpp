// Where the build put what the suites run. These alone differ from one
// build folder to another, so they are compiled here alone: the suites and
// their helpers compile alike in any folder, and a compiler cache serves a
// build in another clone.
#include "support.h"

const char kTrackfoldExe[] = TRACKFOLD_EXE_PATH;
const char kTrackunfoldExe[] = TRACKUNFOLD_EXE_PATH;
const char kTrackinfoExe[] = TRACKINFO_EXE_PATH;
const char kHashAnswers[] = TRACKFOLD_HASH_ANSWERS_PATH;
const char kArchiveTests[] = TRACKFOLD_ARCHIVE_TESTS_PATH;
#ifdef _WIN32
const char kTrackfoldDll[] = TRACKFOLD_DLL_PATH;
const char kExplorerExe[] = EXPLORER_EXE_PATH;
const char kArchivesMade[] = TRACKFOLD_ARCHIVES_MADE_PATH;
#else
const char kFaultShim[] = TRACKFOLD_FAULT_SHIM_PATH;
#endif
