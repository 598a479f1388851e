// Archive entry names come from a download: one that is no UTF-8 must make the archive count as
// damaged, promptly, and leave the target as it was.

#include "library/ZipInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{
// A stored archive of one entry "a<bytes>b.txt" holding "hi", written byte by byte.
juce::MemoryBlock archiveWithName(const std::string& name)
{
    const std::string body = "hi";
    const juce::uint32 crc = 0xd8932aac; // CRC-32 of "hi"
    juce::MemoryOutputStream out;
    // JUCE's writeShort and writeInt put the low byte first, which is the byte order a zip file
    // needs.
    auto u16 = [&](int v)
    { out.writeShort((short) v); };
    auto u32 = [&](juce::uint32 v)
    { out.writeInt((int) v); };

    u32(0x04034b50);
    u16(20), u16(0), u16(0), u16(0), u16(0);
    // The body is stored uncompressed, so the compressed and uncompressed sizes are the same
    // number, 2.
    u32(crc), u32((juce::uint32) body.size()), u32((juce::uint32) body.size());
    u16((int) name.size()), u16(0);
    out.write(name.data(), name.size());
    out.write(body.data(), body.size());

    // Taken before the directory is written: the end record needs this position, and the
    // directory's size is measured from it.
    const auto directoryStart = (juce::uint32) out.getPosition();
    u32(0x02014b50);
    u16(20), u16(20), u16(0), u16(0), u16(0), u16(0);
    u32(crc), u32((juce::uint32) body.size()), u32((juce::uint32) body.size());
    u16((int) name.size()), u16(0), u16(0), u16(0), u16(0);
    // The second zero is the offset of the local header, which is the start of the archive for its
    // one entry.
    u32(0), u32(0);
    out.write(name.data(), name.size());
    const auto directorySize = (juce::uint32) out.getPosition() - directoryStart;

    u32(0x06054b50);
    u16(0), u16(0), u16(1), u16(1);
    u32(directorySize), u32(directoryStart);
    u16(0);
    return out.getMemoryBlock();
}

TEST(ZipEntryNames, NamesThatAreNoUtf8RefuseTheArchiveWithinTwoSeconds)
{
    const auto scratch = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("ovlin-zip-names", "");
    ASSERT_TRUE(scratch.createDirectory().wasOk());
    // A shared_ptr runs its deleter even for a null pointer, so the scratch folder goes on every
    // way out of the test, a failed ASSERT included.
    const auto cleanUp = std::shared_ptr<void>(nullptr, [scratch](void*)
                                               { scratch.deleteRecursively(); });
    const auto zip = scratch.getChildFile("pack.zip");
    const auto target = scratch.getChildFile("target");
    ASSERT_TRUE(target.createDirectory().wasOk());
    ASSERT_TRUE(target.getChildFile("Old.xml").replaceWithText("old"));

    // The same archive with a clean name installs.
    ASSERT_TRUE(zip.replaceWithData(archiveWithName("clean.txt").getData(), archiveWithName("clean.txt").getSize()));
    // Shows that the handmade archive is sound, so that the refusals below can be put down to the
    // name.
    ASSERT_TRUE(ZipInstall::unpack(zip, target, 1 << 20));
    EXPECT_EQ(target.getChildFile("clean.txt").loadFileAsString(), "hi");
    // Removed again so that Old.xml is all the target holds when the loop compares its contents.
    target.getChildFile("clean.txt").deleteFile();

    // The zero byte needs the constructor with a length. A plain literal would end at the zero and
    // give an empty string, and so an ordinary name.
    const std::string broken[] = {"\xdc", "\x80", "\xc3", "\xe2\x82", "\xe0\x9b\x9a", "\xc0\xaf", "\xff", std::string("\0", 1)};
    for (const auto& bytes : broken)
    {
        const auto archive = archiveWithName("Presets" + bytes + "Pack/One.xml");
        ASSERT_TRUE(zip.replaceWithData(archive.getData(), archive.getSize()));
        EXPECT_FALSE(ZipInstall::readCentralDirectory(zip).has_value());

        // Shared with the worker, which also copies both paths: if the wait runs out, the detached
        // thread may still set the result after this function has returned.
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        std::thread worker([done, zip, target]
                           { done->set_value(ZipInstall::unpack(zip, target, 1 << 20)); });
        if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        {
            // Destroying a std::thread that is still joinable ends the whole process, so it has to
            // be let go before FAIL returns.
            worker.detach(); // fail, rather than hang the suite
            FAIL() << "unpack did not return";
        }
        worker.join();
        EXPECT_FALSE(result.get());

        juce::StringArray left;
        // Lists folders as well as files, at any depth, so an empty "Presets" folder left behind
        // would fail the comparison too.
        for (const auto& entry : juce::RangedDirectoryIterator(target, true, "*", juce::File::findFilesAndDirectories))
            left.add(entry.getFile().getRelativePathFrom(target));
        EXPECT_EQ(left, juce::StringArray("Old.xml"));
    }
}
} // namespace
