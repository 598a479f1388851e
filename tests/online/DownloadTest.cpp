// Downloads into the cache from a real service on 127.0.0.1: temporary files, presets replaced
// only by presets, the 32-task bound, cancelling, redirects, failures of disk and service, and the
// bounds on a body's size.

#include "common/OfflineGuard.h"
#include "common/Sanitizers.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFormat.h"
#include "online/DownloadTask.h"
#include "online/LocalFileForDownload.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <sys/resource.h>

namespace
{
using namespace ovlin::test;

// Drives a real API_Adaptor against an HTTP service on the loopback interface and checks the files
// on disk, the client's state and its stored replies. SetUp empties the application folder and
// points the client's static base address at the service; TearDown undoes both. Client tests
// usually set a file or fault on the service, start a download and pump until settle() reports an
// idle client. They then inspect the target file, its ".tmp" sibling and the reply stored for the
// target. Two tests drive DownloadTask directly with a TaskRecorder, which shows the bytes
// received and the final verdict.
class Downloads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied before each test as well as after it, so files left by an interrupted run cannot
        // satisfy an existence check.
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
    }
    void TearDown() override
    {
        // The client goes first, which ends its running transfers while the service still exists.
        client.reset();
        service.stop();
        // The address is static and outlives the fixture; left alone it would point later tests at
        // a stopped service.
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    juce::URL at(const juce::String& path) const { return juce::URL(toJuce(service.base()) + path); }
    // The reply to a finished download is stored under the target file's own URL, with the file's
    // full path as its body. Without such a reply the body does not match, so this also serves as
    // the check that nothing was announced.
    bool hasReplyFor(const juce::File& file) { return client->getMostRecentResponseOfType(juce::URL(file)).body == file.getFullPathName(); }
    // Waits until the client has nothing queued or running.
    bool settle(int ms = 10000)
    {
        // All three conditions are needed: the queue can be empty while the request thread handles
        // its last entry, and that thread can have stopped while transfers still run. An empty
        // File asks isDownloading about any transfer at all.
        return pumpUntil([&]
                         { return client->getNumQueuedRequests() == 0 && !client->isThreadRunning() && !client->isDownloading({}); },
                         ms);
    }

    LoopbackService service;
    // Declared after the service, so member destruction, which runs in reverse, also removes the
    // client before the service.
    std::unique_ptr<API_Adaptor> client = std::make_unique<API_Adaptor>();
};

