/*
 * Runs the command-line tool as a child process and checks its exit status, its two output streams
 * and what the database holds afterwards. init() makes a fresh database for each data row and an
 * environment that names it; run() starts the tool and keeps its output together with the values
 * that must stay hidden; cleanup() searches the one for the other once the test function is over.
 * What was stored is read back through the plug-in's store or a side connection. The free helpers
 * find the current database through g_database, which is set only between init() and cleanup().
 */
#include "passwordhash.h"
#include "quserdb.h"
#include "sideconnection.h"
#include "testdatabase.h"

#include <QtTest>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace {

// The path is a compile-time definition; initTestCase() stops the run when there is nothing
// executable at it.
const QString kTool = QStringLiteral(USERCTRL_ADMIN_PATH);
// Two minutes for a single wait, not for a whole case. In run() a tool that takes longer to finish
// is killed and reported as -2.
constexpr int kTimeoutMs = 120000;

// Passwords odd enough that no message contains one by chance.
const QByteArray kRootPassword = QByteArrayLiteral("Root-Pass-4kq9");
const QByteArray kAlicePassword = QByteArrayLiteral("Alice-Pass-7mz2");
// Given to the tool as an argument by some rows of refusals_data(), to show that the error message
// does not repeat it.
const QByteArray kCommandLinePassword = QByteArrayLiteral("Cmdline-Pass-5jw3");
// check() stores this one hashed with 10 iterations, far below the 1000 the tool is configured
// with.
const QByteArray kWeakPassword = QByteArrayLiteral("Weak-Pass-2bx7");
// check() stores this one as plain Base64 without a salt, the older form of a row.
const QByteArray kElderPassword = QByteArrayLiteral("Elder-Pass-6vn3");
// Put into the tool's environment on both engines, so that cleanup() notices a log line or message
// that prints the connection's settings.
const QByteArray kDatabasePassword = QByteArrayLiteral("Db-Pass-4ty8_qwertyuiopa");

const QString kDefaultFile = QStringLiteral("usersInfo.db");

// The database of the running case. On a server, kDefaultFile stands for
// it: the tool, given no --db, and the store both use the settings.
const TestDatabase *g_database = nullptr;

// Only the default name stands for the server. Another name, such as other.db, is a SQLite file
// even while the PostgreSQL rows run, and before init() has set g_database every name is a file.
bool onServer(const QString &file)
{
    return g_database && g_database->isPostgres() && file == kDefaultFile;
}

// A connection of the test's own on the file, or on the server's database.
std::unique_ptr<SideConnection> sideOn(const QString &file, bool readOnly = false)
{
    // readOnly has no effect here: the server's side connection is the same for both kinds of use.
    if (onServer(file))
        return g_database->side();
    // A read-only connection does not create a missing file, so looking at the state cannot itself
    // make the database whose absence a case checks.
    return std::make_unique<SideConnection>(file, readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                                           : QString());
}

QString hexOf(const QString &column)
{
    // Without a current database the SQLite expression is used, in line with onServer(), which
    // then takes each name for a file.
    return g_database ? g_database->hexOf(column) : QStringLiteral("hex(%1)").arg(column);
}

// exitCode stays -1 when the tool could not be started. A real exit status is not negative, so
// neither special value can pass for an expected one.
struct Result
{
    int exitCode = -1; // -2: the tool crashed or was killed
    QByteArray out;
    QByteArray err;
};

// The password is held as UTF-8 bytes, the form in which it goes to the tool; seed() converts it
// to a QString for the store.
struct Account
{
    QString name;
    QByteArray password;
    int level;
};

// One line of list and check: name, level, level name where there is one.
QByteArray accountLine(const QString &name, int level, const char *levelName = nullptr)
{
    // For alice, 4 and a level name this gives three fields separated by tabs and a line feed at
    // the end; without a level name the second tab is missing too. The name is not escaped, so use
    // this only for names that list prints unchanged.
    QByteArray line = name.toUtf8() + '\t' + QByteArray::number(level);
    if (levelName)
        line += '\t' + QByteArray(levelName);
    return line + '\n';
}

// Writes the accounts through the store, as the plug-in does.
bool seed(const QString &file, const QList<Account> &accounts)
{
    // The inner parentheses are needed: without them the line would declare a function named db
    // instead of an object.
    QUserDB db((QString()));
    if (!onServer(file))
        db.setDatabaseName(file);
    if (!db.InitTable())
        return false;
    // Accounts are written one after the other, and a refused one ends the loop with the earlier
    // ones already stored. The same name may occur twice; the later entry then rewrites the
    // account, which auditVerify() uses.
    for (const Account &account : accounts) {
        if (!db.AddUser(account.name, QString::fromUtf8(account.password), account.level))
            return false;
    }
    return true;
}

bool seedDefault()
{
    // The order matters to callers: root is the first line of list and alice the second until one
    // of them is written again.
    return seed(kDefaultFile, {{QStringLiteral("root"), kRootPassword, 9},
                               {QStringLiteral("alice"), kAlicePassword, 4}});
}

// Whether the plug-in's store accepts the password, and with which level.
bool accepted(const QString &file, const QString &name, const QByteArray &password,
              int *level = nullptr)
{
    // This is a complete login with a login's effects: a wrong password adds to the name's failure
    // count, and the store may rewrite a weak row. Compare rows or audit entries before calling
    // it.
    QUserDB db((QString()));
    if (!onServer(file))
        db.setDatabaseName(file);
    int found = -1;
    // If the table cannot be opened the login is not tried, and the level handed back is -1.
    const bool ok = db.InitTable() && db.CheckLogin(name, QString::fromUtf8(password), found);
    if (level)
        *level = found;
    return ok;
}

// The file's bytes, to show that a refused command left it alone.
QByteArray fileState(const QString &file)
{
    // A server has no file to read, so the text of all rows of all tables takes its place.
    if (onServer(file))
        return g_database->contents().join(QLatin1Char('\n')).toUtf8();
    QFile f(file);
    // Missing and empty are told apart: an existing file of no bytes gives an empty array, so a
    // command that merely creates the file changes the state.
    if (!f.exists())
        return QByteArrayLiteral("<missing>");
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

// The account rows as stored, in the table's order: what a check must leave
// as it is, also for a weak or older-form value.
QStringList accountRows(const QString &file)
{
    QStringList rows;
    // Opened before the query and destroyed after it. A table that cannot be read gives an empty
    // list, so callers seed the accounts before they take the list they compare with.
    const auto side = sideOn(file, true);
    QSqlQuery query(side->db());
    // Salt and password may be binary, so they are fetched as hexadecimal text. The query names no
    // order: a row that was deleted and written anew is meant to show as a difference even with
    // equal contents.
    if (side->isOpen() &&
        query.exec(QStringLiteral("SELECT id, %1, %2, level, stamp FROM \"user\"")
                       .arg(hexOf(QStringLiteral("salt")), hexOf(QStringLiteral("password"))))) {
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < 5; ++i)
                fields << query.value(i).toString();
            rows << fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// The audit rows as "actor|event|subject|detail", in order.
QStringList auditRows(const QString &file)
{
    // Sequence number, time, station and chain value are left out, so that the rows can be
    // compared with fixed text.
    QStringList rows;
    const auto side = sideOn(file, true);
    QSqlQuery query(side->db());
    if (side->isOpen() &&
        query.exec(
            QStringLiteral("SELECT actor, event, subject, detail FROM audit_log ORDER BY seq"))) {
        while (query.next())
            rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                                query.value(2).toString(), query.value(3).toString()}
                        .join(QLatin1Char('|'));
    }
    return rows;
}

// The actor the tool records: itself and the user running it.
QString toolActor()
{
    // The effective user counts. For a user without an entry in the password database the number
    // is used, so the result ends in a name such as root or in an id such as 1000. The entry lies
    // in memory owned by the C library and is copied at once.
    const passwd *entry = ::getpwuid(::geteuid());
    return QStringLiteral("userctrl-admin:") +
           (entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid()));
}

