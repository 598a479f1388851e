#pragma once

#include "framework/MySharedData.h"
#include "online/WebServiceAddress.h"

#include <cstdlib>
#include <functional>
#include <string>

// A private HOME for rows that host a built plug-in: the plug-in reads its settings (the editor's
// last size, the "Web Service" settings) from HOME, so the user's folders stay as they are and its
// web client, pointed at a closed loopback port, stays off the network. The folder goes and HOME
// is put back when this goes. `fail` is called (and must not return) when the folder or the
// settings cannot be made.
class HostedHome
{
public:
    HostedHome(const juce::String& prefix, const std::function<void(const juce::String&)>& fail)
    {
        if (const char* value = std::getenv("HOME"))
            savedHome = value;
        home = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(prefix + juce::String(juce::Random::getSystemRandom().nextInt64()));
        if (!home.createDirectory())
            fail("cannot make a private HOME in " + home.getFullPathName());
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        juce::SharedResourcePointer<MySharedData> shared;
        auto settings = shared->getSettingsFor(ovlin::online::webServiceSettingsName);
        settings.setProperty("address", "http://127.0.0.1:9/", nullptr);
        settings.setProperty("loopbackOnly", true, nullptr);
        if (!shared->saveSettingsFor(ovlin::online::webServiceSettingsName))
            fail("cannot write the hosted plug-in's web settings");
    }

    ~HostedHome()
    {
        home.deleteRecursively();
        if (savedHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", savedHome.c_str(), 1);
    }

    HostedHome(const HostedHome&) = delete;
    HostedHome& operator=(const HostedHome&) = delete;

    const juce::File& folder() const noexcept { return home; }

private:
    juce::File home;
    std::string savedHome;
};