TEST_F(Downloads, APictureAppearsOnlyWhenCompleteAndIsNotFetchedTwice)
{
    const auto url = at("packs/Big_Room+Kit/5462/img_1.png");
    const auto final = downloadDirectory().getChildFile("packs/Big Room Kit/1/img 1.png");
    // The local path is not the address's path: "_" and "+" become spaces and the folder 5462
    // becomes 1. Every later check looks at this file, so the test stops here if the mapping
    // differs.
    ASSERT_EQ(getLocalFileForDownload(url), final);

    // While it is under way only the temporary file exists.
    service.setFault("/packs/Big_Room+Kit/5462/img_1.png", Fault::drip, 20);
    client->download(url);
    // The transfer starts on another thread, so the test waits for both signs of it: the client
    // lists the target and the temporary file exists.
    ASSERT_TRUE(pumpUntil([&]
                          { return client->isDownloading(final) && final.getSiblingFile("img 1.png.tmp").existsAsFile(); }));
    EXPECT_TRUE(client->isDownloading({}));
    // The question is about one exact target, so a sibling in the same folder does not count as
    // downloading.
    EXPECT_FALSE(client->isDownloading(final.getSiblingFile("other.png")));
    EXPECT_FALSE(final.existsAsFile());
    EXPECT_TRUE(final.getSiblingFile("img 1.png.tmp").existsAsFile());

    // Cancelled: the temporary file goes, nothing is stored.
    client->cancelDownload(final);
    // Checked without pumping: cancelDownload must have dropped the transfer and removed its file
    // by the time it returns.
    EXPECT_FALSE(client->isDownloading({}));
    EXPECT_FALSE(final.getSiblingFile("img 1.png.tmp").existsAsFile());
    EXPECT_FALSE(hasReplyFor(final));

    service.clearFaults();
    // 22 bytes with a non-ASCII byte and a CR LF pair, so an equal size on disk shows that no text
    // conversion took place.
    const std::string png = "\x89PNG\r\n\x1a\n-picture-bytes";
    service.setFile("/packs/Big_Room+Kit/5462/img_1.png", png);
    client->download(url);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(final.existsAsFile());
    EXPECT_EQ(final.getSize(), (juce::int64) png.size());
    EXPECT_FALSE(final.getSiblingFile("img 1.png.tmp").exists());
    EXPECT_TRUE(hasReplyFor(final));
    EXPECT_TRUE(client->getMostRecentResponseOfType(juce::URL(final)).url.toString(false).startsWith("file"));

    // The check reads the address's path as it is ("_" kept), so this one is never found...
    EXPECT_FALSE(API_Adaptor::check_image_downloaded(url));
    // ...while one without "_" is found and not fetched again.
    service.setFile("/art/cover.jpg", "jpeg-bytes");
    client->getImage(at("art/cover.jpg"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(API_Adaptor::check_image_downloaded(at("art/cover.jpg")));
    // The file exists by now, so this call must end without a request and the count below stays at
    // 1.
    client->getImage(at("art/cover.jpg"));
    settle();
    EXPECT_EQ(service.countTo("/art/cover.jpg"), 1u);
    EXPECT_FALSE(API_Adaptor::check_image_downloaded(juce::URL("not an address")));
}

TEST_F(Downloads, APresetReplacesTheOldOneOnlyWithAPreset)
{
    const auto url = at("presets/download_preset/").withParameter("product_name", "Ovlin EQ").withParameter("preset_name", "Warm");
    const auto preset = presetDir().getChildFile("Ovlin EQ/Warm.fx");
    // Presets are filed by their query fields rather than by the address's path: product_name
    // gives the folder and preset_name the file, under presetDir() instead of the download folder.
    ASSERT_EQ(getLocalFileForDownload(url), preset);
    preset.getParentDirectory().createDirectory();
    // The name "old" is a marker: a case that wrongly touched the file would show another name or
    // an unreadable tree.
    ASSERT_TRUE(preset.replaceWithText("<state version=\"1\"><meta name=\"old\"/></state>"));

    // The order matters, as all cases share one target: the three failures must find "old" still
    // there, and only the last row may change it to "new".
    const struct
    {
        std::string served;
        Fault fault;
        const char* expectedName;
        bool replied;
        const char* label;
    } cases[] = {
        {"not a preset at all", Fault::none, "old", false, "not XML"},
        {"", Fault::html500, "old", false, "500 page"},
        {"", Fault::shortBody, "old", false, "cut short"},
        {"<state version=\"1\"><meta name=\"new\"/></state>", Fault::none, "new", true, "a preset"},
    };
    for (const auto& c : cases)
    {
        service.clearFaults();
        service.setFile("/presets/download_preset/", c.served);
        if (c.fault != Fault::none)
            service.setFault("/presets/download_preset/", c.fault, 200000);
        // A reply stored by one case would satisfy hasReplyFor in the next, since the target is
        // the same.
        client->clearAllResponses();
        client->download(url);
        ASSERT_TRUE(settle()) << c.label;
        // Read through StateFormat, so the file must still parse as a preset and not merely exist.
        const auto tree = StateFormat::readPreset(preset);
        ASSERT_TRUE(tree.isValid()) << c.label;
        EXPECT_EQ(tree.getChildWithName("meta")["name"].toString(), c.expectedName) << c.label;
        EXPECT_FALSE(preset.getSiblingFile("Warm.fx.tmp").exists()) << c.label;
        EXPECT_EQ(hasReplyFor(preset), c.replied) << c.label;
        // The percentage goes back to 0 after a failure and after a success alike.
        EXPECT_EQ(client->downloadPercent.load(), 0) << c.label;
    }
    // The download sent its fields in the query.
    const auto got = service.requestsTo("/presets/download_preset/");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().method, "GET");
    EXPECT_EQ(got.back().field("preset_name"), "Warm");
}

TEST_F(Downloads, HostileAddressesStartNothing)
{
    const juce::String base = toJuce(service.base());
    // Decoded, the first four climb out of their folder: "..%2F..%2Fx" becomes "../../x", and a
    // product_name of ".." names the parent folder. The last two, a file address and an empty one,
    // are not web addresses.
    for (const auto& address : {base + "a/%2e%2e/%2e%2e/%2e%2e/.bashrc", base + "a/..%2f..%2f..%2fx.wav", base + "presets/download_preset/?product_name=..&preset_name=x",
                                base + "presets/download_preset/?product_name=Ovlin%20EQ&preset_name=..%2F..%2Fx", juce::String("file:///etc/passwd"), juce::String()})
        client->download(juce::URL(address));
    settle();
    // No request at all, so the refusal comes before the network is used and not when the file is
    // written.
    EXPECT_TRUE(service.requests().empty());
    // A cache folder that was never made passes; one that exists must be empty, subfolders
    // included.
    EXPECT_FALSE(downloadDirectory().exists() && downloadDirectory().findChildFiles(juce::File::findFilesAndDirectories, true).size() > 0);
}

TEST_F(Downloads, RedirectsAreFollowedOnlyToTheSameServiceOrHttps)
{
    // A second loopback address counts as another host, so a redirect to it leaves the service
    // without needing a real network.
    LoopbackService other("127.0.0.2");
    other.setFile("/clip.wav", "other-bytes");
    service.setFile("/real.wav", "real-bytes");
    service.setFault("/here.wav", Fault::redirect, 0, service.base() + "real.wav");
    service.setFault("/away.wav", Fault::redirect, 0, other.base() + "clip.wav");
    // Redirects to itself, so only the limit on hops can end this download.
    service.setFault("/loop.wav", Fault::redirect, 0, service.base() + "loop.wav");
    client->download(at("here.wav"));
    client->download(at("away.wav"));
    client->download(at("loop.wav"));
    ASSERT_TRUE(settle(20000));
    EXPECT_EQ(downloadDirectory().getChildFile("here.wav").loadFileAsString(), "real-bytes");
    EXPECT_FALSE(downloadDirectory().getChildFile("away.wav").exists());
    EXPECT_FALSE(downloadDirectory().getChildFile("loop.wav").exists());
    // The foreign address must be refused before it is contacted, not after its body has arrived.
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(service.countTo("/loop.wav"), 6u); // the first request and five hops
}

TEST_F(Downloads, TheThirtyThirdRunningDownloadIsAbandonedAndAFreedSlotIsReused)
{
    // One more than the first batch uses: 0 to 32 fill the slots and overflow them by one, and 33
    // is kept for the freed slot. The drip keeps the early transfers running while the later ones
    // are requested.
    for (int i = 0; i < 34; ++i)
        service.setFault("/slow/" + std::to_string(i) + ".wav", Fault::drip, 50);
    for (int i = 0; i < 33; ++i)
        client->download(at("slow/" + juce::String(i) + ".wav"));
    // settle() would not do here, as it waits for the running transfers too. All 33 requests reach
    // the service; once the queue is empty and the thread has stopped, the fate of the last one is
    // decided.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.requests().size() == 33 && client->getNumQueuedRequests() == 0 && !client->isThreadRunning(); },
                          30000));
    int running = 0;
    for (int i = 0; i < 33; ++i)
        running += client->isDownloading(downloadDirectory().getChildFile("slow/" + juce::String(i) + ".wav")) ? 1 : 0;
    EXPECT_EQ(running, 32);
    // Requests are handled in the order they were queued, so the one turned away is the last,
    // number 32.
    EXPECT_FALSE(client->isDownloading(downloadDirectory().getChildFile("slow/32.wav")));
    EXPECT_FALSE(downloadDirectory().getChildFile("slow/32.wav").exists());

    client->cancelDownload(downloadDirectory().getChildFile("slow/0.wav"));
    client->download(at("slow/33.wav"));
    // 32 running, less the cancelled one, leaves 31, so this download fits. Those still running at
    // the end are stopped when TearDown destroys the client.
    ASSERT_TRUE(pumpUntil([&]
                          { return client->isDownloading(downloadDirectory().getChildFile("slow/33.wav")); }));
}

