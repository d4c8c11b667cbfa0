// Faults of the account file and of its stored values, seen through the
// controller and its windows as a host uses them.

#include "iuserctrl.h"
#include "modalanswerer.h"
#include "passwordhash.h"
#include "qlogindlg.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "sideconnection.h"
#include "testdatabase.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTableView>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// A relative name: the helpers here and the controller meet at the same file only while they share
// one working directory.
const QString kDbFile = QStringLiteral("usersInfo.db");
const QString kTitle = QString::fromUtf8("错误警告");
const QString kManagerUnavailable =
    QString::fromUtf8("无法打开账户数据库“usersInfo.db”，不能管理用户！");
const QString kNotSaved = QString::fromUtf8("无法将更改保存到账户数据库，请稍后重试！");
// The read-only case tells these apart by name: modifying and deleting need a chosen account,
// adding does not, and deleting asks for a confirmation first.
const char *const kButtons[] = {"m_pbAddUser", "m_pbModifyUser", "m_pbDelUser"};

// The database of the running case; on a server, kDbFile stands for it.
const TestDatabase *g_database = nullptr;

// Answers false while no database is published, so a helper called then would take the SQLite
// branch instead of dereferencing null.
bool onServer()
{
    return g_database && g_database->isPostgres();
}

// The login window's messages are compared character for character, so the odd spacing inside the
// span tag belongs to the expected text. The manager's warnings are plain text and do not pass
// through here.
QString redHtml(const QString &text)
{
    return QStringLiteral("<html><body><p><span style = color:#ff0000;>") + text +
           QStringLiteral("</span></p></body></html>");
}

// Returns a controller through the plug-in's own delete function. The cases declare the host
// widget before the Controller, so on leaving a case the controller goes first, while the widget
// it was given still exists.
struct ControllerDeleter
{
    void operator()(IUserCtrl *ctrl) const { UserCtrlDelete(ctrl); }
};
using Controller = std::unique_ptr<IUserCtrl, ControllerDeleter>;

// ---- the window side ------------------------------------------------------

QComboBox *nameBox(QLoginDlg *dlg)
{
    return dlg->findChild<QComboBox *>(QStringLiteral("login_UserName"));
}

QAbstractItemModel *tableModel(QUserManagerDlg *dlg)
{
    return dlg->findChild<QTableView *>(QStringLiteral("tableView"))->model();
}

// ---- the file side --------------------------------------------------------

struct EntryState
{
    bool isDirectory = false;
    QByteArray content;
    // Stays -1 when lstat() fails, which keeps an entry that could not be inspected apart from a
    // file dated at the epoch.
    qint64 mtimeNs = -1;

    bool operator==(const EntryState &other) const
    {
        return isDirectory == other.isDirectory && content == other.content &&
               mtimeNs == other.mtimeNs;
    }
};
using TreeState = QMap<QString, EntryState>;

// Every entry below and including root: type, bytes and modification time.
TreeState treeState(const QString &root)
{
    // The iterator yields only what lies below root, so root is put in by hand. Its own
    // modification time moves when an entry is created or removed in it, which reveals even a
    // journal file that came and went between two snapshots.
    QStringList paths{root};
    // Hidden and System bring in dot files, broken links and special files, which a plain listing
    // would leave out and a comparison would then miss.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();

    TreeState state;
    for (const QString &path : qAsConst(paths)) {
        EntryState entry;
        struct stat st = {};
        // lstat() describes a link itself and not its target. Only regular files are opened below,
        // since opening a FIFO could block the test. A file that cannot be read keeps empty
        // content and is compared by its time alone.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            // The cast comes before the multiplication so that the product is formed in 64 bits. 3
            // s and 5 ns become 3000000005.
            entry.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            QFile file(path);
            if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly))
                entry.content = file.readAll();
        }
        state.insert(QDir(root).relativeFilePath(path), entry);
    }
    return state;
}

// Puts the difference into words for the failure message. The first pass finds entries that are
// gone or differ, the second those that are new. A journal left behind would read ". changed,
// usersInfo.db-journal created", the dot being the root itself. Equal states give an empty string.
QString treeChanges(const TreeState &before, const TreeState &after)
{
    QStringList changes;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!after.contains(it.key()))
            changes << it.key() + QStringLiteral(" removed");
        else if (!(after.value(it.key()) == it.value()))
            changes << it.key() + QStringLiteral(" changed");
    }
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (!before.contains(it.key()))
            changes << it.key() + QStringLiteral(" created");
    }
    return changes.join(QStringLiteral(", "));
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: this way a
// difference ends the test case itself and is reported at the line of the check.
#define VERIFY_TREE_UNCHANGED(dir, before)                                                         \
    do {                                                                                           \
        const TreeState after_ = treeState(dir);                                                   \
        QVERIFY2(after_ == (before), qPrintable(treeChanges((before), after_)));                   \
    } while (false)

// Opening with WriteOnly truncates an existing file. Empty bytes succeed too, since 0 written
// equals size 0, and leave an empty file behind. The QFile flushes and closes when it goes out of
// scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs statements on a connection of its own and closes it again.
bool runSql(const QString &file, const QStringList &statements, const QVariantList &values = {})
{
    // On a server the file argument is ignored and the connection comes from the running case's
    // database.
    const auto connection =
        onServer() ? g_database->side() : std::make_unique<SideConnection>(file);
    const SideConnection &side = *connection;
    // Once one step has failed, the && keeps the later statements from running. The full list of
    // values goes to each statement that contains a question mark, so a CREATE followed by the
    // same INSERT twice binds the values twice and leaves the CREATE without any. A question mark
    // inside a literal would count as well.
    bool ok = side.isOpen();
    for (const QString &sql : statements)
        ok = ok && side.exec(sql, sql.contains(QLatin1Char('?')) ? values : QVariantList());
    return ok;
}

