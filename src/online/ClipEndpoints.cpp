// The audio clip, audio pack and producer endpoints of the web client (the two clip searches are
// with the other searches in API_Adaptor.cpp).

#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"
#include "online/LocalFileForDownload.h"

using namespace ovlin::online;

namespace
{
// The two download limits cover only the request that asks for the link. The file itself is
// transferred separately, after that reply has been read.
constexpr int clipInfoTimeoutMs = 3000;
constexpr int downloadByNameTimeoutMs = 20000;
constexpr int downloadByIdTimeoutMs = 10000;
constexpr int producerTimeoutMs = 3000;
constexpr int audioUploadTimeoutMs = 40000;
constexpr int thumbUploadTimeoutMs = 20000;
constexpr const char* fileNameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .";

// The reader's result is dropped, so callers judge by the properties they find. When the body
// yields no link property, clipLink returns an empty string and both downloadAudio overloads stop
// there.
juce::ValueTree parse(const juce::String& body, const char* type)
{
    juce::ValueTree tree(type);
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous(body, tree);
    return tree;
}

// The link a clip reply names for its file: "download_link", else "preview_link".
juce::String clipLink(const juce::ValueTree& reply)
{
    // Presence decides, not content: a reply with an empty "download_link" and a filled
    // "preview_link" still gives the empty string.
    if (reply.hasProperty("download_link"))
        return reply["download_link"].toString();
    if (reply.hasProperty("preview_link"))
        return reply["preview_link"].toString();
    return {};
}
} // namespace

bool API_Adaptor::isAcceptableLink(const juce::String& link)
{
    // A link from a reply is fetched over https, or over plain http only from the service's own
    // host (another host in clear could be anybody's).
    if (link.startsWithIgnoreCase("https://"))
        return hostOf(link).isNotEmpty();
    // Only the host is compared, ignoring case, so the path and the port of the link play no part
    // here. Links of another scheme, such as "ftp:" or "file:", and links without one fall through
    // to the refusal below.
    if (link.startsWithIgnoreCase("http://"))
        return hostOf(link).equalsIgnoreCase(hostOf(getApiBase()));
    return false;
}

void API_Adaptor::viewPack(int packId, int page)
{
    lastSearch.searchType = SEARCH_AUDIO;
    lastSearch.packId = packId;
    // lastSearch is shared state that outlives the call. Without this reset it would pair the new
    // pack with the text of an earlier search.
    lastSearch.searchText = {};
    lastSearch.page = 0;
    lastSearch.lastPage = 1;
    // A plug-in has no application object whose name could be sent: the product's name is.
    auto url = endpoint("audioclip/search_audio/").withParameter("pack", juce::String(packId)).withParameter("search", "").withParameter("searchPlatform", productName).withParameter("page", juce::String(page));
    const auto email = getUserEmail();
    if (email.isNotEmpty())
        url = url.withParameter("email", email);
    addRequest(url, API_CALL);
}

void API_Adaptor::getAudioPackInfo(int packId)
{
    addRequest(endpoint("clip/get_pack_info/").withParameter("id", juce::String(packId)), API_CALL);
}

void API_Adaptor::getAudioPackInfo(const juce::String& packName)
{
    addRequest(endpoint("clip/get_pack_info/").withParameter("name", packName), API_CALL);
}

void API_Adaptor::getClipInfo(int clipId, bool wait, bool owned)
{
    if (clipId < 1)
        return;
    auto url = endpoint("clip/get_audio_info/").withParameter("id", juce::String(clipId));
    if (owned)
        url = url.withParameter("owned", "1");
    const auto email = getUserEmail();
    if (email.isNotEmpty())
        url = url.withParameter("email", email);
    if (!wait)
    {
        addRequest(url, API_CALL);
        return;
    }
    const auto result = send({url, true, clipInfoTimeoutMs, 0, maxReplyBytes});
    // The method returns nothing even when it waits: the reply is handed to saveResponse, and
    // callers pick it up from the stored responses.
    saveResponse(url, result.body, result.status);
}

