// Renders the plug-in's windows and the sample host to PNG files for the
// README. It works on a fresh account database in a temporary directory,
// logs in with the test root password from the environment and drives the
// windows the way a user would. Run it through scripts/screenshots.sh.

#include "hostwindow.h"
#include "qlogindlg.h"
#include "quseraddnew.h"
#include "quserctrl.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "userlevels.h"
#include "usersettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <functional>

namespace {

const char *const kRootPasswordVariable = "USERCTRL_INITIAL_ROOT_PASSWORD";

// Accounts listed in the manager besides root.
const struct
{
    const char *name;
    int level;
} kSampleAccounts[] = {
    {"zhangwei", kLevelAdministrator},
    {"lina", kLevelOperator},
    {"wangfang", kLevelOperator},
    {"liuqiang", kLevelAdministrator},
};
const QString kLoginPictureName = QStringLiteral("zhangwei");
const QString kAddedName = QStringLiteral("chenjing");
const QString kModifiedName = QStringLiteral("lina");
const QString kWrongPasswordText = QString::fromUtf8("密码错误！！！");
const QString kLockedText = QString::fromUtf8("登录失败次数过多");

const QStringList kPreferredCjkFamilies = {
    QStringLiteral("Noto Sans CJK SC"),
    QStringLiteral("WenQuanYi Micro Hei"),
    QStringLiteral("WenQuanYi Zen Hei"),
};

constexpr int kPollMs = 20;
constexpr int kModalTimeoutMs = 10000;
// Time for a freshly shown window to be laid out and painted.
constexpr int kSettleMs = 200;

bool fail(const QString &message)
{
    std::fprintf(stderr, "userctrl-screenshots: %s\n", qPrintable(message));
    return false;
}

// A value for the password fields of the pictures; they show only bullets.
QString throwawayPassword()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(6);
}

// The default application font seldom covers Chinese on a bare X server, and
// the fallback is not always found, so the texts would render as boxes.
bool useCjkFont()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
#else
    const QStringList families = QFontDatabase().families(QFontDatabase::SimplifiedChinese);
#endif
    QString chosen;
    for (const QString &family : kPreferredCjkFamilies) {
        if (families.contains(family)) {
            chosen = family;
            break;
        }
    }
    if (chosen.isEmpty() && !families.isEmpty())
        chosen = families.first();
    if (chosen.isEmpty())
        return fail(QStringLiteral("no font for Simplified Chinese is installed"));
    QFont font = QApplication::font();
    font.setFamily(chosen);
    QApplication::setFont(font);
    return true;
}

bool settle(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return fail(QStringLiteral("%1 was not shown").arg(window->metaObject()->className()));
    QTest::qWait(kSettleMs);
    return true;
}

// The window's contents without a frame: nothing draws frames without a
// window manager.
bool save(QWidget *window, const QDir &outputDir, const QString &fileName)
{
    if (!settle(window))
        return false;
    const QImage image = window->grab().toImage();
    const QString path = outputDir.filePath(fileName);
    if (image.isNull() || !image.save(path, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

void click(QWidget *window, const char *buttonName)
{
    auto *button = window->findChild<QPushButton *>(QString::fromLatin1(buttonName));
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        fail(QStringLiteral("no button %1").arg(QString::fromLatin1(buttonName)));
}

// Runs action, which opens a window of the given class with exec(), and hands
// that window to handle, which must close it. A window that does not come, or
// another one, is closed after a time-out so that the run ends.
bool withModal(const char *className, const std::function<void()> &action,
               const std::function<void(QWidget *)> &handle)
{
    QWidget *const before = QApplication::activeModalWidget();
    bool seen = false;
    QElapsedTimer clock;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible() && modal->inherits(className)) {
            poll.stop();
            seen = true;
            // From the event loop, not this slot: handle waits for painting.
            QTimer::singleShot(0, modal, [&handle, modal] { handle(modal); });
        } else if (clock.elapsed() > kModalTimeoutMs) {
            poll.stop();
            if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && modal != before)
                dialog->reject();
        }
    });
    clock.start();
    poll.start(kPollMs);
    action();
    poll.stop();
    return seen || fail(QStringLiteral("no %1 came up").arg(QString::fromLatin1(className)));
}

bool addSampleAccounts()
{
    QUserDB store{QString()};
    if (!store.InitTable())
        return fail(QStringLiteral("cannot open the temporary account database"));
    for (const auto &account : kSampleAccounts) {
        if (!store.AddUser(QString::fromLatin1(account.name), throwawayPassword(), account.level))
            return fail(QStringLiteral("cannot add %1").arg(QString::fromLatin1(account.name)));
    }
    return true;
}

