// Every XML shape the preset and state readers can be handed must end in a parsed tree or a
// refusal, promptly: a text the underlying parser cannot finish would hang the load thread, the
// preset folder's scan or a download's check for good.

#include "framework/StateFiles.h"
#include "framework/StateFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace
{
// The one verdict each shape has for `parseXml`, `parsePreset` and `readPreset` alike. Not
// returning at all is no verdict: `finishesInTime` reports that as an empty optional.
enum class Outcome
{
    refused,
    parsed
};

// One row of the table that both shape tests walk, once as text in memory and once as a file on
// disk.
struct Shape
{
    const char* what;
    std::string text;
    Outcome expected;
};

// Runs `read` on a thread of its own and waits at most two seconds for it. A reader that does not
// come back is left running (detached) so that this test fails instead of hanging the suite.
std::optional<bool> finishesInTime(std::function<bool()> read)
{
    // Shared with the worker because a detached one may still call `set_value` after this function
    // has returned; a promise on this stack would be gone by then.
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    std::thread worker([done, read = std::move(read)]
                       { done->set_value(read()); });
    if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
    {
        // A thread object destroyed while joinable ends the program, so the late worker must be
        // let go. The future comes from a promise, not from `std::async`, so its destructor does
        // not block either.
        worker.detach();
        return std::nullopt;
    }
    // The result is ready just before the thread ends, so this join is short.
    worker.join();
    return result.get();
}

// Where the instruction stands decides: before the root it parses, inside or after the root it is
// refused. The last row keeps a raw `<?q?>` in a quoted attribute, so a plain search of the text
// for `<?` would refuse too much.
const Shape shapes[] = {
    // Processing instructions inside the root: the parser steps back over them and never moves on
    // when text follows.
    {"instruction then text", "<r>x<?p?>y</r>", Outcome::refused},
    {"instruction then text, nothing before", "<r><?p?>y</r>", Outcome::refused},
    {"instruction then layout then text", "<r>\n  <?p?>\n  y\n</r>", Outcome::refused},
    {"comment, instruction, text", "<r><!-- c --><?p?>y</r>", Outcome::refused},
    {"instruction, comment, text", "<r><?p?><!-- c -->y</r>", Outcome::refused},
    {"two instructions then text", "<r><?a?><?b?>y</r>", Outcome::refused},
    {"instruction deep inside", "<r><s><t a=\"1\"><?p x?>z</t></s></r>", Outcome::refused},
    {"instruction before a child", "<r><?p?><c/></r>", Outcome::refused},
    {"instruction before the closing tag", "<r>x<?p?></r>", Outcome::refused},
    {"instruction after the root", "<r/><?p?>", Outcome::refused},
    {"instruction never closed", "<r><?p </r>", Outcome::refused},
    // What our own files and hand-written presets look like still parses.
    {"declaration then root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\"><c/></r>", Outcome::parsed},
    {"declaration, instruction, comment, root", "<?xml version=\"1.0\"?><?style x?><!-- c --><r/>", Outcome::parsed},
    {"comments and layout inside", "<r>\n  <!-- c -->\n  <c b=\"&lt;?p?&gt;\"/>\n</r>", Outcome::parsed},
    {"instruction-like text in an attribute", "<r a=\"x&lt;?p?&gt;y\"><c d=\"<?q?>\"/></r>", Outcome::parsed},
};

TEST(XmlReaderEnds, EveryShapeIsParsedOrRefusedWithinTwoSeconds)
{
    for (const auto& shape : shapes)
    {
        const auto text = juce::String::fromUTF8(shape.text.data(), (int) shape.text.size());
        // The text is captured by value: a worker left behind must not read a string of this loop.
        const auto parsed = finishesInTime([text]
                                           { return StateFiles::parseXml(text) != nullptr; });
        // Must stay an ASSERT: it guards the dereference below and ends the test at the first
        // hang, so at most one worker is left running.
        ASSERT_TRUE(parsed.has_value()) << "parseXml did not return: " << shape.what;
        EXPECT_EQ(*parsed, shape.expected == Outcome::parsed) << shape.what;

        const auto preset = finishesInTime([text]
                                           { return StateFormat::parsePreset(text).isValid(); });
        ASSERT_TRUE(preset.has_value()) << "parsePreset did not return: " << shape.what;
        EXPECT_EQ(*preset, shape.expected == Outcome::parsed) << shape.what;
    }
}

TEST(XmlReaderEnds, PresetFilesOfEveryShapeAreReadOrRefusedWithinTwoSeconds)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("ovlin-xml-shapes", "");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // A `shared_ptr` calls its deleter even for a null pointer, so the folder also goes when an
    // ASSERT returns early.
    const auto cleanUp = std::shared_ptr<void>(nullptr, [folder](void*)
                                               { folder.deleteRecursively(); });

    int index = 0;
    for (const auto& shape : shapes)
    {
        // A name of its own for each shape, `shape0.xml` to `shape14.xml`.
        const auto file = folder.getChildFile("shape" + juce::String(index++) + ".xml");
        ASSERT_TRUE(file.replaceWithData(shape.text.data(), shape.text.size()));

        const auto read = finishesInTime([file]
                                         { return StateFormat::readPreset(file).isValid(); });
        ASSERT_TRUE(read.has_value()) << "readPreset did not return: " << shape.what;
        EXPECT_EQ(*read, shape.expected == Outcome::parsed) << shape.what;
    }
}
} // namespace

namespace
{
TEST(XmlReaderEnds, StrictUtf8AcceptsOnlyWellFormedSequences)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    // Several rows sit on a limit: F4 8F BF BF is U+10FFFF, the last code point, and passes, while
    // F4 90 80 80 would be U+110000. E0 9B 9A gives 0x6DA, which is below 0x800 and so fits two
    // bytes: overlong. The last row needs its explicit length, since without it the string would
    // end at the NUL and be a valid "a".
    const Case cases[] = {
        {"plain <r/>", true},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
        {"", true},
        {"\x80", false},
        {"\xc3", false},
        {"\xe2\x82", false},
        {"\xc0\xaf", false},
        {"\xc1\xbf", false},
        {"\xe0\x9b\x9a", false},
        {"\xed\xa0\x80", false},
        {"\xf0\x8f\xbf\xbf", false},
        {"\xf4\x90\x80\x80", false},
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateFiles::isStrictUtf8(c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString(c.bytes.data(), (int) c.bytes.size());
}

TEST(XmlReaderEnds, PresetFilesThatAreNoStrictUtf8AreRefused)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("ovlin-xml-bytes", "");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto cleanUp = std::shared_ptr<void>(nullptr, [folder](void*)
                                               { folder.deleteRecursively(); });
    const auto file = folder.getChildFile("p.xml");
    for (const std::string bytes : {"\xe0\x9b\x9a", "\xc0\xaf", "\xed\xa0\x80"})
    {
        // The markup around the bytes is sound, so only the bytes can cause the refusal.
        const auto text = "<r a=\"" + bytes + "\"/>";
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        EXPECT_FALSE(StateFormat::readPreset(file).isValid());
    }
    // The counterpart: the same markup with a well-formed sequence must be read, or the refusals
    // above would prove nothing about the bytes.
    const std::string clean = "<r a=\"\xc3\xa9\"/>";
    ASSERT_TRUE(file.replaceWithData(clean.data(), clean.size()));
    EXPECT_TRUE(StateFormat::readPreset(file).isValid());
}
} // namespace