// The storage types are kept beside the values because comparing QVariants may convert between
// text and bytes. A rewrite that changed a text into a BLOB of the same characters would otherwise
// pass as unchanged.
struct StoredValue
{
    QVariant salt;
    QVariant password;
    QString saltType;
    QString passwordType;

    bool operator==(const StoredValue &other) const
    {
        return salt == other.salt && password == other.password && saltType == other.saltType &&
               passwordType == other.passwordType;
    }
};

StoredValue storedValue(const QString &file, const QString &userName)
{
    const auto side = onServer() ? g_database->side() : std::make_unique<SideConnection>(file);
    // Declared after the connection, so the query is destroyed before the connection it runs on.
    QSqlQuery query(side->db());
    // A BYTEA column has no storage class per value as SQLite has, so for a server the type is
    // reduced to 'null' or 'blob', in the words typeof() would use.
    query.prepare(onServer()
                      ? QStringLiteral("SELECT salt, password, CASE WHEN salt IS NULL THEN "
                                       "'null' ELSE 'blob' END, CASE WHEN password IS NULL "
                                       "THEN 'null' ELSE 'blob' END FROM \"user\" WHERE id = ?")
                      : QStringLiteral("SELECT salt, password, typeof(salt), "
                                       "typeof(password) FROM user WHERE id = ?"));
    query.addBindValue(userName);
    // A missing row or a failed query returns this default, whose type strings are empty and thus
    // differ from the 'null' of a stored NULL.
    StoredValue value;
    if (query.exec() && query.next())
        value = {query.value(0), query.value(1), query.value(2).toString(),
                 query.value(3).toString()};
    return value;
}

// Makes a file or a directory read-only for the code under test, for real.
//
// Permission bits do not stop root, and CI runs as root. There the protected
// tree is given to the user "nobody" and the case runs with that effective
// user, which is how a host started by an ordinary user meets a read-only
// file or directory. Where switching users is impossible (no CAP_SETUID), the
// entry gets the immutable flag, which binds root too but needs its own
// capability and a file system that has the flag. Opening the database
// read-only through a URI was not chosen: it would test a connection the
// plug-in never makes. The protection is probed, and failure() says why it
// does not hold, so a case is skipped only when nothing works.
class WriteProtection
{
public:
    // Takes the write bits away first, then looks for a way to make that count. For an ordinary
    // user the bits are enough. For root the switch to nobody is tried before the immutable flag,
    // and the flag is set only if the switch failed, so the two are not in force together. The
    // caller has to ask failure() before relying on the object.
    WriteProtection(const QString &tree, const QString &path) : m_path(QFile::encodeName(path))
    {
        struct stat st = {};
        if (::lstat(m_path.constData(), &st) != 0) {
            m_failure = QStringLiteral("cannot inspect ") + path;
            return;
        }
        m_isDirectory = S_ISDIR(st.st_mode);
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so that
        // the destructor can hand the value to chmod(): 0100644 becomes 0644.
        m_mode = st.st_mode & 07777;
        ::chmod(m_path.constData(), m_isDirectory ? 0555 : 0444);

        if (::geteuid() != 0) {
            m_method = QStringLiteral("permission bits");
        } else if (becomeNobody(tree)) {
            m_method = QStringLiteral("permission bits for the effective user nobody");
        } else if (setImmutable(true)) {
            m_immutable = true;
            m_method = QStringLiteral("immutable flag");
        } else {
            m_failure = QStringLiteral(
                "running as root, and neither the effective user nobody nor the immutable "
                "flag is available to make a read-only place");
            return;
        }
        // Probed after the switch of user or the flag, so the attempt is made with the same rights
        // the controller will have.
        if (!probeRefusesWrites())
            m_failure = QStringLiteral("writes are not refused with ") + m_method;
    }

