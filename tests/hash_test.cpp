// The hashes of both layouts through every door: the backend against the
// algorithms' published vectors, and trackinfo, trackfold, trackunfold and
// the library against the known hashes of the generated images, which were
// taken with independent tools (tests/hash_answers.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "api/trackfold.h"
#include "hashing/hashes.h"
#include "support.h"
#include "sample_image.h"

using namespace trackfold;

namespace {

// A line of the table: "size N crc32 X md5 X sha1 X sha256 X", as the
// programs print the hashes.
std::map<std::string, std::string> LoadAnswers()
{
    std::map<std::string, std::string> answers;
    std::ifstream in(TRACKFOLD_HASH_ANSWERS);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, size, crc, md5, sha1, sha256;
        fields >> name >> size >> crc >> md5 >> sha1 >> sha256;
        answers[name] = "size " + size + " crc32 " + crc + " md5 " + md5 + " sha1 " + sha1 + " sha256 " + sha256;
    }
    return answers;
}

const std::map<std::string, std::string>& Answers()
{
    static const std::map<std::string, std::string> answers = LoadAnswers();
    return answers;
}

std::string Answer(const std::string& name)
{
    const auto found = Answers().find(name);
    EXPECT_NE(found, Answers().end()) << name << " is not in the table";
    return found == Answers().end() ? "" : found->second;
}

std::string Words(uint64_t size, uint32_t crc32, const uint8_t* md5, const uint8_t* sha1, const uint8_t* sha256)
{
    char crc[9], m[33], s1[41], s256[65];
    Crc32Hex(crc32, crc);
    HexOf(md5, 16, m);
    HexOf(sha1, 20, s1);
    HexOf(sha256, 32, s256);
    return "size " + std::to_string(size) + " crc32 " + crc + " md5 " + m + " sha1 " + s1 + " sha256 " + s256;
}

std::string Words(const trackfold_hash_values& v) { return Words(v.size, v.crc32, v.md5, v.sha1, v.sha256); }
std::string Words(const HashValues& v) { return Words(v.size, v.crc32, v.md5, v.sha1, v.sha256); }

// What a line of the output that begins with `start` says after it, or "".
std::string After(const std::string& output, const std::string& start)
{
    std::istringstream lines(WithoutCarriageReturns(output));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0)
            return line.substr(start.size());
    return "";
}

std::vector<unsigned char> Vector(const std::string& name)
{
    if (name == "abc")
        return {'a', 'b', 'c'};
    if (name == "two-block") {
        const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
        return {text.begin(), text.end()};
    }
    if (name == "million-a")
        return std::vector<unsigned char>(1000000, 'a');
    if (name == "fox") {
        const std::string text = "The quick brown fox jumps over the lazy dog";
        return {text.begin(), text.end()};
    }
    if (name == "check")
        return {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    return {};
}

int ReadFileAt(void* context, uint64_t offset, void* data, size_t size)
{
    std::FILE* file = static_cast<std::FILE*>(context);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return 1;
    return std::fread(data, 1, size, file) == size ? 0 : 1;
}

#ifndef _WIN32
// Sets an environment variable for the programs run in its scope, and puts
// back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        const char* before = std::getenv(name);
        had_ = before != nullptr;
        before_ = had_ ? before : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            setenv(name_, before_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string before_;
};
#endif

}  // namespace

// The backend, fed in uneven pieces, and the library on the same bytes
// (which convert into nothing) give the published values.
TEST(Hashes, PublishedVectorsHold)
{
    for (const char* name : {"empty", "abc", "two-block", "million-a", "fox", "check"}) {
        const std::vector<unsigned char> bytes = Vector(name);
        HashSet set;
        HashFailure failure;
        ASSERT_TRUE(BeginHashes(set, failure)) << failure.algorithm << ": " << failure.reason;
        const size_t first = bytes.size() / 3;
        UpdateHashes(set, bytes.data(), first);
        UpdateHashes(set, bytes.data() + first, bytes.size() - first);
        HashValues values;
        ASSERT_TRUE(FinishHashes(set, values, failure));
        EXPECT_EQ(Words(values), Answer(name)) << name;

        trackfold_hashes hashes;
        const unsigned char none = 0;
        ASSERT_EQ(trackfold_hash(bytes.empty() ? &none : bytes.data(), bytes.size(), &hashes), TRACKFOLD_OK);
        EXPECT_EQ(Words(hashes.image), Answer(name)) << name;
        EXPECT_EQ(hashes.converts, 0);
        EXPECT_NE(hashes.verdict, TRACKFOLD_OK);
    }
}

