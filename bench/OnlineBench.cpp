/*
 * Generates a repeatable JSON reply once, on first use, and times how long the reader takes to
 * parse it into a ValueTree.
 */
#include "Bench.h"

#include "online/JsonToJuceReader.h"

// The JSON reader on a search reply of about 1 MB: units are bytes of JSON text, so nanoseconds
// per unit n give 1000 / n MB/s.
namespace
{
juce::String makeSearchReply()
{
    juce::String json = "{\"pagination\":{\"page\":1,\"pages\":40},\"presets\":[";
    juce::Random random(7);
    // The length is tested before an entry is added, so the text ends slightly above 1048576
    // characters. All of it is ASCII, so characters and bytes agree.
    for (int i = 0; json.length() < 1024 * 1024; ++i)
    {
        if (i > 0)
            json << ",";
        json << "{\"id\":" << i << ",\"name\":\"Preset " << i << "\",\"pack\":\"Pack " << (i % 37) << "\",\"owned\":" << (i % 3 == 0 ? "true" : "false")
             << ",\"price\":" << juce::String(random.nextFloat() * 20.0f, 2) << ",\"tags\":[\"warm\",\"wide\"," << random.nextInt(100)
             << "],\"asset\":{\"id\":" << i * 3 << ",\"download_link\":\"https://cdn.example/packs/" << i << "/file_" << i << ".wav\"}}";
    }
    json << "]}";
    return json;
}

const juce::String& reply()
{
    static const juce::String text = makeSearchReply();
    return text;
}

ovlin::bench::Register jsonReader({"online/JsonToJuceReader 1 MB search reply (ns per byte)", [](long numUnits)
                                   {
                                       const auto size = (long) reply().getNumBytesAsUTF8();
                                       // Replies are parsed whole, never cut: 1 << 22 units take
                                       // four passes, as each reply is just over a quarter of
                                       // that.
                                       for (long done = 0; done < numUnits; done += size)
                                       {
                                           // A new tree and reader for each pass keep one pass's
                                           // results out of the next.
                                           juce::ValueTree tree("response");
                                           JsonToJuceReader reader;
                                           reader.ReadJsonSynchronous(reply(), tree);
                                       }
                                   },
                                   0.0, 1 << 22});
} // namespace
