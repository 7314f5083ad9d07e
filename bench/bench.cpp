// trackfold-bench: times trackfold and trackunfold against a plain copy of
// the same image (dd bs=1M), the floor for moving its bytes through user
// space, and against dd that syncs its copy to disk as the programs do, and
// prints the median ratios of CPU and wall time and the peak memory. Then
// the hashes: trackinfo --hash of the stored-track image (both layouts,
// eight hashes) against rhash's four of the full-track image alone, and
// trackfold --hash against trackfold followed by rhash of its output.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_image.h"

using namespace trackfold;

namespace fs = std::filesystem;

namespace {

struct Sample {
    double cpu;   // user + system seconds
    double wall;  // seconds
    long peakKiB;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

Sample Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "trackfold-bench: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    return {Seconds(usage.ru_utime) + Seconds(usage.ru_stime), wall, usage.ru_maxrss};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of one command's runs.
struct Series {
    std::vector<double> cpu, wall;
    void Add(const Sample& sample)
    {
        cpu.push_back(sample.cpu);
        wall.push_back(sample.wall);
    }
};

// Alternates `program` with two plain copies of `in` after a warm-up: dd,
// and dd that syncs its output to disk before it ends, as the program does
// before it puts the image in place. Prints the medians and the program's
// ratios to each.
void Compare(const std::string& program, const std::string& in, const fs::path& dir, int runs)
{
    const std::string name = fs::path(program).filename().string();
    const std::vector<std::string> convert = {program, in, (dir / (name + ".out")).string()};
    const std::vector<std::string> dd = {"dd", "if=" + in, "of=" + (dir / "dd.out").string(), "bs=1M",
                                         "status=none"};
    std::vector<std::string> ddSync = dd;
    ddSync.push_back("conv=fsync");
    for (int i = 0; i < 2; ++i) {  // warm the page cache and the binaries
        Run(convert);
        Run(dd);
    }
    Series own, copy, syncedCopy;
    std::vector<double> cpuRatio, wallRatio, syncedCpuRatio, syncedWallRatio;
    long peakKiB = 0;
    for (int i = 0; i < runs; ++i) {
        const Sample t = Run(convert);
        const Sample d = Run(dd);
        const Sample f = Run(ddSync);
        own.Add(t);
        copy.Add(d);
        syncedCopy.Add(f);
        cpuRatio.push_back(t.cpu / std::max(d.cpu, 1e-6));
        wallRatio.push_back(t.wall / d.wall);
        syncedCpuRatio.push_back(t.cpu / std::max(f.cpu, 1e-6));
        syncedWallRatio.push_back(t.wall / f.wall);
        peakKiB = std::max(peakKiB, t.peakKiB);
    }
    std::printf("%s against dd of its %llu-byte input, %d runs each, alternated after a warm-up\n",
                name.c_str(), static_cast<unsigned long long>(fs::file_size(in)), runs);
    std::printf("  median CPU time:   %s %.4f s, dd %.4f s, dd conv=fsync %.4f s\n", name.c_str(),
                Median(own.cpu), Median(copy.cpu), Median(syncedCopy.cpu));
    std::printf("  median wall time:  %s %.4f s, dd %.4f s, dd conv=fsync %.4f s\n", name.c_str(),
                Median(own.wall), Median(copy.wall), Median(syncedCopy.wall));
    std::printf("  median CPU ratio:  %.2f to dd, %.2f to dd conv=fsync\n", Median(cpuRatio),
                Median(syncedCpuRatio));
    std::printf("  median wall ratio: %.2f to dd, %.2f to dd conv=fsync\n", Median(wallRatio),
                Median(syncedWallRatio));
    std::printf("  peak resident memory: %ld KiB\n", peakKiB);
}

// The hashes of both layouts against rhash of one file, side by side in
// one run, alternated after a warm-up.
void CompareHashes(const std::string& trackfold, const std::string& stored, const std::string& full,
                   const fs::path& dir, int runs)
{
    const std::string trackinfo = (fs::path(trackfold).parent_path() / "trackinfo").string();
    const std::string out = (dir / "hashed.full").string();
    const std::vector<std::string> info = {trackinfo, "--hash", stored};
    const std::vector<std::string> rhashFull = {"rhash", "--crc32", "--md5", "--sha1", "--sha256", full};
    const std::vector<std::string> foldHash = {trackfold, "--hash", stored, out};
    const std::vector<std::string> fold = {trackfold, stored, out};
    const std::vector<std::string> rhashOut = {"rhash", "--crc32", "--md5", "--sha1", "--sha256", out};
    for (int i = 0; i < 2; ++i) {
        Run(info);
        Run(rhashFull);
        Run(foldHash);
    }
    Series hashed, rhashed, foldHashed, foldThenRhash;
    std::vector<double> infoRatio, foldRatio;
    long infoPeak = 0, foldPeak = 0;
    for (int i = 0; i < runs; ++i) {
        const Sample a = Run(info);
        const Sample b = Run(rhashFull);
        const Sample c = Run(foldHash);
        const Sample d = Run(fold);
        const Sample e = Run(rhashOut);
        hashed.Add(a);
        rhashed.Add(b);
        foldHashed.Add(c);
        foldThenRhash.Add({d.cpu + e.cpu, d.wall + e.wall, 0});
        infoRatio.push_back(a.wall / b.wall);
        foldRatio.push_back(c.wall / (d.wall + e.wall));
        infoPeak = std::max(infoPeak, a.peakKiB);
        foldPeak = std::max(foldPeak, c.peakKiB);
    }
    std::printf("hashes, %d runs each, alternated after a warm-up\n", runs);
    std::printf("  trackinfo --hash of the stored-track image (both layouts): median wall %.4f s, CPU %.4f s\n",
                Median(hashed.wall), Median(hashed.cpu));
    std::printf("  rhash --crc32 --md5 --sha1 --sha256 of the full-track image: median wall %.4f s, CPU %.4f s\n",
                Median(rhashed.wall), Median(rhashed.cpu));
    std::printf("  median wall ratio: %.2f; peak resident memory of trackinfo --hash: %ld KiB\n", Median(infoRatio),
                infoPeak);
    std::printf("  trackfold --hash: median wall %.4f s; trackfold then rhash of its output: %.4f s\n",
                Median(foldHashed.wall), Median(foldThenRhash.wall));
    std::printf("  median wall ratio: %.2f; peak resident memory of trackfold --hash: %ld KiB\n", Median(foldRatio),
                foldPeak);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 5) {
        std::puts("Usage: trackfold-bench TRACKFOLD [RUNS [DISKTYPE [FOLDER]]]\n"
                  "(trackunfold is taken from beside TRACKFOLD)");
        return argc == 1 ? 0 : 1;
    }
    const std::string trackfold = fs::absolute(argv[1]).string();
    const std::string trackunfold = (fs::path(trackfold).parent_path() / "trackunfold").string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    const int diskType = argc > 3 ? std::atoi(argv[3]) : 0;
    const fs::path folder = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path();
    if (runs < 1 || diskType < 0 || diskType >= DiskTypeCount) {
        std::fputs("trackfold-bench: RUNS must be at least 1 and DISKTYPE 0 to 6\n", stderr);
        return 1;
    }
    const fs::path dir = folder / ("trackfold-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string stored = (dir / "disk.img").string();
    const std::string full = (dir / "disk.full").string();

    SampleImage image;
    image.diskTypeByte = static_cast<uint8_t>(diskType);
    SpreadAltTracks(image.altTracks);
    if (!WriteSampleImage(stored, image)) {
        std::fprintf(stderr, "trackfold-bench: %s: cannot write\n", stored.c_str());
        return 1;
    }
    Run({trackfold, stored, full});
    std::printf("disk type %d\n", diskType);
    Compare(trackfold, stored, dir, runs);
    Compare(trackunfold, full, dir, runs);
    if (std::system("rhash --version > /dev/null 2>&1") == 0)
        CompareHashes(trackfold, stored, full, dir, runs);
    else
        std::puts("hashes: not compared, as rhash is not installed");
    fs::remove_all(dir);
    return 0;
}
