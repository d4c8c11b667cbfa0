// What differs between the Qt 5 and the Qt 6 build, and what keeps the two
// apart: connections by signature resolve in both, the windows keep their
// sizes on dense screens however each Qt scales them, and the sample host
// refuses a plug-in built against the other Qt before loading it.

#include "hostwindow.h"
#include "pluginprobe.h"
#include "qlogindlg.h"
#include "quseraddnew.h"
#include "quserctrl.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "testdirectory.h"

#include <QtTest>

#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <utility>

#include <elf.h>
#include <link.h>

namespace {

constexpr int kQtMajor = QT_VERSION >> 16;
constexpr int kOtherQtMajor = USERCTRL_OTHER_QT_MAJOR;
const QString kPluginPath = QStringLiteral(USERCTRL_PLUGIN_PATH);
const QString kForeignPluginPath = QStringLiteral(USERCTRL_FOREIGN_PLUGIN_PATH);
const QString kHostPath = QStringLiteral(USERCTRL_HOST_PATH);
// Run as "tst_qtmajor --report-windows", the program shows the three windows
// on the screen its environment describes and prints what they became.
const char kReportWindows[] = "--report-windows";
// What decides the screen's density and the scaling; the child gets only the
// ones a row gives.
const char *const kScreenVariables[] = {"QT_FONT_DPI",
                                        "QT_SCALE_FACTOR",
                                        "QT_SCREEN_SCALE_FACTORS",
                                        "QT_ENABLE_HIGHDPI_SCALING",
                                        "QT_AUTO_SCREEN_SCALE_FACTOR",
                                        "QT_SCALE_FACTOR_ROUNDING_POLICY",
                                        "QT_USE_PHYSICAL_DPI"};

// What Qt warned about; kept for recordWarning(), the plain function Qt calls.
QStringList &warnings()
{
    static QStringList recorded;
    return recorded;
}

void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings() << message;
}

// One window as the child saw it after showing it, in device-independent
// pixels, and the device pixel ratio of its screen.
struct WindowReport
{
    QSize size;
    QSize minimum;
    qreal ratio = 0;
};

// Where the probe finds its way in an ELF file of this process's class: the
// header with the program headers, and the dynamic section (offset, size).
QList<QPair<qint64, qint64>> probedRegions(const QByteArray &image)
{
    ElfW(Ehdr) header;
    if (image.size() < qint64(sizeof(header)))
        return {};
    std::memcpy(&header, image.constData(), sizeof(header));
    const qint64 headersEnd = qint64(header.e_phoff) + header.e_phnum * qint64(sizeof(ElfW(Phdr)));
    if (headersEnd > image.size())
        return {};
    QList<QPair<qint64, qint64>> regions{{0, headersEnd}};
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, image.constData() + header.e_phoff + i * sizeof(segment),
                    sizeof(segment));
        // Compared unsigned, so that no offset and size can wrap past the end.
        const quint64 imageSize = quint64(image.size());
        if (segment.p_type == PT_DYNAMIC && segment.p_offset <= imageSize &&
            segment.p_filesz <= imageSize - segment.p_offset)
            regions.append({qint64(segment.p_offset), qint64(segment.p_filesz)});
    }
    return regions;
}

int reportWindows(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestDirectory dir;
    QUserDB db((QString()));
    if (!db.InitTable())
        return 2;
    QLoginDlg login(&db);
    QUserManagerDlg manager(&db);
    QWidget opener;
    QUserAddNew editor(&opener);
    editor.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    for (QWidget *window : std::initializer_list<QWidget *>{&login, &manager, &editor}) {
        window->show();
        QCoreApplication::processEvents();
        if (!window->windowHandle())
            return 3;
        std::printf("%s %d %d %d %d %g\n", window->metaObject()->className(), window->width(),
                    window->height(), window->minimumSizeHint().width(),
                    window->minimumSizeHint().height(), window->windowHandle()->devicePixelRatio());
        window->hide();
    }
    return 0;
}

} // namespace

class TestQtMajor : public QObject
{
    Q_OBJECT

private slots:
    void connectionsResolve();
    void windowsOnDenseScreens_data();
    void windowsOnDenseScreens();
    void probeReadsTheQtMajor_data();
    void probeReadsTheQtMajor();
    void probeSurvivesDamagedFiles();
    void hostRefusesTheOtherQt_data();
    void hostRefusesTheOtherQt();

private:
    // The windows as a child process with only the given screen variables
    // set shows them; empty when it failed.
    QMap<QString, WindowReport> windowsOn(const QStringList &environment);

    QMap<QString, WindowReport> m_reference;
};