// Every stored password value and salt (raw, Base64, hex) in any account
// table of the files below dir.
QList<QByteArray> storedSecrets(const QString &dir)
{
    QList<QByteArray> secrets;
    QStringList files;
    // On PostgreSQL the default name leads sideOn() to the server. The directory is searched as
    // well, because a case with --db can have files there.
    if (g_database && g_database->isPostgres())
        files << kDefaultFile;
    QDirIterator found(dir, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    for (const QString &file : qAsConst(files)) {
        const auto side = sideOn(file, true);
        QSqlQuery query(side->db());
        // Files that are no database or have no account table fail here and are passed over, which
        // lets the search take in every file below the directory.
        if (side->isOpen() && query.exec(QStringLiteral("SELECT salt, password FROM \"user\""))) {
            while (query.next()) {
                const QByteArray salt = query.value(0).toByteArray();
                const QByteArray stored = query.value(1).toByteArray();
                // The part after the last dollar sign is looked for separately, as an output might
                // show just that: for a$b$c it is c. A value without the sign gives position -1,
                // and -1 + 1 = 0 takes the whole value. A NULL salt gives empty entries, which
                // cleanup() ignores.
                secrets << stored << stored.mid(stored.lastIndexOf('$') + 1) << salt
                        << salt.toBase64() << salt.toHex();
            }
        }
    }
    return secrets;
}

// A pseudo-terminal whose slave side becomes the tool's standard input, so
// that the prompting path runs as at a real terminal. The descriptor kept on
// the slave side here lets the test read the line settings afterwards.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after it has been granted and unlocked. On failure
        // m_slave stays -1 and isValid() is false, upon which the tests skip.
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        if (const char *name = ptsname(m_master)) {
            m_slavePath = QString::fromLocal8Bit(name);
            // This descriptor stays open for the object's lifetime, so the terminal and its
            // settings outlast the tool and can still be examined once the tool has ended.
            m_slave = ::open(name, O_RDWR | O_NOCTTY);
        }
    }
    // Either descriptor may be -1 after a constructor that stopped early.
    ~PseudoTerminal()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    // A copy would close the same two descriptors a second time.
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0 && m_slave >= 0; }
    QString slavePath() const { return m_slavePath; }

    bool type(const QByteArray &text)
    {
        // Text written to the master arrives at the slave as if typed. A partial write counts as a
        // failure, since the tool would then wait for the rest of the line.
        return ::write(m_master, text.constData(), size_t(text.size())) == text.size();
    }

    // What the terminal displayed: the echo of what was typed, if any.
    QByteArray displayed()
    {
        // Without O_NONBLOCK the last read would wait for output that is not coming. The flag
        // remains set on the master afterwards, so this is called when the typing is done.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        QByteArray shown;
        char buffer[256];
        ssize_t got = 0;
        // The loop ends at the first read that delivers nothing: an error such as EAGAIN when the
        // buffer is drained, or 0.
        while ((got = ::read(m_master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, int(got));
        return shown;
    }

    bool echoes() const
    {
        struct termios settings = {};
        // Echo is a setting of the terminal, not of one descriptor, so the slave side held here
        // shows what the tool has set. If the settings cannot be read the answer is false.
        return tcgetattr(m_slave, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

QProcessEnvironment toolEnvironment()
{
    // Starts from the real environment, so that the tool finds its libraries and plug-ins as the
    // test program does; the settings that influence results are then overwritten.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A low count keeps the many runs quick. It is also visible in the stored value, where
    // roundTrip() looks for it.
    environment.insert(QStringLiteral("USERCTRL_PBKDF2_ITERATIONS"), QStringLiteral("1000"));
    // Set for SQLite too, where no connection needs it: it is there to be searched for in the
    // outputs.
    environment.insert(QStringLiteral("USERCTRL_DATABASE_PASSWORD"),
                       QString::fromLatin1(kDatabasePassword));
    // The policies as compiled in, whatever the environment of the test run.
    environment.insert(QStringLiteral("USERCTRL_LOGIN_FAILURE_LIMIT"), QStringLiteral("5"));
    // Long enough for checkCountsAndHonoursTheLock() to meet the lock with several runs after it
    // was set.
    environment.insert(QStringLiteral("USERCTRL_LOGIN_LOCK_SECONDS"), QStringLiteral("30"));
    environment.insert(QStringLiteral("USERCTRL_AUDIT"), QStringLiteral("on"));
    // Zero switches the length rule off, so that the short passwords of other cases pass;
    // passwordRules() puts its own minimum in.
    environment.insert(QStringLiteral("USERCTRL_MIN_PASSWORD_LENGTH"), QStringLiteral("0"));
    return environment;
}

// Whether one of the tool's own lines on standard error holds message.
bool toolSays(const QByteArray &err, const QByteArray &message)
{
    // Prefix and message must be on the same line. The store's log lines go to the same stream
    // under another prefix and do not count, so a text that only the log holds is not taken for
    // the tool's answer.
    const QList<QByteArray> lines = err.split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(USERCTRL_ADMIN_NAME ": ") && line.contains(message))
            return true;
    }
    return false;
}

// Reads the process's standard error until it holds needle.
bool waitForError(QProcess &process, QByteArray *err, const QByteArray &needle)
{
    // waitForReadyRead() watches only the current read channel, which is standard output unless it
    // is changed.
    process.setReadChannel(QProcess::StandardError);
    // The text gathered so far is examined before waiting, because an earlier call may have read
    // past its own needle. err must therefore be the same array for all calls on one process. The
    // time-out applies to each wait for new data, and false also means that the process ended
    // without writing needle.
    while (!err->contains(needle)) {
        if (!process.waitForReadyRead(kTimeoutMs))
            return false;
        *err += process.readAllStandardError();
    }
    return true;
}

} // namespace

// Drives the built userctrl-admin as a process, each case in a fresh
// directory, and checks its results through the plug-in's own store.
class TestAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void help_data();
    void help();
    void roundTrip_data();
    void roundTrip();
    void listPrintsStoreOrderAndLevelNames();
    void addCreatesTheStoreAtDbPath();
    void refusals_data();
    void refusals();
    void check_data();
    void check();
    void passwdRecoversLostRootPassword();
    void levelKeepsThePassword_data();
    void levelKeepsThePassword();
    void listCannotBeForgedByAName_data();
    void listCannotBeForgedByAName();
    void writeThatDoesNotReadBackFails_data();
    void writeThatDoesNotReadBackFails();
    void storeFailuresAreExplained_data();
    void storeFailuresAreExplained();
    void checkCountsAndHonoursTheLock();
    void unlockClearsTheCount_data();
    void unlockClearsTheCount();
    void auditPrintsTheTrail();
    void auditVerify_data();
    void auditVerify();
    void passwordRules_data();
    void passwordRules();
    void terminalPrompt_data();
    void terminalPrompt();
    void terminalEchoReturnsWhenStopped();

private:
    // Sends input to the tool's standard input and closes it, so a command that reads nothing can
    // be run without the second argument.
    Result run(const QStringList &arguments, const QByteArray &input = QByteArray());
    void rememberOutput(const QByteArray &output) { m_outputs << output; }
    // Called before and after a run, because passwd replaces a stored value and delete removes it;
    // both the old and the new one must be absent from the output.
    void rememberStoredSecrets() { m_secrets << storedSecrets(m_database->directory().path()); }
    bool isPostgres() const { return m_database->isPostgres(); }
    // The database's own settings are laid over the tool's fixed ones. They are read from this
    // process's environment, so the fixture has to exist already.
    QProcessEnvironment environment() const { return m_database->environment(toolEnvironment()); }

    std::unique_ptr<TestDatabase> m_database;
    // Values no output of the current case may contain. init() fills in the fixed ones, run() adds
    // its input and what is stored; a case that starts the tool itself must add its own.
    QList<QByteArray> m_secrets;
    QList<QByteArray> m_outputs;
    // What run() passes to the tool. A case may insert a setting before it calls run(), and init()
    // builds the environment anew, so the change does not reach the next case.
    QProcessEnvironment m_environment;
};

void TestAdmin::initTestCase()
{
    // Without the tool each case would fail with a less telling message, so the run stops here and
    // names the path.
    QVERIFY2(QFileInfo(kTool).isExecutable(), qPrintable(kTool));
    // The seeding done here in the test process hashes cheaply too.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    // This process writes to the same failure counts as the tool, through seed() and accepted(),
    // so both need the same limit.
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "5");
    qputenv("USERCTRL_AUDIT", "on");
}

void TestAdmin::initTestCase_data()
{
    // A global data table: each test function below runs once for each engine, in addition to its
    // own rows.
    TestDatabase::addEngines();
}

void TestAdmin::init()
{
    QFETCH_GLOBAL(QString, engine);
    // Cleared first, so that the helpers do not use a fixture that is about to be destroyed.
    g_database = nullptr;
    // The old fixture must go before the new one is made. A single reset(new ...) would construct
    // first and destroy second, and the old destructor would then undo the new one's environment
    // settings and current directory.
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    // The macro returns from init() on a skip or a failure, so g_database is then still null.
    USERCTRL_REQUIRE_DATABASE(*m_database);
    g_database = m_database.get();
    // Starting with an assignment drops the previous case's values. The Base64 forms are listed
    // because check() stores kElderPassword that way, and decoding such a text is no obstacle to a
    // reader of the output.
    m_secrets = {kRootPassword,
                 kAlicePassword,
                 kCommandLinePassword,
                 kWeakPassword,
                 kWeakPassword.toBase64(),
                 kElderPassword,
                 kElderPassword.toBase64(),
                 kDatabasePassword};
    // Only possible now: environment() asks the fixture, whose constructor has set the variables
    // it reads.
    m_environment = environment();
    m_outputs.clear();
}

// Whatever a case ran, no output showed a password, a stored value or a salt.
void TestAdmin::cleanup()
{
    if (!m_database)
        return;
    // Has to come before the next two lines, since it reads the database through g_database.
    rememberStoredSecrets();
    g_database = nullptr;
    m_database.reset();
    bool shown = false;
    for (const QByteArray &output : qAsConst(m_outputs)) {
        // Empty entries are skipped: each byte array contains the empty one, so a single empty
        // entry would make the check fail for any output. They arise from NULL salts and from the
        // piece after the last line feed of an input.
        for (const QByteArray &secret : qAsConst(m_secrets))
            shown = shown || (!secret.isEmpty() && output.contains(secret));
    }
    // The macro returns on failure, so it stands after the fixture has been dismantled. The
    // message does not quote the value, since test logs are outputs as well.
    QVERIFY2(!shown, "an output shows a password, a stored value or a salt");
}

Result TestAdmin::run(const QStringList &arguments, const QByteArray &input)
{
    // Taken before the start, as the command may replace or delete these values.
    rememberStoredSecrets();
    const QList<QByteArray> lines = input.split('\n');
    // Both forms are kept because the tool strips the line end: for input ending in CR LF the
    // piece still carries the CR, while a message would show the password without it.
    for (const QByteArray &line : lines)
        m_secrets << line << line.trimmed();

    Result result;
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(kTool, arguments);
    // Leaves exitCode at -1, which fails the caller's comparison.
    if (!process.waitForStarted(kTimeoutMs))
        return result;
    // Written even when empty; closing the channel then gives the tool its end of input. Without
    // that a command reading a password with no line feed would wait until the time-out.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kTimeoutMs)) {
        // The second wait collects the killed process, so that its exit status below is defined
        // and the QProcess object is not destroyed while the process runs.
        process.kill();
        process.waitForFinished();
    }
    // A process ended by a signal has no exit code of its own, and Qt's value for it could look
    // like a real status.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    rememberOutput(result.out);
    rememberOutput(result.err);
    // Once more, for the value and salt the command has just written.
    rememberStoredSecrets();
    return result;
}

