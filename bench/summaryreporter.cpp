/*
 * Passes runs on to the console reporter, keeps those that carry a ratio counter in m_lines, and
 * prints them as a closing table once Finalize() is called.
 */
#include "summaryreporter.h"

#include <cstdio>
#include <ostream>

namespace {

double counter(const benchmark::BenchmarkReporter::Run &run, const char *name)
{
    // Uses find() because operator[] would insert and the run is const; an absent counter reads as
    // 0, which Finalize() takes for no target.
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : it->second.value;
}

} // namespace

SummaryReporter::SummaryReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

void SummaryReporter::ReportRuns(const std::vector<Run> &reports)
{
    benchmark::ConsoleReporter::ReportRuns(reports);
    for (const Run &run : reports) {
        // Spreads of a ratio are not ratios.
        if (run.error_occurred || run.counters.find("ratio") == run.counters.end() ||
            run.aggregate_name == "stddev" || run.aggregate_name == "cv")
            continue;
        // The multiplier is the number of units in a second: for nanoseconds 1e3 / 1e9 = 1e-6, so
        // 2,500,000 ns become 2.5 ms.
        const double toMilliseconds = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        m_lines.push_back({run.benchmark_name(), run.GetAdjustedRealTime() * toMilliseconds,
                           counter(run, "floor_ms"), counter(run, "ratio"),
                           counter(run, "target")});
    }
}

void SummaryReporter::Finalize()
{
    benchmark::ConsoleReporter::Finalize();
    std::string text = "\nSummary: each operation against its floor, measured in the same run\n"
                       "(time and floor: means; ratio: median of the per-iteration ratios)\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-52s %12s %12s %8s  %s\n", "benchmark", "time ms",
                  "floor ms", "ratio", "target");
    text += line;
    for (const Line &entry : m_lines) {
        // The dash stays for a target of 0. With a target of 1.10, a ratio of 1.08 prints "<= 1.10
        // met" and 1.20 prints "<= 1.10 MISSED".
        char target[32] = "-";
        if (entry.target > 0.0)
            std::snprintf(target, sizeof target, "<= %.2f %s", entry.target,
                          entry.ratio <= entry.target ? "met" : "MISSED");
        std::snprintf(line, sizeof line, "%-52s %12.3f %12.3f %8.3f  %s\n", entry.name.c_str(),
                      entry.milliseconds, entry.floorMilliseconds, entry.ratio, target);
        text += line;
    }
    GetOutputStream() << text << std::flush;
}
