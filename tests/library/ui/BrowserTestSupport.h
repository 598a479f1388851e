#pragma once

// What the browser's tests share: the loopback service as the web service, a small processor that
// records the audio it is asked to load, the look as the default look (its icons), real windows on
// the test display, mouse events sent through their peers, and messages read instead of shown.

#include "common/PeerEvents.h"
#include "common/OfflineGuard.h"
#include "framework/MySharedData.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateTestSupport.h"
#include "library/LibraryManager.h"
#include "library/ui/SearchLayout.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/SearchCols.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"
#include "online/ServiceMessages.h"
#include "online/support/LoopbackService.h"
#include "online/support/OnlineTestSupport.h"
#include "ui/look/LookTestSupport.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace ovlin::test
{
// The test effect with the audio loads recorded.
class BrowserFx : public SceneEffect
{
public:
    void loadAudio(juce::File file) override { loadedAudio.add(file); }
    juce::Array<juce::File> loadedAudio;
};

// A plain desktop window showing the component under test (not owned).
class BrowserWindow : public DesktopTestWindow
{
public:
    explicit BrowserWindow(juce::Component& content, int x = 30, int y = 30) : DesktopTestWindow(content, x, y, false) {}
};

// Mouse events through the window's peer, as the windowing system delivers them.
struct Mouse
{
    static void send(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods)
    {
        sendPeerMouse(c, local, mods);
    }
    static void press(juce::Component& c, juce::Point<float> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send(c, p, {});
        send(c, p, juce::ModifierKeys().withFlags(button.getRawFlags()));
    }
    static void release(juce::Component& c, juce::Point<float> p) { send(c, p, {}); }
    static void click(juce::Component& c, juce::Point<float> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        press(c, p, button);
        release(c, p);
        pumpFor(5);
    }
    static void doubleClick(juce::Component& c, juce::Point<float> p)
    {
        sendPeerDoubleClick(c, p);
        pumpFor(5);
    }
    // Moves the mouse away from every window, so no hover glow stays.
    static void leave(juce::Component& c) { send(c, {-500.0f, -500.0f}, {}); }
};

// Whether a painted picture shows anything (sampled every third pixel both ways).
inline bool hasMoreThanOneColour(const juce::Image& image)
{
    const auto first = image.getPixelAt(0, 0);
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (image.getPixelAt(x, y) != first)
                return true;
    return false;
}

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        shared->logout();
        shared->uiAlive = true;
        shared->connected = true;
        shared->setAdminUserIds({});
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.add(text); });
        fx = std::make_unique<BrowserFx>();
        library = shared->getLibrary();
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(pumpUntil([&]
                              { return library->isLibraryLoaded(); }));
        client().reset();
        client().lastSearch.reset();
    }
    void TearDown() override
    {
        pumpFor(20);
        shared->logout();
        shared->setAdminUserIds({});
        shared->connected = true;
        ovlin::online::setMessageFunction(nullptr);
        fx.reset();
        pumpFor(20);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }

    API_Adaptor& client() { return library->getApiAdaptor(); }

    juce::StringArray takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = shown;
        shown.clear();
        return copy;
    }

    void logIn(int id, const juce::String& email, double balance)
    {
        juce::ValueTree reply("response");
        reply.setProperty("id", id, nullptr);
        reply.setProperty("email", email, nullptr);
        reply.setProperty("balance", balance, nullptr);
        shared->update_QM_UserData(reply);
    }

    // The client's queue served and its thread at rest.
    void settleClient()
    {
        EXPECT_TRUE(pumpUntil([&]
                              { return client().getNumQueuedRequests() == 0 && !client().isThreadRunning(); }));
    }

    juce::String url(const juce::String& path) const { return toJuce(service.base()) + path; }

    juce::SharedResourcePointer<MySharedData> shared;
    LoopbackService service;
    StyleSheet look;
    std::unique_ptr<BrowserFx> fx;
    LibraryManager* library = nullptr;
    std::mutex lock;
    juce::StringArray shown;
};

// Results trees as the browser's merges build them.
inline juce::ValueTree makePack(const juce::String& name, int id = -1)
{
    juce::ValueTree pack("pack");
    pack.setProperty("name", name, nullptr);
    if (id != -1)
        pack.setProperty("id", id, nullptr);
    return pack;
}

inline juce::ValueTree makePreset(const juce::String& name, int id = -1, const juce::String& tags = {})
{
    juce::ValueTree preset("preset");
    preset.setProperty("name", name, nullptr);
    if (id != -1)
        preset.setProperty("id", id, nullptr);
    if (tags.isNotEmpty())
        preset.setProperty("tags", tags, nullptr);
    return preset;
}

inline juce::ValueTree addItems(juce::ValueTree pack, int count, const juce::String& prefix = "Preset ")
{
    auto list = pack.getOrCreateChildWithName("presets", nullptr);
    for (int i = 0; i < count; ++i)
        list.appendChild(makePreset(prefix + juce::String(i + 1), 100 + i), nullptr);
    return list;
}

inline juce::Image pngOf(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::Graphics g(image);
    g.fillAll(colour);
    g.setColour(colour.contrasting());
    g.fillEllipse(0.0f, 0.0f, (float) w / 2.0f, (float) h / 2.0f);
    return image;
}

inline std::string pngBytes(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

inline juce::Image snapshot(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}
// The result columns in a window of their own (500 wide, `columnsHeight` high), fed as a search
// thread feeds them.
class ColumnsTest : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        cols = std::make_unique<SearchCols>(fx.get());
        cols->setSize(500, columnsHeight);
        cols->linkSearchResults(results);
        window = std::make_unique<BrowserWindow>(*cols);
        pumpFor(10);
    }
    void TearDown() override
    {
        window.reset();
        cols.reset();
        settleClient();
        BrowserTest::TearDown();
    }

    // Adds a pack to the results as a search thread would (under the search lock, off the message
    // thread) and lets the relay's posted calls run.
    juce::ValueTree add(juce::ValueTree pack)
    {
        std::thread([&]
                    {
                        const juce::ScopedLock sl(SearchLayout::searchLock);
                        results.getOrCreateChildWithName("packs", nullptr).appendChild(pack, nullptr); })
            .join();
        pumpFor(30);
        return pack;
    }

    int columnsHeight = 400;
    juce::ValueTree results{"results"};
    std::unique_ptr<SearchCols> cols;
    std::unique_ptr<BrowserWindow> window;
};
} // namespace ovlin::test