// Zeros fed by count are the zeros folding writes for an alt track.
TEST(Hashes, ZerosByCountAreZeroBytes)
{
    const std::vector<unsigned char> zeros(100000, 0);
    HashSet bytes, counted;
    HashFailure failure;
    ASSERT_TRUE(BeginHashes(bytes, failure) && BeginHashes(counted, failure));
    UpdateHashes(bytes, zeros.data(), zeros.size());
    UpdateHashesWithZeros(counted, zeros.size());
    HashValues a, b;
    ASSERT_TRUE(FinishHashes(bytes, a, failure) && FinishHashes(counted, b, failure));
    EXPECT_EQ(Words(a), Words(b));
}

class EveryDiskTypeHashed : public testing::TestWithParam<int> {};

// Every door, both directions: the hashes of the file and of the image its
// conversion writes are those the independent tools took of the files.
TEST_P(EveryDiskTypeHashed, EveryDoorGivesTheKnownHashes)
{
    const int type = GetParam();
    const std::string stored = Answer("sample-" + std::to_string(type) + "-stored");
    const std::string full = Answer("sample-" + std::to_string(type) + "-full");
    TempDir dir;
    const fs::path in = dir / "disk.img", out = dir / "disk-full.img", back = dir / "back.img";
    ASSERT_TRUE(WriteSampleImage(in, SpreadSample(type)));

    const ToolResult folded = RunTool(TRACKFOLD_EXE, {"--hash", in.string(), out.string()}, dir);
    ASSERT_EQ(folded.exitCode, 0) << folded.err;
    EXPECT_EQ(After(folded.out, "Input Hashes, stored-track: "), stored);
    EXPECT_EQ(After(folded.out, "Output Hashes, full-track: "), full);

    const ToolResult unfolded = RunTool(TRACKUNFOLD_EXE, {"--hash", out.string(), back.string()}, dir);
    ASSERT_EQ(unfolded.exitCode, 0) << unfolded.err;
    EXPECT_EQ(After(unfolded.out, "Input Hashes, full-track: "), full);
    EXPECT_EQ(After(unfolded.out, "Output Hashes, stored-track: "), stored);

    const ToolResult info = RunTool(TRACKINFO_EXE, {"--hash", in.string(), out.string()}, dir);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string text = WithoutCarriageReturns(info.out);
    const size_t second = text.find(out.filename().string() + "\n");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(After(text.substr(0, second), "  hashes as it is, stored-track: "), stored);
    EXPECT_EQ(After(text.substr(0, second), "  hashes as trackfold writes it, full-track: "), full);
    EXPECT_EQ(After(text.substr(second), "  hashes as it is, full-track: "), full);
    EXPECT_EQ(After(text.substr(second), "  hashes as trackunfold writes it, stored-track: "), stored);

    // The library: the stored-track image in memory, the full-track one
    // read through the caller's function.
    const std::vector<unsigned char> image = ReadBytes(in);
    trackfold_hashes hashes;
    ASSERT_EQ(trackfold_hash(image.data(), image.size(), &hashes), TRACKFOLD_OK) << hashes.failure;
    EXPECT_EQ(hashes.layout, TRACKFOLD_LAYOUT_STORED);
    EXPECT_EQ(hashes.converts, 1);
    EXPECT_EQ(hashes.converted_layout, TRACKFOLD_LAYOUT_FULL);
    EXPECT_EQ(Words(hashes.image), stored);
    EXPECT_EQ(Words(hashes.converted), full);
    std::FILE* file = std::fopen(out.string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const int status = trackfold_hash_read(ReadFileAt, file, FullImageSize, &hashes);
    std::fclose(file);
    ASSERT_EQ(status, TRACKFOLD_OK) << hashes.failure;
    EXPECT_EQ(hashes.converted_layout, TRACKFOLD_LAYOUT_STORED);
    EXPECT_EQ(Words(hashes.image), full);
    EXPECT_EQ(Words(hashes.converted), stored);
}

#ifdef _WIN32
// Under Wine every run of a program costs many times what it does natively:
// two disk types, the first and the last, keep the suite inside its time.
INSTANTIATE_TEST_SUITE_P(Hashes, EveryDiskTypeHashed, testing::Values(0, DiskTypeCount - 1));
#else
INSTANTIATE_TEST_SUITE_P(Hashes, EveryDiskTypeHashed, testing::Range(0, DiskTypeCount));
#endif

// A stored-track image with bytes past its end: its own hashes are of all
// its bytes, its conversion's those of the image without them.
TEST(Hashes, APaddedImageHashesAsItIsAndAsFolded)
{
    TempDir dir;
    const fs::path in = dir / "padded.img";
    ASSERT_TRUE(WriteSampleImage(in, SpreadSample(3)));
    std::vector<unsigned char> image = ReadBytes(in);
    image.resize(image.size() + 4096, 0);
    WriteBytes(in, image);
    const ToolResult info = RunTool(TRACKINFO_EXE, {"--hash", in.string()}, dir);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(After(info.out, "  hashes as it is: "), Answer("sample-3-stored-padded"));
    EXPECT_EQ(After(info.out, "  hashes as trackfold writes it, full-track: "), Answer("sample-3-full"));
    // trackfold says so too: no stored-track image is that long.
    const ToolResult folded = RunTool(TRACKFOLD_EXE, {"--hash", in.string(), (dir / "out.full").string()}, dir);
    EXPECT_EQ(folded.exitCode, 0) << folded.err;
    EXPECT_EQ(After(folded.out, "Input Hashes, as it is: "), Answer("sample-3-stored-padded"));
    EXPECT_EQ(After(folded.out, "Output Hashes, full-track: "), Answer("sample-3-full"));
    trackfold_hashes hashes;
    ASSERT_EQ(trackfold_hash(image.data(), image.size(), &hashes), TRACKFOLD_OK);
    EXPECT_EQ(Words(hashes.image), Answer("sample-3-stored-padded"));
    EXPECT_EQ(Words(hashes.converted), Answer("sample-3-full"));
}

// What is not a file gets the usual words and no hashes; the run fails.
TEST(Hashes, WhatCannotBeReadGetsNoHashes)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    for (const fs::path& path : {dir / "folder", dir / "missing.img"}) {
        const ToolResult info = RunTool(TRACKINFO_EXE, {"--hash", path.string()}, dir);
        EXPECT_EQ(info.exitCode, 1) << path;
        EXPECT_NE(info.out.find("cannot be read"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("hashes"), std::string::npos) << info.out;
    }
}

// The JSON object carries the hashes of each layout under its name.
TEST(Hashes, JsonNamesEachLayoutsHashes)
{
    TempDir dir;
    const fs::path in = dir / "disk.img";
    ASSERT_TRUE(WriteSampleImage(in, SpreadSample(0)));
    const ToolResult info = RunTool(TRACKINFO_EXE, {"--json", "--hash", in.string()}, dir);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::istringstream fields(Answer("sample-0-full"));
    std::string word, size, crc, md5, sha1, sha256;
    fields >> word >> size >> word >> crc >> word >> md5 >> word >> sha1 >> word >> sha256;
    EXPECT_NE(info.out.find("\"full\": {\"size\": " + size + ", \"crc\": \"" + crc + "\", \"md5\": \"" + md5 +
                            "\", \"sha1\": \"" + sha1 + "\", \"sha256\": \"" + sha256 + "\"}"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"hashes\": {\"stored\": {\"size\": 64931840, "), std::string::npos) << info.out;
}

#ifndef _WIN32
// The list checks the converted image with GNU's own checker, names that
// need escaping included, and fails once a byte of the result is changed.
TEST(Hashes, Sha256sumChecksTheListAfterAConversion)
{
    TempDir dir;
    const fs::path in = dir / "disk.img", odd = dir / "odd\\name\nhere.bin";
    ASSERT_TRUE(WriteSampleImage(in, SpreadSample(2)));
    WriteBytes(odd, {'x'});
    for (const char* list : {"sha256", "sha1", "md5"}) {
        const ToolResult made =
            RunTool(TRACKINFO_EXE, {std::string("--checksums=") + list, in.string(), odd.string()}, dir);
        EXPECT_EQ(made.exitCode, 1) << made.err;  // the odd file does not convert
        WriteBytes(dir / "list", std::vector<unsigned char>(made.out.begin(), made.out.end()));
        EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n'), 3) << made.out;
        ASSERT_EQ(RunTool(TRACKFOLD_EXE, {in.string(), (dir / "disk-full.img").string()}, dir).exitCode, 0);
        const std::string checker = std::string("/usr/bin/") + list + "sum";
        const ToolResult checked = RunTool(checker, {"-c", (dir / "list").string()}, dir);
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        std::vector<unsigned char> result = ReadBytes(dir / "disk-full.img");
        result[result.size() / 2] ^= 1;
        WriteBytes(dir / "disk-full.img", result);
        EXPECT_EQ(RunTool(checker, {"-c", (dir / "list").string()}, dir).exitCode, 1);
        fs::remove(dir / "disk-full.img");
    }
}

// A file that another program writes while it is hashed gets no hashes,
// as a conversion of it gets no output: the shim writes it back inverted
// right after one of the reads that hash it.
TEST(Hashes, AFileWrittenWhileHashedIsRefused)
{
    TempDir dir;
    const fs::path in = dir / "disk.img";
    ASSERT_TRUE(WriteSampleImage(in, SpreadSample(1)));
    // Long ago, so the write's own time differs whatever the clock's grain.
    const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), longAgo, 0), 0);
    ToolResult info;
    {
        const ScopedEnvironment shim("LD_PRELOAD", TRACKFOLD_FAULT_SHIM), at("TRACKFOLD_REWRITE_AT_READ", "20"),
            asan("ASAN_OPTIONS", "verify_asan_link_order=0");
        info = RunTool(TRACKINFO_EXE, {"--hash", in.string()}, dir);
    }
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.err, "trackinfo: " + in.string() + ": changed while it was being hashed (another program wrote "
                        "it); hash it again once nothing writes it\n");
    EXPECT_EQ(info.out.find("hashes"), std::string::npos) << info.out;
}

