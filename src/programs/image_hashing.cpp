/*
 * Hashes a disk image as it lies and, when a judgement converts it, the image that conversion
 * would write, the two at once. For a file, one thread reads the plain order through a second
 * handle opened by path, while the caller reads the converted order through the handle it already
 * has. Both handles are checked against the stamp taken when the image was first opened, and
 * digests are handed out only if it still matches at the end. An image held in memory needs no
 * buffers and no stamps, and runs a second thread only when there is a second layout.
 */
#include "programs/image_hashing.h"

#include <thread>

#include "hashing/image_hashes.h"
#include "programs/errors.h"

namespace trackfold {

namespace {

// Each thread's buffer: a quarter of a chunk keeps the run's memory well
// inside 8 MiB beside the conversion's own buffers, and costs a few hundred
// reads more of an image, nothing a run can measure.
constexpr size_t HashBufferSize = ChunkLimit / 4;
// Static storage, one buffer per role: this one belongs to the thread of StartHashBeside, the next
// to the caller of HashImageFile. Only one run of each kind may therefore be under way in the
// process, or two readers would overwrite each other's bytes.
alignas(4096) unsigned char besideBuffer[HashBufferSize];
alignas(4096) unsigned char convertedBuffer[HashBufferSize];

// A read cut short by an interrupt ends the run as the conversion's does.
struct FileReader {
    File& file;
};

// The read callback of an ImageSource; `context` must be a FileReader that outlives the hashing.
// It returns true only when all `size` bytes arrived, so a digest is never built over a partly
// filled buffer.
bool ReadForHash(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    if (InterruptSignal() != 0)
        return false;
    size_t got = 0;
    File& file = static_cast<FileReader*>(context)->file;
    if (!file.ReadAt(data, size, offset, got))
        return false;
    if (got < size) {
        // The system reported no error here, so errno may hold an old code; 0 tells a file that
        // ended early from a read that failed.
        errno = 0;
        return false;
    }
    return true;
}

// A stamp that cannot be taken counts as changed, so no caller goes on without a real match.
bool StampUnchanged(File& file, const ImageFile& image)
{
    FileStamp now;
    return file.Stamp(now) && now == image.stamp;
}

void ReportChanged(const ImageFile& image)
{
    ReportError(image.name.c_str(), "changed while it was being hashed (another program wrote it); hash it "
                "again once nothing writes it");
}

// A read that failed: the file was cut meanwhile, or the system says why.
void ReportReadFailure(File& file, const ImageFile& image, uint64_t size)
{
    // An interrupt makes ReadForHash fail on purpose, so the file is not blamed and nothing is
    // printed.
    if (InterruptSignal() != 0)
        return;
    // Kept because Size below may set errno itself; it is put back before the system's message is
    // made.
    const int error = errno;
    uint64_t now = 0;
    // A different size outranks the system's error: a file of 1000 bytes that now has 600 is
    // reported as changed, whatever the code says. If the size cannot be had, that proves nothing,
    // and a nonzero code is reported as it is.
    if (error == 0 || (file.Size(now) && now != size)) {
        ReportChanged(image);
        return;
    }
    errno = error;
    ReportSystemError(image.name.c_str(), "cannot read");
}

// Body of the second thread. It prints nothing: the outcome goes into `read` and the hash state
// into `set`, and the starting thread may look at either only after the join in FinishHashBeside.
void HashBesideThread(BesideHash* beside, uint64_t size)
{
    FileReader reader{beside->file};
    const ImageSource source{ReadForHash, &reader, size, size};
    beside->read = HashImage(HashInput{source, nullptr, besideBuffer, sizeof besideBuffer}, beside->set);
}

}  // namespace

// The thread keeps the address of `beside`, so after a true return the object must neither move
// nor die before FinishHashBeside, which also frees the thread object. On a reported failure
// `started` stays false, and a later FinishHashBeside returns at once.
bool StartHashBeside(BesideHash& beside, const ImageFile& image, uint64_t size)
{
    if (!beside.file.OpenForReading(image.path)) {
        ReportSystemError(image.name.c_str(), "cannot open");
        return false;
    }
    // Opened again by its path: it must be the file judged, as it was.
    if (!StampUnchanged(beside.file, image)) {
        ReportChanged(image);
        return false;
    }
    if (!BeginHashes(beside.set, beside.failure)) {
        ReportHashFailure(image.name.c_str(), beside.failure);
        return false;
    }
    beside.thread = new std::thread(HashBesideThread, &beside, size);
    beside.started = true;
    return true;
}

// Returns false without a message if nothing was started or if it was already called once.
// `values` may be used only after a true return.
bool FinishHashBeside(BesideHash& beside, const ImageFile& image)
{
    if (!beside.started)
        return false;
    std::thread* thread = static_cast<std::thread*>(beside.thread);
    // Everything below reads what the thread wrote, so nothing may be taken from `beside` before
    // this.
    thread->join();
    delete thread;
    beside.thread = nullptr;
    beside.started = false;
    if (!beside.read) {
        // The set has seen only part of the file, so it is given up; finishing it would yield
        // digests of a fragment.
        DiscardHashes(beside.set);
        ReportReadFailure(beside.file, image, image.stamp.size);
        return false;
    }
    if (!FinishHashes(beside.set, beside.values, beside.failure)) {
        ReportHashFailure(image.name.c_str(), beside.failure);
        return false;
    }
    // Compared after the last byte was read, so that a change of stamp at any time since the
    // opening voids the digests.
    if (!StampUnchanged(beside.file, image)) {
        ReportChanged(image);
        return false;
    }
    return true;
}

// `hashes` is cleared first and `hashes.image` filled only once both sides succeeded. After a
// false return its contents mean nothing: `converted` may already be true when only the plain side
// failed.
bool HashImageFile(ImageFile& image, uint64_t size, const Judgement& judgement, FileHashes& hashes)
{
    hashes = FileHashes{};
    BesideHash beside;
    if (!StartHashBeside(beside, image, size))
        return false;
    bool ok = true;
    if (judgement.finding == Finding::Converts) {
        hashes.direction = judgement.direction;
        HashSet set;
        HashFailure failure;
        if (!BeginHashes(set, failure)) {
            ReportHashFailure(image.name.c_str(), failure);
            ok = false;
        } else {
            FileReader reader{image.file};
            const ImageSource source{ReadForHash, &reader, size, size};
            if (!HashConvertedImage(judgement.disk, judgement.direction,
                                    HashInput{source, nullptr, convertedBuffer, sizeof convertedBuffer}, set)) {
                DiscardHashes(set);
                ReportReadFailure(image.file, image, size);
                ok = false;
            } else if (!FinishHashes(set, hashes.other, failure)) {
                ReportHashFailure(image.name.c_str(), failure);
                ok = false;
            }
        }
        hashes.converted = ok;
    }
    // Joined whatever became of the other: the thread reads buffers of this run.
    const bool besideOk = FinishHashBeside(beside, image);
    if (!ok || !besideOk)
        return false;
    hashes.image = beside.values;
    // The converted order was read through this handle, not through the one FinishHashBeside
    // checked, so it needs a check of its own.
    if (!StampUnchanged(image.file, image)) {
        ReportChanged(image);
        return false;
    }
    return true;
}

namespace {

// One layout of a held image, straight from its memory.
bool HashHeld(HeldImage& image, const Judgement* converted, HashValues& values, HashFailure& failure)
{
    HashSet set;
    if (!BeginHashes(set, failure))
        return false;
    const ImageSource source = SourceOf(image);
    // The reverse of the file case: the image's memory is passed directly, with no buffer to read
    // into.
    const HashInput input{source, image.held.bytes.get(), nullptr, 0};
    if (converted != nullptr)
        HashConvertedImage(converted->disk, converted->direction, input, set);
    else
        HashImage(input, set);
    return FinishHashes(set, values, failure);
}

}  // namespace

bool HashHeldImage(HeldImage& image, HashValues& values)
{
    HashFailure failure;
    if (HashHeld(image, nullptr, values, failure))
        return true;
    ReportHashFailure(image.name.c_str(), failure);
    return false;
}

bool HashHeldImage(HeldImage& image, const Judgement& judgement, FileHashes& hashes)
{
    hashes = FileHashes{};
    hashes.direction = judgement.direction;
    // One failure record for each thread, so that neither writes into the other's.
    HashFailure failure, otherFailure;
    bool otherOk = true;
    // The two layouts side by side, as a file's are.
    std::thread other;
    // The lambda writes only `otherOk`, `hashes.other` and `otherFailure`, and this thread leaves
    // all three alone until the join. Without a conversion no thread is started, hence the test of
    // joinable() below.
    if (judgement.finding == Finding::Converts)
        other = std::thread([&] { otherOk = HashHeld(image, &judgement, hashes.other, otherFailure); });
    const bool ok = HashHeld(image, nullptr, hashes.image, failure);
    if (other.joinable())
        other.join();
    hashes.converted = judgement.finding == Finding::Converts && otherOk;
    if (!ok || !otherOk) {
        // If both layouts fail, only the failure of the plain one is reported.
        ReportHashFailure(image.name.c_str(), !ok ? failure : otherFailure);
        return false;
    }
    return true;
}

std::string HashWords(const HashValues& values)
{
    const HashTexts hex = TextsOf(values);
    return "size " + std::to_string(values.size) + " crc32 " + hex.crc32 + " md5 " + hex.md5 + " sha1 " + hex.sha1 +
           " sha256 " + hex.sha256;
}

void ReportHashFailure(const char* name, const HashFailure& failure)
{
    ReportError(name, "cannot compute its %s hash: %s", failure.algorithm, failure.reason);
}

}  // namespace trackfold
