#pragma once

#include <unordered_map>
#include <vector>

// Orders the nodes 0 ... n - 1 of a processing graph for rendering: dependencies say which node
// is rendered before which, and rebuild groups the nodes into layers (a breadth-first topological
// sort) so that every node comes after all its prerequisites and the nodes of a layer can be
// rendered together. A graph with a cycle falls back to one layer of every node in id order.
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
