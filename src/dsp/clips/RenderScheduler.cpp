/*
 * Stores every dependency edge twice, by node to count what it waits for and by prerequisite to
 * find what it releases. rebuild peels off the nodes whose count has reached zero, round after
 * round, and each round becomes a layer. Changing edges leaves the existing layers as they are
 * until the next rebuild, while clear drops edges and layers together.
 */
#include "dsp/clips/RenderScheduler.h"

#include <algorithm>
#include <deque>

namespace
{
void appendOnce(std::vector<int>& list, int id)
{
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

void removeAll(std::unordered_map<int, std::vector<int>>& map, int key, int id)
{
    auto it = map.find(key);
    if (it == map.end())
        return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    if (list.empty())
        map.erase(it);
}
} // namespace

void RenderScheduler::addDependency(int node, int prerequisite)
{
    if (node == prerequisite)
        return;
    appendOnce(prerequisites[node], prerequisite);
    appendOnce(dependents[prerequisite], node);
}

void RenderScheduler::removeDependency(int node, int prerequisite)
{
    removeAll(prerequisites, node, prerequisite);
    removeAll(dependents, prerequisite, node);
}

void RenderScheduler::clear()
{
    prerequisites.clear();
    dependents.clear();
    layers.clear();
    hasCycle = false;
    nodeCount = 0;
}

bool RenderScheduler::rebuild(int n)
{
    layers.clear();
    nodeCount = n;
    if (n <= 0)
    {
        hasCycle = false;
        return true;
    }

    // With n = 4, where 2 needs 0 and 1, and 3 needs 2, the counts start as 0, 0, 2, 1 and the
    // layers come out as {0, 1}, {2}, {3}.
    std::vector<int> inDegree((size_t) n, 0);
    for (int i = 0; i < n; ++i)
        if (auto it = prerequisites.find(i); it != prerequisites.end())
            inDegree[(size_t) i] = (int) it->second.size();

    std::vector<char> placed((size_t) n, 0);
    std::deque<int> queue;
    for (int i = 0; i < n; ++i)
        if (inDegree[(size_t) i] == 0)
        {
            placed[(size_t) i] = 1;
            queue.push_back(i);
        }

    int placedTotal = 0;
    while (!queue.empty())
    {
        // Copying the queue closes the layer, so a node released while it is walked lands in the
        // next one.
        std::vector<int> layer(queue.begin(), queue.end());
        queue.clear();
        for (int id : layer)
        {
            auto it = dependents.find(id);
            if (it == dependents.end())
                continue;
            for (int d : it->second)
            {
                // An edge may name an id outside this rebuild's range, for which inDegree has no
                // slot.
                if (d < 0 || d >= n)
                    continue;
                if (--inDegree[(size_t) d] == 0 && !placed[(size_t) d])
                {
                    queue.push_back(d);
                    placed[(size_t) d] = 1;
                }
            }
        }
        placedTotal += (int) layer.size();
        layers.push_back(std::move(layer));
    }

    // Nodes on a cycle or behind one never reach zero. If 0 and 1 need each other and n = 3, only
    // 2 is placed and the fallback layer is {0, 1, 2}.
    hasCycle = placedTotal != n;
    if (!hasCycle)
        return true;

    layers.clear();
    std::vector<int> all((size_t) n);
    for (int i = 0; i < n; ++i)
        all[(size_t) i] = i;
    layers.push_back(std::move(all));
    return false;
}

// The reference into layers holds only until the next rebuild or clear.
const std::vector<int>& RenderScheduler::getLayer(int index) const
{
    static const std::vector<int> empty;
    if (index < 0 || index >= (int) layers.size())
        return empty;
    return layers[(size_t) index];
}
