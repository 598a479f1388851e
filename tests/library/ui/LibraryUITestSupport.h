#pragma once

// What the browser and store components' tests share: the loopback service as the web service, a
// clean application folder in the private HOME, messages recorded instead of shown, real windows
// on the test display, and pictures made in the test.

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
class LibraryUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        shared->uiAlive = true;
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.add(text); });
    }
    void TearDown() override
    {
        pumpFor(20);
        ovlin::online::setMessageFunction(nullptr);
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    juce::StringArray takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = shown;
        shown.clear();
        return copy;
    }
    juce::String address(const std::string& path) const { return toJuce(service.base() + path); }

    juce::SharedResourcePointer<MySharedData> shared;
    LoopbackService service;
    std::mutex lock;
    juce::StringArray shown;
};

// A plain desktop window showing the component under test (not owned).
class LibraryTestWindow : public DesktopTestWindow
{
public:
    explicit LibraryTestWindow(juce::Component& content, int x = 40, int y = 40) : DesktopTestWindow(content, x, y, true) {}
};

// A picture in three vertical bands, red, green and blue, of equal width.
inline juce::Image bandedPicture(int w, int h)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::red);
    g.setColour(juce::Colours::lime);
    g.fillRect(w / 3, 0, w / 3, h);
    g.setColour(juce::Colours::blue);
    g.fillRect(2 * w / 3, 0, w - 2 * w / 3, h);
    return image;
}

inline juce::MemoryBlock encodePicture(const juce::Image& image, bool jpeg)
{
    juce::MemoryOutputStream out;
    if (jpeg)
        juce::JPEGImageFormat().writeImageToStream(image, out);
    else
        juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

inline std::string asBytes(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

inline juce::File writeBytes(const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(data, size);
    return file;
}

inline juce::File writeBytes(const juce::File& file, const juce::MemoryBlock& block)
{
    return writeBytes(file, block.getData(), block.getSize());
}
} // namespace ovlin::test