bool shootLogin(HostWindow &host, QUserCtrl &userCtrl, const QDir &outputDir)
{
    click(&host, "hostLogin");
    auto *login = host.findChild<QLoginDlg *>();
    if (!login || !settle(login))
        return fail(QStringLiteral("the login window did not open"));
    auto *name = login->findChild<QComboBox *>(QStringLiteral("login_UserName"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("login_Passwd"));
    if (!name || !password)
        return fail(QStringLiteral("the login window lacks its fields"));

    name->setCurrentText(kLoginPictureName);
    QTest::keyClicks(password, throwawayPassword());
    if (!save(login, outputDir, QStringLiteral("login.png")))
        return false;

    // Each press of the login button is refused with a box; the one whose
    // text holds expectedText is saved as fileName, if one is given.
    const auto refusal = [&](const QString &expectedText, const QString &fileName) {
        bool answered = false;
        const bool boxShown = withModal(
            "QMessageBox", [login] { click(login, "login_OKpb"); },
            [&](QWidget *widget) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box->text().contains(expectedText))
                    fail(QStringLiteral("the login refused with another message"));
                else
                    answered = fileName.isEmpty() || save(box, outputDir, fileName);
                box->button(QMessageBox::Ok)->click();
            });
        return boxShown && answered;
    };
    if (!refusal(kWrongPasswordText, QStringLiteral("message-box.png")))
        return false;
    // Four more wrong passwords reach the limit of five; the next attempt,
    // even with the right password, is refused with the lock.
    for (int i = 0; i < UserSettings::loginFailureLimit() - 1; ++i) {
        if (!refusal(kWrongPasswordText, QString()))
            return false;
    }
    if (!refusal(kLockedText, QStringLiteral("login-locked.png")))
        return false;

    name->setCurrentText(kRootName);
    password->setText(UserSettings::initialRootPassword());
    click(login, "login_OKpb");
    if (userCtrl.GetLoginState() != 0 || userCtrl.GetCurrentLevel() != kLevelRoot)
        return fail(QStringLiteral("root could not log in"));
    return save(&host, outputDir, QStringLiteral("host.png"));
}

bool shootManager(HostWindow &host, const QDir &outputDir)
{
    click(&host, "hostUserManager");
    auto *manager = host.findChild<QUserManagerDlg *>();
    if (!manager || !settle(manager))
        return fail(QStringLiteral("the user manager did not open"));

    bool saved = false;
    const bool added = withModal(
        "QUserAddNew", [manager] { click(manager, "m_pbAddUser"); },
        [&](QWidget *editor) {
            const QString password = throwawayPassword();
            editor->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"))
                ->setText(kAddedName);
            editor->findChild<QLineEdit *>(QStringLiteral("m_Passwd_lineEdit"))->setText(password);
            editor->findChild<QLineEdit *>(QStringLiteral("m_Passwd2_lineEdit"))->setText(password);
            auto *level = editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
            level->setCurrentText(g_mapLevelName.value(kLevelOperator));
            saved = save(editor, outputDir, QStringLiteral("editor-add.png"));
            click(editor, "m_pbOK");
        });
    if (!added || !saved)
        return false;

    auto *view = manager->findChild<QTableView *>(QStringLiteral("tableView"));
    const QModelIndexList matches = view->model()->match(
        view->model()->index(0, 0), Qt::DisplayRole, kModifiedName, 1, Qt::MatchExactly);
    if (matches.isEmpty())
        return fail(QStringLiteral("%1 is not listed").arg(kModifiedName));
    view->setCurrentIndex(matches.first());

    saved = false;
    const bool modified = withModal(
        "QUserAddNew", [manager] { click(manager, "m_pbModifyUser"); },
        [&](QWidget *editor) {
            saved = save(editor, outputDir, QStringLiteral("editor-modify.png"));
            click(editor, "m_pbCancel");
        });
    if (!modified || !saved)
        return false;
    return save(manager, outputDir, QStringLiteral("manager.png"));
}

bool shoot(const QDir &outputDir)
{
    QUserCtrl userCtrl;
    if (!addSampleAccounts())
        return false;
    // Destroyed before the controller, as a host does; it takes the
    // plug-in's windows with it.
    HostWindow host(&userCtrl, false);
    host.show();
    return settle(&host) && shootLogin(host, userCtrl, outputDir) && shootManager(host, outputDir);
}

// The manager in English, as a host with "--lang en" shows it: the
// translation is installed before the controller builds its windows.
bool shootEnglishManager(const QDir &outputDir)
{
    QTranslator translator;
    if (!translator.load(QStringLiteral(":/translations/userctrl_en.qm")))
        return fail(QStringLiteral("the English translation is missing"));
    QCoreApplication::installTranslator(&translator);
    const auto removeTranslator =
        qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    QUserCtrl userCtrl;
    HostWindow host(&userCtrl, true);
    host.show();
    if (!settle(&host))
        return false;
    click(&host, "hostLogin");
    auto *login = host.findChild<QLoginDlg *>();
    if (!login || !settle(login))
        return fail(QStringLiteral("the English login window did not open"));
    login->findChild<QComboBox *>(QStringLiteral("login_UserName"))->setCurrentText(kRootName);
    login->findChild<QLineEdit *>(QStringLiteral("login_Passwd"))
        ->setText(UserSettings::initialRootPassword());
    click(login, "login_OKpb");
    if (userCtrl.GetLoginState() != 0)
        return fail(QStringLiteral("root could not log in to the English host"));
    click(&host, "hostUserManager");
    auto *manager = host.findChild<QUserManagerDlg *>();
    if (!manager || !settle(manager))
        return fail(QStringLiteral("the English user manager did not open"));
    return save(manager, outputDir, QStringLiteral("manager-en.png"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: userctrl-screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    // The picture run must not type a deployer's root password anywhere.
    if (qEnvironmentVariableIsEmpty(kRootPasswordVariable)) {
        fail(QStringLiteral("set a test root password in %1")
                 .arg(QString::fromLatin1(kRootPasswordVariable)));
        return 2;
    }
    const QDir outputDir(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    if (!outputDir.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create %1").arg(outputDir.path()));
        return 1;
    }
    if (!useCjkFont())
        return 1;

    // The account database is usersInfo.db in the current directory.
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        fail(QStringLiteral("cannot enter a temporary directory"));
        return 1;
    }
    const bool done = shoot(outputDir) && shootEnglishManager(outputDir);
    QDir::setCurrent(outputDir.path());
    return done ? 0 : 1;
}