void TestAdmin::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("usage");

    // Compared as the beginning of the output, so the text after the usage line may change without
    // touching these rows.
    const QByteArray general("Usage: " USERCTRL_ADMIN_NAME " COMMAND [NAME] [OPTIONS]");
    QTest::newRow("--help") << QStringList{"--help"} << general;
    QTest::newRow("-h") << QStringList{"-h"} << general;
    QTest::newRow("help") << QStringList{"help"} << general;
    QTest::newRow("help add") << QStringList{"help", "add"}
                              << QByteArray("Usage: " USERCTRL_ADMIN_NAME " add NAME --level N");
    QTest::newRow("add --help") << QStringList{"add", "--help"}
                                << QByteArray("Usage: " USERCTRL_ADMIN_NAME " add NAME --level N");
    // A request for help wins over mistakes beside it: this command has an unknown option and one
    // name too many, yet it prints the help for passwd with status 0.
    QTest::newRow("--help beside errors")
        << QStringList{"passwd", "--bogus", "one", "two", "--help"}
        << QByteArray("Usage: " USERCTRL_ADMIN_NAME " passwd NAME");
}

void TestAdmin::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, usage);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith(usage), result.out.constData());
    // The general text and that for a single command must both explain the exit status.
    QVERIFY(result.out.contains("Exit status"));
    QVERIFY(result.err.isEmpty());
    // Asking for help must not open the store, as that could create the file.
    QVERIFY(!QFileInfo::exists(kDefaultFile));
}

void TestAdmin::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("carol");
    // The name has to travel as a value. Pasted into a statement, the quote would end the string
    // and the rest would run as SQL, so the later steps would not find the account.
    QTest::newRow("sql characters") << QStringLiteral("x'); DROP TABLE user; --");
    QTest::newRow("double quotes") << QStringLiteral("\"quoted\"");
    // The spaces belong to the name; if one command trimmed them and another did not, the account
    // could be added but not found.
    QTest::newRow("spaces around") << QStringLiteral("  padded  ");
    QTest::newRow("chinese") << QString::fromUtf8("张三");
    // Taken for an option unless "--" stands before it, which withName() adds for all rows.
    QTest::newRow("leading dash") << QStringLiteral("-dash");
}

void TestAdmin::roundTrip()
{
    QFETCH(QString, name);
    const QByteArray first("First-Pass-9xc1");
    const QByteArray second("Second-Pass-3bn8");
    // "--" lets a name that starts with "-" through.
    const auto withName = [&name](QStringList arguments) { return arguments << "--" << name; };

    Result r = run(withName({"add", "--level", "5", "--password-stdin"}), first + '\n');
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    // Asks the store itself, so the tool's own report of success is not the only evidence.
    QVERIFY(accepted(kDefaultFile, name, first));

    r = run({"list"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, accountLine(name, 5, "管理员"));

    // The tool hashes through the store, with the configured count.
    {
        // The braces end this connection before the next run; an open read on the SQLite file
        // could lock the tool out when it writes.
        const auto side = sideOn(kDefaultFile);
        QVERIFY(side->isOpen());
        QSqlQuery query(side->db());
        QVERIFY(query.exec(QStringLiteral("SELECT password, length(salt) FROM \"user\"")));
        QVERIFY(query.next());
        // The 1000 comes from toolEnvironment(). Another number here would mean that the tool
        // ignores the setting.
        QVERIFY(query.value(0).toByteArray().startsWith("$pbkdf2-sha256$1000$"));
        QCOMPARE(query.value(1).toInt(), 160);
    }

    r = run(withName({"check", "--password-stdin"}), first + '\n');
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, accountLine(name, 5, "管理员"));

    r = run(withName({"passwd", "--password-stdin"}), second + '\n');
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());

    // The old password has to be refused with status 1 and without an account line, and the new
    // one accepted: a passwd that changed nothing would fail the first, one that damaged the value
    // the second.
    r = run(withName({"check", "--password-stdin"}), first + '\n');
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    r = run(withName({"check", "--password-stdin"}), second + '\n');
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, accountLine(name, 5, "管理员"));
    int level = -1;
    // Also shows that passwd kept the level given to add.
    QVERIFY(accepted(kDefaultFile, name, second, &level));
    QCOMPARE(level, 5);

    r = run(withName({"delete"}));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    r = run({"list"});
    QCOMPARE(r.exitCode, 0);
    // A store whose last account is gone is still a valid store: list succeeds and prints nothing,
    // unlike a missing database, which gives status 3.
    QVERIFY(r.out.isEmpty());
}

void TestAdmin::listPrintsStoreOrderAndLevelNames()
{
    // --db names a SQLite file whatever the settings say; a server is the
    // store the settings name.
    const QString file = isPostgres() ? kDefaultFile : QStringLiteral("accounts.db");
    // Neither alphabetical nor by level, so an order the tool made up itself would show. Levels 7
    // and 0 have no name and test the line with two fields.
    QVERIFY(seed(file, {{"zed", "Zed-Pass-1", 0},
                        {"root", kRootPassword, 9},
                        {"op", "Op-Pass-1", 4},
                        {"adm", "Adm-Pass-1", 5},
                        {"seven", "Seven-Pass-1", 7}}));
    // Writing an account again moves it behind the others.
    QVERIFY(seed(file, {{"zed", "Zed-Pass-2", 0}}));
    // zed was written first and then once more, so the order zed, root, op, adm, seven has become
    // root, op, adm, seven, zed.
    const QByteArray expected = accountLine("root", 9, "根管理员") +
                                accountLine("op", 4, "操作员") + accountLine("adm", 5, "管理员") +
                                accountLine("seven", 7) + accountLine("zed", 0);

    // The option is accepted with a separate value, with an equals sign and in front of the
    // command; the three must give the same output.
    const QList<QStringList> lists = isPostgres()
                                         ? QList<QStringList>{QStringList{"list"}}
                                         : QList<QStringList>{QStringList{"list", "--db", file},
                                                              QStringList{"list", "--db=" + file},
                                                              QStringList{"--db", file, "list"}};
    for (const QStringList &arguments : lists) {
        const Result r = run(arguments);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
        QVERIFY(r.err.isEmpty());
    }
    // On SQLite this shows that --db replaced the default name, on PostgreSQL that no file was
    // made beside the server's database.
    QVERIFY(!QFileInfo::exists(kDefaultFile));
    if (isPostgres())
        return;

    // Seeding no accounts still creates the table, which separates an empty store from the empty
    // file that refusals() expects to be turned down.
    QVERIFY(seed(QStringLiteral("empty.db"), {}));
    const Result empty = run({"list", "--db", "empty.db"});
    QCOMPARE(empty.exitCode, 0);
    QVERIFY(empty.out.isEmpty());
}

void TestAdmin::addCreatesTheStoreAtDbPath()
{
    USERCTRL_SQLITE_ONLY(*m_database, "the mode of a new file");
    QVERIFY(QDir().mkdir(QStringLiteral("store")));
    const QString file = QStringLiteral("store/accounts.db");
    // The child inherits this mask. With 022 a file created in the ordinary way would have mode
    // 0644, so the 0600 expected below must come from the tool. The mask belongs to the whole
    // process and is put back right after the run, before a check can return.
    const mode_t previousMask = ::umask(022);
    const Result r =
        run({"add", "root", "--level", "9", "--db", file, "--password-stdin"}, kRootPassword);
    ::umask(previousMask);
    QCOMPARE(r.exitCode, 0);
    // Private to its owner, whatever the umask lets others read.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Masks out the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky, which must be clear too.
    QCOMPARE(int(st.st_mode & 07777), 0600);
    int level = -1;
    QVERIFY(accepted(file, QStringLiteral("root"), kRootPassword, &level));
    QCOMPARE(level, 9);
    // The store was created where --db said and nowhere else.
    QVERIFY(!QFileInfo::exists(kDefaultFile));
}

