// trackfold-list-bench: loads and indexes a generated collectors' list of
// 100,000 entries (or as many as asked), as trackinfo --dat does, and looks
// up files in it; prints the median of five loads, the list's size, and the
// CPU time and peak memory. `trackfold-list-bench [ENTRIES [FILE]]`: with FILE the list
// is left there, for timing other parsers on the same bytes.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/list_files.h"

using namespace trackfold;

namespace {

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Entry i: a stored-track and a full-track image of game i, hashes made up
// from i, as lists of disk images have them.
HashValues MadeUp(unsigned i, bool full)
{
    HashValues values;
    values.size = full ? 70627520 : 64931840;
    uint64_t x = i * 2 + full + 1;
    auto next = [&x] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return static_cast<unsigned char>(x);
    };
    values.crc32 = static_cast<uint32_t>(x * 2654435761u);
    for (auto& b : values.md5) b = next();
    for (auto& b : values.sha1) b = next();
    for (auto& b : values.sha256) b = next();
    return values;
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned entries = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 100000;
    const std::filesystem::path path =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() / ("trackfold-list-bench-" + std::to_string(getpid()));
    {
        std::string text = ListStart(true, false, entries);
        for (unsigned i = 0; i < entries; i += 2) {
            const std::string name = "Disk " + std::to_string(i / 2);
            text += ListGame(name, {{name + ".img", MadeUp(i, false)}, {name + "-full.img", MadeUp(i, true)}});
        }
        text += ListEnd();
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::perror("trackfold-list-bench");
            return 1;
        }
    }
    std::vector<double> loads, cpus;
    size_t found = 0;
    double lookups = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        ListIndex index;
        ListReading reading(index, 0);
        ReadListFile(path, reading);
        if (reading.failed) {
            std::fprintf(stderr, "trackfold-list-bench: %s\n", FailureWords(reading.failure).c_str());
            return 1;
        }
        BuildIndex(index);
        loads.push_back(Since(start));
        cpus.push_back(static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        // 40 files, each looked up in both layouts, as a folder of images is.
        const auto lookup = std::chrono::steady_clock::now();
        found = 0;
        for (unsigned i = 0; i < 40; ++i) {
            const HashValues own = MadeUp(i * 997 % entries & ~1u, false), other = MadeUp(i * 997 % entries & ~1u, true);
            found += MatchFile(index, "x.img", ImageLayout::Stored, own, &other, Direction::Fold).entry != nullptr;
        }
        lookups = Since(lookup);
    }
    std::sort(loads.begin(), loads.end());
    std::sort(cpus.begin(), cpus.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("list of %u entries, %.1f MB: loaded and indexed in %.3f s, %.3f s of CPU (medians of 5), 40 files looked up in "
                "%.1f us, %zu of them found; peak memory %ld MiB\n",
                entries, static_cast<double>(std::filesystem::file_size(path)) / 1e6, loads[2], cpus[2], lookups * 1e6, found,
                usage.ru_maxrss / 1024);
    if (argc <= 2)
        std::filesystem::remove(path);
    return 0;
}