TEST_F(Downloads, ProgressIsAPercentageAndAnUnknownTotalGives100)
{
    // Called directly, without a task, to test the arithmetic alone: 50 of 200 bytes is 25
    // percent.
    client->progress(nullptr, 50, 200);
    EXPECT_EQ(client->downloadPercent.load(), 25);
    // A total of 0 cannot be divided by, so it has a fixed result.
    client->progress(nullptr, 5, 0);
    EXPECT_EQ(client->downloadPercent.load(), 100);
}

TEST_F(Downloads, AFullDiskOrAnUnwritableCacheLeavesNothingAndStoresNoReply)
{
    const std::string big(1 << 20, 'a');
    service.setFile("/full.wav", big);
    ChangeCounter changes(*client);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the file size limit; ignored, the
    // write fails with an error, much as on a full disk.
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    // 65,536 bytes against a body of 1,048,576, so the write fails partway. Only the soft limit is
    // lowered, which lets the process raise it again afterwards.
    low.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    client->download(at("full.wav"));
    // The result is kept and asserted later: a failing ASSERT returns at once and would leave the
    // whole process with the low limit and the ignored signal.
    const bool settled = settle();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(settled);
    const auto file = downloadDirectory().getChildFile("full.wav");
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(hasReplyFor(file));
    EXPECT_EQ(client->downloadPercent.load(), 0);

    // "Downloads" is a plain file: no folder can be made below it.
    appDir().deleteRecursively();
    appDir().createDirectory();
    downloadDirectory().replaceWithText("in the way");
    // The first download may already have been counted, so the wait below is for a count above
    // this one.
    const int before = changes.count;
    client->download(at("sub/full.wav"));
    ASSERT_TRUE(settle());
    // The failure stores no reply but must still send a change, or listeners would not learn that
    // the attempt ended.
    EXPECT_TRUE(pumpUntil([&]
                          { return changes.count > before; }));
    EXPECT_TRUE(downloadDirectory().existsAsFile());
    // Replies are not cleared between the halves, so this covers both failed downloads.
    EXPECT_EQ(client->getResponses().size(), 0);
}

