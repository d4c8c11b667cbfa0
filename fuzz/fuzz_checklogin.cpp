// Fuzzes QUserDB::CheckLogin with arbitrary names and passwords against a
// small account table made once at start-up.
//
// Input: <mode><n><n bytes: name><password: the rest>. Bit 0 of mode reads the
// name as raw UTF-16 instead of UTF-8, bit 1 the password (see FuzzInput).

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "hmackey.h"
#include "passwordhash.h"
#include "quserdb.h"
#include "usersettings.h"

#include <QCoreApplication>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

struct Account
{
    const char *name;
    const char *password;
    int level;
    enum Form { Hashed, Weak, Older } form;
};

// Names and passwords that an SQL text built by concatenation would trip
// over, non-ASCII text, a row in the older Base64 form and one hashed weaker
// than configured (both are rewritten in place by a successful login).
const Account kAccounts[] = {
    {"root", "r00t-pass", 9, Account::Hashed},
    {"operator", "\xe5\xaf\x86\xe7\xa0\x81-42", 4, Account::Hashed},
    {"o'brien", "it's", 5, Account::Hashed},
    {"x'); DROP TABLE user; --", "' OR '1'='1", 4, Account::Hashed},
    {"\" OR 1=1 --", "%_*", 5, Account::Hashed},
    {"\xe6\x93\x8d\xe4\xbd\x9c\xe5\x91\x98", "\xf0\x9f\x94\x91 key", 4, Account::Hashed},
    {"legacy", "old-secret", 4, Account::Older},
    {"weak", "weak-secret", 5, Account::Weak},
};

const QString kInspector = QStringLiteral("fuzz-inspector");
const QString kSelectRows = QStringLiteral("SELECT id, salt, password, level FROM user");
const QString kRestoreRow =
    QStringLiteral("UPDATE user SET salt = :salt, password = :password WHERE id = :id");
constexpr int kUnchangedLevel = -12345;
// Hash cost when the environment sets none; every login of a known name pays it.
const char kDefaultIterations[] = "8";

struct Row
{
    QByteArray salt;
    QByteArray password;
    int level = 0;

    bool operator==(const Row &other) const
    {
        return salt == other.salt && password == other.password && level == other.level;
    }
    bool operator!=(const Row &other) const { return !(*this == other); }
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

class Fixture
{
public:
    Fixture();
    ~Fixture();

    QMap<QString, Row> rows() const;
    void restore(const QString &name, const Row &row);

