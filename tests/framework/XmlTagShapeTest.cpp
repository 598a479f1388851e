// Tags must be made of names and quoted attributes only, and entity references must be the ones
// JUCE's writer makes. JUCE's XML parser stops reading a tag at
// any other character, with an error, and reads the rest as the element's content; a processing
// instruction in that content then takes it seconds to step over (the fuzzer's preset of 144 bytes
// took five under the sanitizers, and the time grows with the square of the length). Any other
// entity reference it expands and parses as elements, which a few in a row make take as long.

#include "framework/StateFiles.h"
#include "framework/StateFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{
// The fuzzer's reproducer of an entity reference JUCE's parser expands and parses as elements.
const std::string fuzzedEntities = "<r>TTTTur>&\x1c"
                                   "<!--F/>;u52__cx<r>%T F  u08__cx<?>====\\\\\\\\\\==N62\xdf"
                                   "\x9b"
                                   "-!-xp-->pp        uuuu__r>TTTTur>&\x1c"
                                   "<!--F/>;u08__cx<?>====\\\\\\\\\\==N62\xdf"
                                   "\x9b"
                                   "-!-xp-->pptppppp0pprppqpp</r>";

// The fuzzer's reproducer, a preset file's text.
const std::string fuzzedPreset = "<r>p?>uuuuuuuuuuuu\x02"
                                 "<x`d<??????????????????????????????????????????????????????????????????????????????????????!--mdxx0/>uut?>uuuuuuu\x06"
                                 "uutuu4y</r>";

// Whether both readers took the text, or nothing when they did not come back within a second (the
// reader is then left running on a detached thread, so that the test fails instead of hanging).
std::optional<bool> parsedInTime(const std::string& text)
{
    const auto string = juce::String::fromUTF8(text.data(), (int) text.size());
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    std::thread worker([done, string]
                       {
                           const bool xml = StateFiles::parseXml(string) != nullptr;
                           const bool preset = StateFormat::parsePreset(string).isValid();
                           done->set_value(xml && preset); });
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
    {
        worker.detach();
        return std::nullopt;
    }
    worker.join();
    return result.get();
}

TEST(XmlTagShape, TagsWithAnythingButNamesAndQuotedAttributesAreRefusedAtOnce)
{
    const std::string longInstruction = "<?" + std::string(20000, '?') + "!--m/>x?>";
    const std::string refused[] = {
        fuzzedPreset,
        "<r><x`d" + longInstruction + "y</x></r>",
        "<r><x a=\"1\" `" + longInstruction + "y</x></r>",
        "<r><x a=1>" + longInstruction + "</x></r>",
        "<r><x a>" + longInstruction + "</x></r>",
        "<r><x a=\"1\"b>y</x></r>",
        "<r x y=\"1\"/>",
        "<r></r x>",
        "<r\x01/>",
        "<r><c=\"1\"/></r>",
    };
    for (const auto& text : refused)
    {
        const auto parsed = parsedInTime(text);
        ASSERT_TRUE(parsed.has_value()) << "not read within a second: " << text.substr(0, 40);
        EXPECT_FALSE(*parsed) << text.substr(0, 40);
    }
}

TEST(XmlTagShape, EntityReferencesOtherThanJucesOwnAreRefused)
{
    const std::string refused[] = {
        fuzzedEntities,
        "<r>&x;</r>",
        "<r>a & b</r>",
        "<r>&#;</r>",
        "<r>&#x;</r>",
        "<r>&#12a;</r>",
        "<r a=\"&nbsp;\"/>",
        "<r a='&\x1c<c/>;'/>",
    };
    for (const auto& text : refused)
    {
        const auto parsed = parsedInTime(text);
        ASSERT_TRUE(parsed.has_value()) << "not read within a second: " << text.substr(0, 40);
        EXPECT_FALSE(*parsed) << text.substr(0, 40);
    }
    const std::string kept[] = {
        "<r a=\"&amp;&lt;&gt;&quot;&apos;&#10;&#x41;\"/>",
        "<r a=\"x &amp; y &#9;\" b='&lt;c/&gt;'/>",
    };
    for (const auto& text : kept)
        EXPECT_EQ(parsedInTime(text), std::optional<bool>(true)) << text;
}

TEST(XmlTagShape, TagsOfNamesAndQuotedAttributesStillParse)
{
    const std::string parsedShapes[] = {
        "<r/>",
        "<r a=\"1\" b='2'/>",
        "<r a = \"1\"\n   b\t=\t'x > y / z'><c/></r >",
        "<r a=\"1\"b=\"2\"><c d=\"&lt;?p?&gt;\"></c></r>",
        "<ns:r x.y-z_1=\"\xc3\xa9t\xc3\xa9\"/>",
    };
    for (const auto& text : parsedShapes)
    {
        EXPECT_EQ(parsedInTime(text), std::optional<bool>(true)) << text;
    }
}
} // namespace