    // Undoes the protection. The immutable flag has to go before the mode is restored, because
    // chmod() is refused on an immutable entry. Failing to become root again is fatal, as the
    // tests that follow would otherwise run as nobody.
    ~WriteProtection()
    {
        if (m_immutable)
            setImmutable(false);
        if (m_switched) {
            if (::seteuid(0) != 0 || ::setegid(0) != 0)
                qFatal("cannot return to the effective user root");
            // A change of credentials made the process undumpable, which
            // would hide /proc/self from the tests that follow.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        ::chmod(m_path.constData(), m_mode);
    }

    QString failure() const { return m_failure; }

private:
    // Hands the whole tree to nobody and then switches the effective user and group. Only the
    // effective ids change, so the real ones stay root's and the destructor can switch back.
    // Returns true only when both switches succeeded.
    bool becomeNobody(const QString &tree)
    {
        const passwd *nobody = ::getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        // The tree becomes nobody's, so that its bits mean for nobody what
        // they mean for an owner.
        QStringList paths{tree};
        // The paths are gathered before the first change of owner. lchown() acts on a link itself,
        // so a target outside the tree keeps its owner.
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        for (const QString &path : qAsConst(paths)) {
            if (::lchown(QFile::encodeName(path).constData(), uid, gid) != 0)
                return false;
        }
        // The group goes first: once the effective user is no longer root, the process lacks the
        // right to take on another group.
        if (::setegid(gid) != 0)
            return false;
        // With the group switched but not the user, m_switched is still false and the destructor
        // would not restore anything, so the group is put back here.
        if (::seteuid(uid) != 0) {
            if (::setegid(0) != 0)
                qFatal("cannot return to the effective group root");
            return false;
        }
        m_switched = true;
        return true;
    }

    bool setImmutable(bool on)
    {
        // Read access is enough for the flag calls, and an immutable entry can still be opened
        // that way, which is what lets the flag be cleared later. O_NONBLOCK keeps the open from
        // waiting on a special file.
        const int fd =
            ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | (m_isDirectory ? O_DIRECTORY : 0));
        if (fd < 0)
            return false;
        // The present flags are read first and only the one bit is altered, so that others the
        // file system keeps on the entry survive: 0x80000 becomes 0x80010 and later 0x80000 again.
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    // Neither opens the file for writing nor creates an entry in the
    // directory (as SQLite's journal would), without changing either.
    bool probeRefusesWrites() const
    {
        if (m_isDirectory) {
            const QByteArray probe = m_path + "/write-probe";
            // O_EXCL makes an existing file of that name fail with EEXIST, which does not count as
            // a refusal. If the creation succeeds, the protection does not hold and the new file
            // is removed again.
            const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                return errno == EACCES || errno == EPERM;
            ::close(fd);
            ::unlink(probe.constData());
            return false;
        }
        // Opened without O_TRUNC and closed unwritten, so the bytes and the modification time stay
        // as they are. Only EACCES and EPERM prove a protection; a missing file, for instance,
        // gives ENOENT and is reported as not refused.
        const int fd = ::open(m_path.constData(), O_WRONLY);
        if (fd < 0)
            return errno == EACCES || errno == EPERM;
        ::close(fd);
        return false;
    }

    QByteArray m_path;
    bool m_isDirectory = false;
    mode_t m_mode = 0;
    bool m_switched = false;
    bool m_immutable = false;
    QString m_method;
    QString m_failure;
};

// AT_EACCESS asks for the effective user. Without it the check would use the real user, who is
// still root after the switch to nobody, and would say yes to a file the controller cannot read.
bool readableByEffectiveUser(const QString &path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0;
}

} // namespace

// Runs each case once per database engine. init() builds a new database for the row and publishes
// it to the free helpers through g_database, and cleanup() withdraws it. A case prepares the
// stored data by raw SQL or file writes, then starts a controller, works its windows, and finally
// compares what is stored with what was there before.
class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void unusableStoreIsRefusedAndLeftAlone_data();
    void unusableStoreIsRefusedAndLeftAlone();
    void readOnlyStoreLogsInButCannotSave_data();
    void readOnlyStoreLogsInButCannotSave();
    void tamperedStoredValue_data();
    void tamperedStoredValue();
    void emptyFileIsPreparedLikeANewOne_data();
    void emptyFileIsPreparedLikeANewOne();
    void deleteThatRemovesNothingIsReported_data();
    void deleteThatRemovesNothingIsReported();

private:
    // Clicks a manager button and expects exactly one warning with the given text.
    void expectWarning(QUserManagerDlg *manager, const char *buttonName, const QString &text);

    bool isPostgres() const { return m_database->isPostgres(); }
    // What the messages name: the file, or the server.
    QString managerUnavailable() const
    {
        // replace() edits in place, so it works on a copy of the constant. On a server the message
        // names the server's location where it would otherwise name the file.
        return QString(kManagerUnavailable)
            .replace(QStringLiteral("usersInfo.db"), m_database->location());
    }

    std::unique_ptr<TestDatabase> m_database;
};

void TestFaults::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestFaults::initTestCase_data()
{
    // Fills the global data table, from which init() fetches the engine. The rows of each case are
    // repeated for each of its entries.
    TestDatabase::addEngines();
}

void TestFaults::init()
{
    QFETCH_GLOBAL(QString, engine);
    g_database = nullptr;
    // Emptied in a step of its own, because reset(new ...) builds the new object before it
    // destroys the old one, and two databases would exist at once.
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    USERCTRL_REQUIRE_DATABASE(*m_database);
    // Published last, so that the helpers see only a database that has met the requirement above.
    g_database = m_database.get();
}

void TestFaults::cleanup()
{
    // Stray windows are closed while the database still exists. The global pointer is cleared
    // before the object it points to is destroyed.
    ModalAnswerer::closeStrayModals();
    g_database = nullptr;
    m_database.reset();
}

// The checks return from this helper and not from the case that called it, so after a failure here
// the case is marked as failed but goes on to its next statement.
void TestFaults::expectWarning(QUserManagerDlg *manager, const char *buttonName,
                               const QString &text)
{
    // The answer has to be queued before the click, because a modal box keeps the click from
    // returning until something closes it.
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(manager->findChild<QPushButton *>(QString::fromLatin1(buttonName)),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().title, kTitle);
    QCOMPARE(answerer.lastBox().text, text);
    QCOMPARE(answerer.lastBox().icon, QMessageBox::Warning);
}

