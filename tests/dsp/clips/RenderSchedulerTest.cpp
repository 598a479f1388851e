/*
 * Checks that the scheduler sorts numbered nodes into layers, with a node in a later layer than
 * all of its prerequisites. Edges go in as (node, prerequisite) and show up in the layers once
 * rebuild(n) has run, so the tests edit first, rebuild, then read. Hand-written graphs fix the
 * exact layers, including the single layer that a cycle gives; seeded random graphs check only the
 * ordering rule.
 */
#include "dsp/clips/RenderScheduler.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{
std::vector<std::vector<int>> layersOf(const RenderScheduler& s)
{
    std::vector<std::vector<int>> v;
    for (int i = 0; i < s.getNumLayers(); ++i)
        v.push_back(s.getLayer(i));
    return v;
}
} // namespace

TEST(RenderScheduler, LayersForSmallGraphs)
{
    using Edges = std::vector<std::pair<int, int>>; // (node, prerequisite)
    struct Case
    {
        Edges edges;
        int n;
        bool ok;
        std::vector<std::vector<int>> layers;
        const char* label;
    };
    // In the chain with a shortcut, node 3 needs both 0 and 2. Node 2 sits in layer 2, so 3 lands
    // in layer 3: the latest prerequisite decides, not the first. The comparison also fixes the
    // order of ids inside a layer, which is ascending here.
    const Case cases[] = {
        {{{1, 0}, {2, 0}}, 3, true, {{0}, {1, 2}}, "two after one"},
        {{{1, 0}}, 3, true, {{0, 2}, {1}}, "a free node is in the first layer"},
        {{{0, 1}, {1, 0}}, 3, false, {{0, 1, 2}}, "a cycle gives one layer of all"},
        {{{3, 3}}, 4, true, {{0, 1, 2, 3}}, "a self-dependency is ignored"},
        {{{2, 1}, {1, 0}, {3, 0}, {3, 2}}, 4, true, {{0}, {1}, {2}, {3}}, "a chain with a shortcut"},
        {{{1, 7}}, 3, false, {{0, 1, 2}}, "a prerequisite outside the graph counts as a cycle"},
        {{}, 0, true, {}, "no nodes"},
    };
    for (const auto& c : cases)
    {
        RenderScheduler s;
        for (auto [node, prerequisite] : c.edges)
            s.addDependency(node, prerequisite);
        EXPECT_EQ(s.rebuild(c.n), c.ok) << c.label;
        EXPECT_EQ(s.getHasCycle(), !c.ok) << c.label;
        EXPECT_EQ(layersOf(s), c.layers) << c.label;
    }
}

TEST(RenderScheduler, EditingDependencies)
{
    RenderScheduler s;
    s.addDependency(1, 0);
    s.addDependency(1, 0); // stored once
    s.addDependency(2, 1);
    s.rebuild(3);
    EXPECT_EQ(layersOf(s), (std::vector<std::vector<int>>{{0}, {1}, {2}}));

    s.removeDependency(2, 1); // its only prerequisite: 2 is free again
    s.rebuild(3);
    EXPECT_EQ(layersOf(s), (std::vector<std::vector<int>>{{0, 2}, {1}}));
    s.removeDependency(1, 0); // once is enough although it was added twice
    s.rebuild(3);
    EXPECT_EQ(layersOf(s), (std::vector<std::vector<int>>{{0, 1, 2}}));

    // One layer is left at this point, so index 1 is one past the end. Both bad indices must give
    // an empty layer.
    EXPECT_TRUE(s.getLayer(-1).empty());
    EXPECT_TRUE(s.getLayer(1).empty());
    s.clear();
    EXPECT_EQ(s.getNumLayers(), 0);
    EXPECT_EQ(s.getNodeCount(), 0);
}

// Seeded random acyclic graphs: every node appears once, after all of its prerequisites, and no
// layer holds a node together with one it depends on.
TEST(RenderScheduler, RandomAcyclicGraphsAreOrdered)
{
    std::mt19937 rng(1234);
    for (int graph = 0; graph < 300; ++graph)
    {
        const int n = 1 + (int) (rng() % 40);
        std::vector<int> order((size_t) n);
        for (int i = 0; i < n; ++i)
            order[(size_t) i] = i;
        // The shuffle separates a node's id from its place in the order, so layers built merely by
        // ascending id would fail.
        std::shuffle(order.begin(), order.end(), rng);
        RenderScheduler s;
        std::vector<std::pair<int, int>> edges;
        // Between 0 and 2n draws. The same pair can come up twice, so repeated edges are covered
        // too.
        const int numEdges = (int) (rng() % (size_t) (2 * n + 1));
        for (int e = 0; e < numEdges; ++e)
        {
            const int a = (int) (rng() % (size_t) n), b = (int) (rng() % (size_t) n);
            if (a == b)
                continue;
            // Edges only from earlier to later in the hidden order keep the graph acyclic.
            const int before = std::min(a, b), after = std::max(a, b);
            s.addDependency(order[(size_t) after], order[(size_t) before]);
            edges.emplace_back(order[(size_t) after], order[(size_t) before]);
        }
        ASSERT_TRUE(s.rebuild(n)) << graph;

        std::vector<int> layerOf((size_t) n, -1);
        int seen = 0;
        for (int l = 0; l < s.getNumLayers(); ++l)
            for (int id : s.getLayer(l))
            {
                ASSERT_EQ(layerOf[(size_t) id], -1) << "placed twice";
                layerOf[(size_t) id] = l;
                ++seen;
            }
        // Together with the check for double placement, a count of n proves that no node was
        // dropped.
        ASSERT_EQ(seen, n);
        for (auto [node, prerequisite] : edges)
            ASSERT_LT(layerOf[(size_t) prerequisite], layerOf[(size_t) node]) << "graph " << graph;
    }
}
