#include "ui/look/SharedTicks.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace ovlin::look
{
namespace
{
// Runs each client of a list once, in order; a client may leave (or others may) during its tick
// without the loop skipping the next one.
class ClientList
{
public:
    void add(Ticks* t) { clients.push_back(t); }

    void remove(Ticks* t)
    {
        for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i] == t)
            {
                clients.erase(clients.begin() + (std::ptrdiff_t) i);
                if (ticking && (std::ptrdiff_t) i <= current)
                    --current;
                return;
            }
    }

    template <typename Call>
    void tickAll(Call&& call)
    {
        ticking = true;
        for (current = 0; current < (std::ptrdiff_t) clients.size(); ++current)
            call(*clients[(size_t) current]);
        ticking = false;
    }

    bool empty() const noexcept { return clients.empty(); }
    int size() const noexcept { return (int) clients.size(); }
    const std::vector<Ticks*>& all() const noexcept { return clients; }

private:
    std::vector<Ticks*> clients;
    std::ptrdiff_t current = 0;
    bool ticking = false;
};
} // namespace

//==================================================================================================
class TickSource : public juce::Timer
{
public:
    ClientList clients;

    void timerCallback() override
    {
        clients.tickAll([](Ticks& t)
                        {
                            if (t.onTick)
                                t.onTick(); });
    }
};

namespace
{
std::map<int, std::unique_ptr<TickSource>>& sources()
{
    static std::map<int, std::unique_ptr<TickSource>> map;
    return map;
}
} // namespace

//==================================================================================================
// The ticks of the components in one window, from its vertical blank: one group per interval,
// each with its due time. A window taken off the screen tells nothing to the components in it, so
// the sources are checked after every peer's end (a peer's destructor triggers the desktop's focus
// callback) and their clients follow their components again.
class BlankTickSource : public juce::ComponentPeer::VBlankListener
{
public:
    explicit BlankTickSource(juce::ComponentPeer& p) : peer(&p), peerId(p.getUniqueID())
    {
        p.addVBlankListener(this);
    }

    ~BlankTickSource() override
    {
        if (isLive())
            peer->removeVBlankListener(this);
    }

    bool isLive() const { return juce::ComponentPeer::isValidPeer(peer) && peer->getUniqueID() == peerId; }
    bool isFor(const juce::ComponentPeer& p) const { return &p == peer && isLive(); }

    void add(Ticks* t)
    {
        auto& group = groupFor(t->intervalMs);
        group.clients.add(t);
    }

    void remove(Ticks* t)
    {
        for (auto& group : groups)
            if (group->intervalMs == t->intervalMs)
                group->clients.remove(t);
    }

    bool empty() const
    {
        return std::all_of(groups.begin(), groups.end(), [](const auto& g)
                           { return g->clients.empty(); });
    }

    int countAt(int ms) const
    {
        int n = 0;
        for (const auto& group : groups)
            if (group->intervalMs == ms)
                n += group->clients.size();
        return n;
    }

    std::vector<Ticks*> allClients() const
    {
        std::vector<Ticks*> all;
        for (const auto& group : groups)
            all.insert(all.end(), group->clients.all().begin(), group->clients.all().end());
        return all;
    }

    void onVBlank() override;

    // Lets every client go, each to follow its component again.
    void releaseAll()
    {
        for (auto* t : allClients())
        {
            remove(t);
            t->blankSource = nullptr;
            t->follow();
        }
    }

    bool isTicking() const noexcept { return ticking; }

private:
    struct Group
    {
        int intervalMs = 0;
        double dueMs = 0.0;
        ClientList clients;
    };

    Group& groupFor(int ms)
    {
        for (auto& group : groups)
            if (group->intervalMs == ms)
                return *group;
        auto group = std::make_unique<Group>();
        group->intervalMs = ms;
        group->dueMs = juce::Time::getMillisecondCounterHiRes() + (double) ms;
        groups.push_back(std::move(group));
        return *groups.back();
    }

    juce::ComponentPeer* peer;
    const juce::uint32 peerId;
    // Groups are kept by pointer: a tick may add a group while another one ticks.
    std::vector<std::unique_ptr<Group>> groups;
    bool ticking = false;
};

namespace
{
class BlankSources : private juce::FocusChangeListener
{
public:
    BlankTickSource& sourceFor(juce::ComponentPeer& peer)
    {
        sweep();
        for (auto& s : list)
            if (s->isFor(peer))
                return *s;
        if (list.empty())
            juce::Desktop::getInstance().addFocusChangeListener(this);
        list.push_back(std::make_unique<BlankTickSource>(peer));
        return *list.back();
    }