void TestFaults::unusableStoreIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("protection");

    QTest::newRow("directory") << "directory"
                               << "none";
    // An empty file is a new database, refused only where it cannot be written.
    QTest::newRow("empty file, read-only directory") << "empty file"
                                                     << "directory";
    QTest::newRow("empty file, read-only file") << "empty file"
                                                << "file";
    // Each of these five gets three rows, which with the three rows above makes 18 for each
    // engine. On a server only the four unprotected rows with a table or view remain, and the
    // other 14 are skipped. The body compares these strings literally, so a renamed content has to
    // be renamed there too.
    for (const char *content : {"random bytes", "table of another shape", "table without salt",
                                "view named user", "table without primary key"}) {
        QTest::addRow("%s", content) << content << "none";
        QTest::addRow("%s, read-only directory", content) << content << "directory";
        QTest::addRow("%s, read-only file", content) << content << "file";
    }
}

// A file the store cannot use: the controller still starts, both windows
// open and refuse every action with a message naming the file, and not a byte
// of it (nor of its directory) changes, not even when the controller ends.
void TestFaults::unusableStoreIsRefusedAndLeftAlone()
{
    QFETCH(QString, content);
    QFETCH(QString, protection);
    // A server has tables of its own making, but no file to break or protect.
    if (isPostgres() &&
        (protection != QLatin1String("none") || content == QLatin1String("directory") ||
         content == QLatin1String("random bytes") || content == QLatin1String("empty file")))
        QSKIP("SQLite only: a file that is no database, or a read-only file or directory");

    if (isPostgres()) {
        // The initial password in its older, readable form. If the view or the table without a key
        // were taken for a usable store, root could log in with it, so the refusal below really is
        // put to the test.
        const QByteArray rootBase64 = UserSettings::initialRootPassword().toUtf8().toBase64();
        QStringList statements;
        QVariantList values;
        if (content == QLatin1String("view named user")) {
            statements << QStringLiteral("CREATE VIEW \"user\" AS SELECT 'root'::text AS id, "
                                         "NULL::bytea AS salt, '%1'::bytea AS password, 9 AS level")
                              .arg(QString::fromLatin1(rootBase64));
        } else if (content == QLatin1String("table without primary key")) {
            const QString insert =
                QStringLiteral("INSERT INTO \"user\"(id, password, level) VALUES('root', ?, 9)");
            // No PRIMARY KEY, so the second of the two equal inserts is accepted as well. runSql()
            // binds the same value to both.
            statements << QStringLiteral("CREATE TABLE \"user\"(id VARCHAR(255), salt BYTEA, "
                                         "password BYTEA, level INTEGER, about VARCHAR(255), stamp "
                                         "TIMESTAMP, seq BIGSERIAL)")
                       << insert << insert;
            values << rootBase64;
        } else if (content == QLatin1String("table of another shape")) {
            statements << QStringLiteral("CREATE TABLE \"user\"(name TEXT, pass TEXT)")
                       << QStringLiteral("INSERT INTO \"user\" VALUES('root', 'x')");
        } else {
            // Reached by "table without salt", the one name without a test of its own. A new
            // content added to the data table without a branch would land here too and be tested
            // under the wrong name.
            statements << QStringLiteral("CREATE TABLE \"user\"(id VARCHAR(255) PRIMARY KEY, "
                                         "password BYTEA, level INTEGER)")
                       << QStringLiteral("INSERT INTO \"user\" VALUES('root', 'a3F6bXd0cnY=', 9)");
        }
        QVERIFY(runSql(kDbFile, statements, values));
    } else if (content == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(kDbFile));
    } else if (content == QLatin1String("random bytes")) {
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        // fillRange() counts in 32-bit words: 8192 bytes are 2048 of them.
        QRandomGenerator random(20240611);
        QByteArray bytes(8192, '\0');
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        // Bytes that happened to begin with SQLite's file header would not be the case this row
        // stands for.
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(writeFile(kDbFile, bytes));
    } else if (content == QLatin1String("empty file")) {
        QVERIFY(writeFile(kDbFile, QByteArray()));
    } else if (content == QLatin1String("view named user")) {
        // Rows no write reaches, which would log root in with the initial password.
        // Views take no parameters; Base64 holds no quote.
        QVERIFY(
            runSql(kDbFile, {QStringLiteral("CREATE VIEW user AS SELECT 'root' AS id, NULL AS "
                                            "salt, '%1' AS password, 9 AS level")
                                 .arg(QString::fromLatin1(
                                     UserSettings::initialRootPassword().toUtf8().toBase64()))}));
    } else if (content == QLatin1String("table without primary key")) {
        // Two rows of one name: a change of one leaves the other logging in.
        const QString insert =
            QStringLiteral("INSERT INTO user(id, password, level) VALUES('root', ?, 9)");
        QVERIFY(runSql(kDbFile,
                       {QStringLiteral("CREATE TABLE user(id VARCHAR(255) , salt BLOB , password "
                                       "BLOB , level INT(32) , about VARCHAR(255), stamp TIMESTAMP "
                                       "NOT NULL DEFAULT CURRENT_TIMESTAMP)"),
                        insert, insert},
                       {UserSettings::initialRootPassword().toUtf8().toBase64()}));
    } else if (content == QLatin1String("table of another shape")) {
        QVERIFY(runSql(kDbFile, {QStringLiteral("CREATE TABLE user(name TEXT, pass TEXT)"),
                                 QStringLiteral("INSERT INTO user VALUES('root', 'x')")}));
    } else {
        // The layout an older program might have left: no salt column.
        QVERIFY(runSql(kDbFile,
                       {QStringLiteral("CREATE TABLE user(id VARCHAR(255), password BLOB, level "
                                       "INT(32), PRIMARY KEY(id))"),
                        QStringLiteral("INSERT INTO user VALUES('root', 'a3F6bXd0cnY=', 9)")}));
    }
    // Files written just now could share a time stamp with a rewrite.
    QTest::qWait(20);

    const QString dir = m_database->directory().path();
    // Declared before the controller and so destroyed after it: the controller also shuts down
    // under the protection. The content had to be written before this point. A QSKIP below returns
    // through the guard's destructor, which restores the rights.
    std::unique_ptr<WriteProtection> guard;
    if (protection != QLatin1String("none")) {
        guard.reset(new WriteProtection(
            dir, protection == QLatin1String("file") ? m_database->filePath(kDbFile) : dir));
        if (!guard->failure().isEmpty())
            QSKIP(qPrintable(guard->failure()));
    }
    // Otherwise the refusal would come from a file that cannot even be read.
    if (!isPostgres())
        QVERIFY(readableByEffectiveUser(kDbFile));
    // Taken after the preparation and before the controller exists, so that anything its creation
    // does to the directory shows up as a change. chmod() and lchown() leave modification times
    // alone.
    const TreeState before = treeState(dir);
    // The directory says nothing about tables on a server, so what the database holds is compared
    // as well.
    const QStringList contentsBefore = m_database->contents();

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    QVERIFY(ctrl);
    QSignalSpy changes(ctrl.get(), SIGNAL(sgCurrentUserInfo(QString, int, int)));

    ctrl->ShowLogin(&host);
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(login && login->isVisible());
    QCOMPARE(nameBox(login)->count(), 0);
    {
        // The scope ends the answerer before the windows are used further, so its count of one box
        // belongs to this login attempt alone.
        ModalAnswerer answerer;
        answerer.answerBox(QMessageBox::Ok);
        WindowDriver::submitLogin(login, QStringLiteral("root"),
                                  UserSettings::initialRootPassword());
        QVERIFY(answerer.allAnswered());
        QVERIFY(answerer.unexpected().isEmpty());
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.lastBox().title, kTitle);
        QCOMPARE(
            answerer.lastBox().text,
            redHtml(QString::fromUtf8("无法打开账户数据库“%1”！！！").arg(m_database->location())));
        // The same refusal is an Information box with red HTML in the login window but a Warning
        // with plain text in the manager.
        QCOMPARE(answerer.lastBox().icon, QMessageBox::Information);
    }
    QVERIFY(login->isVisible());
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("login_Cancelpb")),
                      Qt::LeftButton);
    QVERIFY(!login->isVisible());

    // The manager is opened although nobody has logged in. Its table keeps its three columns but
    // has no rows.
    ctrl->ShowUserManager(&host);
    auto *manager = host.findChild<QUserManagerDlg *>();
    QVERIFY(manager && manager->isVisible());
    QCOMPARE(tableModel(manager)->columnCount(), 3);
    QCOMPARE(tableModel(manager)->rowCount(), 0);
    for (const char *button : kButtons)
        expectWarning(manager, button, managerUnavailable());
    // An empty status line shows that none of the three refused buttons also announced a success.
    QVERIFY(WindowDriver::statusLabel(manager)->text().isEmpty());
    QCOMPARE(changes.count(), 0);
    // Compared once with the controller alive and again after it is deleted, which tells a change
    // made by an action from one made while shutting down.
    VERIFY_TREE_UNCHANGED(dir, before);
    QCOMPARE(m_database->contents(), contentsBefore);

    ctrl.reset();
    VERIFY_TREE_UNCHANGED(dir, before);
    QCOMPARE(m_database->contents(), contentsBefore);
}

