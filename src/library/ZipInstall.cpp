#include "library/ZipInstall.h"

#include <cstring>

#include "framework/StateFiles.h"

#include <zlib.h>

#include <memory>

namespace
{
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 fileHeaderSignature = 0x02014b50;
constexpr int endRecordBytes = 22;
constexpr int fileHeaderBytes = 46;
// The end record sits behind a comment of at most 64 KiB.
constexpr int maxCommentBytes = 65535;
// No pack of ours comes near this many bytes of directory; a larger one is refused unread.
constexpr juce::int64 maxDirectoryBytes = 64 * 1024 * 1024;
constexpr int copyBufferBytes = 64 * 1024;
constexpr int storedMethod = 0;
constexpr int deflatedMethod = 8;
constexpr int encryptedFlag = 1;

juce::uint32 le16(const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }
juce::uint32 le32(const juce::uint8* p) { return le16(p) | (le16(p + 2) << 16); }

bool readAt(juce::InputStream& in, juce::int64 position, juce::MemoryBlock& into, size_t numBytes)
{
    into.setSize(numBytes, false);
    return in.setPosition(position) && in.read(into.getData(), (int) numBytes) == (int) numBytes;
}

// The scratch folder of one install; it goes with everything in it whatever happens.
struct ScratchFolder
{
    explicit ScratchFolder(const juce::File& target) : folder(target.getNonexistentChildFile(".install", "", false)) {}
    ~ScratchFolder() { folder.deleteRecursively(); }
    bool create() const { return folder.createDirectory().wasOk() && folder.isDirectory() && !folder.isSymbolicLink(); }
    const juce::File folder;
};

// An entry that passed the checks: where it goes and, for a file, its checked bytes in the scratch
// folder.
struct Planned
{
    juce::File destination;
    juce::File unpacked;
    bool isFolder = false;
};

// The entry names of the archive, checked before anything is read; the destinations in entry order.
std::optional<std::vector<Planned>> planEntries(const juce::ZipFile& archive, const std::vector<ZipInstall::DirectoryRecord>& records,
                                                const juce::File& target, const juce::File& scratch, juce::int64 maxTotalBytes)
{
    if (archive.getNumEntries() <= 0 || (size_t) archive.getNumEntries() != records.size())
        return std::nullopt;

    std::vector<Planned> plan;
    juce::int64 total = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry(i);
        const auto& record = records[(size_t) i];
        // The directory we read must be the one the archive lists.
        if (entry->filename != record.name || entry->uncompressedSize != record.uncompressedSize || entry->externalFileAttributes != record.externalAttributes)
            return std::nullopt;
        if ((record.flags & encryptedFlag) != 0 || (record.method != storedMethod && record.method != deflatedMethod))
            return std::nullopt;

        const auto name = entry->filename.replaceCharacter('\\', '/');
        total += juce::jmax((juce::int64) 0, entry->uncompressedSize);
        if (entry->isSymbolicLink || name.isEmpty() || name.startsWithChar('/') || name.containsChar(':') || name.containsChar(0) || total > maxTotalBytes)
            return std::nullopt;
        for (const auto& segment : juce::StringArray::fromTokens(name, "/", ""))
            if (segment == "..")
                return std::nullopt;

        const auto file = target.getChildFile(name);
        if (!StateFiles::isInside(file, target) || file == scratch || StateFiles::isInside(file, scratch))
            return std::nullopt;
        // No existing link on the way may lead the write elsewhere.
        for (auto f = file; f != target && StateFiles::isInside(f, target); f = f.getParentDirectory())
            if (f.isSymbolicLink())
                return std::nullopt;

        plan.push_back({file, {}, name.endsWithChar('/')});
    }
    return plan;
}

// Inflates entry `index` into `into`, reading at most one byte past its declared size; true when
// it gave exactly the declared size with the declared CRC-32.
bool unpackEntry(juce::ZipFile& archive, int index, const ZipInstall::DirectoryRecord& record, const juce::File& into)
{
    const std::unique_ptr<juce::InputStream> in(archive.createStreamForEntry(index));
    if (in == nullptr)
        return false;

    const auto cap = record.uncompressedSize + 1;
    juce::int64 got = 0;
    auto crc = ::crc32(0L, Z_NULL, 0);
    {
        juce::FileOutputStream out(into);
        if (out.failedToOpen())
            return false;
        juce::HeapBlock<char> buffer((size_t) copyBufferBytes);
        while (got < cap)
        {
            const auto want = (int) juce::jmin((juce::int64) copyBufferBytes, cap - got);
            const auto n = in->read(buffer.get(), want);
            if (n <= 0)
                break;
            got += n;
            crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), (uInt) n);
            if (!out.write(buffer.get(), (size_t) n))
                return false;
        }
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return got == record.uncompressedSize && (juce::uint32) crc == record.crc32;
}

// The folders below `target` that lead to `folder` and do not exist yet, outermost first.
juce::Array<juce::File> missingFolders(const juce::File& folder, const juce::File& target)
{
    juce::Array<juce::File> missing;
    for (auto f = folder; f != target && StateFiles::isInside(f, target) && !f.exists(); f = f.getParentDirectory())
        missing.insert(0, f);
    return missing;
}