// Every connection by signature string is checked at run time only: a signal
// or slot that a Qt major renamed or dropped leaves the button dead with no
// more than a warning.
void TestQtMajor::connectionsResolve()
{
    TestDirectory dir;
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    {
        QUserCtrl ctrl; // the login window and the manager
        QWidget opener;
        QUserAddNew editor(&opener);
        HostWindow host(&ctrl, false);
    }
    qInstallMessageHandler(previous);
    QVERIFY2(warnings().filter(QStringLiteral("connect")).isEmpty(),
             qPrintable(warnings().join(QLatin1Char('\n'))));
}

// The screen's density comes from QT_FONT_DPI here, as a desktop sets it.
// Qt 6 always scales a dense screen by its density (device pixel ratio 1.25,
// 1.5, 2), so the windows keep the sizes they have at 96 DPI and only get
// more pixels. Qt 5 scales only when asked (QT_SCALE_FACTOR, or
// QT_ENABLE_HIGHDPI_SCALING like a host's Qt::AA_EnableHighDpiScaling), and
// then rounds the ratio to a whole number; unscaled, its fonts grow instead
// and the windows grow to hold them.
void TestQtMajor::windowsOnDenseScreens_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<qreal>("qt5Ratio");
    QTest::addColumn<qreal>("qt6Ratio");

    QTest::newRow("96 DPI") << QStringList{"QT_FONT_DPI=96"} << 1.0 << 1.0;
    QTest::newRow("120 DPI") << QStringList{"QT_FONT_DPI=120"} << 1.0 << 1.25;
    QTest::newRow("144 DPI") << QStringList{"QT_FONT_DPI=144"} << 1.0 << 1.5;
    QTest::newRow("192 DPI") << QStringList{"QT_FONT_DPI=192"} << 1.0 << 2.0;
    QTest::newRow("120 DPI, scaling asked for")
        << QStringList{"QT_FONT_DPI=120", "QT_ENABLE_HIGHDPI_SCALING=1"} << 1.0 << 1.25;
    QTest::newRow("144 DPI, scaling asked for")
        << QStringList{"QT_FONT_DPI=144", "QT_ENABLE_HIGHDPI_SCALING=1"} << 2.0 << 1.5;
    QTest::newRow("144 DPI, scaling turned off")
        << QStringList{"QT_FONT_DPI=144", "QT_ENABLE_HIGHDPI_SCALING=0"} << 1.0 << 1.0;
    QTest::newRow("scale factor 2")
        << QStringList{"QT_FONT_DPI=96", "QT_SCALE_FACTOR=2"} << 2.0 << 2.0;
}

void TestQtMajor::windowsOnDenseScreens()
{
    QFETCH(QStringList, environment);
    QFETCH(qreal, qt5Ratio);
    QFETCH(qreal, qt6Ratio);
    const qreal ratio = kQtMajor == 5 ? qt5Ratio : qt6Ratio;

    if (m_reference.isEmpty())
        m_reference = windowsOn({QStringLiteral("QT_FONT_DPI=96")});
    QCOMPARE(m_reference.keys(), QStringList({"QLoginDlg", "QUserAddNew", "QUserManagerDlg"}));
    const QMap<QString, WindowReport> windows = windowsOn(environment);
    QCOMPARE(windows.keys(), m_reference.keys());
    for (auto it = windows.constBegin(); it != windows.constEnd(); ++it) {
        const WindowReport &window = it.value();
        const QSize reference = m_reference.value(it.key()).size;
        const QByteArray what = it.key().toLatin1();
        QVERIFY2(qFuzzyCompare(window.ratio, ratio),
                 qPrintable(QStringLiteral("%1: ratio %2").arg(it.key()).arg(window.ratio)));
        // Nothing is cut off.
        QVERIFY2(window.size.width() >= window.minimum.width() &&
                     window.size.height() >= window.minimum.height(),
                 what.constData());
        if (ratio != 1.0) {
            QVERIFY2(window.size == reference, what.constData());
        } else {
            QVERIFY2(window.size.width() >= reference.width() &&
                         window.size.height() >= reference.height(),
                     what.constData());
        }
    }
}

QMap<QString, WindowReport> TestQtMajor::windowsOn(const QStringList &environment)
{
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : kScreenVariables)
        childEnvironment.remove(QString::fromLatin1(variable));
    for (const QString &assignment : environment)
        childEnvironment.insert(assignment.section(QLatin1Char('='), 0, 0),
                                assignment.section(QLatin1Char('='), 1));
    childEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kReportWindows)});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        qWarning("the window report for %s failed (exit code %d)",
                 qPrintable(environment.join(QLatin1Char(' '))), child.exitCode());
        return {};
    }
    QMap<QString, WindowReport> windows;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 6)
            continue;
        WindowReport window;
        window.size = QSize(fields.at(1).toInt(), fields.at(2).toInt());
        window.minimum = QSize(fields.at(3).toInt(), fields.at(4).toInt());
        window.ratio = fields.at(5).toDouble();
        windows.insert(QString::fromLatin1(fields.at(0)), window);
    }
    return windows;
}