void TestFaults::readOnlyStoreLogsInButCannotSave_data()
{
    QTest::addColumn<bool>("protectDirectory");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only directory") << true;
}

// A valid database that cannot be written is a store to read from: logins
// work (the rewrite of weak and older stored values quietly fails), and each
// change in the manager is reported as not saved.
void TestFaults::readOnlyStoreLogsInButCannotSave()
{
    QFETCH(bool, protectDirectory);
    if (isPostgres() && protectDirectory)
        QSKIP(
            "SQLite only: a read-only directory; a server's read-only sessions are the other row");
    {
        // Only the table is made through the store. The rows follow by raw SQL, because each needs
        // an exact stored form that AddUser() offers no way to choose.
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
    }
    const QByteArray salt = PasswordHash::newSalt();
    // The quotes are needed on PostgreSQL, where user is a reserved word. SQLite accepts them as
    // well, so one statement serves both engines.
    const QString insert =
        QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) VALUES(?, ?, ?, ?)");
    // Weaker than configured, so a login tries to rewrite it.
    QVERIFY(runSql(kDbFile, {insert},
                   {QStringLiteral("root"), salt, PasswordHash::hash("rootpw", salt, 500), 9}));
    // The older, readable form, which a login also tries to rewrite.
    QVERIFY(
        runSql(kDbFile, {insert}, {QStringLiteral("op"), QVariant(), QByteArray("b3Bwdw=="), 4}));
    // Hashed with 1000 iterations, the count this test program configures. Nobody logs in as admin
    // here; the row serves the two lists of names checked below.
    QVERIFY(runSql(kDbFile, {insert},
                   {QStringLiteral("admin"), salt, PasswordHash::hash("adminpw", salt, 1000), 5}));
    QTest::qWait(20);

    const QString dir = m_database->directory().path();
    // A server whose sessions may only read, as a standby serves them.
    std::unique_ptr<WriteProtection> guard;
    if (isPostgres()) {
        // Set only after the rows are inserted, since sessions opened with this option refuse
        // writes, and before the controller is created, so that it applies to the controller's own
        // session.
        qputenv("USERCTRL_DATABASE_OPTIONS", "options=-cdefault_transaction_read_only=on");
    } else {
        guard.reset(
            new WriteProtection(dir, protectDirectory ? dir : m_database->filePath(kDbFile)));
        if (!guard->failure().isEmpty())
            QSKIP(qPrintable(guard->failure()));
        QVERIFY(readableByEffectiveUser(kDbFile));
    }
    const TreeState before = treeState(dir);
    const QStringList contentsBefore = m_database->contents();

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    QVERIFY(ctrl);
    QSignalSpy changes(ctrl.get(), SIGNAL(sgCurrentUserInfo(QString, int, int)));

    ctrl->ShowLogin(&host);
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(login && login->isVisible());
    QStringList offered;
    // The login window offers op and admin but not root, who can still log in by typing the name.
    // The manager further down lists all three.
    for (int i = 0; i < nameBox(login)->count(); ++i)
        offered << nameBox(login)->itemText(i);
    QCOMPARE(offered, QStringList({"op", "admin"}));
    {
        // No answer is queued, so a message about the failed rewrite of root's weak hash would
        // show up among the boxes.
        ModalAnswerer answerer;
        WindowDriver::submitLogin(login, QStringLiteral("root"), QStringLiteral("rootpw"));
        QVERIFY(answerer.boxes().isEmpty());
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0), QVariantList({QStringLiteral("root"), 9, 0}));
    QVERIFY(!login->isVisible());

    ctrl->ShowUserManager(&host);
    auto *manager = host.findChild<QUserManagerDlg *>();
    QVERIFY(manager && manager->isVisible());
    const QStringList listed = WindowDriver::listedNames(manager);
    QCOMPARE(listed, QStringList({"root", "op", "admin"}));

    // Each pass must fail in the same way and leave the list as it was, which is also why op can
    // still be chosen in the pass after a refused change.
    for (const char *button : kButtons) {
        ModalAnswerer answerer;
        if (qstrcmp(button, "m_pbAddUser") != 0)
            WindowDriver::chooseAccount(manager, QStringLiteral("op"));
        // Answers are queued in the order the windows appear. Deleting brings the confirmation and
        // then the warning; adding and modifying bring the editor, filled with a new name and
        // password, and then the same warning.
        if (qstrcmp(button, "m_pbDelUser") == 0) {
            answerer.answerBox(QMessageBox::Ok); // the confirmation
        } else {
            answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
                WindowDriver::fillEditor(dialog, QStringLiteral("fresh"),
                                         QStringLiteral("freshpw"));
            });
        }
        answerer.answerBox(QMessageBox::Ok);
        QTest::mouseClick(manager->findChild<QPushButton *>(QString::fromLatin1(button)),
                          Qt::LeftButton);
        QVERIFY2(answerer.allAnswered(), button);
        QVERIFY(answerer.unexpected().isEmpty());
        QCOMPARE(answerer.lastBox().title, kTitle);
        QCOMPARE(answerer.lastBox().text, kNotSaved);
        QCOMPARE(answerer.lastBox().icon, QMessageBox::Warning);
        QVERIFY(WindowDriver::statusLabel(manager)->text().isEmpty());
        QCOMPARE(WindowDriver::listedNames(manager), listed);
    }
    manager->hide();

    // The older form still logs in, and the account kept its old password.
    ctrl->ShowLogin(&host);
    {
        ModalAnswerer answerer;
        WindowDriver::submitLogin(login, QStringLiteral("op"), QStringLiteral("oppw"));
        QVERIFY(answerer.boxes().isEmpty());
    }
    // root is still logged in when op logs in. A count of 2 means that the change of user sent one
    // signal, without a separate one for root leaving.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1), QVariantList({QStringLiteral("op"), 4, 0}));
    VERIFY_TREE_UNCHANGED(dir, before);
    QCOMPARE(m_database->contents(), contentsBefore);

    ctrl.reset();
    VERIFY_TREE_UNCHANGED(dir, before);
    QCOMPARE(m_database->contents(), contentsBefore);
}