    int argc = 1;
    char programName[16] = "fuzz_checklogin";
    char *argv[2] = {programName, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    std::unique_ptr<QUserDB> db;
    QMap<QString, Row> original;
};

Fixture::Fixture()
{
    fuzzRequire(dir.isValid(), "a temporary directory");
    db = std::make_unique<QUserDB>(dir.path() + QLatin1Char('/'));
    fuzzRequire(db->InitTable(), "the fixture table");
    for (const Account &account : kAccounts)
        fuzzRequire(db->AddUser(text(account.name), text(account.password), account.level),
                    "a fixture account");

    QSqlDatabase inspector = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kInspector);
    inspector.setDatabaseName(db->databaseName());
    fuzzRequire(inspector.open(), "the inspector connection");
    for (const Account &account : kAccounts) {
        const QByteArray password = QByteArray(account.password);
        const QByteArray salt = PasswordHash::newSalt();
        if (account.form == Account::Older)
            restore(text(account.name), Row{salt, password.toBase64(), account.level});
        else if (account.form == Account::Weak)
            restore(text(account.name),
                    Row{salt, PasswordHash::hash(password, salt, 1), account.level});
    }
    original = rows();
    fuzzRequire(original.size() == int(std::size(kAccounts)), "every fixture account stored");
}

Fixture::~Fixture()
{
    QSqlDatabase::database(kInspector).close();
    QSqlDatabase::removeDatabase(kInspector);
    db.reset();
}

QMap<QString, Row> Fixture::rows() const
{
    QMap<QString, Row> result;
    QSqlQuery query(QSqlDatabase::database(kInspector));
    fuzzRequire(query.exec(kSelectRows), "reading the table");
    while (query.next())
        result.insert(query.value(0).toString(),
                      Row{query.value(1).toByteArray(), query.value(2).toByteArray(),
                          query.value(3).toInt()});
    return result;
}

void Fixture::restore(const QString &name, const Row &row)
{
    QSqlQuery query(QSqlDatabase::database(kInspector));
    query.prepare(kRestoreRow);
    query.bindValue(QStringLiteral(":salt"), row.salt);
    query.bindValue(QStringLiteral(":password"), row.password);
    query.bindValue(QStringLiteral(":id"), name);
    fuzzRequire(query.exec() && query.numRowsAffected() == 1, "restoring a row");
}

Fixture *g_fixture = nullptr;

const Account *knownAccount(const QString &name)
{
    for (const Account &account : kAccounts) {
        if (text(account.name) == name)
            return &account;
    }
    return nullptr;
}

// The passwords a row accepts: its own, and for a hashed row also those that
// are the same HMAC key (see sameHmacKey); the older form compares Base64 text.
bool accepts(const Account &account, const QString &password)
{
    const QByteArray own(account.password);
    const QByteArray given = password.toUtf8();
    return account.form == Account::Older ? given == own : sameHmacKey(given, own);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (qEnvironmentVariableIsEmpty("USERCTRL_PBKDF2_ITERATIONS"))
        qputenv("USERCTRL_PBKDF2_ITERATIONS", kDefaultIterations);
    // The property checked is the verification's: the throttle would refuse
    // a right password after wrong ones, and an audit row per input would
    // make each run a disk write.
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "0");
    qputenv("USERCTRL_AUDIT", "off");
    g_fixture = new Fixture;
    // Registered after Qt's own globals exist, so it runs before they go.
    std::atexit([] {
        delete g_fixture;
        g_fixture = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t mode = input.takeByte();
    const QString name = FuzzInput::toText(input.takeField(), mode & 0x01);
    const QString password = FuzzInput::toText(input.rest(), mode & 0x02);

    int level = kUnchangedLevel;
    const bool accepted = g_fixture->db->CheckLogin(name, password, level);

    const Account *account = knownAccount(name);
    const bool known = account && accepts(*account, password);
    fuzzRequire(accepted == known, "a login succeeds exactly for a known name and password");
    if (!accepted)
        fuzzRequire(level == kUnchangedLevel, "a refused login leaves the level alone");
    else
        fuzzRequire(level == account->level, "a login yields the account's level");

    const QMap<QString, Row> now = g_fixture->rows();
    fuzzRequire(now.size() == g_fixture->original.size() &&
                    std::equal(now.keyBegin(), now.keyEnd(), g_fixture->original.keyBegin()),
                "the table keeps its names");
    if (accepted && PasswordHash::needsRehash(g_fixture->original.value(name).password,
                                              UserSettings::pbkdf2Iterations()))
        fuzzRequire(now.value(name) != g_fixture->original.value(name),
                    "a login rewrites a row that needs it");
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const Row &before = g_fixture->original.value(it.key());
        if (it.value() == before)
            continue;
        // Only the row just logged in may change, and only when it needed a
        // rewrite: then it holds a current hash of the same password.
        fuzzRequire(accepted && it.key() == name, "only the logged-in row changes");
        fuzzRequire(PasswordHash::needsRehash(before.password, UserSettings::pbkdf2Iterations()),
                    "only a row that needs it is rewritten");
        fuzzRequire(it.value().level == before.level, "a rewrite keeps the level");
        fuzzRequire(
            !PasswordHash::needsRehash(it.value().password, UserSettings::pbkdf2Iterations()),
            "a rewrite is at the configured count");
        fuzzRequire(PasswordHash::verify(it.value().password, password.toUtf8(), it.value().salt),
                    "a rewrite verifies for the password");
        // Back to the original so that every input meets the same table.
        g_fixture->restore(it.key(), before);
    }
    return 0;
}