void TestAdmin::refusals_data()
{
    // One of the names refusals() compares with; "none" matches no branch there and leaves the
    // database as init() made it.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    const QString seeded = QStringLiteral("seeded");
    const QString none = QStringLiteral("none");
    const QByteArray other("Other-Pass-2hv6\n");
    const QString cmdline = QString::fromLatin1(kCommandLinePassword);

    // Refused by the store's state: 1.
    QTest::newRow("delete root") << seeded << QStringList{"delete", "root"} << QByteArray() << 1
                                 << QByteArray("'root' is never deleted");
    QTest::newRow("add existing") << seeded
                                  << QStringList{"add", "alice", "--level", "5", "--password-stdin"}
                                  << other << 1 << QByteArray("'alice' already exists; use passwd");
    QTest::newRow("add existing root")
        << seeded << QStringList{"add", "root", "--level", "9", "--password-stdin"} << other << 1
        << QByteArray("'root' already exists");
    QTest::newRow("passwd unknown") << seeded << QStringList{"passwd", "bob", "--password-stdin"}
                                    << other << 1 << QByteArray("no account named 'bob'");
    // Names are compared byte for byte: neither another case nor a leading space leads to the
    // account alice.
    QTest::newRow("passwd other case")
        << seeded << QStringList{"passwd", "Alice", "--password-stdin"} << other << 1
        << QByteArray("no account named 'Alice'");
    QTest::newRow("passwd name not trimmed")
        << seeded << QStringList{"passwd", " alice", "--password-stdin"} << other << 1
        << QByteArray("no account named ' alice'");
    QTest::newRow("delete unknown") << seeded << QStringList{"delete", "bob"} << QByteArray() << 1
                                    << QByteArray("no account named 'bob'");
    // The protection of root concerns exactly that name. Root is merely unknown, so the message
    // differs from the one for "delete root".
    QTest::newRow("delete Root") << seeded << QStringList{"delete", "Root"} << QByteArray() << 1
                                 << QByteArray("no account named 'Root'");
    QTest::newRow("check unknown") << seeded << QStringList{"check", "bob", "--password-stdin"}
                                   << other << 1 << QByteArray("no account named 'bob'");
    // The store does not exist yet on SQLite. The level is refused before anything is created, so
    // the file must still be missing afterwards.
    QTest::newRow("add root at another level")
        << QStringLiteral("none") << QStringList{"add", "root", "--level", "5", "--password-stdin"}
        << other << 1 << QByteArray("the account 'root' keeps level 9");
    QTest::newRow("level unknown") << seeded << QStringList{"level", "bob", "5"} << QByteArray()
                                   << 1 << QByteArray("no account named 'bob'");
    // No password is asked for, as level reads none.
    QTest::newRow("level lowering root")
        << seeded << QStringList{"level", "root", "5"} << QByteArray() << 1
        << QByteArray("the account 'root' keeps level 9");
    // Asking for the level the account already has is refused too: for root the command accepts
    // only 9, which levelKeepsThePassword_data() tries from the same start.
    QTest::newRow("level lowering a root without level 9")
        << QStringLiteral("root at level 4") << QStringList{"level", "root", "4"} << QByteArray()
        << 1 << QByteArray("the account 'root' keeps level 9");

    // Refused passwords: 1.
    const QStringList passwdAlice{"passwd", "alice", "--password-stdin"};
    // An empty first line, whereas the next row closes the input without a single byte. Both count
    // as an empty password.
    QTest::newRow("empty password") << seeded << passwdAlice << QByteArray("\n") << 1
                                    << QByteArray("empty passwords are refused");
    QTest::newRow("no input") << seeded << passwdAlice << QByteArray() << 1
                              << QByteArray("empty passwords are refused");
    // The CR is part of the line end and not a password of one character.
    QTest::newRow("CR LF only") << seeded << passwdAlice << QByteArray("\r\n") << 1
                                << QByteArray("empty passwords are refused");
    QTest::newRow("too long") << seeded << passwdAlice << QByteArray(5000, 'x') + '\n'
                              << 1 << QByteArray("too long");
    // The bytes 0xFF and 0xFE do not occur in UTF-8 at all, so a decoder cannot mistake them for a
    // cut-off character.
    QTest::newRow("not UTF-8") << seeded << passwdAlice << QByteArray("\xff\xfe-Pass-4\n") << 1
                               << QByteArray("not UTF-8");
    // Qt 5 converts up to a NUL byte and Qt 6 past it; both are refused alike.
    const QByteArray nulByte("holds a NUL byte");
    // The length is given because the constructor would otherwise stop at the NUL byte: 8 bytes of
    // Nul-Pass, the NUL, 2 bytes and the line feed make 12.
    QTest::newRow("NUL byte") << seeded << passwdAlice << QByteArray("Nul-Pass\0-4\n", 12) << 1
                              << nulByte;
    QTest::newRow("NUL byte last")
        << seeded << passwdAlice << QByteArray("Nul-Pass-4\0\n", 12) << 1 << nulByte;
    QTest::newRow("NUL byte first")
        << seeded << passwdAlice << QByteArray("\0Nul-Pass-4\n", 12) << 1 << nulByte;
    // Reported as a NUL byte and not as an empty password, so the line must be judged by its
    // length and not as a C string.
    QTest::newRow("NUL byte only")
        << seeded << passwdAlice << QByteArray("\0\n", 2) << 1 << nulByte;
    // The same check at the end of input: 11 bytes, with no line feed to end the line.
    QTest::newRow("NUL byte, no line end")
        << seeded << passwdAlice << QByteArray("Nul-Pass\0-4", 11) << 1 << nulByte;
    // add and passwd must both refuse it; here bob must not appear in the store.
    QTest::newRow("NUL byte for a new account")
        << seeded << QStringList{"add", "bob", "--level", "4", "--password-stdin"}
        << QByteArray("Nul-Pass\0-4\n", 12) << 1 << nulByte;
    // 0xC0 0x80 is a two-byte spelling of U+0000. UTF-8 allows only the shortest form, so it is
    // refused as bad encoding and not decoded to a NUL.
    QTest::newRow("overlong NUL") << seeded << passwdAlice << QByteArray("Nul-Pass\xc0\x80-4\n")
                                  << 1 << QByteArray("not UTF-8");
    // 0xED 0xA0 0x80 would decode to U+D800, half of a UTF-16 pair, which UTF-8 does not allow.
    QTest::newRow("UTF-8 surrogate")
        << seeded << passwdAlice << QByteArray("Nul-Pass\xed\xa0\x80-4\n") << 1
        << QByteArray("not UTF-8");
    // 0xF4 0x90 0x80 0x80 would decode to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF")
        << seeded << passwdAlice << QByteArray("Nul-Pass\xf4\x90\x80\x80-4\n") << 1
        << QByteArray("not UTF-8");
    // The password is examined before the store is made, so the refusal leaves no new file behind.
    QTest::newRow("empty password for a new store")
        << none << QStringList{"add", "bob", "--level", "4", "--password-stdin"} << QByteArray("\n")
        << 1 << QByteArray("empty passwords are refused");

    // Usage errors: 2.
    QTest::newRow("no terminal") << seeded << QStringList{"passwd", "alice"} << QByteArray() << 2
                                 << QByteArray("not a terminal; give --password-stdin");
    // The word after the name is one of m_secrets. A message that quoted the surplus argument
    // would pass here but fail in cleanup().
    QTest::newRow("password as argument")
        << seeded << QStringList{"passwd", "root", cmdline} << QByteArray() << 2
        << QByteArray("too many arguments for 'passwd'");
    QTest::newRow("password option")
        << seeded << QStringList{"passwd", "root", "--password=" + cmdline} << QByteArray() << 2
        << QByteArray("never taken from the command line");
    QTest::newRow("password option, separate value")
        << seeded << QStringList{"add", "bob", "--level", "4", "--password", cmdline}
        << QByteArray() << 2 << QByteArray("never taken from the command line");
    // Only the letter of the option is named, since what follows it may be a password.
    QTest::newRow("short option") << seeded << QStringList{"check", "root", "-p" + cmdline}
                                  << QByteArray() << 2 << QByteArray("unknown option '-p'");
    // The part after the equals sign is left out of the message for the same reason.
    QTest::newRow("unknown option")
        << seeded << QStringList{"list", "--verbose=yes"} << QByteArray() << 2
        << QByteArray("unknown option '--verbose'");
    QTest::newRow("level for delete") << seeded << QStringList{"delete", "alice", "--level", "4"}
                                      << QByteArray() << 2 << QByteArray("takes no --level");
    QTest::newRow("password input for list")
        << seeded << QStringList{"list", "--password-stdin"} << QByteArray() << 2
        << QByteArray("--password-stdin does not apply");
    QTest::newRow("no command") << seeded << QStringList{} << QByteArray() << 2
                                << QByteArray("no command given");
    QTest::newRow("unknown command") << seeded << QStringList{"remove", "alice"} << QByteArray()
                                     << 2 << QByteArray("unknown command 'remove'");
    QTest::newRow("missing name") << seeded << QStringList{"passwd", "--password-stdin"} << other
                                  << 2 << QByteArray("'passwd' needs an account NAME");
    // The argument is present but empty, which calls for another message than the missing name in
    // the row above.
    QTest::newRow("empty name") << none
                                << QStringList{"add", "", "--level", "4", "--password-stdin"}
                                << other << 2 << QByteArray("must not be empty");
    QTest::newRow("db twice") << seeded << QStringList{"list", "--db", "a.db", "--db", "b.db"}
                              << QByteArray() << 2 << QByteArray("--db is given more than once");
    QTest::newRow("db without value") << seeded << QStringList{"list", "--db"} << QByteArray() << 2
                                      << QByteArray("--db needs a value");
    QTest::newRow("level missing") << none << QStringList{"add", "bob", "--password-stdin"} << other
                                   << 2 << QByteArray("'add' needs --level N");
    const QByteArray badLevel("--level must be an integer from 0 to 9");
    // The plus sign and the leading space matter because QString::toInt() would accept both;
    // 99999999999 does not fit into 32 bits. "-1" must be read as the value of --level and not as
    // another option.
    for (const char *level : {"four", "-1", "10", "4.5", "+4", " 4", "99999999999"}) {
        QTest::addRow("level %s", level)
            << none << QStringList{"add", "bob", "--level", level, "--password-stdin"} << other << 2
            << badLevel;
    }
    QTest::newRow("level empty") << none
                                 << QStringList{"add", "bob", "--level=", "--password-stdin"}
                                 << other << 2 << badLevel;
    const QByteArray badLevelArgument("the level N must be an integer from 0 to 9");
    // The "--" lets "-1" through as an argument; without it the row would test option parsing
    // instead of the level.
    for (const char *level : {"five", "-1", "10", ""}) {
        QTest::addRow("level command, level '%s'", level)
            << seeded << QStringList{"level", "--", "alice", level} << QByteArray() << 2
            << badLevelArgument;
    }
    QTest::newRow("level command without N")
        << seeded << QStringList{"level", "alice"} << QByteArray() << 2
        << QByteArray("'level' needs a level N after the NAME");
    QTest::newRow("level command with --level")
        << seeded << QStringList{"level", "alice", "5", "--level", "5"} << QByteArray() << 2
        << QByteArray("'level' takes no --level");
    QTest::newRow("json for check") << seeded << QStringList{"check", "alice", "--json"}
                                    << QByteArray() << 2 << QByteArray("'check' takes no --json");
    QTest::newRow("audit with a name") << seeded << QStringList{"audit", "alice"} << QByteArray()
                                       << 2 << QByteArray("'audit' takes no argument but 'verify'");
    QTest::newRow("audit verify with --json")
        << seeded << QStringList{"audit", "verify", "--json"} << QByteArray() << 2
        << QByteArray("'audit verify' takes no --json and no --since");
    // The date itself is well formed, so the refusal can only concern the option.
    QTest::newRow("since for list") << seeded << QStringList{"list", "--since", "2026-12-23"}
                                    << QByteArray() << 2 << QByteArray("'list' takes no --since");
    QTest::newRow("since that is no time")
        << seeded << QStringList{"audit", "--since", "yesterday"} << QByteArray() << 2
        << QByteArray("--since needs an ISO 8601 date or time");
    QTest::newRow("unlock without a name") << seeded << QStringList{"unlock"} << QByteArray() << 2
                                           << QByteArray("'unlock' needs an account NAME");
    QTest::newRow("unlock, no database") << none << QStringList{"unlock", "alice"} << QByteArray()
                                         << 3 << QByteArray("does not exist");
    QTest::newRow("audit, no database")
        << none << QStringList{"audit"} << QByteArray() << 3 << QByteArray("does not exist");

    // The database: 3.
    for (const char *command : {"list", "delete", "passwd", "check"}) {
        // passwd and check get neither --password-stdin nor a terminal, which would be status 2.
        // Status 3 shows that the database is looked for before a password is asked for.
        QStringList arguments{command};
        if (qstrcmp(command, "list") != 0)
            arguments << "alice";
        QTest::addRow("%s without a database", command)
            << none << arguments << QByteArray() << 3
            << QByteArray("the database 'usersInfo.db' does not exist");
    }
    QTest::newRow("missing --db file")
        << none << QStringList{"list", "--db", "other.db"} << QByteArray() << 3
        << QByteArray("the database 'other.db' does not exist");
    // add may create a file but not the directories above it.
    QTest::newRow("add into a missing directory")
        << none << QStringList{"add", "bob", "--level", "4", "--password-stdin", "--db", "no/x.db"}
        << other << 3 << QByteArray("directory of the database 'no/x.db' does not exist");
    // The path exists, so a check for mere existence would let it through.
    QTest::newRow("directory as database") << none << QStringList{"list", "--db", "."}
                                           << QByteArray() << 3 << QByteArray("is not a file");
    // A table with the right name but other columns. It must be neither used nor altered, for
    // reading here and for add in the next row.
    QTest::newRow("list, table of another shape")
        << QStringLiteral("other shape") << QStringList{"list"} << QByteArray() << 3
        << QByteArray("has no usable user table");
    QTest::newRow("add, table of another shape")
        << QStringLiteral("other shape")
        << QStringList{"add", "bob", "--level", "4", "--password-stdin"} << other << 3
        << QByteArray("has no usable user table");
    QTest::newRow("not a database") << QStringLiteral("not a database") << QStringList{"list"}
                                    << QByteArray() << 3 << QByteArray("has no usable user table");
    // Reading commands open the file read-only: no table is made in it.
    QTest::newRow("list, empty file")
        << QStringLiteral("empty file") << QStringList{"list"} << QByteArray() << 3
        << QByteArray("has no usable user table");
    // With --json as well an error leaves standard output empty, so a consumer does not receive
    // half a document.
    QTest::newRow("list, unrelated database")
        << QStringLiteral("unrelated database") << QStringList{"list", "--json"} << QByteArray()
        << 3 << QByteArray("has no usable user table");
    QTest::newRow("check, unrelated database")
        << QStringLiteral("unrelated database") << QStringList{"check", "root", "--password-stdin"}
        << other << 3 << QByteArray("has no usable user table");
    // Only add creates a store: a change of an account refuses a database
    // without the account table and makes no table in it.
    for (const QStringList &arguments :
         {QStringList{"passwd", "alice", "--password-stdin"}, QStringList{"level", "alice", "5"},
          QStringList{"delete", "alice"}, QStringList{"unlock", "alice"}}) {
        QTest::addRow("%s, unrelated database", qPrintable(arguments.first()))
            << QStringLiteral("unrelated database") << arguments << other << 3
            << QByteArray("has no usable user table");
    }
}

