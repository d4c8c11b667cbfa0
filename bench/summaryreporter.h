#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The console output, followed at the end by one line per benchmark that
// compared itself with its floor: time, floor, ratio and, where a target
// ratio is set, whether it was met.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter();

    void ReportRuns(const std::vector<Run> &reports) override;
    void Finalize() override;

private:
    struct Line
    {
        std::string name;
        double milliseconds = 0.0;
        double floorMilliseconds = 0.0;
        double ratio = 0.0;
        double target = 0.0;
    };

    std::vector<Line> m_lines;
};
