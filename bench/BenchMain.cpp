#include "Bench.h"

#include <juce_events/juce_events.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace ovlin::bench
{
std::vector<Row>& rows()
{
    static std::vector<Row> all;
    return all;
}
} // namespace ovlin::bench

// Usage: ovlin_bench [filter-substring]
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const char* filter = argc > 1 ? argv[1] : nullptr;

    std::printf("%-56s %14s %14s\n", "row", "ns/unit", "x realtime");
    for (auto& row : ovlin::bench::rows())
    {
        if (filter != nullptr && row.name.find(filter) == std::string::npos)
            continue;

        row.run(row.unitsPerRun / 8); // warm up
        double best = 1.0e30;
        for (int rep = 0; rep < 5; ++rep)
        {
            const auto start = std::chrono::steady_clock::now();
            row.run(row.unitsPerRun);
            const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            best = std::min(best, elapsed / (double) row.unitsPerRun);
        }

        if (row.sampleRate > 0.0)
            std::printf("%-56s %14.2f %14.1f\n", row.name.c_str(), best, 1.0e9 / (best * row.sampleRate));
        else
            std::printf("%-56s %14.2f %14s\n", row.name.c_str(), best, "-");
    }
    return 0;
}
