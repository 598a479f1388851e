#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovlin::bench
{
// One row of the benchmark: `run(n)` processes n samples (or calls) and the harness reports
// nanoseconds per unit and, for audio rows, the real-time factor at `sampleRate`.
struct Row
{
    std::string name;
    std::function<void(long numUnits)> run;
    double sampleRate = 0.0; // 0 for rows that are not audio
    long unitsPerRun = 1 << 16;
    // When set, the row is also printed as a multiple of the row of this name, measured in the
    // same run (run first if the filter skipped it), so the figure holds on any machine.
    std::string relativeTo;
};

std::vector<Row>& rows();

struct Register
{
    explicit Register(Row row) { rows().push_back(std::move(row)); }
};
} // namespace ovlin::bench
