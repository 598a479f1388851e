#pragma once

#include "framework/MySharedData.h"
#include "online/WebServiceAddress.h"
#include "ui/graphs/GraphSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovlin::online
{
// The account screens refresh only while they are really on screen (as every panel does).
inline bool accountRefreshGate(const juce::Component& c, const MySharedData& shared)
{
    return ovlin::graphs::passesRefreshGate(c, shared);
}

// The replies of the user-information endpoint, whatever parameters they were sent with.
inline bool isUserInfoReply(const juce::URL& url)
{
    return url.toString(false) == getWebServiceBase() + "registration/get_user_info/";
}
} // namespace ovlin::online