void TestFaults::tamperedStoredValue_data()
{
    // QVariant columns let a row choose the stored type itself: bytes, text, a number or NULL.
    QTest::addColumn<QVariant>("salt");
    QTest::addColumn<QVariant>("password");
    QTest::addColumn<bool>("accepted");

    // The typed password is "pw" throughout, which matches the untouched value.
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray valid = PasswordHash::hash("pw", salt, 1000);
    // A stored value reads prefix, count, dollar sign, key. What follows the last dollar sign is
    // the Base64 key, which the rows below combine with altered counts and prefixes.
    const QByteArray key = valid.mid(valid.lastIndexOf('$') + 1);
    const QByteArray prefix("$pbkdf2-sha256$");
    const auto withCount = [&](const QByteArray &count) { return prefix + count + '$' + key; };
    // Binds as text instead of bytes, so most altered values also differ from an ordinary one in
    // storage type. The second row shows that the type alone is no reason for a refusal.
    const auto text = [](const QByteArray &bytes) { return QVariant(QString::fromLatin1(bytes)); };

    QTest::newRow("untouched") << QVariant(salt) << QVariant(valid) << true;
    QTest::newRow("untouched, as text") << QVariant(salt) << text(valid) << true;

    // Counts the parser refuses before any work is done. The largest legal
    // count, 10000000, is left out: one verification at it takes about 7 s.
    QTest::newRow("count 99999999") << QVariant(salt) << text(withCount("99999999")) << false;
    QTest::newRow("count one above the maximum")
        << QVariant(salt) << text(withCount("10000001")) << false;
    QTest::newRow("nine-digit count") << QVariant(salt) << text(withCount("100000000")) << false;
    // 4294968296 is 2^32 + 1000. Cut to 32 bits it would read as 1000, the true count, and the key
    // would match.
    QTest::newRow("count beyond 32 bits")
        << QVariant(salt) << text(withCount("4294968296")) << false;
    QTest::newRow("count zero") << QVariant(salt) << text(withCount("0")) << false;
    // This row and the next two are spellings a lenient number parser might accept. "01000" and
    // "+1000" even have the value 1000, for which the key is right, so only a strict parser turns
    // them away.
    QTest::newRow("negative count") << QVariant(salt) << text(withCount("-1000")) << false;
    QTest::newRow("count with a leading zero")
        << QVariant(salt) << text(withCount("01000")) << false;
    QTest::newRow("count with a sign") << QVariant(salt) << text(withCount("+1000")) << false;
    // Gives two dollar signs in a row, with an empty field where the count should be.
    QTest::newRow("count missing") << QVariant(salt) << text(prefix + '$' + key) << false;
    // A count below the stored one is legal but gives another key.
    QTest::newRow("count lowered") << QVariant(salt) << text(withCount("999")) << false;

    QTest::newRow("truncated key") << QVariant(salt) << text(valid.chopped(5)) << false;
    QTest::newRow("key without padding") << QVariant(salt) << text(valid.chopped(1)) << false;
    // The prefix has 15 characters and "1000$" has 5, so the first 20 are everything up to the
    // key.
    QTest::newRow("empty key") << QVariant(salt) << text(withCount("1000").left(20)) << false;
    // Decoded, shortened and encoded again, the key is still well-formed Base64, so the refusal
    // cannot come from the encoding.
    QTest::newRow("key one byte short")
        << QVariant(salt)
        << text(prefix + "1000$" + QByteArray::fromBase64(key).chopped(1).toBase64()) << false;
    QTest::newRow("extra field") << QVariant(salt) << text(valid + "$x") << false;
    QTest::newRow("trailing newline") << QVariant(salt) << text(valid + '\n') << false;
    // Ten characters of the key stand before the NUL. Code that took the value for a C string
    // would see only the first 30 bytes. It is bound as bytes, which can carry a NUL.
    QTest::newRow("NUL inside") << QVariant(salt) << QVariant(valid.left(30) + '\0' + valid.mid(30))
                                << false;
    QTest::newRow("other algorithm") << QVariant(salt) << text("$pbkdf2-sha1$1000$" + key) << false;
    QTest::newRow("prefix in capitals")
        << QVariant(salt) << text("$PBKDF2-SHA256$1000$" + key) << false;

    // The values fall by 7 and wrap around: 0xff, 0xf8 and so on down to 0x03 at index 36, then
    // 0xfc. The first byte already cannot occur in UTF-8.
    QByteArray binary(64, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(0xff - i * 7);
    QTest::newRow("bytes that are not text") << QVariant(salt) << QVariant(binary) << false;
    // The explicit length of 6 covers four Base64 characters and two bytes above the ASCII range.
    // A decoder that skipped such bytes would not notice them.
    QTest::newRow("older form followed by bytes that are not text")
        << QVariant(salt) << QVariant(QByteArray("cHc=\xff\xfe", 6)) << false;
    QTest::newRow("a number") << QVariant(salt) << QVariant(12345) << false;
    QTest::newRow("NULL password") << QVariant(salt) << SideConnection::nullBytes() << false;
    // An empty value and not NULL: QByteArray("") is empty without being null, so this row differs
    // from the one before it.
    QTest::newRow("empty password value") << QVariant(salt) << QVariant(QByteArray("")) << false;
    // 1048576 letters, a length divisible by four, so this is valid Base64 of 786432 bytes.
    // Together with the next row it shows that the window copes with a very long value.
    QTest::newRow("a megabyte of Base64")
        << QVariant(salt) << QVariant(QByteArray(1 << 20, 'A')) << false;
    QTest::newRow("hashed form with a megabyte key")
        << QVariant(salt) << QVariant(prefix + "1000$" + QByteArray(1 << 20, 'A')) << false;

    // In the last three rows the stored password is untouched and only the salt is damaged.
    QTest::newRow("NULL salt") << SideConnection::nullBytes() << QVariant(valid) << false;
    QTest::newRow("empty salt") << QVariant(QByteArray("")) << QVariant(valid) << false;
    QTest::newRow("salt cut short") << QVariant(salt.left(16)) << QVariant(valid) << false;
}

// A stored value changed behind the store's back never logs in by accident,
// never crashes or hangs the window, and is not rewritten.
void TestFaults::tamperedStoredValue()
{
    QFETCH(QVariant, salt);
    QFETCH(QVariant, password);
    QFETCH(bool, accepted);

    {
        // root is created through the store itself, as the sound account that has to work after
        // the damaged one was refused.
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    }
    const bool inserted = runSql(kDbFile,
                                 {QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) "
                                                 "VALUES('mallory', ?, ?, 5)")},
                                 {salt, password});
    // A server may refuse to store some of these values at all, which leaves nothing to test. On
    // SQLite a failed insert is a failure of the case.
    if (!inserted && isPostgres())
        QSKIP("SQLite only: a value that a BYTEA column cannot hold");
    QVERIFY(inserted);
    const StoredValue before = storedValue(kDbFile, QStringLiteral("mallory"));
    // Confirms that the insert kept the difference between NULL and an empty value, on which two
    // of the rows depend.
    QCOMPARE(before.passwordType == QLatin1String("null"), password.isNull());

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    QSignalSpy changes(ctrl.get(), SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl->ShowLogin(&host);
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(login && login->isVisible());

    ModalAnswerer answerer;
    if (!accepted)
        answerer.answerBox(QMessageBox::Ok);
    WindowDriver::submitLogin(login, QStringLiteral("mallory"), QStringLiteral("pw"));
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    // The accepted rows end here. What follows describes a refusal.
    if (accepted) {
        QVERIFY(answerer.boxes().isEmpty());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0), QVariantList({QStringLiteral("mallory"), 5, 0}));
        return;
    }
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().title, kTitle);
    // The same text a mistyped password gets, so the window does not reveal that the stored value
    // itself is damaged.
    QCOMPARE(answerer.lastBox().text, redHtml(QString::fromUtf8("密码错误！！！")));
    QCOMPARE(changes.count(), 0);
    QVERIFY(login->isVisible());
    QVERIFY(storedValue(kDbFile, QStringLiteral("mallory")) == before);

    // The store is still in working order.
    WindowDriver::submitLogin(login, QStringLiteral("root"), QStringLiteral("rootpw"));
    // One signal in all: it belongs to root, so the refused attempt did not send any.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
}