TEST_F(Downloads, DestroyingTheClientMidDownloadLeavesNoTemporaryFileAndTheOldPreset)
{
    const auto url = at("presets/download_preset/").withParameter("product_name", "Ovlin EQ").withParameter("preset_name", "Keep");
    const auto preset = presetDir().getChildFile("Ovlin EQ/Keep.fx");
    preset.getParentDirectory().createDirectory();
    ASSERT_TRUE(preset.replaceWithText("<state version=\"1\"/>"));
    service.setFault("/presets/download_preset/", Fault::drip, 20);
    client->download(url);
    // Destroying the client before the temporary file exists would prove nothing about cleaning it
    // up.
    ASSERT_TRUE(pumpUntil([&]
                          { return preset.getSiblingFile("Keep.fx.tmp").existsAsFile(); }));
    // Nothing is pumped afterwards, so the destructor itself must stop the transfer and remove its
    // file.
    client.reset();
    EXPECT_FALSE(preset.getSiblingFile("Keep.fx.tmp").exists());
    EXPECT_EQ(preset.loadFileAsString(), "<state version=\"1\"/>");
    client = std::make_unique<API_Adaptor>();
}

TEST_F(Downloads, EveryKindGoesThroughItsTemporaryFileAndOnlyACleanEndCountsAsPresent)
{
    const struct
    {
        const char* path;
        const char* finalName;
    } cases[] = {
        {"packs/Kit.zip", "packs/Kit.zip"},
        {"clips/loop.wav", "clips/loop.wav"},
        {"media/a_p.mp3", "media/a p.mp3"}, // a preview
        {"dl/tool.pkg", "dl/tool.pkg"},
        {"art/cover.png", "art/cover.png"},
    };
    for (const auto& c : cases)
    {
        const auto url = at(c.path);
        const std::string path = std::string("/") + c.path;
        const auto final = downloadDirectory().getChildFile(c.finalName);
        // ".tmp" is added to the full name, extension included, in the same folder: "Kit.zip"
        // becomes "Kit.zip.tmp".
        const auto tmp = final.getSiblingFile(final.getFileName() + ".tmp");
        ASSERT_EQ(getLocalFileForDownload(url), final) << c.path;

        // What a host that quit mid-transfer leaves: never present, and gone at the next attempt
        // even when that one does not connect.
        ASSERT_TRUE(final.getParentDirectory().createDirectory());
        ASSERT_TRUE(tmp.replaceWithText("left over"));
        service.clearFaults();
        service.setFault(path, Fault::html500);
        client->download(url);
        ASSERT_TRUE(settle()) << c.path;
        EXPECT_FALSE(tmp.exists()) << c.path;
        EXPECT_FALSE(final.exists()) << c.path;

        // Under way, only the temporary file is there: a quit now leaves no target file.
        service.clearFaults();
        service.setFault(path, Fault::drip, 10);
        client->download(url);
        ASSERT_TRUE(pumpUntil([&]
                              { return client->isDownloading(final) && tmp.existsAsFile(); },
                              5000))
            << c.path;
        EXPECT_FALSE(final.exists()) << c.path;
        client->cancelDownload(final);
        EXPECT_FALSE(tmp.exists()) << c.path;

        // Cut by the service halfway: neither file stays, nothing is announced.
        service.clearFaults();
        service.setFault(path, Fault::shortBody, 300000);
        client->download(url);
        ASSERT_TRUE(settle()) << c.path;
        EXPECT_FALSE(final.exists()) << c.path;
        EXPECT_FALSE(tmp.exists()) << c.path;
        EXPECT_FALSE(hasReplyFor(final)) << c.path;

        // The next attempt completes.
        service.clearFaults();
        // The text contains the path, so a file stored under another row's name would not match.
        const std::string whole = std::string("whole file of ") + c.path;
        service.setFile(path, whole);
        // The same client and target after an error page, a cancel and a cut: none of them may
        // block a retry.
        client->download(url);
        ASSERT_TRUE(settle()) << c.path;
        EXPECT_EQ(final.loadFileAsString(), toJuce(whole)) << c.path;
        EXPECT_FALSE(tmp.exists()) << c.path;
        EXPECT_TRUE(hasReplyFor(final)) << c.path;
    }
}

