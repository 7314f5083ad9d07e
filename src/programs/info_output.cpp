/*
 * Writes one inspected file to standard output in one of three forms: checksum list lines,
 * indented text, or a JSON object. The functions only read the record and keep nothing between
 * calls, so files can be printed one after another as they are inspected. Digests are used only if
 * `hashed` is set, and those of the second layout only if `hashes.converted` is set too. For JSON
 * the caller writes the brackets around the objects and says which is the last.
 */
#include "programs/info_output.h"

#include <cstdio>

#include "model/image/info_lines.h"
#include "model/image/result_name.h"
#include "model/image/words.h"
#include "model/lists/lists.h"
#include "programs/platform/system.h"
#include "programs/printable.h"

namespace trackfold {

namespace {

// An error text takes the place of the verdict, so text and JSON both show one or the other.
std::string Verdict(const FileInfo& info)
{
    return info.error.empty() ? VerdictOf(info.judgement).text : info.error;
}

// The layout a hash line names: the file's own from its size, or, of a
// file of neither size that converts, the layout it is read as.
const char* HashedLayout(const FileInfo& info, bool converted)
{
    const Judgement& id = info.judgement;
    // Derived from the direction alone, so the converted image can be named even where the file's
    // own layout is Unknown.
    if (converted)
        return LayoutName(LayoutMadeBy(info.hashes.direction));
    return LayoutName(id.layout);
}

// The hex texts go in without JsonString, since hex digits need no escaping; the size is a bare
// number.
std::string JsonHashes(const HashValues& values)
{
    const HashTexts hex = TextsOf(values);
    return "{\"size\": " + std::to_string(values.size) + ", \"crc\": \"" + hex.crc32 + "\", \"md5\": \"" +
           hex.md5 + "\", \"sha1\": \"" + hex.sha1 + "\", \"sha256\": \"" + hex.sha256 + "\"}";
}

std::string ListHex(const HashValues& values, ChecksumList list)
{
    // Sized for the longest digest: SHA-256 has 32 bytes, which makes 64 digits and a closing
    // zero. MD5 needs 33 characters and SHA-1 needs 41. Every list value other than Md5 and Sha1
    // ends in the SHA-256 branch, None included, so a caller must have chosen a list.
    char hex[65];
    if (list == ChecksumList::Md5)
        HexOf(values.md5, sizeof values.md5, hex);
    else if (list == ChecksumList::Sha1)
        HexOf(values.sha1, sizeof values.sha1, hex);
    else
        HexOf(values.sha256, sizeof values.sha256, hex);
    return hex;
}

}  // namespace

void PrintChecksumLines(const FileInfo& info, ChecksumList list)
{
    // A file without hashes adds no line, because a checker would take whatever stood here for a
    // checksum entry.
    if (!info.hashed)
        return;
    WriteText(stdout, ChecksumLine(ListHex(info.hashes.image, list), DisplayPath(info.path)));
    if (!info.hashes.converted)
        return;
    // The converted image is named in the file's own folder, whether or not it exists there:
    // images/disk.img converted to the full layout is listed as images/disk-full.img.
    const Path converted =
        info.path.parent_path() / ConvertedName(info.path.filename().native(), info.hashes.direction);
    WriteText(stdout, ChecksumLine(ListHex(info.hashes.other, list), DisplayPath(converted)));
}

void PrintInfoText(const FileInfo& info)
{
    const Judgement& id = info.judgement;
    WriteText(stdout, PrintableName(info.name) + "\n");
    // A file that was read but could not be hashed still says what it is.
    if (info.error.empty() || info.error == CannotBeHashed) {
        InfoLine lines[InfoLineCount];
        const int count = InfoLines(id, info.size, lines);
        for (int i = 0; i < count; ++i)
            std::printf("  %s: %s\n", lines[i].term, lines[i].value);
    }
    std::printf("  %s\n", Verdict(info).c_str());
    if (!info.hashed)
        return;
    const Judgement& id2 = info.judgement;
    // An Unknown layout is left unnamed here. The line for the converted image below can still
    // name its layout, which comes from the direction.
    if (id2.layout == ImageLayout::Unknown)
        std::printf("  hashes as it is: %s\n", HashWords(info.hashes.image).c_str());
    else
        std::printf("  hashes as it is, %s: %s\n", LayoutWords(id2.layout), HashWords(info.hashes.image).c_str());
    if (info.hashes.converted)
        std::printf("  hashes as %s writes it, %s: %s\n", ProgramName(info.hashes.direction),
                    LayoutWords(LayoutMadeBy(info.hashes.direction)), HashWords(info.hashes.other).c_str());
}

// The object is printed piece by piece, so each optional key brings its own comma. `path`,
// `layout`, `size`, `disk_type`, `sound`, `alt_tracks` and `verdict` are present for every file;
// the others appear only where they apply. Text taken from the file's record goes through
// JsonString.
void PrintInfoJson(const FileInfo& info, bool last)
{
    const Judgement& id = info.judgement;
    std::printf("  {\"path\": %s, ", JsonString(info.name).c_str());
    if (!info.archive.empty())
        std::printf("\"archive\": %s, \"member\": %s, ", JsonString(info.archive).c_str(),
                    JsonString(info.member).c_str());
    std::printf("\"layout\": \"%s\", \"size\": %llu, ", LayoutName(id.layout), static_cast<unsigned long long>(info.size));
    if (id.hasHeader)
        std::printf("\"disk_type\": %d, ", id.diskType);
    else
        std::printf("\"disk_type\": null, ");
    // A file that could not be read says nothing of its header: null, not
    // a header of zeros.
    const bool read = id.hasHeader || info.error.empty();
    if (read) {
        std::printf("\"sound\": %s, \"alt_tracks\": [", id.sound ? "true" : "false");
        // One inner array for each zone, with the separator put before every item but the first. A
        // file that was read but has no header gets zeros, not null: with two zones of three
        // tracks it would print [[0, 0, 0], [0, 0, 0]].
        for (int zone = 0; zone < ZoneCount; ++zone) {
            std::printf(zone ? ", [" : "[");
            for (int k = 0; k < ZoneAltTracks; ++k)
                std::printf(k ? ", %d" : "%d", id.hasHeader ? AltTrackEntry(id.header, zone, k) : 0);
            std::printf("]");
        }
        std::printf("]");
    } else {
        std::printf("\"sound\": null, \"alt_tracks\": null");
    }
    // The key appears for the full layout only, and is null there when the file could not be read,
    // so that false always rests on a reading.
    if (id.layout == ImageLayout::Full)
        std::printf(", \"alt_tracks_blank\": %s", read ? (id.altTracksBlank ? "true" : "false") : "null");
    if (!info.error.empty())
        std::printf(", \"error\": %s, \"reason\": %s", JsonString(info.error).c_str(),
                    JsonString(info.reason).c_str());
    std::printf(", \"verdict\": %s", JsonString(Verdict(info)).c_str());
    // Keyed by layout: the file's own (unknown for a file of neither size),
    // and the layout its conversion writes.
    if (info.hashed) {
        std::printf(", \"hashes\": {\"%s\": %s", HashedLayout(info, false), JsonHashes(info.hashes.image).c_str());
        if (info.hashes.converted)
            std::printf(", \"%s\": %s", HashedLayout(info, true), JsonHashes(info.hashes.other).c_str());
        std::printf("}");
    }
    std::printf("}%s\n", last ? "" : ",");
}


}  // namespace trackfold
