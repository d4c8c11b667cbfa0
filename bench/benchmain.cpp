// Shared entry point of the benchmarks: a QApplication, since the controller
// builds windows, offscreen unless the environment chooses a platform.

#include "summaryreporter.h"
#include "usersettings.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);

    std::printf("PBKDF2 iterations: %d%s\n", UserSettings::pbkdf2Iterations(),
                qEnvironmentVariableIsEmpty("USERCTRL_PBKDF2_ITERATIONS")
                    ? ""
                    : " (set by USERCTRL_PBKDF2_ITERATIONS, not the default)");
    std::fflush(stdout);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
