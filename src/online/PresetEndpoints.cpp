// The preset and preset-pack endpoints of the web client, and the title rule for names.

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"
#include "online/ProperName.h"

using namespace ovlin::online;

namespace
{
// In milliseconds; addPresetToPack builds its request by hand and so has to name its own
// connection time-out.
constexpr int addToPackTimeoutMs = 4000;

// Takes off one leading "QM ", space included and in exactly this case: "QM Alpha" gives "Alpha",
// while "QMAlpha" and "qm Alpha" come back unchanged.
juce::String withoutQmPrefix(const juce::String& product)
{
    return product.startsWith("QM ") ? product.substring(3) : product;
}

// Logged in as the preset endpoints mean it: an e-mail that is not the placeholder.
bool isLoggedInWithEmail(const juce::String& email)
{
    return email.isNotEmpty() && email != notLoggedInEmail;
}

// The preset tree's properties as fields: "owned" in any case, "state" as `skipsState` says,
// and empty names or values are left out.
juce::URL withPresetFields(juce::URL url, const juce::ValueTree& preset, bool stateInAnyCase)
{
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName(i).toString();
        const auto value = preset[preset.getPropertyName(i)].toString();
        if (name.isEmpty() || value.isEmpty() || name.equalsIgnoreCase("owned"))
            continue;
        // uploadPreset passes true and so drops "State" as well as "state"; updatePreset passes
        // false, where only the exact spelling "state" is held back.
        if (stateInAnyCase ? name.equalsIgnoreCase("state") : name == "state")
            continue;
        // withParameter returns a changed copy, so the result must be assigned back or the field
        // is lost.
        url = url.withParameter(name, value);
    }
    return url;
}
} // namespace

juce::String API_Adaptor::toProperName(const juce::String& name)
{
    // The leading :: selects the free function from ProperName.h; without it the name would find
    // this member, which would call itself without end.
    return ::toProperName(name);
}

// Both names go out exactly as given, without the prefix removal and title rule that
// downloadPreset applies. The e-mail is added only for a logged-in user, so the preset can also be
// asked for without an account.
API_Adaptor::Response API_Adaptor::getPreset(const juce::String& productName, const juce::String& presetName, bool wait)
{
    auto url = endpoint("presets/get_preset/").withParameter("preset_name", presetName).withParameter("product_name", productName);
    const auto email = getUserEmail();
    if (isLoggedInWithEmail(email))
        url = url.withParameter("user_email", email);
    return makeAPICall(url, wait);
}

API_Adaptor::Response API_Adaptor::getPreset(int presetId, bool wait)
{
    auto url = endpoint("presets/get_preset/").withParameter("preset_id", juce::String(presetId));
    const auto email = getUserEmail();
    if (isLoggedInWithEmail(email))
        url = url.withParameter("user_email", email);
    return makeAPICall(url, wait);
}

// Asks for the first page only. The caller gets nothing back, since the request is handed to
// addRequest instead of being answered here.
void API_Adaptor::checkOnlineForPresets(const juce::String& productName)
{
    addRequest(endpoint("presets/get_presets/").withParameter("product_name", withoutQmPrefix(productName)).withParameter("page", "1"), API_CALL);
}

void API_Adaptor::searchForPresets(const juce::String& productName, const juce::ValueTree& query)
{
    auto url = endpoint("presets/get_presets/").withParameter("product_name", productName).withParameter("user_email", getUserEmail());
    for (int i = 0; i < query.getNumProperties(); ++i)
    {
        const auto name = query.getPropertyName(i);
        const auto value = query[name].toString();
        // A property without a value is left out altogether, not sent as an empty field.
        if (value.isNotEmpty())
            url = url.withParameter(name.toString(), value);
    }
    addRequest(url, API_CALL);
}

// Overwrites the remembered search as well as sending one, so it belongs on the message thread,
// like every other use of lastSearch. Only the five members set here change; the rest stay as the
// previous search left them.
void API_Adaptor::viewPresetPackItems(int packId)
{
    lastSearch.searchType = SEARCH_PRESETS;
    lastSearch.packId = packId;
    lastSearch.searchText = {};
    lastSearch.page = 0;
    lastSearch.lastPage = 1;
    auto url = endpoint("presets/get_presets/").withParameter("pack_id", juce::String(packId)).withParameter("search", "").withParameter("page", "1");
    const auto email = getUserEmail();
    if (email.isNotEmpty())
        url = url.withParameter("user_email", email);
    addRequest(url, API_CALL);
}

