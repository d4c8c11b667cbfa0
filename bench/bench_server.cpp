// The store on a PostgreSQL server, as many stations share it: a login
// against its derivation, the manager's table of 10,000 accounts against the
// bare read of them, and 1, 8 and 32 station processes logging in at once.
// Each needs the server that scripts/bench.sh starts; without it they are
// skipped, saying so.

#include "accountfixture.h"
#include "derivationfloor.h"
#include "floorcomparison.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "serverfixture.h"
#include "userlevels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kName = QStringLiteral("operator");
const QString kPassword = QStringLiteral("bench-password-1");
constexpr int kRounds = 16;
constexpr double kLoginTarget = 1.05;
// Each station's logins in the many-station run.
constexpr int kStationLogins = 4;

bool skipWithout(benchmark::State &state, const ServerFixture &fixture)
{
    if (fixture.problem().isEmpty())
        return false;
    state.SkipWithError(fixture.problem().toUtf8().constData());
    return true;
}

// A successful login through QPSQL, with the throttle and the audit as
// configured (on by default), against one bare derivation.
void BM_ServerLogin(benchmark::State &state)
{
    ServerFixture fixture;
    if (skipWithout(state, fixture))
        return;
    QUserDB db((QString()));
    if (!db.InitTable() || !db.AddUser(kName, kPassword, kLevelOperator)) {
        state.SkipWithError("fixture not made");
        return;
    }
    FloorComparison comparison(state, kLoginTarget);
    runLoginsAgainstDerivation(state, comparison, db, kName, kPassword,
                               QUserDB::LoginResult::Accepted, "login refused");
    comparison.report();
}

// The manager's table, shown, filled from the server, against the bare
// SELECT of the same rows through QPSQL.
void BM_ServerManagerTableFill(benchmark::State &state)
{
    const int accounts = int(state.range(0));
    ServerFixture fixture;
    if (skipWithout(state, fixture))
        return;
    if (!fixture.createAccounts(accounts)) {
        state.SkipWithError("fixture not made");
        return;
    }
    QUserDB db((QString()));
    if (!db.InitTable()) {
        state.SkipWithError("store not ready");
        return;
    }
    QUserManagerDlg manager(&db);
    manager.SetLoginUser(QStringLiteral("root"), kLevelRoot);
    manager.show();
    manager.UpdateUserTable();
    QApplication::processEvents();

    const QAbstractItemModel *model = manager.findChild<QAbstractItemView *>()->model();
    const StoreDialect dialect(StoreDialect::Engine::PostgreSQL);
    FloorComparison comparison(state);
    for (auto _ : state) {
        int rows = 0;
        comparison.run(
            [&] { manager.UpdateUserTable(); },
            [&] { rows = AccountFixture::selectNamesAndLevels(fixture.connection(), dialect); });
        if (rows != accounts || model->rowCount() != accounts) {
            state.SkipWithError("accounts not listed");
            break;
        }
    }
    comparison.report();
}

// N station processes log the one account in at once, each kStationLogins
// times, each login followed by a bare derivation in the same process, so
// that the machine is as loaded during a login as during its floor.
// Reported: logins per second over all stations (each station's logins over
// the time its logins took, summed), and the server's share of a login, the
// median part of a login's time that is not its derivation.
void BM_ServerStations(benchmark::State &state)
{
    const int stations = int(state.range(0));
    ServerFixture fixture;
    if (skipWithout(state, fixture))
        return;
    {
        QUserDB db((QString()));
        if (!db.InitTable() || !db.AddUser(kName, kPassword, kLevelOperator)) {
            state.SkipWithError("fixture not made");
            return;
        }
    }
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/userctrl_station");
    std::vector<double> shares;
    int measured = 0;
    double loginsPerSecond = 0.0;
    int rounds = 0;
    for (auto _ : state) {
        ++rounds;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < stations; ++i) {
            processes.emplace_back(new QProcess);
            processes.back()->start(program, {kName, QString::number(kStationLogins)});
        }
        // Every station has its connection open before any starts.
        for (const auto &process : processes) {
            while (!process->canReadLine() && process->waitForReadyRead(60000)) {
            }
            process->readLine();
        }
        QElapsedTimer wall;
        wall.start();
        // QProcess writes from its buffer only when asked to wait for it.
        for (const auto &process : processes) {
            process->write(kPassword.toUtf8() + '\n');
            process->waitForBytesWritten();
        }
        bool ok = true;
        loginsPerSecond = 0.0;
        for (const auto &process : processes) {
            ok = process->waitForFinished(600000) && process->exitCode() == 0 && ok;
            double loginMs = 0.0;
            int logins = 0;
            const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
            for (const QByteArray &line : lines) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() != 2)
                    continue;
                const double login = fields.at(0).toDouble();
                const double derivation = fields.at(1).toDouble();
                if (login > 0.0) {
                    shares.push_back(std::max(0.0, login - derivation) / login);
                    loginMs += login;
                    ++logins;
                    ++measured;
                }
            }
            if (loginMs > 0.0)
                loginsPerSecond += logins / (loginMs / 1e3);
        }
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (!ok || measured != stations * kStationLogins * rounds) {
            state.SkipWithError("a station failed");
            break;
        }
    }
    std::sort(shares.begin(), shares.end());
    state.counters["logins_per_s"] = loginsPerSecond;
    state.counters["server_share"] = shares.empty() ? 0.0 : shares[shares.size() / 2];
}

} // namespace

BENCHMARK(BM_ServerLogin) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerManagerTableFill) // clazy:exclude=non-pod-global-static
    ->ArgName("accounts")
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerStations) // clazy:exclude=non-pod-global-static
    ->ArgName("stations")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
