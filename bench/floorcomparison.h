#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

// Times an operation against its floor, the least work that could do the
// same job, within one benchmark. Each iteration runs both back to back,
// alternating which goes first so that neither always meets a warm or a cold
// cache; the iteration's time is the operation's (use UseManualTime(); the
// CPU column still covers both). report() adds the floor's mean time
// ("floor_ms"), the median of the per-iteration ratios ("ratio": a pair shares
// the machine's momentary load, and the median drops the odd disturbed pair)
// and the target ratio if there is one ("target").
class FloorComparison
{
public:
    explicit FloorComparison(benchmark::State &state, double targetRatio = 0.0);

    template <typename Operation, typename Floor> void run(Operation &&operation, Floor &&floor)
    {
        double operationSeconds = 0.0;
        double floorSeconds = 0.0;
        if (m_operationFirst) {
            operationSeconds = timed(operation);
            floorSeconds = timed(floor);
        } else {
            floorSeconds = timed(floor);
            operationSeconds = timed(operation);
        }
        m_operationFirst = !m_operationFirst;
        m_ratios.push_back(floorSeconds > 0.0 ? operationSeconds / floorSeconds : 0.0);
        m_floorSeconds += floorSeconds;
        m_state.SetIterationTime(operationSeconds);
    }

    void report();

private:
    template <typename Step> static double timed(Step &&step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    benchmark::State &m_state;
    double m_targetRatio;
    std::vector<double> m_ratios;
    double m_floorSeconds = 0.0;
    bool m_operationFirst = true;
};
