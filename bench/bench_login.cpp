// The account store's password work at the real hash cost, each operation
// against the one derivation it cannot avoid.

#include "accountfixture.h"
#include "derivationfloor.h"
#include "floorcomparison.h"
#include "passwordhash.h"
#include "quserdb.h"
#include "userlevels.h"
#include "usersettings.h"

#include <benchmark/benchmark.h>

namespace {

const QString kName = QStringLiteral("operator");
const QString kPassword = QStringLiteral("bench-password-1");
const QString kFloorName = QStringLiteral("floor");
// Each round costs two derivations at the default count.
constexpr int kRounds = 16;
// A login is one derivation and one indexed SELECT; everything past the
// derivation should stay in the noise.
constexpr double kLoginTarget = 1.05;
// Telling the two refusals apart by their time should take more than the
// noise of one run.
constexpr double kUnknownNameTarget = 1.05;

// A successful login of a row hashed at the configured count.
void BM_Login(benchmark::State &state)
{
    AccountFixture fixture;
    QUserDB db(fixture.prefix());
    if (!fixture.isValid() || !db.InitTable() || !db.AddUser(kName, kPassword, kLevelOperator)) {
        state.SkipWithError("fixture not made");
        return;
    }
    FloorComparison comparison(state, kLoginTarget);
    runLoginsAgainstDerivation(state, comparison, db, kName, kPassword,
                               QUserDB::LoginResult::Accepted, "login refused");
    comparison.report();
}

// A refused unknown name against a refused wrong password of a row hashed at
// the configured count: both should cost one derivation, so that the time a
// refusal takes does not tell whether the name exists.
void BM_UnknownNameLogin(benchmark::State &state)
{
    AccountFixture fixture;
    QUserDB db(fixture.prefix());
    if (!fixture.isValid() || !db.InitTable() || !db.AddUser(kName, kPassword, kLevelOperator)) {
        state.SkipWithError("fixture not made");
        return;
    }
    const QString unknownName = QStringLiteral("no-such-operator");
    const QString wrongPassword = QStringLiteral("bench-password-2");
    FloorComparison comparison(state, kUnknownNameTarget);
    for (auto _ : state) {
        bool refusedUnknown = false;
        bool refusedWrong = false;
        comparison.run(
            [&] {
                int level = 0;
                refusedUnknown = !db.CheckLogin(unknownName, kPassword, level);
            },
            [&] {
                int level = 0;
                refusedWrong = !db.CheckLogin(kName, wrongPassword, level);
            });
        if (!refusedUnknown || !refusedWrong) {
            state.SkipWithError("a login was accepted");
            break;
        }
    }
    comparison.report();
}

// A login of a row in the older form: the comparison is cheap, the in-place
// rewrite costs one derivation and an UPDATE.
void BM_OlderFormLogin(benchmark::State &state)
{
    AccountFixture fixture;
    QUserDB db(fixture.prefix());
    if (!fixture.isValid() || !db.InitTable()) {
        state.SkipWithError("fixture not made");
        return;
    }
    const QByteArray password = kPassword.toUtf8();
    const QByteArray salt = PasswordHash::newSalt();
    const DerivationFloor floor(kPassword);
    FloorComparison comparison(state);
    for (auto _ : state) {
        if (!fixture.writeRow(kName, salt, password.toBase64(), kLevelOperator)) {
            state.SkipWithError("older-form row not written");
            break;
        }
        bool accepted = false;
        comparison.run(
            [&] {
                int level = 0;
                accepted = db.CheckLogin(kName, kPassword, level);
            },
            floor);
        if (!accepted || PasswordHash::needsRehash(fixture.storedPassword(kName),
                                                   UserSettings::pbkdf2Iterations())) {
            state.SkipWithError("older-form row not upgraded");
            break;
        }
    }
    comparison.report();
}

// Adding an account against the derivation plus the one statement that
// stores it.
void BM_AddUser(benchmark::State &state)
{
    AccountFixture fixture;
    QUserDB db(fixture.prefix());
    if (!fixture.isValid() || !db.InitTable()) {
        state.SkipWithError("fixture not made");
        return;
    }
    const DerivationFloor floor(kPassword);
    const QByteArray salt = PasswordHash::newSalt();
    FloorComparison comparison(state);
    for (auto _ : state) {
        bool added = false;
        bool stored = false;
        comparison.run(
            [&] { added = db.AddUser(kName, kPassword, kLevelOperator); },
            [&] { stored = fixture.writeRow(kFloorName, salt, floor.derive(), kLevelOperator); });
        if (!added || !stored) {
            state.SkipWithError("account not stored");
            break;
        }
    }
    comparison.report();
}

} // namespace

// Each BENCHMARK registers through a static initialiser, which is how Google Benchmark
// finds them; clazy's non-POD global check is meant for libraries.
BENCHMARK(BM_Login) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnknownNameLogin) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OlderFormLogin) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddUser) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
