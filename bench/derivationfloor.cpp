/*
 * Supplies the bare key derivation that logins are measured against, and the loop that pairs the
 * two. Password bytes and salt are prepared once in the constructor, so a timed call covers only
 * the iteration lookup and the derivation.
 */
#include "derivationfloor.h"

#include "floorcomparison.h"
#include "passwordhash.h"
#include "usersettings.h"

#include <benchmark/benchmark.h>

DerivationFloor::DerivationFloor(const QString &password)
    : m_password(password.toUtf8()), m_salt(PasswordHash::newSalt())
{}

QByteArray DerivationFloor::derive() const
{
    return PasswordHash::pbkdf2Sha256(m_password, m_salt, UserSettings::pbkdf2Iterations());
}

void DerivationFloor::operator()() const
{
    // Without this the unused key could let the compiler discard the work.
    benchmark::DoNotOptimize(derive());
}

void runLoginsAgainstDerivation(benchmark::State &state, FloorComparison &comparison, QUserDB &db,
                                const QString &name, const QString &password,
                                QUserDB::LoginResult expected, const char *failure,
                                const std::function<void()> &beforeRound)
{
    const DerivationFloor floor(password);
    for (auto _ : state) {
        if (beforeRound)
            beforeRound();
        QUserDB::LoginResult result = QUserDB::LoginResult::Refused;
        comparison.run(
            [&] {
                int level = 0;
                result = db.VerifyLogin(name, password, level);
            },
            floor);
        // Checked after run() has returned, so the comparison adds nothing to either timing.
        if (result != expected) {
            state.SkipWithError(failure);
            break;
        }
    }
}