    // Drops `source` once it has no clients, unless it is ticking now (it is dropped after it).
    void dropIfEmpty(BlankTickSource* source)
    {
        if (source->isTicking() || !source->empty())
            return;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == source)
            {
                list.erase(list.begin() + (std::ptrdiff_t) i);
                break;
            }
        if (list.empty())
            juce::Desktop::getInstance().removeFocusChangeListener(this);
    }

    int countAt(int ms) const
    {
        int n = 0;
        for (const auto& s : list)
            n += s->countAt(ms);
        return n;
    }

private:
    void globalFocusChanged(juce::Component*) override { sweep(); }

    // The clients of sources whose window is gone follow their components again.
    void sweep()
    {
        std::vector<std::unique_ptr<BlankTickSource>> stale;
        for (size_t i = 0; i < list.size();)
        {
            if (list[i]->isLive() || list[i]->isTicking())
            {
                ++i;
                continue;
            }
            stale.push_back(std::move(list[i]));
            list.erase(list.begin() + (std::ptrdiff_t) i);
        }
        if (list.empty())
            juce::Desktop::getInstance().removeFocusChangeListener(this);
        for (auto& source : stale)
            source->releaseAll();
    }

    std::vector<std::unique_ptr<BlankTickSource>> list;
};

BlankSources& blankSources()
{
    static BlankSources sources;
    return sources;
}
} // namespace

void BlankTickSource::onVBlank()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    ticking = true;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        auto& group = *groups[i];
        if (now < group.dueMs || group.clients.empty())
            continue;
        // The next due time follows this one, not the blank: the ticks keep their rate. One that
        // fell a whole interval behind (a stalled message thread) starts afresh.
        group.dueMs += (double) group.intervalMs;
        if (group.dueMs <= now)
            group.dueMs = now + (double) group.intervalMs;
        group.clients.tickAll([](Ticks& t)
                              {
                                  if (t.onTick)
                                      t.onTick(); });
    }
    ticking = false;
    // The last client left during the ticks: this goes now (nothing of it is used after this).
    blankSources().dropIfEmpty(this);
}

//==================================================================================================
Ticks::Ticks(int ms, std::function<void()> f) : intervalMs(juce::jmax(1, ms)), onTick(std::move(f))
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    joinTimer();
}

Ticks::Ticks(juce::Component& c, int ms, std::function<void()> f) : intervalMs(juce::jmax(1, ms)), onTick(std::move(f)), owner(&c)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    owner->addComponentListener(this);
    follow();
}

Ticks::~Ticks()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (owner != nullptr)
        owner->removeComponentListener(this);
    leave();
}

void Ticks::follow()
{
    auto* peer = owner != nullptr ? owner->getPeer() : nullptr;
    if (peer != nullptr ? blankSource != nullptr && blankSource->isFor(*peer) : onTimer)
        return;
    leave();
    if (peer == nullptr)
    {
        joinTimer();
        return;
    }
    blankSource = &blankSources().sourceFor(*peer);
    blankSource->add(this);
}

void Ticks::joinTimer()
{
    auto& source = sources()[intervalMs];
    if (source == nullptr)
        source = std::make_unique<TickSource>();
    source->clients.add(this);
    onTimer = true;
    if (!source->isTimerRunning())
        source->startTimer(intervalMs);
}

void Ticks::leave()
{
    if (auto* source = std::exchange(blankSource, nullptr))
    {
        source->remove(this);
        blankSources().dropIfEmpty(source);
    }
    if (std::exchange(onTimer, false))
    {
        auto& map = sources();
        auto it = map.find(intervalMs);
        if (it == map.end())
            return;
        it->second->clients.remove(this);
        // The last client stops the timer; the source itself stays while it may be ticking.
        if (it->second->clients.empty())
            it->second->stopTimer();
    }
}

void Ticks::componentBeingDeleted(juce::Component& c)
{
    c.removeComponentListener(this);
    owner = nullptr;
    follow();
}

int Ticks::countAt(int ms)
{
    auto& map = sources();
    auto it = map.find(ms);
    return (it == map.end() ? 0 : it->second->clients.size()) + blankSources().countAt(ms);
}

int Ticks::countRunningTimers()
{
    int n = 0;
    for (const auto& [ms, source] : sources())
        n += source->isTimerRunning() ? 1 : 0;
    return n;
}
} // namespace ovlin::look
