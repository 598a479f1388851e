#pragma once

// The impulse-response reverb's editor against the loopback web service, with a user who may be
// an administrator: what the tests of its impulse files and of its web actions share.
#include "EditorsTestSupport.h"

#include "common/OfflineGuard.h"
#include "effects/spectral/HollowmereUI.h"
#include "framework/SharedDefinitions.h"
#include "online/API_Adaptor.h"
#include "online/support/LoopbackService.h"

class HollowmereEditorTest : public ovlin::test::EditorTest
{
protected:
    void SetUp() override
    {
        ovlin::test::EditorTest::SetUp();
        HollowmereUI::launchChoosers() = false;
        presetDir().getChildFile("Hollowmere").deleteRecursively();
        API_Adaptor::setApiBase(juce::String::fromUTF8(service.base().c_str()));
        setUser("", false);
    }

    void TearDown() override
    {
        setUser("", false);
        API_Adaptor::setApiBase(offlineServiceBase);
        HollowmereUI::launchChoosers() = true;
        ovlin::test::EditorTest::TearDown();
    }

    // Logs the user `id` in (an administrator when `admin`), or nobody when `id` is empty.
    void setUser(const juce::String& id, bool admin)
    {
        auto user = sharedData().getUserData();
        if (id.isEmpty())
        {
            user.removeProperty("id", nullptr);
            user.removeProperty("email", nullptr);
        }
        else
        {
            user.setProperty("id", id, nullptr);
            user.setProperty("email", "admin@quenmoor.example", nullptr);
        }
        sharedData().setAdminUserIds(admin ? juce::StringArray{id} : juce::StringArray{});
        API_Adaptor::setUserData(user);
    }

    ovlin::test::LoopbackService service;
};