void API_Adaptor::getPresetPackInfo(int packId)
{
    addRequest(endpoint("presets/get_pack/").withParameter("id", juce::String(packId)), API_CALL);
}

void API_Adaptor::getPresetPackInfo(const juce::String& productName, const juce::String& packName)
{
    addRequest(endpoint("presets/get_pack/").withParameter("product_name", productName).withParameter("pack_name", packName), API_CALL);
}

API_Adaptor::Response API_Adaptor::getPackList(const juce::String& productName, bool wait)
{
    return makeAPICall(endpoint("presets/list_packs/").withParameter("product", withoutQmPrefix(productName)), wait);
}

// The file is worked out from the same URL that is handed to download(), so both must get the
// identical address. The returned file says where the picture belongs, not that it has arrived.
juce::File API_Adaptor::getPackImage(int packId)
{
    const auto url = endpoint("presets/get_pack_image/").withParameter("id", juce::String(packId));
    download(url);
    return getLocalFileForDownload(url);
}

API_Adaptor::Response API_Adaptor::uploadPreset(const juce::ValueTree& preset, const juce::File& presetFile, bool wait)
{
    auto url = withPresetFields(endpoint("presets/upload_preset/"), preset, true);
    // A preset without an "asset" child yields an invalid tree, whose getProperty falls back to
    // -1; asset_id is then not sent.
    const int assetId = (int) preset.getChildWithName("asset").getProperty("id", -1);
    if (assetId != -1)
        url = url.withParameter("asset_id", juce::String(assetId));
    url = url.withParameter("user_email", getUserEmail()).withFileToUpload("preset_file", presetFile, "txt");
    return makeAPICall(url, wait);
}

API_Adaptor::Response API_Adaptor::updatePreset(int presetId, const juce::ValueTree& preset, bool wait)
{
    auto url = endpoint("presets/update/").withParameter("preset_id", juce::String(presetId));
    const auto email = getUserEmail();
    if (isLoggedInWithEmail(email))
        url = url.withParameter("user_email", email);
    return makeAPICall(withPresetFields(url, preset, false), wait);
}

void API_Adaptor::addPresetToPack(int presetId, int packId)
{
    // Waits for the exchange and drops the result, so the caller learns nothing of the outcome.
    // The 0 allows no redirects.
    send({endpoint("presets/add_preset_to_pack/").withParameter("preset_id", juce::String(presetId)).withParameter("pack_id", juce::String(packId)), true, addToPackTimeoutMs, 0, maxReplyBytes});
}

// Works out where a downloaded preset goes, without creating anything. With "deep_house", "QM
// Alpha" and no pack the result is Alpha/Deep House.fx below presetDir(); a pack name adds one
// more folder level, spelled as given.
juce::File API_Adaptor::presetDownloadTarget(const juce::String& presetName, const juce::String& productName, const juce::String& packName)
{
    // The title rule keeps characters such as "/" and ".", so it does not replace the file name
    // check below. That check has to see these converted forms, because they are what the path is
    // built from.
    const auto title = toProperName(presetName);
    const auto product = withoutQmPrefix(productName);
    // Names from the service: any that could form a path gives no file.
    if (!StateFiles::isSafeFileName(product) || !StateFiles::isSafeFileName(title + ".fx") || (packName.isNotEmpty() && !StateFiles::isSafeFileName(packName)))
        return {};
    auto folder = presetDir().getChildFile(product);
    if (packName.isNotEmpty())
        folder = folder.getChildFile(packName);
    const auto file = folder.getChildFile(title + ".fx");
    // Checks the finished path as a whole, after the separate checks of its parts; an empty File
    // tells the caller that there is no target.
    return StateFiles::isInside(file, presetDir()) ? file : juce::File();
}

juce::File API_Adaptor::downloadPreset(const juce::String& presetName, const juce::String& productName, const juce::String& packName)
{
    const auto target = presetDownloadTarget(presetName, productName, packName);
    // A refused name ends here, before anything is requested from the service.
    if (target == juce::File())
        return {};
    // The name and product are converted just as for the target, so the file name matches the
    // preset asked for. The pack name only picks the folder and is not sent.
    addDownload(endpoint("presets/download_preset/").withParameter("preset_name", toProperName(presetName)).withParameter("product_name", withoutQmPrefix(productName)), target);
    return target;
}
