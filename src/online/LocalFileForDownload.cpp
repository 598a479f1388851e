#include "online/LocalFileForDownload.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "online/CleanFilePath.h"
#include "online/WebServiceAddress.h"

namespace
{
constexpr const char* presetDownloadPath = "presets/download_preset/";

juce::String parameter(const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf(name);
    return index < 0 ? juce::String() : url.getParameterValues()[index];
}

// A name used as one folder or file name: no separators, no dot names, nothing the file name
// rules of the presets refuse.
bool isPlainName(const juce::String& name)
{
    return name.isNotEmpty() && !name.containsAnyOf("/\\:") && name != "." && name != ".." && StateFiles::isSafeFileName(name);
}

} // namespace

juce::File safeChildFile(const juce::File& folder, juce::String relative)
{
    while (relative.startsWithChar('/'))
        relative = relative.substring(1);
    if (relative.isEmpty())
        return {};

    // Back slashes count as separators here too: decoding may bring them in after the cleaning,
    // and on Windows they are ones.
    for (const auto& segment : juce::StringArray::fromTokens(relative, "/\\", ""))
        if (segment.trim() == ".." || segment.containsChar(':') || segment.startsWithChar('~'))
            return {};

    const auto file = folder.getChildFile(relative);
    return StateFiles::isInside(file, folder) ? file : juce::File();
}

juce::File getLocalFileForDownload(juce::URL url, bool)
{
    const auto text = url.toString(false);
    if (!(text.startsWithIgnoreCase("http://") || text.startsWithIgnoreCase("https://")))
        return {};

    if (text == getWebServiceBase() + presetDownloadPath)
    {
        const auto product = parameter(url, "product_name");
        const auto preset = parameter(url, "preset_name");
        if (!isPlainName(product) || !isPlainName(preset))
            return {};
        const auto file = presetDir().getChildFile(product).getChildFile(preset + ".fx");
        return StateFiles::isInside(file, presetDir()) ? file : juce::File();
    }

    const auto decoded = juce::URL::removeEscapeChars(cleanFilePath(url.getSubPath(false)));
    const auto local = decoded.replaceCharacter('_', ' ').replaceCharacter('+', ' ').replace("/5462/", "/1/");
    // A preview ("name_p.mp3") is a file of its own ("name p.mp3"), never its full item: the
    // browser decides from it whether to fetch or to buy, and the scan and the clips keep previews
    // apart under that name.
    return safeChildFile(downloadDirectory(), local);
}
