/*
 * Checks the visibility of the component and its parents afresh on each call and remembers, per
 * window, just the minimised state.
 */
#include "ui/look/Showing.h"

#include <array>

namespace ovlin::look
{
namespace
{
struct MinimisedAnswer
{
    const juce::ComponentPeer* peer = nullptr;
    juce::uint32 askedAt = 0;
    bool minimised = false;
};
} // namespace

bool isShowingNow(const juce::Component& c)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::Component* top = &c;
    for (const juce::Component* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (!p->isVisible())
            return false;
        top = p;
    }
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;

    static std::array<MinimisedAnswer, 8> answers;
    static size_t next = 0;
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned subtraction gives the right age even when the millisecond counter wraps round
    // to 0.
    for (auto& a : answers)
        if (a.peer == peer && now - a.askedAt < 250)
            return !a.minimised;
    const bool minimised = peer->isMinimised();
    MinimisedAnswer* slot = nullptr;
    for (auto& a : answers)
        if (a.peer == peer)
            slot = &a;
    // A window without a slot takes the next one in turn, so a ninth window displaces the first.
    if (slot == nullptr)
        slot = &answers[next++ % answers.size()];
    *slot = {peer, now, minimised};
    return !minimised;
}
} // namespace ovlin::look