// Hears a download task's calls from its thread.
struct TaskRecorder : public juce::URL::DownloadTaskListener
{
    void finished(juce::URL::DownloadTask*, bool ok) override
    {
        // Set before the counter, so a reader that sees a finished call also sees its verdict.
        success = ok;
        ++finishedCalls;
    }
    void progress(juce::URL::DownloadTask*, juce::int64 bytes, juce::int64) override
    {
        most = std::max(most.load(), bytes);
    }
    // Starts as true, so a task that never reports its end cannot pass for one that reported
    // failure.
    std::atomic<bool> success{true};
    std::atomic<int> finishedCalls{0};
    std::atomic<juce::int64> most{0};
};

// Polls by sleeping instead of pumping messages, which is enough because the task calls its
// listener from its own thread. The condition is tested before the deadline, so one that already
// holds succeeds even with no time allowed.
bool waitFor(const std::function<bool()>& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}

TEST_F(Downloads, ABodyStopsAtTheBoundOfItsKindOrItsDeclaredLengthAndLeavesNothing)
{
    service.setFault("/endless", Fault::endless);
    constexpr juce::int64 mib = 1024 * 1024;
    // The final name decides the bound, while servedPath only says where the body comes from.
    // Capitals in the extension and a "profile image" without one must still get the picture
    // bound. The preset row declares 67,108,865 bytes, one over 64 MiB; the pack row's
    // 4,294,967,297 needs 64-bit arithmetic.
    const struct
    {
        const char* finalName;
        const char* servedPath;
        juce::int64 declared; // for the over-long paths: the length the reply declares
        juce::int64 bound;    // the most the body may bring; 0: refused before any byte
        const char* label;
    } cases[] = {
        {"art/cover.png", "/endless", -1, 20000000, "picture, endless"},
        {"art/COVER.JPG", "/endless", -1, 20000000, "picture (capitals), endless"},
        {"API/Users/7/profile image", "/endless", -1, 20000000, "user picture, endless"},
        {"Warm.fx", "/endless", -1, 64 * mib, "preset, endless"},
        {"art/big.jpeg", "/declares-20000001", 20000001, 0, "picture declaring one byte too many"},
        {"Big.fx", "/declares-preset-bound-plus-one", 64 * mib + 1, 0, "preset declaring one byte too many"},
        {"packs/huge.zip", "/declares-4-GiB-plus-one", (4 * 1024 * mib) + 1, 0, "pack declaring one byte over 4 GiB"},
    };
    for (const auto& c : cases)
    {
        // -1 marks the rows served by the endless body set up above.
        if (c.declared >= 0)
            service.setFault(c.servedPath, Fault::overCap, c.declared);
        const auto final = downloadDirectory().getChildFile(c.finalName);
        const auto tmp = final.getSiblingFile(final.getFileName() + ".tmp");
        ASSERT_TRUE(final.getParentDirectory().createDirectory());
        int status = 0;
        // The base already ends in a slash, so the leading one of servedPath is dropped.
        auto stream = ovlin::online::openStream({at(juce::String(c.servedPath).substring(1)), false, ovlin::online::downloadTimeoutMs, 0, 0}, status);
        ASSERT_NE(stream, nullptr) << c.label;
        // A good status makes sure that the refusal below is the task's own and not an error from
        // the service.
        ASSERT_EQ(status, 200) << c.label;
        // Declared before the task, which holds a plain pointer to it, so it is destroyed after
        // the task on every way out.
        TaskRecorder recorder;
        auto task = std::make_unique<ovlin::online::DownloadTask>(std::move(stream), tmp, final, &recorder);
        task->start();
        // An unbounded download is given up well past its bound, before it fills the disk.
        waitFor([&]
                { return task->isDone() || recorder.most.load() > c.bound + 4 * mib; },
                (int) (30000 * slowdown));
        // Read before the reset, because destroying the task would stop an overrunning download as
        // well.
        const bool ended = task->isDone();
        task.reset();
        ASSERT_TRUE(ended) << c.label;
        EXPECT_EQ(recorder.finishedCalls.load(), 1) << c.label;
        EXPECT_FALSE(recorder.success.load()) << c.label;
        // With a bound of 0 this demands that no byte was reported. For pictures it and the next
        // check leave a window from 19,868,929 to 20,000,000 bytes.
        EXPECT_LE(recorder.most.load(), c.bound) << c.label;
        // Stopped at the bound, not before it (the body comes in 64 KiB pieces).
        EXPECT_GT(recorder.most.load(), c.bound - 65536 * 2) << c.label;
        EXPECT_FALSE(tmp.exists()) << c.label;
        EXPECT_FALSE(final.exists()) << c.label;
    }
}

