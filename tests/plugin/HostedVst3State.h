#pragma once

// Reading and editing the state JUCE's VST3 host hands out for our plug-in: shared by the hosted
// plug-in's tests and the bench, which both change a hosted instance through its state.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

namespace ovlin::hosting
{
// The node of a state tree that holds the equaliser's scene keys, or an invalid tree.
inline juce::ValueTree findScene(const juce::ValueTree& tree)
{
    if (tree.hasProperty("topology0"))
        return tree;
    for (const auto& child : tree)
        if (auto found = findScene(child); found.isValid())
            return found;
    return {};
}

// The chunk JUCE's VST3 host hands out: XML "VST3PluginState" whose "IComponent" child holds, in
// base 64, the plug-in's own chunk followed by the wrapper's private data (int64 0, a tree, its
// size as int64 and the text "JUCEPrivateData").
struct Vst3Chunk
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock pluginData;
    juce::MemoryBlock wrapperTail;

    bool read(const juce::MemoryBlock& chunk)
    {
        xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
        auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        juce::MemoryBlock data;
        if (component == nullptr || !data.fromBase64Encoding(component->getAllSubText()))
            return false;

        static constexpr char magic[] = "JUCEPrivateData";
        constexpr size_t magicSize = sizeof(magic) - 1;
        const auto* bytes = static_cast<const char*>(data.getData());
        size_t size = data.getSize();
        if (size >= magicSize + 2 * sizeof(juce::uint64) && std::memcmp(bytes + size - magicSize, magic, magicSize) == 0)
        {
            juce::uint64 privateSize = 0;
            std::memcpy(&privateSize, bytes + size - magicSize - sizeof(juce::uint64), sizeof(privateSize));
            privateSize = juce::ByteOrder::swapIfBigEndian(privateSize);
            const auto tail = privateSize + magicSize + 2 * sizeof(juce::uint64);
            if (tail > size)
                return false;
            size -= (size_t) tail;
        }
        pluginData = juce::MemoryBlock(bytes, size);
        wrapperTail = juce::MemoryBlock(bytes + size, data.getSize() - size);
        return true;
    }

    juce::MemoryBlock withPluginData(const juce::MemoryBlock& newData) const
    {
        juce::MemoryBlock data(newData);
        data.append(wrapperTail.getData(), wrapperTail.getSize());
        juce::XmlElement copy(*xml);
        auto* component = copy.getChildByName("IComponent");
        component->deleteAllTextElements();
        component->addTextElement(data.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary(copy, out);
        return out;
    }
};

// The equaliser's scene inside a hosted VST3 instance's saved state (invalid when there is none).
inline juce::ValueTree savedScene(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock chunk;
    plugin.getStateInformation(chunk);
    Vst3Chunk parts;
    if (!parts.read(chunk))
        return {};
    return findScene(juce::ValueTree::readFromData(parts.pluginData.getData(), parts.pluginData.getSize()));
}
} // namespace ovlin::hosting