void TestAdmin::refusals()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    // What a file has and a server does not; --db names a file on both.
    if (isPostgres() &&
        (setup == QLatin1String("not a database") || setup == QLatin1String("empty file") ||
         (setup == QLatin1String("none") && exitCode == 3 &&
          !arguments.join(QLatin1Char(' ')).contains(QLatin1String("--db")))))
        QSKIP("SQLite only: a missing or broken file");

    // Each branch finishes with its connection or file closed: sideOn() returns a temporary that
    // dies at the end of the statement, and the QFile objects end with their blocks. The tool thus
    // finds the data written and nothing locked.
    if (setup == QLatin1String("seeded")) {
        QVERIFY(seedDefault());
    } else if (setup == QLatin1String("other shape")) {
        QVERIFY(sideOn(kDefaultFile)
                    ->exec(QStringLiteral("CREATE TABLE \"user\"(name TEXT, pass TEXT)")));
    } else if (setup == QLatin1String("not a database")) {
        QFile file(kDefaultFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // No SQLite header, so the driver opens the file but fails at the first statement.
        file.write(QByteArray(4096, 'n'));
    } else if (setup == QLatin1String("empty file")) {
        QFile file(kDefaultFile);
        // Opening for writing is enough to create the file. SQLite takes a file of no bytes for an
        // empty database, so the tool itself has to notice that the table is missing.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (setup == QLatin1String("unrelated database")) {
        QVERIFY(sideOn(kDefaultFile)
                    ->exec(QStringLiteral("CREATE TABLE readings(at TEXT, value REAL)")));
    } else if (setup == QLatin1String("root at level 4")) {
        QVERIFY(seed(kDefaultFile, {{QStringLiteral("root"), kRootPassword, 4}}));
    }
    // Taken after the setup and before the run. It covers the whole file or every table, so an
    // audit row written for a refused command would show as well.
    const QByteArray before = fileState(kDefaultFile);

    const Result r = run(arguments, input);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(toolSays(r.err, message), r.err.constData());
    // The reason goes to standard error alone.
    QVERIFY(r.out.isEmpty());
    // Nothing was written, and no missing file was created.
    QCOMPARE(fileState(kDefaultFile), before);
    // A wrong command line is answered with the usage line. The missing terminal is the exception:
    // there the command was right and the hint about --password-stdin is what helps.
    if (exitCode == 2)
        QVERIFY(r.err.contains("Usage: " USERCTRL_ADMIN_NAME) || r.err.contains("not a terminal"));
}

void TestAdmin::check_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("message");

    // Shared by the rows that differ only in how the line ends; they must all give the same
    // output.
    const QByteArray aliceLine = accountLine("alice", 4, "操作员");
    QTest::newRow("root") << QStringLiteral("root") << kRootPassword + '\n'
                          << 0 << accountLine("root", 9, "根管理员") << QByteArray();
    QTest::newRow("alice") << QStringLiteral("alice") << kAlicePassword + '\n'
                           << 0 << aliceLine << QByteArray();
    // The password may end at the end of input, at LF or at CR LF.
    QTest::newRow("no newline") << QStringLiteral("alice") << kAlicePassword << 0 << aliceLine
                                << QByteArray();
    QTest::newRow("CR LF ending") << QStringLiteral("alice") << kAlicePassword + "\r\n"
                                  << 0 << aliceLine << QByteArray();
    // What follows the first line is ignored and does not become part of the password.
    QTest::newRow("only the first line")
        << QStringLiteral("alice") << kAlicePassword + "\nNext-Line-1\n"
        << 0 << aliceLine << QByteArray();
    QTest::newRow("wrong") << QStringLiteral("alice") << QByteArray("Alice-Pass-7mz3\n") << 1
                           << QByteArray() << QByteArray("password refused for 'alice'");
    QTest::newRow("another account's")
        << QStringLiteral("alice") << kRootPassword + '\n'
        << 1 << QByteArray() << QByteArray("password refused for 'alice'");
    // Only the line end is removed; a space before it belongs to the password and makes it wrong.
    QTest::newRow("trailing space kept")
        << QStringLiteral("alice") << kAlicePassword + " \n"
        << 1 << QByteArray() << QByteArray("password refused for 'alice'");
    QTest::newRow("name case") << QStringLiteral("ALICE") << kAlicePassword + '\n'
                               << 1 << QByteArray() << QByteArray("no account named 'ALICE'");
    // A login would rewrite these; check only reads.
    QTest::newRow("weak hash") << QStringLiteral("weakling") << kWeakPassword + '\n'
                               << 0 << accountLine("weakling", 5, "管理员") << QByteArray();
    QTest::newRow("older form") << QStringLiteral("elder") << kElderPassword + '\n'
                                << 0 << accountLine("elder", 4, "操作员") << QByteArray();
}

void TestAdmin::check()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, message);

    QVERIFY(seedDefault());
    // Made here so that the same bytes go into the salt column and into the hash below; with
    // different ones the password would not verify.
    const QByteArray salt = PasswordHash::newSalt();
    QVERIFY(
        sideOn(kDefaultFile)
            ->exec(QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) "
                                  "VALUES('weakling', ?, ?, 5), ('elder', NULL, ?, 4)"),
                   {salt, PasswordHash::hash(kWeakPassword, salt, 10), kElderPassword.toBase64()}));
    // Read after the two rows were inserted, so that it includes the weak and the older value in
    // their original form.
    const QStringList before = accountRows(kDefaultFile);
    const QStringList auditBefore = auditRows(kDefaultFile);
    const Result r = run({"check", name, "--password-stdin"}, input);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    if (message.isEmpty())
        QVERIFY(r.err.isEmpty());
    else
        QVERIFY2(r.err.contains(message), r.err.constData());
    // No account row is written, not even a weak or older-form value; the
    // check is recorded like a login, a name that is no account not at all.
    QCOMPARE(accountRows(kDefaultFile), before);
    QStringList expectedAudit = auditBefore;
    // Field 1 of the printed line is the level: for alice it is 4, giving level=4. The refused
    // case expects failures=1 because the database is fresh. For a name without an account neither
    // branch applies and the trail must be unchanged.
    if (exitCode == 0)
        expectedAudit << QStringList{toolActor(), "login", name,
                                     QStringLiteral("level=") + out.split('\t').at(1)}
                             .join(QLatin1Char('|'));
    else if (message.startsWith("password refused"))
        expectedAudit << QStringList{toolActor(), "login_failed", name, "failures=1"}.join(
            QLatin1Char('|'));
    QCOMPARE(auditRows(kDefaultFile), expectedAudit);
}

