#include "programs/held_images.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "programs/errors.h"
#include "programs/printable.h"

namespace trackfold {

unsigned char* HeldBytes::Take()
{
    if (!bytes)
        bytes.reset(new unsigned char[MemberLimit]);  // not zeroed: no page is touched before it is filled
    return bytes.get();
}

ImageSource SourceOf(HeldImage& image)
{
    image.held.memory = Memory{image.held.bytes.get(), image.held.size};
    return ImageSource{ReadMemory, &image.held.memory, image.held.size, image.held.size};
}

const ArchiveSignature* ArchiveIn(File& file, const Judgement& judgement)
{
    unsigned char first[ArchiveSignatureBytes];
    size_t got = 0;
    if (HoldsDisk(judgement) || !file.ReadAt(first, sizeof first, 0, got))
        return nullptr;
    return ArchiveSignatureOf(first, got);
}

bool IsMemberArchive(const HeldImage& image, const Judgement& judgement)
{
    return IsArchiveInside(image.held.bytes.get(), image.held.size, judgement);
}

namespace {

bool ReadSource(void* context, unsigned char* data, size_t size, size_t& got)
{
    ArchiveSource& source = *static_cast<ArchiveSource*>(context);
    if (source.firstTaken < source.firstSize) {
        got = std::min(size, source.firstSize - source.firstTaken);
        std::memcpy(data, source.first + source.firstTaken, got);
        source.firstTaken += got;
        return true;
    }
    if (source.first != nullptr)
        return source.file->Read(data, size, got);
    if (!source.file->ReadAt(data, size, source.position, got))
        return false;
    source.position += got;
    return true;
}

bool SeekSource(void* context, uint64_t offset)
{
    static_cast<ArchiveSource*>(context)->position = offset;
    return true;
}

// A gzip or xz stream's one file is named after the stream, less its
// suffix ("disk.img.gz" holds "disk.img"); any other member by its name.
std::string MemberName(const ArchiveSignature& signature, const Path& archivePath, const std::string& stored)
{
    return HoldsOneUnnamedFile(signature.kind) ? StreamMemberName(DisplayPath(archivePath.filename())) : stored;
}

// Where the member would be if it were extracted beside its archive, by its
// last part only: the name it is listed and converted under.
Path MemberPath(const Path& archivePath, const std::string& member)
{
    const char* base = MemberBaseName(member.c_str());
    const Path file = IsUsableBaseName(base) ? PathOfName(base) : Path(ArchiveStem(archivePath.filename().native()));
    return archivePath.parent_path() / file;
}

// Inflates the member into `held`, or says why it cannot be.
MemberProblem ReadMember(Archive& archive, const ArchiveMember& member, HeldBytes& held, std::string& why)
{
    return InflateMember(archive, member, held.Take(), held.size, why);
}

void ReportMemberProblem(const std::string& display, MemberProblem problem, const std::string& why)
{
    ReportError(display.c_str(), "%s", MemberProblemSaid(problem, PrintableName(why)).c_str());
}

// "a.img, b.img and 3 more", each name escaped.
std::string NameList(const std::vector<std::string>& names)
{
    constexpr size_t shown = 8;
    std::string list;
    for (size_t i = 0; i < names.size() && i < shown; ++i)
        list += (i == 0 ? "" : ", ") + PrintableName(names[i]);
    if (names.size() > shown)
        list += " and " + std::to_string(names.size() - shown) + " more";
    return list;
}

struct Problem {
    std::string display;
    MemberProblem problem;
    std::string why;
};

}  // namespace

ArchiveBytes ArchiveSource::Bytes()
{
    return ArchiveBytes{ReadSource, first == nullptr ? SeekSource : nullptr, this, size};
}

namespace {

// Opens the archive, or says on standard error why it cannot be (into
// `why` too, where given) and gives null.
std::unique_ptr<Archive> OpenSaying(ArchiveSource& source, const ArchiveSignature& signature, const std::string& name,
                                    std::string* why = nullptr)
{
    std::string words;
    std::unique_ptr<Archive> archive;
    if (IsSplitZipPart(signature)) {
        words = SplitZipWords;
    } else {
        archive.reset(new Archive);
        if (!OpenArchive(*archive, source.Bytes(), words))
            archive.reset();
    }
    if (!archive) {
        ReportError(name.c_str(), "%s", PrintableName(words).c_str());
        if (why != nullptr)
            *why = words;
    }
    return archive;
}

}  // namespace

bool TakeArchiveImage(ArchiveSource& source, const ArchiveSignature& signature, const Path& archivePath,
                      const std::string& name, const std::string* wanted, Question question,
                      unsigned char* scratch, size_t scratchSize, HeldImage& image, Judgement& judgement)
{
    const std::unique_ptr<Archive> archive = OpenSaying(source, signature, name);
    if (!archive)
        return false;
    std::string why;
    std::vector<std::string> files, images;
    std::vector<Problem> problems;
    // Once an image is held, a file after it is only skimmed: its first
    // bytes tell the judge a disk from a readme, and its size is counted,
    // so that an archive never takes a second image's memory.
    constexpr uint64_t SkimmedBytes = 1024 * 1024;
    std::unique_ptr<unsigned char[]> skimmed;
    bool kept = false, found = false;
    unsigned named = 0;
    Judgement onlyJudgement;
    for (;;) {
        ArchiveMember member;
        const NextMember next = ReadMemberHeader(*archive, member, why);
        if (next == NextMember::End)
            break;
        if (next == NextMember::Failed) {
            CloseArchive(*archive);
            for (const Problem& problem : problems)
                ReportMemberProblem(problem.display, problem.problem, problem.why);
            ReportError(name.c_str(), "%s", CutArchiveWords(PrintableName(why)).c_str());
            return false;
        }
        const std::string memberName = MemberName(signature, archivePath, member.name);
        const bool isNamed = wanted != nullptr && memberName == *wanted;
        named += isNamed ? 1 : 0;
        if (!member.isFile && !isNamed)
            continue;  // a folder holds no image; its files are members of their own
        files.push_back(memberName);
        // A name given is looked for to the archive's end: two files of
        // that name cannot be told apart.
        if ((wanted != nullptr && !isNamed) || found)
            continue;
        const std::string display = name + ": " + memberName;
        why.clear();
        uint64_t size = 0;
        MemberProblem problem = MemberProblem::None;
        unsigned char* bytes = nullptr;
        if (!kept) {
            problem = ReadMember(*archive, member, image.held, why);
            bytes = image.held.bytes.get();
            size = image.held.size;
        } else {
            if (!skimmed)
                skimmed.reset(new unsigned char[SkimmedBytes]);
            bytes = skimmed.get();
            problem = InflateMember(*archive, member, bytes, size, why, SkimmedBytes);
        }
        Judgement memberJudgement;
        if (problem == MemberProblem::None) {
            // A file skimmed is judged as the library judges a caller's
            // first bytes: from the header where a layout keeps it, and its
            // size, enough to tell a disk; it is never converted.
            Memory memory{bytes, kept ? std::min(size, SkimmedBytes) : size};
            Judge(ImageSource{ReadMemory, &memory, size, memory.size}, kept ? Question::FoldBuffer : question, scratch,
                  scratchSize, memberJudgement);
            if (IsArchiveInside(bytes, memory.size, memberJudgement))
                problem = MemberProblem::Nested;
        }
        if (problem != MemberProblem::None) {
            problems.push_back(Problem{display, problem, why});
            if (isNamed)
                found = true;
            continue;
        }
        if (isNamed || HoldsDisk(memberJudgement)) {
            images.push_back(memberName);
            if (!kept) {
                kept = true;
                image.name = display;
                image.member = memberName;
                image.path = MemberPath(archivePath, memberName);
                judgement = memberJudgement;
            }
            found = found || isNamed;
        } else if (files.size() == 1) {
            onlyJudgement = memberJudgement;  // in image.held, as nothing was kept before it
            image.name = display;
            image.member = memberName;
            image.path = MemberPath(archivePath, memberName);
        }
    }
    CloseArchive(*archive);
    if (wanted != nullptr) {
        if (named > 1) {
            ReportError(name.c_str(), "holds %u files named %s, which --member cannot tell apart; extract the one "
                        "you mean", named, PrintableName(*wanted).c_str());
            return false;
        }
        if (!problems.empty()) {
            ReportMemberProblem(problems[0].display, problems[0].problem, problems[0].why);
            return false;
        }
        if (found)
            return true;
        ReportError(name.c_str(), "holds no file named %s (--member); its files: %s", PrintableName(*wanted).c_str(),
                    files.empty() ? "none" : NameList(files).c_str());
        return false;
    }
    // One file: it is what the archive was made for, and the judge says
    // what it is, whatever it is.
    if (files.size() == 1 && problems.empty()) {
        if (!kept)
            judgement = onlyJudgement;
        return true;
    }
    if (images.size() > 1) {
        ReportError(name.c_str(), "holds %u disk images (%s); name the one to convert with --member NAME",
                    static_cast<unsigned>(images.size()), NameList(images).c_str());
        return false;
    }
    // A file that could not be read may be the image meant: said, and
    // nothing converted unless the image is named.
    for (const Problem& problem : problems)
        ReportMemberProblem(problem.display, problem.problem, problem.why);
    if (images.size() == 1 && problems.empty())
        return true;
    if (images.size() == 1)
        ReportError(name.c_str(), "holds the image %s beside the files above, which cannot be read and may be the "
                    "image meant; to convert %s all the same, name it with --member",
                    PrintableName(images[0]).c_str(), PrintableName(images[0]).c_str());
    else if (problems.empty())
        ReportError(name.c_str(), "holds no disk image%s%s", files.empty() ? " (it is empty)" : "; its files: ",
                    files.empty() ? "" : NameList(files).c_str());
    return false;
}

bool TakeStandardInput(const std::string* wanted, Question question, unsigned char* scratch, size_t scratchSize,
                       HeldImage& image, Judgement& judgement)
{
    static const char* const name = "standard input";
    if (StandardStreamWasClosed(0)) {
        ReportError(name, "is closed, so no image can come from it; pipe the image in, or name the input file");
        return false;
    }
    if (StandardInputIsTerminal()) {
        ReportError(name, "is a terminal, from which no image can come; pipe the image in (... | %s - OUT), or "
                    "name the input file", question == Question::Unfold ? "trackunfold" : "trackfold");
        return false;
    }
    File input;
    if (!input.OpenStandardInput()) {
        ReportSystemError(name, "cannot read");
        return false;
    }
    unsigned char first[ArchiveSignatureBytes];
    size_t got = 0;
    if (!input.Read(first, sizeof first, got)) {
        ReportSystemError(name, "cannot read");
        return false;
    }
    // A pipe can be read only once: bytes that begin as an archive does
    // are taken as one, and inflated as they come.
    if (const ArchiveSignature* signature = ArchiveSignatureOf(first, got)) {
        if (signature->kind == ArchiveKind::SevenZip) {
            ReportError(name, "is a 7z archive, which cannot be read from standard input, front to back (its index "
                        "is at its end); name the file instead");
            return false;
        }
        ArchiveSource source;
        source.file = &input;
        source.first = first;
        source.firstSize = got;
        return TakeArchiveImage(source, *signature, Path(), name, wanted, question, scratch, scratchSize, image,
                                judgement);
    }
    if (wanted != nullptr) {
        ReportError(name, "is no archive; --member names an image inside one");
        return false;
    }
    unsigned char* const bytes = image.held.Take();
    std::memcpy(bytes, first, got);
    size_t rest = 0;
    if (!input.Read(bytes + got, MemberLimit - got, rest)) {
        ReportSystemError(name, "cannot read");
        return false;
    }
    image.held.size = got + rest;
    unsigned char past;
    size_t more = 0;
    if (image.held.size == MemberLimit && (!input.Read(&past, 1, more) || more > 0)) {
        ReportError(name, "holds more than 70,627,520 bytes, more than any image of this disk; read no further");
        return false;
    }
    image.name = name;
    Judge(SourceOf(image), question, scratch, scratchSize, judgement);
    return true;
}

bool ForEachMember(ArchiveSource& source, const ArchiveSignature& signature, const Path& archivePath,
                   const std::string& name, std::string& why,
                   const std::function<void(HeldImage& image, MemberProblem problem, const std::string& why)>& each)
{
    const std::unique_ptr<Archive> archive = OpenSaying(source, signature, name, &why);
    if (!archive)
        return false;
    static HeldImage image;  // one member at a time, its buffer kept for the next
    for (;;) {
        ArchiveMember member;
        const NextMember next = ReadMemberHeader(*archive, member, why);
        if (next == NextMember::End)
            break;
        if (next == NextMember::Failed) {
            CloseArchive(*archive);
            why = CutArchiveWords(why);
            ReportError(name.c_str(), "%s", PrintableName(why).c_str());
            return false;
        }
        if (!member.isFile)
            continue;
        image.member = MemberName(signature, archivePath, member.name);
        image.name = name + ": " + image.member;
        image.path = MemberPath(archivePath, image.member);
        std::string memberWhy;
        MemberProblem problem = ReadMember(*archive, member, image.held, memberWhy);
        if (problem != MemberProblem::None)
            ReportMemberProblem(image.name, problem, memberWhy);
        each(image, problem, memberWhy);
    }
    CloseArchive(*archive);
    return true;
}

bool ForEachArchiveImage(ArchiveSource& source, const ArchiveSignature& signature, const Path& archivePath,
                         const std::string& name, Question question, unsigned char* scratch, size_t scratchSize,
                         HeldImage& image, const ArchiveImageStep& each)
{
    const std::unique_ptr<Archive> archive = OpenSaying(source, signature, name);
    if (!archive)
        return false;
    std::string why;
    std::vector<std::string> files;
    size_t given = 0;
    std::string onlyFile;  // the first file with no disk in it, and the judge's words of it
    Words onlyWords{};
    for (;;) {
        ArchiveMember member;
        const NextMember next = ReadMemberHeader(*archive, member, why);
        if (next == NextMember::End)
            break;
        if (next == NextMember::Failed) {
            CloseArchive(*archive);
            ReportError(name.c_str(), "%s", PrintableName(CutArchiveWords(why)).c_str());
            return false;
        }
        if (!member.isFile)
            continue;  // a folder holds no image; its files are members of their own
        image.member = MemberName(signature, archivePath, member.name);
        image.name = name + ": " + image.member;
        image.path = MemberPath(archivePath, image.member);
        files.push_back(image.member);
        why.clear();
        MemberProblem problem = ReadMember(*archive, member, image.held, why);
        Judgement judgement;
        if (problem == MemberProblem::None) {
            Judge(SourceOf(image), question, scratch, scratchSize, judgement);
            if (IsMemberArchive(image, judgement))
                problem = MemberProblem::Nested;
            else if (!HoldsDisk(judgement)) {
                if (onlyFile.empty()) {
                    onlyFile = image.name;
                    onlyWords = WordsOf(judgement);
                }
                continue;
            }
        }
        if (problem != MemberProblem::None)
            ReportMemberProblem(image.name, problem, why);
        ++given;
        if (!each(image, judgement, problem))
            break;
    }
    CloseArchive(*archive);
    if (given > 0)
        return true;
    if (files.empty())
        ReportError(name.c_str(), "%s", EmptyArchiveWords);
    else if (files.size() == 1)
        ReportRefusal(onlyFile.c_str(), onlyWords);
    else
        ReportError(name.c_str(), "holds no disk image; its files: %s", NameList(files).c_str());
    return false;
}

}  // namespace trackfold
