#pragma once

// What the account screens' tests share: the loopback service as the web service, the shared
// object with its look, a private settings folder, messages read instead of shown, real windows
// on the test display and mouse and key events sent through their peers.

#include "common/PeerEvents.h"
#include "common/OfflineGuard.h"
#include "framework/MySharedData.h"
#include "framework/SharedDefinitions.h"
#include "online/ServiceMessages.h"
#include "online/support/OnlineTestSupport.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace ovlin::test
{
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        shared->logout();
        shared->uiAlive = true;
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.push_back(text); });
        clearOpenedBrowserAddresses();
    }
    void TearDown() override
    {
        pumpFor(20);
        shared->logout();
        ovlin::online::setMessageFunction(nullptr);
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    juce::StringArray takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        juce::StringArray copy;
        for (auto& s : shown)
            copy.add(s);
        shown.clear();
        return copy;
    }
    // Logs a user in as a login reply would.
    void logIn(int id, const juce::String& email, const juce::String& name = {})
    {
        juce::ValueTree reply("response");
        reply.setProperty("id", id, nullptr);
        reply.setProperty("email", email, nullptr);
        if (name.isNotEmpty())
            reply.setProperty("user_name", name, nullptr);
        shared->update_QM_UserData(reply);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    LoopbackService service;
    std::mutex lock;
    std::vector<juce::String> shown;
};

// A plain desktop window showing the component under test (not owned).
class TestWindow : public DesktopTestWindow
{
public:
    explicit TestWindow(juce::Component& content, int x = 40, int y = 40) : DesktopTestWindow(content, x, y, true) {}
};

// Mouse and keys through the window's peer, as the windowing system delivers them.
struct Events
{
    static void send(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods)
    {
        sendPeerMouse(c, local, mods);
    }
    static void click(juce::Component& c, juce::Point<float> p)
    {
        send(c, p, {});
        send(c, p, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
        send(c, p, {});
        pumpFor(5);
    }
    static void clickCentre(juce::Component& c) { click(c, c.getLocalBounds().getCentre().toFloat()); }
    static void type(juce::Component& c, const juce::String& text)
    {
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        for (auto ch : text)
            peer->handleKeyPress(juce::KeyPress((int) ch, {}, ch));
    }
    static void pressReturn(juce::Component& c)
    {
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    }
};

// A small picture in three vertical bands (red, green, blue), the middle one `middle` wide and
// starting at `left`.
inline juce::Image bandedImage(int w, int h, int left, int middle)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::red);
    g.setColour(juce::Colours::lime);
    g.fillRect(left, 0, middle, h);
    g.setColour(juce::Colours::blue);
    g.fillRect(left + middle, 0, w - left - middle, h);
    return image;
}

inline juce::File writeImageFile(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

inline juce::File accountPicturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getChildFile("account-pictures");
}
} // namespace ovlin::test
