#pragma once

#include "quserdb.h"

#include <QByteArray>
#include <QString>

#include <functional>

class FloorComparison;

namespace benchmark {
class State;
}

// The floor of every login: one bare PBKDF2 derivation of the same password
// at the configured count, against a salt of its own.
class DerivationFloor
{
public:
    explicit DerivationFloor(const QString &password);

    QByteArray derive() const;
    void operator()() const;

private:
    QByteArray m_password;
    QByteArray m_salt;
};

// The benchmark's rounds, each one login of name with password on db timed
// against the floor of that password. Ends the benchmark with failure as
// its error when a login does not give expected; beforeRound, if given,
// runs untimed ahead of each round.
void runLoginsAgainstDerivation(benchmark::State &state, FloorComparison &comparison, QUserDB &db,
                                const QString &name, const QString &password,
                                QUserDB::LoginResult expected, const char *failure,
                                const std::function<void()> &beforeRound = {});
