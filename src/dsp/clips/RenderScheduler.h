#pragma once

#include <unordered_map>
#include <vector>

// Render order for the nodes 0 ... n - 1 of a graph. Dependencies name what must run first;
// rebuild sorts breadth first into layers, each node after everything it needs, so one layer's
// nodes may run side by side. A cycle gives a single layer of all nodes by id.
class RenderScheduler
{
public:
    void addDependency(int node, int prerequisite);
    void removeDependency(int node, int prerequisite);
    void clear();
    bool rebuild(int nodeCount);
    const std::vector<int>& getLayer(int index) const;

    int getNumLayers() const noexcept { return (int) layers.size(); }
    bool getHasCycle() const noexcept { return hasCycle; }
    int getNodeCount() const noexcept { return nodeCount; }

private:
    std::unordered_map<int, std::vector<int>> prerequisites;
    std::unordered_map<int, std::vector<int>> dependents;
    std::vector<std::vector<int>> layers;
    bool hasCycle = false;
    int nodeCount = 0;
};