// Renames every unpacked file into place. A file that is replaced is copied aside first, so a
// failure part way puts back every replaced file, removes every new one and every folder made.
bool placeAll(const std::vector<Planned>& plan, const juce::File& target, const juce::File& scratch)
{
    struct Placed
    {
        juce::File destination;
        juce::File aside; // the file that was there before, when there was one
    };
    std::vector<Placed> placed;
    juce::Array<juce::File> madeFolders;

    const auto makeFolders = [&](const juce::File& folder)
    {
        for (const auto& f : missingFolders(folder, target))
        {
            if (!f.createDirectory().wasOk() || !f.isDirectory())
                return false;
            madeFolders.add(f);
        }
        return folder.isDirectory();
    };

    const auto placeOne = [&](const Planned& p, size_t index)
    {
        if (p.isFolder)
            return makeFolders(p.destination);
        if (!makeFolders(p.destination.getParentDirectory()))
            return false;

        juce::File aside;
        if (p.destination.exists())
        {
            if (p.destination.isDirectory())
                return false;
            aside = scratch.getChildFile("replaced-" + juce::String((juce::int64) index));
            if (!p.destination.copyFileTo(aside))
                return false;
        }
        // A rename over the old file: a reader sees the old file or the new one, never neither.
        if (!p.unpacked.replaceFileIn(p.destination))
            return false;
        placed.push_back({p.destination, aside});
        return true;
    };

    for (size_t i = 0; i < plan.size(); ++i)
    {
        if (placeOne(plan[i], i))
            continue;

        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        {
            if (it->aside != juce::File())
                it->aside.replaceFileIn(it->destination);
            else
                it->destination.deleteFile();
        }
        for (int f = madeFolders.size(); --f >= 0;)
            madeFolders.getReference(f).deleteFile(); // only an empty folder goes
        return false;
    }
    return true;
}
} // namespace

namespace ZipInstall
{
std::optional<std::vector<DirectoryRecord>> readCentralDirectory(const juce::File& zip)
{
    juce::FileInputStream in(zip);
    if (in.failedToOpen())
        return std::nullopt;

    const auto length = in.getTotalLength();
    const auto tailBytes = juce::jmin(length, (juce::int64)(endRecordBytes + maxCommentBytes));
    if (tailBytes < endRecordBytes)
        return std::nullopt;
    juce::MemoryBlock tail;
    if (!readAt(in, length - tailBytes, tail, (size_t) tailBytes))
        return std::nullopt;

    // The last end record in the file, as the archive reader finds it.
    const auto* t = static_cast<const juce::uint8*>(tail.getData());
    juce::int64 end = -1;
    for (auto i = tailBytes - endRecordBytes; i >= 0; --i)
        if (le32(t + i) == endRecordSignature)
        {
            end = i;
            break;
        }
    if (end < 0)
        return std::nullopt;

    const auto* e = t + end;
    const auto numEntries = (int) le16(e + 10);
    auto offset = (juce::int64) le32(e + 16);
    const auto endPosition = length - tailBytes + end;

    // Some writers store the offset just past the first header's signature; the reader accepts it.
    juce::MemoryBlock word;
    if (offset >= 4 && readAt(in, offset, word, 4) && le32(static_cast<const juce::uint8*>(word.getData())) != fileHeaderSignature && readAt(in, offset - 4, word, 4) && le32(static_cast<const juce::uint8*>(word.getData())) == fileHeaderSignature)
        offset -= 4;

    if (offset < 0 || offset > endPosition || endPosition - offset > maxDirectoryBytes)
        return std::nullopt;
    juce::MemoryBlock directory;
    if (!readAt(in, offset, directory, (size_t) (endPosition - offset)))
        return std::nullopt;

    const auto* d = static_cast<const juce::uint8*>(directory.getData());
    const auto size = directory.getSize();
    std::vector<DirectoryRecord> records;
    size_t pos = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        if (pos + fileHeaderBytes > size || le32(d + pos) != fileHeaderSignature)
            return std::nullopt;
        const auto* h = d + pos;
        const auto nameBytes = (size_t) le16(h + 28);
        if (pos + fileHeaderBytes + nameBytes > size)
            return std::nullopt;

        DirectoryRecord r;
        r.flags = (int) le16(h + 8);
        r.method = (int) le16(h + 10);
        r.crc32 = le32(h + 16);
        r.compressedSize = (juce::int64) le32(h + 20);
        r.uncompressedSize = (juce::int64) le32(h + 24);
        r.externalAttributes = le32(h + 38);
        // A name that is no UTF-8 makes a broken string (one whose parent folders never end), so
        // such an archive is damaged.
        const auto* nameStart = reinterpret_cast<const char*>(h + fileHeaderBytes);
        if (!StateFiles::isStrictUtf8(nameStart, nameBytes))
            return std::nullopt;
        r.name = juce::String::fromUTF8(nameStart, (int) nameBytes);
        records.push_back(std::move(r));
        pos += fileHeaderBytes + nameBytes + le16(h + 30) + le16(h + 32);
    }
    return records;
}

bool unpack(const juce::File& zip, const juce::File& target, juce::int64 maxTotalBytes)
{
    const auto records = readCentralDirectory(zip);
    if (!records.has_value() || !target.isDirectory())
        return false;

    ScratchFolder scratch(target);
    std::optional<std::vector<Planned>> plan;
    {
        juce::ZipFile archive(zip);
        plan = planEntries(archive, *records, target, scratch.folder, maxTotalBytes);
        if (!plan.has_value() || !scratch.create())
            return false;

        for (size_t i = 0; i < plan->size(); ++i)
        {
            auto& p = (*plan)[i];
            if (p.isFolder)
                continue;
            p.unpacked = scratch.folder.getChildFile(juce::String((juce::int64) i));
            if (!unpackEntry(archive, (int) i, (*records)[i], p.unpacked))
                return false;
            p.unpacked.setLastModificationTime(archive.getEntry((int) i)->fileTime);
        }
    }
    return placeAll(*plan, target, scratch.folder);
}
} // namespace ZipInstall
