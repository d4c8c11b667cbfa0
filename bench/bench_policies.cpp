// Logins with the failed-login throttle and the audit trail on, at the real
// hash cost, against the one derivation a login cannot avoid; and the refusal
// of a locked name, which should cost no derivation at all.

#include "accountfixture.h"
#include "derivationfloor.h"
#include "floorcomparison.h"
#include "passwordhash.h"
#include "quserdb.h"
#include "userlevels.h"
#include "usersettings.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kName = QStringLiteral("operator");
const QString kPassword = QStringLiteral("bench-password-1");
const QString kWrongPassword = QStringLiteral("bench-password-2");
constexpr int kRounds = 16;
// The throttle's read and the audit row's transaction should stay in the
// noise of one derivation.
constexpr double kLoginTarget = 1.05;

// The policies as compiled in by default, whatever the environment says,
// for the lifetime of a benchmark.
class PoliciesOn
{
public:
    PoliciesOn()
    {
        for (const auto &setting : kSettings) {
            m_previous.append(qgetenv(setting.first));
            qputenv(setting.first, setting.second);
        }
    }
    ~PoliciesOn()
    {
        for (int i = 0; i < int(std::size(kSettings)); ++i) {
            if (m_previous.at(i).isEmpty())
                qunsetenv(kSettings[i].first);
            else
                qputenv(kSettings[i].first, m_previous.at(i));
        }
    }

private:
    static constexpr std::pair<const char *, const char *> kSettings[] = {
        {"USERCTRL_LOGIN_FAILURE_LIMIT", "5"},
        {"USERCTRL_LOGIN_LOCK_SECONDS", "30"},
        {"USERCTRL_AUDIT", "on"},
    };
    QList<QByteArray> m_previous;
};

// A store on a fresh fixture with the account, made with the policies on.
std::unique_ptr<QUserDB> policyStore(const AccountFixture &fixture)
{
    auto db = std::make_unique<QUserDB>(fixture.prefix());
    if (!fixture.isValid() || !db->InitTable() || !db->AddUser(kName, kPassword, kLevelOperator))
        return nullptr;
    return db;
}

// A successful login: the throttle's read of the name's count, the
// derivation, and the transaction with the login's audit row.
void BM_LoginThrottledAudited(benchmark::State &state)
{
    const PoliciesOn policies;
    AccountFixture fixture;
    const std::unique_ptr<QUserDB> db = policyStore(fixture);
    if (!db) {
        state.SkipWithError("fixture not made");
        return;
    }
    FloorComparison comparison(state, kLoginTarget);
    runLoginsAgainstDerivation(state, comparison, *db, kName, kPassword,
                               QUserDB::LoginResult::Accepted, "login refused");
    comparison.report();
}

// A wrong password: the derivation, then the count written with its audit
// row in one transaction. The count is cleared between rounds, untimed, so
// that no round meets a lock.
void BM_FailedLoginThrottledAudited(benchmark::State &state)
{
    const PoliciesOn policies;
    AccountFixture fixture;
    const std::unique_ptr<QUserDB> db = policyStore(fixture);
    if (!db) {
        state.SkipWithError("fixture not made");
        return;
    }
    FloorComparison comparison(state);
    runLoginsAgainstDerivation(state, comparison, *db, kName, kWrongPassword,
                               QUserDB::LoginResult::Refused, "wrong password not refused as such",
                               [&] { db->Unlock(kName); });
    comparison.report();
}

// A locked name refused: its count read and the refusal's audit row, no
// derivation. The ratio against one derivation shows what the lock saves a
// guesser's victim.
void BM_LockedRefusal(benchmark::State &state)
{
    const PoliciesOn policies;
    AccountFixture fixture;
    const std::unique_ptr<QUserDB> db = policyStore(fixture);
    if (!db) {
        state.SkipWithError("fixture not made");
        return;
    }
    for (int i = 0; i < UserSettings::loginFailureLimit(); ++i) {
        int level = 0;
        db->VerifyLogin(kName, kWrongPassword, level);
    }
    const DerivationFloor floor(kPassword);
    FloorComparison comparison(state);
    for (auto _ : state) {
        QUserDB::LoginResult result = QUserDB::LoginResult::Accepted;
        quint64 derived = 0;
        comparison.run(
            [&] {
                const quint64 before = PasswordHash::iterationsDerived();
                int level = 0;
                result = db->VerifyLogin(kName, kPassword, level);
                derived = PasswordHash::iterationsDerived() - before;
            },
            floor);
        if (result != QUserDB::LoginResult::Locked || derived != 0) {
            state.SkipWithError("not refused as locked without a derivation");
            break;
        }
    }
    comparison.report();
}

} // namespace

BENCHMARK(BM_LoginThrottledAudited) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FailedLoginThrottledAudited) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockedRefusal) // clazy:exclude=non-pod-global-static
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