void TestFaults::emptyFileIsPreparedLikeANewOne_data()
{
    QTest::addColumn<bool>("journal");
    QTest::newRow("empty file") << false;
    QTest::newRow("empty file beside a journal") << true;
}

// A first start killed before its first commit (or a full disk, or a tool
// that only opened the file) leaves an empty file, perhaps with a journal:
// the next start creates the table and seeds root as on a first start.
void TestFaults::emptyFileIsPreparedLikeANewOne()
{
    USERCTRL_SQLITE_ONLY(*m_database, "an empty file is an empty database");
    QFETCH(bool, journal);
    QVERIFY(writeFile(kDbFile, QByteArray()));
    // The journal bears the name SQLite looks for beside a database, the file name plus
    // "-journal". The 8 given bytes and 504 filler bytes make 512.
    if (journal)
        QVERIFY(writeFile(kDbFile + QStringLiteral("-journal"),
                          QByteArray::fromHex("d9d505f920a163d7") + QByteArray(504, '\x01')));

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    QSignalSpy changes(ctrl.get(), SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl->ShowLogin(&host);
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(login && login->isVisible());
    {
        ModalAnswerer answerer;
        // This login can succeed only if the controller created the table and the root account, as
        // the file held nothing at all.
        WindowDriver::submitLogin(login, QStringLiteral("root"),
                                  UserSettings::initialRootPassword());
        QVERIFY(answerer.boxes().isEmpty());
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0), QVariantList({QStringLiteral("root"), 9, 0}));
    // Checked while the controller is still alive, so the old journal has to be gone by the time
    // root has logged in, not just after the shutdown.
    QVERIFY(!QFileInfo::exists(kDbFile + QStringLiteral("-journal")));
}

