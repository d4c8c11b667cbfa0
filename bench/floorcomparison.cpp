/*
 * Turns the timings gathered by run() into the benchmark's counters, so report() belongs after the
 * last round.
 */
#include "floorcomparison.h"

#include <algorithm>

FloorComparison::FloorComparison(benchmark::State &state, double targetRatio)
    : m_state(state), m_targetRatio(targetRatio)
{}

void FloorComparison::report()
{
    m_state.counters["floor_ms"] =
        benchmark::Counter(m_floorSeconds * 1e3, benchmark::Counter::kAvgIterations);
    double ratio = 0.0;
    if (!m_ratios.empty()) {
        std::vector<double> sorted = m_ratios;
        std::sort(sorted.begin(), sorted.end());
        // Sorted ratios 1.0, 1.1, 1.2, 1.5 give middle 2 and a median of 1.15.
        const size_t middle = sorted.size() / 2;
        ratio = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    }
    m_state.counters["ratio"] = ratio;
    if (m_targetRatio > 0.0)
        m_state.counters["target"] = m_targetRatio;
}
