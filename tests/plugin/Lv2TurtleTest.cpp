// What the built LV2 bundle's Turtle files say about its maker, as a host's plug-in browser reads it.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// A foaf:mbox names a mailbox: an empty IRI would name the Turtle file itself. With no company
// e-mail set the maintainer has no mailbox at all; any mailbox the bundle does name is a mailto: one.
TEST(Lv2Turtle, TheMaintainerHasNoEmptyMailbox)
{
    const auto files = juce::File(OVLIN_LV2_BUNDLE).findChildFiles(juce::File::findFiles, false, "*.ttl");
    ASSERT_GE(files.size(), 3) << "dsp.ttl, ui.ttl and manifest.ttl";

    bool sawMaintainer = false;
    for (const auto& file : files)
    {
        const auto text = file.loadFileAsString();
        sawMaintainer = sawMaintainer || text.contains("doap:maintainer");
        for (int at = text.indexOf("foaf:mbox"); at >= 0; at = text.indexOf(at + 1, "foaf:mbox"))
        {
            const auto value = text.substring(at + 9).trimStart().upToFirstOccurrenceOf(";", false, false).trim();
            EXPECT_TRUE(value.startsWith("<mailto:") && value.length() > 9) << file.getFileName() << ": foaf:mbox " << value;
        }
    }
    EXPECT_TRUE(sawMaintainer) << "the bundle still names its maintainer";
}