void TestAdmin::passwdRecoversLostRootPassword()
{
    // A store as the plug-in left it; nobody knows root's password any more.
    const QByteArray lost("Lost-Root-Pass-6ty1");
    const QByteArray recovered("New-Root-Pass-2pd5");
    // lost goes to the store directly and not through run(), so it would otherwise not be searched
    // for.
    m_secrets << lost << recovered;
    QVERIFY(seed(kDefaultFile, {{QStringLiteral("root"), lost, 9},
                                {QStringLiteral("alice"), kAlicePassword, 4}}));

    const Result r = run({"passwd", "root", "--password-stdin"}, recovered + '\n');
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());

    int level = -1;
    QVERIFY(accepted(kDefaultFile, QStringLiteral("root"), recovered, &level));
    QCOMPARE(level, 9);
    // The old password has to be gone and not merely joined by a new one.
    QVERIFY(!accepted(kDefaultFile, QStringLiteral("root"), lost));
    // Another account's password and level must survive the change.
    QVERIFY(accepted(kDefaultFile, QStringLiteral("alice"), kAlicePassword, &level));
    QCOMPARE(level, 4);

    const Result listed = run({"list"});
    QCOMPARE(listed.exitCode, 0);
    // root was seeded first but comes second here: passwd writes the row anew, which moves it
    // behind alice.
    QCOMPARE(listed.out, accountLine("alice", 4, "操作员") + accountLine("root", 9, "根管理员"));
}

// check is a login to the throttle: wrong passwords lock the name, for the
// plug-in too, and the right one is then refused until unlock.
void TestAdmin::checkCountsAndHonoursTheLock()
{
    QVERIFY(seedDefault());
    const QByteArray wrong("Alice-Pass-7mz3\n");
    // As many as the configured limit. The fifth failure is still answered as a wrong password;
    // the lock applies from the sixth attempt on.
    for (int i = 0; i < 5; ++i) {
        const Result r = run({"check", "alice", "--password-stdin"}, wrong);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(toolSays(r.err, "password refused for 'alice'"), r.err.constData());
    }
    // The right password comes first, to show that the lock and not the password decides. wrong
    // already ends with a line feed; the second one appended below is ignored, since only the
    // first line is read.
    for (const QByteArray &password : {kAlicePassword, wrong}) {
        const Result r = run({"check", "alice", "--password-stdin"}, password + '\n');
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(toolSays(r.err, "'alice' is locked after too many failed logins; try again in"),
                 r.err.constData());
    }
    // The count is kept in the database, so a login through the store in this process meets the
    // lock that the tool's runs caused.
    QVERIFY(!accepted(kDefaultFile, QStringLiteral("alice"), kAlicePassword));
    // The lock belongs to one name; root can still log in.
    QVERIFY(accepted(kDefaultFile, QStringLiteral("root"), kRootPassword));
    // Three attempts met the lock: the two runs in the second loop and the accepted() call for
    // alice.
    QCOMPARE(auditRows(kDefaultFile).filter(QStringLiteral("|login_locked|alice|")).size(), 3);
}

void TestAdmin::unlockClearsTheCount_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("account") << QStringLiteral("alice");
    // Not among the seeded accounts: failures are counted by the name typed, whether or not it
    // exists.
    QTest::newRow("name that is no account") << QStringLiteral("mallory");
}

// list shows a locked account with its seconds left; unlock clears any
// typed name's count and is recorded.
void TestAdmin::unlockClearsTheCount()
{
    QFETCH(QString, name);
    QVERIFY(seedDefault());
    {
        // The failures are made in this process, and the block closes the store's connection
        // before the tool is started.
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        int level = 0;
        // Five reach the limit set in initTestCase(). Each call must fail; the level it hands back
        // is not looked at.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!db.CheckLogin(name, QStringLiteral("Wrong-Pass-1"), level));
    }
    const bool account = name == QLatin1String("alice");
    Result r = run({"list"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.at(0), accountLine("root", 9, "根管理员").chopped(1));
    if (account) {
        const QByteArray prefix = accountLine("alice", 4, "操作员").chopped(1) + "\tlocked ";
        QVERIFY2(lines.at(1).startsWith(prefix) && lines.at(1).endsWith(" s"), r.out.constData());
        // For a line ending in "locked 29 s" the prefix is cut off, then the last two characters,
        // which leaves 29. Text that is no number converts to 0 and is refused by the lower bound
        // below.
        const int seconds = lines.at(1).mid(prefix.size()).chopped(2).toInt();
        QVERIFY(seconds > 0 && seconds <= 30);
        r = run({"list", "--json"});
        const QJsonArray accounts = QJsonDocument::fromJson(r.out).array();
        // The key is left out for an account that is not locked; it is not present with the value
        // 0.
        QVERIFY(!accounts.at(0).toObject().contains(QStringLiteral("lockedSeconds")));
        QVERIFY(accounts.at(1).toObject().value(QStringLiteral("lockedSeconds")).toInt() > 0);
    } else {
        // A locked name without an account gets no line of its own and puts no mark on another
        // one.
        QCOMPARE(lines.at(1), accountLine("alice", 4, "操作员").chopped(1));
    }

    r = run({"unlock", name});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("unlocked '") + name.toUtf8() + "' (5 failed logins cleared)\n");
    // Checked before the second unlock, while the entry of the first is still the last one.
    QCOMPARE(
        auditRows(kDefaultFile).constLast(),
        QStringList({toolActor(), "account_unlocked", name, "failures=5"}).join(QLatin1Char('|')));
    // A second unlock finds nothing to clear but is no error, so scripts may repeat the command.
    r = run({"unlock", name});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("'") + name.toUtf8() + "' has no failed logins\n");
    r = run({"list"});
    QCOMPARE(r.out, accountLine("root", 9, "根管理员") + accountLine("alice", 4, "操作员"));
    // Only alice has a password to try; the other name has no account.
    if (account)
        QVERIFY(accepted(kDefaultFile, name, kAlicePassword));
}

