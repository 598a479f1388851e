// The store's purchases and the marketing and update endpoints of the web client.

#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"
#include "online/ReplyValues.h"
#include "online/ServiceMessages.h"

using namespace ovlin::online;

namespace
{
constexpr int purchaseTimeoutMs = 20000;
constexpr int advertTimeoutMs = 4000;

juce::ValueTree parse(const juce::String& body, const char* type)
{
    juce::ValueTree tree(type);
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous(body, tree);
    return tree;
}

// A "balance" counts when it is a finite number, sent as a number or as text ("12.50"); other
// text, an array or a record is no balance.
bool readBalance(const juce::ValueTree& tree, double& balance)
{
    // A missing property reads as void and so is no number. "12.50" gives 12.5, "12.50 EUR" is
    // refused, and on refusal the caller's balance stays untouched.
    const auto number = finiteNumberIn(tree["balance"]);
    if (!number)
        return false;
    balance = *number;
    return true;
}
} // namespace

// Holds the calling thread until the service answers or the request is given up. A usable balance
// in the reply is the sign of success; the HTTP status is only saved, not judged.
bool API_Adaptor::synchronousPurchase(const juce::String& path, const juce::String& idField, int id, bool alreadyOwnedIsSuccess)
{
    const int user = getUserIdValue();
    if (user == -1)
    {
        showMessage("Not Logged In!");
        return false;
    }

    const auto request = endpoint(path).withParameter("user_id", juce::String(user)).withParameter(idField, juce::String(id));
    const auto result = send({request, true, purchaseTimeoutMs, 0, maxReplyBytes});
    // Saved before the reply is judged, so failed purchases are recorded too.
    saveResponse(request, result.body, result.status);

    const auto tree = parse(result.body, "tree");
    double balance = 0.0;
    // Tested before error_message, so a reply carrying both counts as a completed purchase.
    if (readBalance(tree, balance))
    {
        // Written before the change message goes out, so that listeners find the new balance.
        writeUserBalance(balance);
        showMessage("Purchase Complete!");
        sendChangeMessage();
        return true;
    }
    if (tree.hasProperty("error_message"))
    {
        const auto text = tree["error_message"].toString();
        // Needs exactly this text. It returns without a message and leaves the stored balance
        // alone, as nothing was bought.
        if (alreadyOwnedIsSuccess && text == "Already Owned")
            return true;
        showMessage(cleanServiceText(text));
        return false;
    }
    // Reached when the reply has neither a usable balance nor an error_message.
    showMessage("Purchase Failed!");
    return false;
}

bool API_Adaptor::purchase_preset(int presetId)
{
    return synchronousPurchase("presets/purchase/", "preset_id", presetId, true);
}

bool API_Adaptor::purchasePresetPack(int packId)
{
    // With false, an "Already Owned" reply is shown to the user and reported as a failure, unlike
    // for single presets and audio packs.
    return synchronousPurchase("presets/purchase_pack/", "pack_id", packId, false);
}

bool API_Adaptor::purchaseAudioPack(int packId)
{
    return synchronousPurchase("clip/purchase_pack/", "pack_id", packId, true);
}

// Unlike the purchases above, this one is handed to addRequest, so the caller gets no result; -1
// means no clip and is dropped silently.
void API_Adaptor::purchaseAudioClip(int clipId)
{
    if (clipId == -1)
        return;
    const int user = getUserIdValue();
    if (user == -1)
    {
        showMessage("Not Logged In!");
        return;
    }
    addRequest(endpoint("clip/purchase/").withParameter("user_id", juce::String(user)).withParameter("clip_id", juce::String(clipId)), API_CALL);
}

void API_Adaptor::setPresetPurchased(int assetId)
{
    addRequest(endpoint("presets/WF_asset_purchased/").withParameter("user_id", juce::String(getUserIdValue())).withParameter("id", juce::String(assetId)), API_CALL);
}

void API_Adaptor::setClipPurchased(int clipId)
{
    // Identifies the user by e-mail, where setPresetPurchased sends the user id.
    addRequest(endpoint("audioclip/set_audio_owned/").withParameter("email", getUserEmail()).withParameter("clip_id", juce::String(clipId)), API_CALL);
}

void API_Adaptor::getCustomerPurchases()
{
    addRequest(endpoint("customer/get_purchases/").withParameter("email", getUserEmail()), API_CALL);
}

//==================================================================================================
juce::ValueTree API_Adaptor::get_PluginAPI_Ad()
{
    // Waits for the reply, with a much shorter connection time-out than a purchase gets.
    const auto result = send({endpoint("marketing/get_plugin_ad/"), true, advertTimeoutMs, 0, maxReplyBytes});
    auto tree = parse(result.body, "response");
    // A reply without image_url gives an empty text here. The tree is returned whether or not a
    // picture is fetched.
    const auto image = tree["image_url"].toString().trim();
    // Only a web address fetches anything (isProbablyAWebsiteURL would take a bare host name).
    if (isAcceptableLink(image))
        getImage(juce::URL(image));
    return tree;
}

void API_Adaptor::getAllCurrentVersions()
{
    // The service knows the systems by the names it was given; this is the one every build sends.
    addRequest(endpoint("updates/get_all_current_versions/").withParameter("OS", "OSX"), API_CALL);
}
