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
};

std::vector<Row>& rows();

struct Register
{
    explicit Register(Row row) { rows().push_back(std::move(row)); }
};
} // namespace ovlin::bench