// Every change of the tool is in the trail under its actor, in order; the
// trail prints as lines, as JSON and from a time on, and verifies.
void TestAdmin::auditPrintsTheTrail()
{
    // The case starts from an empty database, so the seven commands below give the sequence
    // numbers 1 to 7, one row for each. A command added here shifts the numbers after it.
    QVERIFY(run({"add", "root", "--level", "9", "--password-stdin"}, kRootPassword).exitCode == 0);
    QVERIFY(run({"add", "alice", "--level", "4", "--password-stdin"}, kAlicePassword).exitCode ==
            0);
    QVERIFY(run({"passwd", "alice", "--password-stdin"}, kWeakPassword).exitCode == 0);
    QVERIFY(run({"level", "alice", "5"}).exitCode == 0);
    // passwd has replaced this password, so the run must fail and leave a login_failed row.
    QVERIFY(run({"check", "alice", "--password-stdin"}, kAlicePassword).exitCode == 1);
    QVERIFY(run({"check", "alice", "--password-stdin"}, kWeakPassword).exitCode == 0);
    QVERIFY(run({"delete", "alice"}).exitCode == 0);

    const QString actor = toolActor();
    const QStringList expected = {
        "1|" + actor + "|account_added|root|level=9",
        "2|" + actor + "|account_added|alice|level=4",
        "3|" + actor + "|account_modified|alice|old_level=4 new_level=4 password_changed",
        "4|" + actor + "|account_modified|alice|old_level=4 new_level=5",
        "5|" + actor + "|login_failed|alice|failures=1",
        "6|" + actor + "|login|alice|level=5",
        "7|" + actor + "|account_deleted|alice|level=5",
    };
    Result r = run({"audit"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    const QString station = QSysInfo::machineHostName();
    // UTC with milliseconds, in the form 2000-01-01T00:00:00.000Z; local time or a missing
    // fraction does not match.
    const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
    QStringList printed;
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The fields are sequence number, time, station, actor, event, subject and detail.
        QCOMPARE(fields.size(), 7);
        QVERIFY2(time.match(fields.at(1)).hasMatch(), qPrintable(line));
        QCOMPARE(fields.at(2), station);
        // Time and station vary from run to run and were checked separately, so the remaining five
        // fields are joined for the comparison with the fixed list.
        printed << QStringList{fields.at(0), fields.at(3), fields.at(4), fields.at(5), fields.at(6)}
                       .join(QLatin1Char('|'));
    }
    QCOMPARE(printed, expected);

    r = run({"audit", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(rows.size(), expected.size());
    const QJsonObject first = rows.at(0).toObject();
    // QJsonObject gives its keys in sorted order, so the list is alphabetical and not the order in
    // which the tool writes them.
    QCOMPARE(first.keys(),
             (QStringList{"actor", "at", "chain", "detail", "event", "seq", "station", "subject"}));
    QCOMPARE(first.value(QStringLiteral("seq")).toInt(), 1);
    QCOMPARE(first.value(QStringLiteral("chain")).toString().size(), 64);
    QCOMPARE(first.value(QStringLiteral("actor")).toString(), actor);

    // One date lies before all rows and one after them, so the answer is 7 lines or none. The
    // forms tried are a plain date, a time with an offset and a time in UTC.
    for (const auto &since : {std::make_pair("2000-01-01", 7), std::make_pair("2999-01-01", 0),
                              std::make_pair("2999-01-01T00:00:00+01:00", 0),
                              std::make_pair("2000-01-01T00:00:00.000Z", 7)}) {
        r = run({"audit", "--since", since.first});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count('\n'), since.second);
    }
    // Still seven rows after the audit commands above: reading the trail adds nothing to it.
    r = run({"audit", "verify"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("the audit trail is intact: 7 rows\n"));
}

void TestAdmin::auditVerify_data()
{
    QTest::addColumn<QString>("tampering");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    // Three rows, as auditVerify() makes three AddUser() calls, the last of them on an existing
    // account.
    QTest::newRow("intact") << QString() << 0 << QByteArray("the audit trail is intact: 3 rows");
    // An edited row no longer agrees with its own chain value, so the break is reported at that
    // row.
    QTest::newRow("edited") << "UPDATE audit_log SET detail = 'level=9' WHERE seq = 2" << 1
                            << QByteArray("the audit trail is broken at seq 2");
    // The missing row cannot be reported itself; its successor, 3, is the first that does not fit
    // what stands before it.
    QTest::newRow("deleted") << "DELETE FROM audit_log WHERE seq = 2" << 1
                             << QByteArray("the audit trail is broken at seq 3");
    // Without the table there is nothing to judge, so this is a database error with status 3 and
    // not a broken trail with status 1.
    QTest::newRow("no audit trail")
        << "DROP TABLE audit_log" << 3 << QByteArray("has no audit trail (table audit_log)");
}

void TestAdmin::auditVerify()
{
    QFETCH(QString, tampering);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QVERIFY(seed(kDefaultFile, {{QStringLiteral("root"), kRootPassword, 9},
                                {QStringLiteral("alice"), kAlicePassword, 4},
                                {QStringLiteral("alice"), kElderPassword, 5}}));
    // Goes through a side connection, past the store, which would otherwise record the change
    // properly.
    if (!tampering.isEmpty())
        QVERIFY(sideOn(kDefaultFile)->exec(tampering));
    const Result r = run({"audit", "verify"});
    QCOMPARE(r.exitCode, exitCode);
    // A good result is printed on standard output; a broken trail and errors go to standard error.
    QVERIFY2((exitCode == 0 ? r.out : r.err).contains(message),
             (exitCode == 0 ? r.out : r.err).constData());
}

void TestAdmin::passwordRules_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    // The letter e with a combining accent, seven times: 14 code points, but 7 characters to a
    // reader, which is below the minimum of 8.
    const QString decomposed = QString(QStringLiteral("e\u0301")).repeated(7);
    // Each emoji takes two UTF-16 units, so QString::size() is 8 although there are 4 characters.
    // A rule based on size() would let it pass.
    const QString emoji = QString::fromUcs4(U"\U0001F600\U0001F511\U0001F600\U0001F511");
    // run() adds the password to m_secrets, so in this case the output must not contain the letter
    // x anywhere.
    QTest::newRow("no rule: one character") << "add"
                                            << "0"
                                            << "x" << 0;
    QTest::newRow("7 of 8") << "add"
                            << "8"
                            << "Short-7" << 1;
    QTest::newRow("8 of 8") << "add"
                            << "8"
                            << "Eight-8!" << 0;
    QTest::newRow("7 accented letters, 14 code points") << "add"
                                                        << "8" << decomposed << 1;
    QTest::newRow("4 emoji, 8 UTF-16 units") << "add"
                                             << "8" << emoji << 1;
    // Eight characters in 24 bytes of UTF-8; they must count as 8 and be accepted.
    QTest::newRow("8 Chinese characters") << "add"
                                          << "8" << QString::fromUtf8("密码密码密码密码") << 0;
    QTest::newRow("passwd, 7 of 8") << "passwd"
                                    << "8"
                                    << "Short-7" << 1;
    QTest::newRow("passwd, 8 of 8") << "passwd"
                                    << "8"
                                    << "Eight-8!" << 0;
}

// New passwords shorter than the rule are refused, counted as a person sees
// characters; nothing is written then.
void TestAdmin::passwordRules()
{
    QFETCH(QString, command);
    QFETCH(QString, minimum);
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    QVERIFY(seedDefault());
    const QStringList before = accountRows(kDefaultFile);
    // Only the tool gets this minimum. Seeding happened in this process, whose environment is left
    // alone, so the rule cannot interfere with it.
    m_environment.insert(QStringLiteral("USERCTRL_MIN_PASSWORD_LENGTH"), minimum);
    const QStringList arguments =
        command == QLatin1String("add")
            ? QStringList{"add", "carol", "--level", "4", "--password-stdin"}
            : QStringList{"passwd", "alice", "--password-stdin"};
    const Result r = run(arguments, password.toUtf8() + '\n');
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        // The store has to accept the very text that was sent, so a password altered on the way
        // would be noticed here.
        QVERIFY(accepted(kDefaultFile, command == QLatin1String("add") ? "carol" : "alice",
                         password.toUtf8()));
    } else {
        QVERIFY2(
            toolSays(r.err, "the password must have at least " + minimum.toUtf8() + " characters"),
            r.err.constData());
        // For add this shows that carol was not created, for passwd that alice's stored value is
        // unchanged.
        QCOMPARE(accountRows(kDefaultFile), before);
    }
}

void TestAdmin::terminalPrompt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second"); // null: no second prompt
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("addsCarol");

    const QStringList addCarol{"add", "carol", "--level", "4"};
    const QByteArray carol("Carol-Pass-8rw4");
    // A new password is asked for twice, since a person cannot see what was typed; the two entries
    // have to be equal.
    QTest::newRow("add, equal") << addCarol << carol << carol << 0 << QByteArray() << true;
    QTest::newRow("add, different") << addCarol << carol << QByteArray("Carol-Pass-8rw5") << 1
                                    << QByteArray("the two passwords do not match") << false;
    // An empty but non-null array for the first entry stands for pressing Return alone. The null
    // second one means that no further prompt may come.
    QTest::newRow("add, empty") << addCarol << QByteArray("") << QByteArray() << 1
                                << QByteArray("empty passwords are refused") << false;
    // Refused at once, without asking a second time.
    QTest::newRow("add, NUL byte") << addCarol << QByteArray("Carol\0-Pass-8rw4", 16)
                                   << QByteArray() << 1 << QByteArray("holds a NUL byte") << false;
    // Nothing is stored by check, so a mistyped password does no harm and one prompt is enough.
    QTest::newRow("check asks once") << QStringList{"check", "root"} << kRootPassword
                                     << QByteArray() << 0 << QByteArray() << false;
    // At a terminal a prompt is still shown with this option, because the test waits for one, but
    // the password is not asked for again.
    QTest::newRow("password-stdin at a terminal")
        << QStringList{"add", "carol", "--level", "4", "--password-stdin"} << carol << QByteArray()
        << 0 << QByteArray() << true;
}

void TestAdmin::terminalPrompt()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QFETCH(bool, addsCarol);

    PseudoTerminal tty;
    if (!tty.isValid())
        QSKIP("no pseudo-terminal available");
    QVERIFY(tty.echoes());
    QVERIFY(seedDefault());
    const QStringList before = accountRows(kDefaultFile);
    // This case starts the process itself and not through run(), so it registers its secrets here
    // and its outputs further down.
    m_secrets << first << second;

    QProcess process;
    process.setProcessEnvironment(environment());
    // Only standard input is the terminal. Output and error remain pipes, so the prompts are read
    // from those and the terminal shows nothing but the echo of typed text.
    process.setStandardInputFile(tty.slavePath());
    process.start(kTool, arguments);
    QVERIFY(process.waitForStarted(kTimeoutMs));
    // Typing only after each prompt: the tool turns echo off before it asks.
    QByteArray err;
    // Without its first letter the text fits a prompt that begins with Password as well as one
    // with "New password".
    QVERIFY(waitForError(process, &err, "assword for "));
    QVERIFY(tty.type(first + '\n'));
    // Tests for null and not for empty, as an empty second entry could be typed too.
    if (!second.isNull()) {
        QVERIFY(waitForError(process, &err, "Retype the new password: "));
        QVERIFY(tty.type(second + '\n'));
    }
    QVERIFY(process.waitForFinished(kTimeoutMs));
    // Adds what came after the last prompt; the earlier part was already taken by waitForError().
    err += process.readAllStandardError();
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray displayed = tty.displayed();
    rememberOutput(out);
    rememberOutput(err);
    rememberOutput(displayed);

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Rows that expect success have an empty message, which any text contains.
    QVERIFY2(err.contains(message), err.constData());
    if (second.isNull())
        QVERIFY(!err.contains("Retype"));
    // Nothing typed came back on the terminal, and echo is on again.
    QVERIFY2(displayed.isEmpty(), "the terminal showed typed input");
    QVERIFY(tty.echoes());
    if (addsCarol)
        QVERIFY(accepted(kDefaultFile, QStringLiteral("carol"), first));
    else
        QCOMPARE(accountRows(kDefaultFile), before);
}

void TestAdmin::terminalEchoReturnsWhenStopped()
{
    PseudoTerminal tty;
    if (!tty.isValid())
        QSKIP("no pseudo-terminal available");
    QVERIFY(seedDefault());

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(tty.slavePath());
    process.start(kTool, {"passwd", "root"});
    QVERIFY(process.waitForStarted(kTimeoutMs));
    QByteArray err;
    QVERIFY(waitForError(process, &err, "New password for 'root': "));
    // The prompt is already on the screen, so echo has to be off by now; a person may start typing
    // at once.
    QVERIFY(!tty.echoes());
    // Sends SIGTERM while the tool waits for input. Left alone, the terminal would keep echo off,
    // and the user's shell would show nothing that is typed.
    process.terminate();
    QVERIFY(process.waitForFinished(kTimeoutMs));
    // Still ended by the signal, as the caller expects, but echo is back.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QVERIFY(tty.echoes());
}

void TestAdmin::levelKeepsThePassword_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("levelBefore");
    QTest::addColumn<int>("level");
    // Both directions are tried, as an ordinary account may be raised and lowered alike.
    QTest::newRow("operator made administrator") << "alice" << 4 << 5;
    QTest::newRow("administrator made operator") << "alice" << 5 << 4;
    // No change of the value is still a success, in contrast to root, whose level is refused
    // unless it is 9.
    QTest::newRow("the same level") << "alice" << 4 << 4;
    // The way out for a file where root lost its level.
    QTest::newRow("root given back level 9") << "root" << 4 << 9;
}