juce::ValueTree API_Adaptor::getClipInfoForFilename(const juce::String& fileName, bool wait, const juce::String& packName)
{
    if (fileName.isEmpty())
        return {};
    auto url = endpoint("clip/get_audio_info/");
    if (packName.isNotEmpty())
        url = url.withParameter("pack", packName);
    if (userTreeHasEmail())
        url = url.withParameter("email", getUserEmail());
    // Characters outside the list are removed, not replaced: "Kick#1 (dry).wav" is sent as "Kick1
    // dry.wav". The name must therefore match on the service in that reduced form.
    url = url.withParameter("filename", fileName.retainCharacters(fileNameCharacters));
    if (!wait)
    {
        addRequest(url, API_CALL);
        return {};
    }
    const auto result = send({url, true, clipInfoTimeoutMs, 0, maxReplyBytes});
    saveResponse(url, result.body, result.status);
    // Comes after saveResponse, so that a listener reacting to the change finds the reply already
    // stored.
    sendChangeMessage();
    // The lock is taken only now, so other users of the responses are not held up during the
    // exchange. A juce::ValueTree copy shares its data with the original, so editing the returned
    // tree also edits the stored response.
    const juce::ScopedLock sl(responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getLast().tree;
}

void API_Adaptor::downloadAudio(const juce::String& fileName, const juce::String& packName)
{
    if (fileName.isEmpty())
        return;
    auto url = endpoint("clip/get_audio_info/");
    if (packName.isNotEmpty())
        url = url.withParameter("pack", packName);
    url = url.withParameter("file", fileName);
    const auto email = getUserEmail();
    if (email.isNotEmpty())
        url = url.withParameter("email", email);
    // This step blocks the caller, nominally for up to 20000 ms, although the method has no wait
    // option; only the file transfer is left to the queue. The parsed tree is discarded once the
    // link has been taken from it.
    const auto link = clipLink(parse(send({url, true, downloadByNameTimeoutMs, 0, maxReplyBytes}).body, "resp"));
    if (link.isEmpty() || !isAcceptableLink(link))
        return;
    const juce::URL address(link);
    const auto target = getLocalFileForDownload(address);
    // An empty juce::File means there is no local place for this address, and nothing is queued.
    if (target != juce::File())
        addDownload(address, target);
}

void API_Adaptor::downloadAudio(int clipId, const juce::String& packName, bool owned)
{
    if (clipId == -1)
        return;
    auto url = endpoint("clip/get_audio_info/").withParameter("id", juce::String(clipId));
    if (userTreeHasEmail())
        url = url.withParameter("email", getUserEmail());
    if (packName.isNotEmpty())
        url = url.withParameter("pack", packName);
    if (owned)
        url = url.withParameter("owned", "1");
    const auto link = clipLink(parse(send({url, true, downloadByIdTimeoutMs, 0, maxReplyBytes}).body, "resp"));
    // Unlike the overload by name, this one chooses no target file itself but leaves the rest to
    // download. A missing or refused link ends the call silently.
    if (link.isNotEmpty() && isAcceptableLink(link))
        download(juce::URL(link));
}

juce::ValueTree API_Adaptor::getProducerInfo(int producerId, bool wait)
{
    const auto url = endpoint("producer/get_producer_info/").withParameter("id", juce::String(producerId));
    if (!wait)
    {
        addRequest(url, API_CALL);
        return {};
    }
    // The waiting path returns its tree directly and does not put it among the stored responses,
    // unlike getClipInfo and uploadAudio.
    return parse(send({url, true, producerTimeoutMs, 0, maxReplyBytes}).body, "producerData");
}

void API_Adaptor::getProducerImage(int producerId)
{
    download(endpoint("producer/get_producer_image/").withParameter("id", juce::String(producerId)));
}

juce::ValueTree API_Adaptor::uploadAudio(const juce::File& audioFile, const juce::String& packName, bool wait)
{
    const int user = getUserIdValue();
    // These checks run before anything is sent or queued. A file of exactly maxAudioUploadBytes
    // still passes. The caller gets the same invalid tree for a missing file, a file over the
    // limit and a user id of -1, so it can't tell them apart.
    if (!audioFile.existsAsFile() || audioFile.getSize() > maxAudioUploadBytes || user == -1)
        return {};
    auto url = endpoint("clip/upload_audio/").withParameter("user_id", juce::String(user)).withParameter("title", toProperName(audioFile.getFileNameWithoutExtension()));
    if (packName.isNotEmpty())
        url = url.withParameter("pack", packName);
    // The part is declared as "audio/wav" without a look at the content, so callers have to pass a
    // WAV file.
    url = url.withFileToUpload("audio_file", audioFile, "audio/wav");
    if (!wait)
    {
        // The request names the file, so with wait false callers should leave that file in place
        // until the queued upload has run.
        addRequest(url, UPLOAD);
        return {};
    }
    const auto result = send({url, true, audioUploadTimeoutMs, 0, maxReplyBytes});
    saveResponse(url, result.body, result.status);
    const juce::ScopedLock sl(responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getLast().tree;
}

void API_Adaptor::uploadAudioThumb(int clipId, const juce::File& picture, bool wait)
{
    if (!picture.existsAsFile() || picture.getSize() > maxThumbUploadBytes)
        return;
    const auto url = endpoint("clip/set_audio_thumbnail/").withParameter("id", juce::String(clipId)).withFileToUpload("thumb_file", picture, "image/png");
    // Neither path reports an outcome: the waiting one drops the result of send, so wait only
    // ensures that the exchange has ended on return.
    if (wait)
        send({url, true, thumbUploadTimeoutMs, 0, maxReplyBytes});
    else
        addRequest(url, UPLOAD);
}
