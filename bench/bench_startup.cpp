// Start-up and shutdown of the controller on an existing account table. The
// table holds "root", so no derivation happens; the floor is what the
// controller must read at start-up: opening its connection and the names and
// levels of all accounts.

#include "accountfixture.h"
#include "floorcomparison.h"
#include "iuserctrl.h"
#include "quserdb.h"
#include "qvndbsqlite.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ControllerStartup(benchmark::State &state)
{
    AccountFixture fixture;
    if (!fixture.isValid() || !fixture.createAccounts(int(state.range(0)))) {
        state.SkipWithError("fixture not made");
        return;
    }
    // The first window loads fonts and styles and the first connection the
    // SQLite driver, once per process rather than per start-up.
    UserCtrlDelete(UserCtrlCreate());

    FloorComparison comparison(state);
    for (auto _ : state) {
        int rows = 0;
        comparison.run([] { UserCtrlDelete(UserCtrlCreate()); },
                       [&] {
                           QVnDbSqlite db(fixture.prefix() + QUserDB::kFileName, QString(),
                                          QString());
                           db.open();
                           rows = AccountFixture::selectNamesAndLevels(db);
                       });
        if (rows != state.range(0)) {
            state.SkipWithError("accounts not read");
            break;
        }
    }
    comparison.report();
}

} // namespace

// Each BENCHMARK registers through a static initialiser, which is how Google Benchmark
// finds them; clazy's non-POD global check is meant for libraries.
BENCHMARK(BM_ControllerStartup) // clazy:exclude=non-pod-global-static
    ->ArgName("accounts")
    ->Arg(1)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
