/*
 * Times the registered rows and prints one table line per selected row. The list is filled during
 * static construction, before main runs; main then skips the rows whose name lacks the filter text
 * and measures the rest in list order. Results are kept by name, so a row that is both printed and
 * used as a reference is timed once, and rows of the same name would share one figure.
 */
#include "Bench.h"
#include "ui/RegisterEditors.h"

#include <juce_events/juce_events.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace ovlin::bench
{
std::vector<Row>& rows()
{
    // Built on first use, so a registration from another source file finds the list ready whatever
    // the order of static construction.
    static std::vector<Row> all;
    return all;
}
} // namespace ovlin::bench

namespace
{
// Best of five runs after a warm-up, in nanoseconds per unit.
double measure(ovlin::bench::Row& row)
{
    // Rows that build static state inside run do it here, outside the timed repetitions.
    row.run(row.unitsPerRun / 8); // warm up
    double best = 1.0e30;
    for (int rep = 0; rep < 5; ++rep)
    {
        const auto start = std::chrono::steady_clock::now();
        row.run(row.unitsPerRun);
        const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, elapsed / (double) row.unitsPerRun);
    }
    return best;
}
} // namespace

// Usage: ovlin_bench [filter-substring]
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Processors made here get their editors from the editors' library.
    registerEditors();
    const char* filter = argc > 1 ? argv[1] : nullptr;

    std::map<std::string, double> measured;
    auto bestOf = [&measured](ovlin::bench::Row& row)
    {
        const auto known = measured.find(row.name);
        if (known != measured.end())
            return known->second;
        const double best = measure(row);
        measured[row.name] = best;
        return best;
    };

    std::printf("%-72s %12s %12s %10s\n", "row", "ns/unit", "x realtime", "x floor");
    for (auto& row : ovlin::bench::rows())
    {
        if (filter != nullptr && row.name.find(filter) == std::string::npos)
            continue;

        const double best = bestOf(row);

        char multiple[32] = "-";
        if (!row.relativeTo.empty())
            for (auto& reference : ovlin::bench::rows())
                if (reference.name == row.relativeTo)
                    std::snprintf(multiple, sizeof(multiple), "%.2f", best / bestOf(reference));

        // At 48 kHz, 20 ns per unit gives 1e9 / (20 * 48000), about 1041.7 times real time.
        if (row.sampleRate > 0.0)
            std::printf("%-72s %12.2f %12.1f %10s\n", row.name.c_str(), best, 1.0e9 / (best * row.sampleRate), multiple);
        else
            std::printf("%-72s %12.2f %12s %10s\n", row.name.c_str(), best, "-", multiple);
    }
    return 0;
}
