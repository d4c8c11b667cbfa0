// Filling the user manager's table while it is shown, against the bare read
// of the same rows. The fill should grow linearly with the number of
// accounts, so the ratio should stay roughly constant from 10,000 to 100,000;
// at 1,000 the fixed cost of fitting the columns to the first 1,000 rows'
// texts weighs most.

#include "accountfixture.h"
#include "floorcomparison.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"

#include <QAbstractItemView>
#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_ManagerTableFill(benchmark::State &state)
{
    const int accounts = int(state.range(0));
    AccountFixture fixture;
    if (!fixture.isValid() || !fixture.createAccounts(accounts)) {
        state.SkipWithError("fixture not made");
        return;
    }
    QUserDB db(fixture.prefix());
    if (!db.InitTable()) {
        state.SkipWithError("store not ready");
        return;
    }
    QUserManagerDlg manager(&db);
    manager.SetLoginUser(QStringLiteral("root"), 9);
    manager.show();
    manager.UpdateUserTable();
    QApplication::processEvents();

    const QAbstractItemModel *model = manager.findChild<QAbstractItemView *>()->model();
    FloorComparison comparison(state);
    for (auto _ : state) {
        int rows = 0;
        comparison.run([&] { manager.UpdateUserTable(); },
                       [&] { rows = AccountFixture::selectNamesAndLevels(fixture.connection()); });
        if (rows != accounts || model->rowCount() != accounts) {
            state.SkipWithError("accounts not listed");
            break;
        }
    }
    comparison.report();
    state.counters["ns_per_account"] =
        benchmark::Counter(double(accounts), benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

} // namespace

// Each BENCHMARK registers through a static initialiser, which is how Google Benchmark
// finds them; clazy's non-POD global check is meant for libraries.
BENCHMARK(BM_ManagerTableFill) // clazy:exclude=non-pod-global-static
    ->ArgName("accounts")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