// A hash the library refuses (here every digest, as only OpenSSL's base
// provider is loaded; FIPS mode refuses MD5 the same way) is said, with the
// algorithm, and no hash is printed.
TEST(Hashes, AHashTheLibraryRefusesIsSaid)
{
    TempDir dir;
    const fs::path config = dir / "openssl.cnf", in = dir / "abc";
    const std::string text = "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nbase = base\n"
                             "[base]\nactivate = 1\n";
    WriteBytes(config, {text.begin(), text.end()});
    WriteBytes(in, {'a', 'b', 'c'});
    ASSERT_TRUE(WriteSampleImage(dir / "disk.img", SpreadSample(0)));
    ToolResult info, fold;
    {
        const ScopedEnvironment openssl("OPENSSL_CONF", config.string());
        info = RunTool(TRACKINFO_EXE, {"--hash", in.string()}, dir);
        fold = RunTool(TRACKFOLD_EXE, {"--hash", (dir / "disk.img").string(), (dir / "out").string()}, dir);
    }
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.err.find("cannot compute its MD5 hash: "), std::string::npos) << info.err;
    EXPECT_EQ(info.out.find("hashes"), std::string::npos) << info.out;
    EXPECT_EQ(fold.exitCode, 1);
    EXPECT_NE(fold.err.find("cannot compute its MD5 hash: "), std::string::npos) << fold.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}
#endif