void TestQtMajor::probeReadsTheQtMajor_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("majors");

    QTest::newRow("the plug-in") << kPluginPath << QList<int>{kQtMajor};
    QTest::newRow("the sample host") << kHostPath << QList<int>{kQtMajor};
    QTest::newRow("a plug-in of the other Qt") << kForeignPluginPath << QList<int>{kOtherQtMajor};
    QTest::newRow("a library without Qt")
        << QStringLiteral(USERCTRL_FAKE_QTCORE_PATH) << QList<int>();
    QTest::newRow("a source file") << QStringLiteral(__FILE__) << QList<int>();
    QTest::newRow("a missing file") << kPluginPath + QStringLiteral(".missing") << QList<int>();
    QTest::newRow("a directory") << QFileInfo(kPluginPath).path() << QList<int>();
}

void TestQtMajor::probeReadsTheQtMajor()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, majors);
    QCOMPARE(PluginProbe::qtMajorVersions(path), majors);
}

// Cut short or with any byte of the part the probe reads changed, the file
// never makes the probe read outside it (the sanitizer build watches) nor
// name another Qt.
void TestQtMajor::probeSurvivesDamagedFiles()
{
    QFile file(kPluginPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray image = file.readAll();
    const auto *bytes = reinterpret_cast<const uchar *>(image.constData());
    const QStringList needed = PluginProbe::neededLibraries(bytes, image.size());
    QVERIFY(needed.contains(QStringLiteral("libQt%1Core.so.%1").arg(kQtMajor)));
    const auto plausible = [&needed](const QStringList &names) {
        for (const QString &name : names) {
            if (!needed.contains(name) && name.startsWith(QLatin1String("libQt")) &&
                name.contains(QLatin1String("Core")))
                return false;
        }
        return true;
    };

    QList<qint64> lengths{image.size() - 1};
    for (qint64 length = 1; length < image.size(); length *= 2)
        lengths << length - 1 << length;
    for (const qint64 length : std::as_const(lengths)) {
        QVERIFY2(plausible(PluginProbe::neededLibraries(bytes, length)),
                 qPrintable(QStringLiteral("%1 bytes").arg(length)));
    }

    // Changed names stay names; the offsets, addresses and sizes that lead to
    // them are what could mislead the probe.
    const QList<QPair<qint64, qint64>> regions = probedRegions(image);
    QCOMPARE(regions.size(), 2);
    char *data = image.data();
    bytes = reinterpret_cast<const uchar *>(image.constData());
    for (const auto &region : regions) {
        for (qint64 i = region.first; i < region.first + region.second; ++i) {
            const char original = data[i];
            for (const char changed : {char(original ^ 0xff), char(0), char(0x7f)}) {
                data[i] = changed;
                QVERIFY2(plausible(PluginProbe::neededLibraries(bytes, image.size())),
                         qPrintable(QStringLiteral("byte %1 changed").arg(i)));
            }
            data[i] = original;
        }
    }
}

void TestQtMajor::hostRefusesTheOtherQt_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("a plug-in of the other Qt")
        << kForeignPluginPath << 1
        << QStringLiteral("%1: cannot load the plug-in: %2 was built against Qt %3, this host runs "
                          "Qt %4\n")
               .arg(QStringLiteral(USERCTRL_HOST_NAME), kForeignPluginPath)
               .arg(kOtherQtMajor)
               .arg(QString::fromLatin1(qVersion()));
    QTest::newRow("this build's plug-in") << kPluginPath << 0 << QString();
}

// With --check-plugin the host only loads the library and looks for the
// entry points; it would report the stand-in as fine if it loaded it.
void TestQtMajor::hostRefusesTheOtherQt()
{
    QFETCH(QString, plugin);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    TestDirectory dir;
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(kHostPath, {QStringLiteral("--check-plugin"), QStringLiteral("--plugin"), plugin});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    QCOMPARE(host.exitCode(), exitCode);
    if (exitCode == 0) {
        QCOMPARE(QString::fromUtf8(host.readAllStandardOutput()).trimmed(), plugin);
    } else {
        QVERIFY2(errors.endsWith(message), qPrintable(errors));
        QVERIFY(host.readAllStandardOutput().isEmpty());
    }
}

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], kReportWindows) == 0)
        return reportWindows(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    QApplication app(argc, argv);
    TestQtMajor test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtmajor.moc"
