#include "ui/look/SharedTicks.h"

#include <map>
#include <memory>
#include <vector>

namespace ovlin::look
{
class TickSource : public juce::Timer
{
public:
    void add(Ticks* t) { clients.push_back(t); }

    void remove(Ticks* t)
    {
        for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i] == t)
            {
                clients.erase(clients.begin() + (std::ptrdiff_t) i);
                // A client leaving during a tick must not make the loop skip the next one.
                if (ticking && (std::ptrdiff_t) i <= current)
                    --current;
                return;
            }
    }

    bool empty() const noexcept { return clients.empty(); }
    int size() const noexcept { return (int) clients.size(); }

    void timerCallback() override
    {
        ticking = true;
        for (current = 0; current < (std::ptrdiff_t) clients.size(); ++current)
            if (auto& f = clients[(size_t) current]->onTick)
                f();
        ticking = false;
    }

private:
    std::vector<Ticks*> clients;
    std::ptrdiff_t current = 0;
    bool ticking = false;
};

namespace
{
std::map<int, std::unique_ptr<TickSource>>& sources()
{
    static std::map<int, std::unique_ptr<TickSource>> map;
    return map;
}
} // namespace

Ticks::Ticks(int ms, std::function<void()> f) : intervalMs(juce::jmax(1, ms)), onTick(std::move(f))
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& source = sources()[intervalMs];
    if (source == nullptr)
        source = std::make_unique<TickSource>();
    source->add(this);
    if (!source->isTimerRunning())
        source->startTimer(intervalMs);
}

Ticks::~Ticks()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& map = sources();
    auto it = map.find(intervalMs);
    if (it == map.end())
        return;
    it->second->remove(this);
    // The last client stops the timer; the source itself stays while it may be ticking.
    if (it->second->empty())
        it->second->stopTimer();
}

int Ticks::countAt(int ms)
{
    auto& map = sources();
    auto it = map.find(ms);
    return it == map.end() ? 0 : it->second->size();
}
} // namespace ovlin::look