void TestFaults::deleteThatRemovesNothingIsReported_data()
{
    QTest::addColumn<QString>("insert");
    // SQLite keeps a BLOB as it is even in a text column, and a BLOB does not equal a text of the
    // same bytes. A delete that binds the listed name as text therefore finds no row.
    QTest::newRow("id stored as a BLOB")
        << QStringLiteral("INSERT INTO user(id, level) VALUES(CAST('blobby' AS BLOB), 4)");
    // The byte ff is not valid UTF-8 and turns into a replacement character when the name is read.
    // Bound again, that character is written as other bytes, so the name no longer matches its own
    // row.
    QTest::newRow("id stored as text that is not UTF-8")
        << QStringLiteral("INSERT INTO user(id, level) VALUES(CAST(X'ff6f70' AS TEXT), 4)");
}

// A row the manager lists under a name that the delete statement cannot
// match stays; the manager says the change was not saved, not that it is gone.
void TestFaults::deleteThatRemovesNothingIsReported()
{
    USERCTRL_SQLITE_ONLY(*m_database, "an id of another type than text");
    QFETCH(QString, insert);
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    }
    QVERIFY(runSql(kDbFile, {insert}));

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              QStringLiteral("rootpw"));
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
    ctrl->ShowUserManager(&host);
    auto *manager = host.findChild<QUserManagerDlg *>();
    QVERIFY(manager && manager->isVisible());
    // The two entries are root and the odd row after it, so last() picks the odd one under the
    // name the manager shows for it.
    const QStringList listed = WindowDriver::listedNames(manager);
    QCOMPARE(listed.size(), 2);
    WindowDriver::chooseAccount(manager, listed.last());

    // Two boxes are expected: the question before deleting, and then the warning that nothing was
    // saved.
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok); // the confirmation
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbDelUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.lastBox().text, kNotSaved);
    QVERIFY(WindowDriver::statusLabel(manager)->text().isEmpty());
    // The row is still listed, in agreement with the warning and the empty status line.
    QCOMPARE(WindowDriver::listedNames(manager), listed);
}

USERCTRL_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
