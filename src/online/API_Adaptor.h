#pragma once

#include "online/DownloadTask.h"
#include "online/SearchParameters.h"
#include "online/Transport.h"
#include "online/WebServiceAddress.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The client of the maker's web service. Every object that talks to the service owns one. A
// request is sent either synchronously on the caller's thread, or through the client's queue,
// which the thread "API connection" serves one request per pass (a timer on the message thread
// starts the next pass every 100 ms while requests wait). JSON replies are kept as trees for
// 5000 ms in the reply store, one per endpoint address; listeners hear a change message and take
// theirs.
//
// Locks: the queue's, the store's and the download list's; never two of them at once, and
// onReplyStored runs with none held.
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener
{
public:
    enum RequestType : int
    {
        API_CALL = 1,
        DOWNLOAD = 3,
        UPLOAD = 4
    };

    struct API_Request
    {
        juce::URL url;
        RequestType type = API_CALL;
        juce::File file;
    };

    struct Response
    {
        juce::String body;
        juce::ValueTree tree{"response"};
        juce::uint32 timeStamp = 0;
        juce::URL url;
        // The HTTP status (0 without a connection) and a picture slot, carried for the callers
        // that read them; nothing here acts on either.
        int status = 0;
        juce::Image image;
    };

    static constexpr juce::uint32 replyLifetimeMs = 5000;
    static constexpr int timerPeriodMs = 100;
    static constexpr int maxDownloads = 32;

    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================================
    // The service's base address (one process-wide setting, see WebServiceAddress.h).
    static juce::String getApiBase() { return getWebServiceBase(); }
    static void setApiBase(const juce::String& address) { setWebServiceBase(address); }

    // The user tree every client reads: the account tree of MySharedData. Class-wide. A snapshot of
    // its "email", "id" and "balance" is kept for requests built on other threads.
    static void setUserData(juce::ValueTree tree);
    static juce::String getUserEmail();
    static bool userTreeHasEmail();
    static int getUserIdValue();
    static double getUserBalanceValue();

    //==============================================================================================
    Response makeAPICall(juce::URL request, bool wait);
    void addRequest(juce::URL request, RequestType type, juce::File target = {});
    void saveResponse(juce::URL request, juce::String body, int status = 0);
    Response getMostRecentResponseOfType(juce::URL endpoint);
    void removeResponse(const Response& response);
    void removeOldResponses();
    juce::ValueTree getLastTree();
    void reset();
    void clearAllResponses();
    // Copies of the store and the queue (under their locks).
    juce::Array<Response> getResponses() const;
    int getNumQueuedRequests() const;

    // Stops the "API connection" thread: signals it, cancels the request it is making and waits
    // for it to end (at once in practice, since the cancelled stream returns; never killed).
    void stopConnection();

    std::function<void()> onReplyStored;

    // Synchronous calls (makeAPICall with wait) are abandoned when `c` is cancelled: a worker that
    // calls synchronously ties it to its own exit flag (CancelWhenThreadStops). Null for none.
    void setSynchronousCancellation(ovlin::online::Cancellation* c) { synchronousCancellation = c; }

    //==============================================================================================
    // Downloads into the cache.
    void download(juce::URL url);
    // Queues the picture's download into the cache, as download() does; nothing else changes.
    void getImageAtUrl(const juce::String& address);
    void getImage(juce::URL url);
    static bool check_image_downloaded(juce::URL url);
    void addDownload(juce::URL url, juce::File target);
    bool isDownloading(const juce::File& file);
    // Download tasks that have not finished.
    int getNumActiveDownloads();
    void cancelDownload(const juce::File& file);
    void startDownload(juce::URL url, juce::File target);

    std::atomic<int> downloadPercent{0};
    std::atomic<bool> uploading{false};

    //==============================================================================================
    // Searches.
    void refreshSearch(SearchParameters search, bool reset);
    void nextPageOfSearchResults();
    void searchForPresets(SearchParameters query);
    void searchPresetPacks(SearchParameters query);
    void searchAudio(SearchParameters query);
    void searchPacks(SearchParameters query);

    SearchParameters lastSearch;

    //==============================================================================================
    // Account and user endpoints. Each posts on the caller's thread with its own time-out and
    // returns the parsed reply (a tree of the operation's type, without content when no
    // connection was made), except the queued forms of getUserInfo (invalid tree, reply stored).
    juce::ValueTree customer_Login(const juce::String& email, const juce::String& password);
    juce::ValueTree loginWithGoogle(const juce::String& code, const juce::String& redirectAddress);
    juce::ValueTree customerRegistration(const juce::String& email, const juce::String& userName, const juce::String& password);
    // A user id below 1 sends nothing.
    juce::ValueTree getUserInfo(int userId, bool wait);
    juce::ValueTree getUserInfo(const juce::String& email, bool wait);
    // Posts "user_email" and every non-empty property of `fields`; the reply is dropped.
    void setUserInfo(const juce::ValueTree& fields);
    // Downloads the user's picture into Downloads/API/Users/<id>/profile_image unless it is there.
    void getUserImage(int userId);
    static juce::File profileImageFile(int userId);
    // Shows "Profile Updated", the service's "errorMessage" or "connection error" (the last two
    // also mail the maker). No connection shows "connection error" and mails nothing.
    void uploadProfileImage(const juce::File& image);
    static void sendEmail(const juce::String& subject, const juce::String& message);

    //==============================================================================================
    // Preset and preset-pack endpoints. "Logged in" here means an e-mail that is not the
    // placeholder; product names lose a leading "QM " where the service wants the bare name.
    Response getPreset(const juce::String& productName, const juce::String& presetName, bool wait);
    Response getPreset(int presetId, bool wait);
    void checkOnlineForPresets(const juce::String& productName);
    void searchForPresets(const juce::String& productName, const juce::ValueTree& query);
    void viewPresetPackItems(int packId);
    void getPresetPackInfo(int packId);
    void getPresetPackInfo(const juce::String& productName, const juce::String& packName);
    Response getPackList(const juce::String& productName, bool wait);
    juce::File getPackImage(int packId);
    Response uploadPreset(const juce::ValueTree& preset, const juce::File& presetFile, bool wait);
    Response updatePreset(int presetId, const juce::ValueTree& preset, bool wait);
    void addPresetToPack(int presetId, int packId);
    // Presets / product / pack / Title.fx (no pack: the product's folder); juce::File() and
    // nothing downloaded when a name could form a path.
    juce::File downloadPreset(const juce::String& presetName, const juce::String& productName, const juce::String& packName);
    static juce::File presetDownloadTarget(const juce::String& presetName, const juce::String& productName, const juce::String& packName);
    // 'my_cool_preset' -> 'My Cool Preset', 'warmPad' -> 'Warm Pad'.
    static juce::String toProperName(const juce::String& name);

    //==============================================================================================
    // Audio clip, audio pack and producer endpoints. "Logged in" is an e-mail that is not empty,
    // or, where the service wants it, an "email" in the user tree whatever its value. Links from
    // replies are fetched only over https or from the service's own host.
    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    static constexpr juce::int64 maxThumbUploadBytes = 20000000;
    void viewPack(int packId, int page);
    void getAudioPackInfo(int packId);
    void getAudioPackInfo(const juce::String& packName);
    void getClipInfo(int clipId, bool wait, bool owned);
    juce::ValueTree getClipInfoForFilename(const juce::String& fileName, bool wait, const juce::String& packName);
    void downloadAudio(const juce::String& fileName, const juce::String& packName);
    void downloadAudio(int clipId, const juce::String& packName, bool owned);
    juce::ValueTree getProducerInfo(int producerId, bool wait);
    void getProducerImage(int producerId);
    juce::ValueTree uploadAudio(const juce::File& audioFile, const juce::String& packName, bool wait);
    void uploadAudioThumb(int clipId, const juce::File& picture, bool wait);
    static bool isAcceptableLink(const juce::String& link);

    //==============================================================================================
    // Store purchases. The three synchronous ones block for up to 20000 ms and show their outcome
    // ("Not Logged In!", "Purchase Complete!", "Purchase Failed!" or the service's text); a valid
    // "balance" in the reply is stored unchanged in the user tree.
    bool purchase_preset(int presetId);
    bool purchasePresetPack(int packId);
    bool purchaseAudioPack(int packId);
    void purchaseAudioClip(int clipId);
    void setPresetPurchased(int assetId);
    void setClipPurchased(int clipId);
    void getCustomerPurchases();

    // Marketing and updates. get_PluginAPI_Ad posts synchronously (4000 ms), stores nothing, and
    // fetches the advert's http(s) "image_url" into the cache.
    juce::ValueTree get_PluginAPI_Ad();
    void getAllCurrentVersions();
    void checkOnlineForMidiMap(const juce::String&) {}

    //==============================================================================================
    // Crash report and usage ping, each once per process.
    void sendCrashLog();
    void pingUsageStats(const juce::String& productName, double version);
    static juce::File crashLogFile();
    static juce::String systemName();
    // Tests only: lets the next client upload and ping again.
    static void resetReportFlagsForTests();

    //==============================================================================================
    // Tests only: the millisecond counter used for time stamps and pruning.
    void setClockForTests(std::function<juce::uint32()> clock);

    // The thread's pass and the timer that restarts it.
    virtual void threadComplete();
    void finished(juce::URL::DownloadTask* task, bool success) override;
    void progress(juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}
    void run() override;
    void timerCallback() override;

private:
    juce::uint32 now() const;
    bool synchronousPurchase(const juce::String& path, const juce::String& idField, int id, bool alreadyOwnedIsSuccess);
    // Sets the user tree's "balance" (on the message thread; posted from other threads).
    static void writeUserBalance(double balance);
    // The request record of an endpoint: the base address and the path.
    static juce::URL endpoint(const juce::String& path) { return juce::URL(getApiBase() + path); }

    std::vector<std::unique_ptr<ovlin::online::DownloadTask>> downloads;
    juce::CriticalSection downloadLock;
    juce::Array<API_Request> requests;
    mutable juce::CriticalSection requestLock;
    juce::Array<Response> responses;
    mutable juce::CriticalSection responseLock;

    ovlin::online::Cancellation cancellation;
    std::atomic<ovlin::online::Cancellation*> synchronousCancellation{nullptr};
    std::function<juce::uint32()> clock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE(API_Adaptor)
};

// A client that deletes itself on the first timer tick after a pass has ended, whatever is still
// queued. Message thread.
class API_Adaptor_Deleting : public API_Adaptor,
                             public juce::DeletedAtShutdown
{
public:
    void threadComplete() override { delete this; }
};