void TestAdmin::levelKeepsThePassword()
{
    QFETCH(QString, name);
    QFETCH(int, levelBefore);
    QFETCH(int, level);
    const bool isRoot = name == QLatin1String("root");
    // The account under test starts at levelBefore and the other one at its usual level. zed
    // stands last so that a row written anew, which would move to the end, could be told from one
    // that kept its place.
    QVERIFY(seed(kDefaultFile, {{QStringLiteral("root"), kRootPassword, isRoot ? levelBefore : 9},
                                {QStringLiteral("alice"), kAlicePassword, isRoot ? 4 : levelBefore},
                                {QStringLiteral("zed"), "Zed-Pass-1", 0}}));
    const QByteArray password = isRoot ? kRootPassword : kAlicePassword;

    const Result r = run({"level", name, QString::number(level)});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(r.out, QStringLiteral("level of '%1' set to %2\n").arg(name).arg(level).toUtf8());
    int found = -1;
    // The old password must still open the account. The command was given none, so it cannot have
    // hashed it again.
    QVERIFY(accepted(kDefaultFile, name, password, &found));
    QCOMPARE(found, level);
    // Only the level changed: the account keeps its place.
    const Result listed = run({"list"});
    QCOMPARE(listed.out.split('\n').value(isRoot ? 0 : 1).split('\t').value(0), name.toUtf8());
}

void TestAdmin::listCannotBeForgedByAName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tb");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("a\\nb");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QByteArray("a\\rb");
    // The backslash is doubled. Otherwise a name with a backslash and a t would print exactly like
    // the name with a tab in the first row.
    QTest::newRow("backslash") << QStringLiteral("a\\tb") << QByteArray("a\\\\tb");
    QTest::newRow("escape sequence") << QStringLiteral("a\x1b[2Kb") << QByteArray("a\\x1B[2Kb");
    QTest::newRow("delete") << QStringLiteral("a\x7f") << QByteArray("a\\x7F");
    // U+0085 is a control character that some programs treat as a line end. It is shown byte by
    // byte in its UTF-8 form, C2 85.
    QTest::newRow("next line") << QString::fromUtf16(u"a\u0085b") << QByteArray("a\\xC2\\x85b");
    QTest::newRow("line separator")
        << QString::fromUtf16(u"a\u2028b") << QByteArray("a\\xE2\\x80\\xA8b");
    // This character reverses the direction of the text after it and could make a line read
    // differently from what it holds.
    QTest::newRow("right-to-left override")
        << QString::fromUtf16(u"a\u202eb") << QByteArray("a\\xE2\\x80\\xAEb");
    // Printed as it is, this one name would give a line for op with level 9 and a second one that
    // starts with root.
    QTest::newRow("a forged account")
        << QStringLiteral("op\t9\t根管理员\nroot") << QByteArray("op\\t9\\t根管理员\\nroot");
    // Printable characters outside ASCII are left as they are, so escaping must not simply cover
    // all bytes above 127.
    QTest::newRow("chinese, as it is") << QString::fromUtf8("张三") << QByteArray("张三");
}

// One account is always one line of list, whatever its name holds; --json
// gives the names exactly.
void TestAdmin::listCannotBeForgedByAName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, shown);
    // The name under test is stored first, so it is entry 0 of both output forms and root is entry
    // 1.
    QVERIFY(
        seed(kDefaultFile, {{name, "Name-Pass-1", 4}, {QStringLiteral("root"), kRootPassword, 9}}));

    Result r = run({"list"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, shown + "\t4\t操作员\n" + accountLine("root", 9, "根管理员"));

    r = run({"list", "--json"});
    QCOMPARE(r.exitCode, 0);
    // One line feed, at the very end: the whole array is on one line, and line feeds inside names
    // are escaped by JSON.
    QVERIFY(r.out.endsWith("\n") && r.out.count('\n') == 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray accounts = document.array();
    QCOMPARE(accounts.size(), 2);
    // Unlike the plain list, JSON gives back the name itself, without the escapes for display.
    QCOMPARE(accounts.at(0).toObject().value("name").toString(), name);
    QCOMPARE(accounts.at(0).toObject().value("level").toInt(), 4);
    QCOMPARE(accounts.at(0).toObject().value("levelName").toString(), QString::fromUtf8("操作员"));
    QCOMPARE(accounts.at(1).toObject().value("name").toString(), QStringLiteral("root"));
}

void TestAdmin::writeThatDoesNotReadBackFails_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    // Puts root's password back to one the planter knows ("keeppass"),
    // whatever passwd writes.
    QTest::newRow("passwd root undone by a trigger")
        << QStringLiteral("CREATE TRIGGER keep_root AFTER INSERT ON user WHEN NEW.id = 'root' "
                          "BEGIN UPDATE user SET password = 'a2VlcHBhc3M=' WHERE id = 'root'; END")
        << QStringList{"passwd", "root", "--password-stdin"}
        << QByteArray("the account 'root' does not read back as written: the new password does "
                      "not verify");
    // The insert succeeds and only the row read back afterwards shows level 9 in place of 4, so
    // checking the result of the write would not be enough.
    QTest::newRow("add given another level by a trigger")
        << QStringLiteral("CREATE TRIGGER raise_level AFTER INSERT ON user BEGIN UPDATE user SET "
                          "level = 9 WHERE id = NEW.id; END")
        << QStringList{"add", "bob", "--level", "4", "--password-stdin"}
        << QByteArray("the account 'bob' does not read back as written: its level is 9, not 4");
    // Fires after the update and puts the old level back: alice goes from 4 to 5 and to 4 again.
    // SQLite does not run the trigger again for its own update unless recursive triggers are
    // switched on.
    QTest::newRow("level undone by a trigger")
        << QStringLiteral("CREATE TRIGGER undo_level AFTER UPDATE OF level ON user BEGIN UPDATE "
                          "user SET level = OLD.level WHERE id = NEW.id; END")
        << QStringList{"level", "alice", "5"}
        << QByteArray("the account 'alice' does not read back as written: its level is 4, not 5");
}

// A file planted with a trigger that undoes or bends what the tool writes
// must not be reported as changed. The tool names the triggers it finds,
// never their statements.
void TestAdmin::writeThatDoesNotReadBackFails()
{
    QFETCH(QString, trigger);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    USERCTRL_SQLITE_ONLY(*m_database, "triggers in SQLite's own language");
    QVERIFY(seedDefault());
    QVERIFY(SideConnection(kDefaultFile).exec(trigger));
    // The third word of the statement: CREATE TRIGGER keep_root AFTER gives keep_root.
    const QByteArray triggerName = trigger.section(QLatin1Char(' '), 2, 2).toUtf8();

    const Result r = run(arguments, "New-Pass-8kw2\n");
    // Status 3 and not 1: the request was acceptable, but the database did not keep what was
    // written.
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(toolSays(r.err, message), r.err.constData());
    QVERIFY2(toolSays(r.err, "warning: the table 'user' in 'usersInfo.db' has triggers, which may "
                             "change what is written or read: '" +
                                 triggerName + "'"),
             r.err.constData());
    // The trigger's text can hold a password value, as the one for root does, so the warning must
    // not quote it.
    QVERIFY2(!r.err.contains("UPDATE") && !r.err.contains("a2VlcHBhc3M="), r.err.constData());
}

void TestAdmin::storeFailuresAreExplained_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("not a database") << "not a database" << QStringList{"list"} << 3
                                    << QByteArray("userctrl.store: InitTable: creating the table "
                                                  "user failed: file is not a database");
    // The view offers a root row with a password, which a plain SELECT would accept; the refusal
    // has to look at the kind of object.
    QTest::newRow("a view") << "view" << QStringList{"check", "root", "--password-stdin"} << 3
                            << QByteArray("userctrl.store: InitTable: \"user\" is a view, not a "
                                          "table");
    // SQLite does not treat a BLOB and a text with the same bytes as equal. The account reads as
    // blobby, but a DELETE comparing with text finds no row.
    QTest::newRow("delete of a row it cannot match")
        << "blob" << QStringList{"delete", "blobby"} << 3
        << QByteArray("userctrl.store: DeleteUser removed nothing");
    // Debug messages on, and nothing fails: what they show holds no secret either.
    QTest::newRow("passwd") << "" << QStringList{"passwd", "alice", "--password-stdin"} << 0
                            << QByteArray("userctrl.store: InitTable: opened");
}

// The store's own lines say why a command failed, with the driver's text
// and the file; with every debug message on, no output of the tool shows a
// password, a salt, a stored value or the database password (cleanup()
// checks every output).
void TestAdmin::storeFailuresAreExplained()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, logged);
    if (isPostgres() && !setup.isEmpty())
        QSKIP("SQLite only: a broken file, a view without types, a name stored as a BLOB");
    if (setup == QLatin1String("not a database")) {
        QFile file(kDefaultFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'n'));
    } else if (setup == QLatin1String("view")) {
        QVERIFY(SideConnection(kDefaultFile)
                    .exec(QStringLiteral("CREATE VIEW user AS SELECT 'root' AS id, NULL AS salt, "
                                         "'cm9vdA==' AS password, 9 AS level")));
    } else {
        // Serves "blob" and the empty setup alike. The extra row does not disturb passwd, which
        // works on alice.
        QVERIFY(seedDefault());
        if (!isPostgres())
            QVERIFY(SideConnection(kDefaultFile)
                        .exec(QStringLiteral(
                            "INSERT INTO user(id, level) VALUES(CAST('blobby' AS BLOB), 4)")));
    }
    // Turns on the debug messages of all logging categories, which gives cleanup() the most
    // talkative output to search.
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));

    const Result r = run(arguments, "Other-Pass-7uf3\n");
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(logged), r.err.constData());
    // The store logs the absolute path although the tool was given no file name, so a message
    // tells which directory it worked in.
    const QString where =
        isPostgres() ? m_database->databaseName() : QFileInfo(kDefaultFile).absoluteFilePath();
    QVERIFY2(r.err.contains(where.toUtf8()), r.err.constData());
}

// Nothing here makes a widget, so an application object without a display is enough.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