TEST_F(Downloads, AnEndlessBodyAfterARedirectStopsWithNothingOnDiskAndNoReply)
{
    service.setFault("/endless", Fault::endless);
    // The address that delivers the body has no picture extension, so the bound has to come from
    // the original target, moved.png.
    service.setFault("/art/moved.png", Fault::redirect, 0, service.base() + "endless");
    const auto final = downloadDirectory().getChildFile("art/moved.png");
    const auto tmp = final.getSiblingFile("moved.png.tmp");
    client->download(at("art/moved.png"));
    // Waits for the redirected request to arrive, so the idle check below cannot pass before the
    // body has begun.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/endless") == 1; }));
    // Given up well past the picture's bound, before it fills the disk; over the loopback the
    // bound is reached in well under the time allowed.
    juce::int64 largest = 0;
    // Ends on an idle client or on a file 4,000,000 bytes past the bound. Both count as ended, so
    // the check on the largest size seen is what tells them apart.
    const bool ended = pumpUntil([&]
                                 {
                                     largest = std::max({largest, tmp.getSize(), final.getSize()});
                                     return largest > 24000000 || (client->getNumQueuedRequests() == 0 && !client->isThreadRunning() && !client->isDownloading({})); },
                                 30000);
    client->cancelDownload(final);
    EXPECT_TRUE(ended);
    EXPECT_LE(largest, 20000000);
    EXPECT_FALSE(final.exists());
    EXPECT_FALSE(tmp.exists());
    EXPECT_FALSE(hasReplyFor(final));
    EXPECT_EQ(client->downloadPercent.load(), 0);
}

TEST_F(Downloads, AFileUpToFourGibibytesIsAccepted)
{
    // Declaring 4 GiB exactly, a pack is written (and abandoned once under way).
    service.setFault("/declares-4-GiB", Fault::overCap, (juce::int64) 4 << 30);
    // The name used for the pack refused at 4 GiB plus one byte, so the two tests fix the bound
    // from both sides: 4,294,967,296 passes and 4,294,967,297 does not.
    const auto final = downloadDirectory().getChildFile("packs/huge.zip");
    const auto tmp = final.getSiblingFile("huge.zip.tmp");
    ASSERT_TRUE(final.getParentDirectory().createDirectory());
    int status = 0;
    auto stream = ovlin::online::openStream({at("declares-4-GiB"), false, ovlin::online::downloadTimeoutMs, 0, 0}, status);
    ASSERT_NE(stream, nullptr);
    TaskRecorder recorder;
    auto task = std::make_unique<ovlin::online::DownloadTask>(std::move(stream), tmp, final, &recorder);
    task->start();
    // More than 262,144 bytes shows that the body is really being taken. A refusal also ends the
    // wait, and the next check then fails.
    EXPECT_TRUE(waitFor([&]
                        { return recorder.most.load() > 4 * 65536 || task->isDone(); },
                        10000));
    EXPECT_FALSE(task->isDone());
    EXPECT_TRUE(tmp.existsAsFile());
    // Destroying a running task removes its temporary file but makes no finished call, unlike a
    // body that is refused.
    task.reset();
    EXPECT_EQ(recorder.finishedCalls.load(), 0);
    EXPECT_FALSE(tmp.exists());
}
} // namespace
