// Names and strings in a tree stream (host chunks, settings and user files) must be strict UTF-8:
// overlong forms, surrogates, code points past U+10FFFF and cut sequences make the whole stream
// refused. JUCE's own check lets some of them through, and the string made from them then differs
// from the bytes it came from (a settings file read back after being written was another tree).

#include "framework/SettingsStore.h"
#include "framework/TreeStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A stream of a tree whose type, property name and string value are placeholders, with one of
// them replaced by `bytes` (as long as the placeholder).
juce::MemoryBlock streamWith(const char* placeholder, const std::string& bytes)
{
    juce::ValueTree tree("TTTT");
    tree.setProperty("NNNN", "VVVV", nullptr);
    tree.appendChild(juce::ValueTree("child"), nullptr);
    auto block = TreeStream::write(tree);
    auto* data = static_cast<char*>(block.getData());
    const std::string stream(data, block.getSize());
    const auto at = stream.find(placeholder);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.size(), std::strlen(placeholder));
    std::memcpy(data + at, bytes.data(), bytes.size());
    return block;
}

const char* const places[] = {"TTTT", "NNNN", "VVVV"};

TEST(TreeStreamText, StreamsWithBytesThatAreNotStrictUtf8AreRefused)
{
    const std::string bad[] = {
        "\xc1\xbf?\?",      // an overlong form (the fuzzer's settings file had one)
        "\xe0\x80\xaf?",    // an overlong "/" in three bytes
        "\xed\xa0\x80?",    // a surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "a\xe2\x82?",       // a sequence cut short
        "\x80\x80\x80\x80", // continuation bytes alone
        "\xff\xfe\xfd\xfc",
    };
    for (const auto* place : places)
        for (const auto& bytes : bad)
        {
            const auto block = streamWith(place, bytes);
            EXPECT_FALSE(TreeStream::read(block).isValid()) << place << " " << juce::String::toHexString(bytes.data(), (int) bytes.size());
        }
}

TEST(TreeStreamText, StrictUtf8ReadsBackExactly)
{
    const std::string good[] = {"M\xc3\xbc"
                                "a",
                                "\xe2\x82\xac"
                                "a",
                                "\xf0\x9f\x8e\xb5", "plai"};
    for (const auto& bytes : good)
    {
        const auto value = streamWith("VVVV", bytes);
        const auto tree = TreeStream::read(value);
        ASSERT_TRUE(tree.isValid()) << bytes;
        EXPECT_EQ(std::string(tree.getProperty("NNNN").toString().toRawUTF8()), bytes);

        const auto type = TreeStream::read(streamWith("TTTT", bytes));
        ASSERT_TRUE(type.isValid()) << bytes;
        EXPECT_EQ(type.getType().toString().toStdString(), bytes);
    }
}

// The fuzzer's reproducer: a settings file with an overlong form inside a property's value.
TEST(TreeStreamText, TheFuzzedSettingsFileIsRefusedAndNotMisread)
{
    const unsigned char bytes[] = {
        0x73,
        0x65,
        0x74,
        0x74,
        0x69,
        0x6e,
        0x67,
        0x73,
        0x00,
        0x01,
        0x01,
        0x03,
        0x66,
        0x4f,
        0x76,
        0x6c,
        0x69,
        0x6e,
        0x20,
        0x05,
        0x51,
        0x00,
        0x00,
        0x01,
        0x01,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x7f,
        0x3f,
        0xc1,
        0xbf,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x3f,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x25,
        0x6f,
        0x10,
        0x01,
        0x06,
        0x00,
        0x00,
        0x00,
    };
    EXPECT_FALSE(TreeStream::read(bytes, sizeof(bytes)).isValid());

    const auto folder = juce::File::createTempFile("streamtext");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("fuzzed.settings");
    ASSERT_TRUE(file.replaceWithData(bytes, sizeof(bytes)));
    EXPECT_FALSE(SettingsStore::readTreeFile(file, "settings").isValid());
    folder.deleteRecursively();
}
} // namespace
