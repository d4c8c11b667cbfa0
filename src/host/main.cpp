#include "hostwindow.h"
#include "iuserctrl.h"
#include "pluginprobe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLibrary>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using CreateFunction = IUserCtrl *(*)();
using DeleteFunction = void (*)(IUserCtrl *);

// libuserctrl for the Qt 5 build, libuserctrl-qt6 for the Qt 6 one.
const QString kPluginName = QStringLiteral(USERCTRL_PLUGIN_NAME);
const QString kHostName = QStringLiteral(USERCTRL_HOST_NAME);
constexpr int kQtMajor = QT_VERSION >> 16;
// Registered by the plug-in's static initialisation when the library loads.
const QString kEnglishTranslation = QStringLiteral(":/translations/userctrl_en.qm");
const QString kChinese = QStringLiteral("zh");
const QString kEnglish = QStringLiteral("en");

int fail(const QString &message, bool showBox)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(kHostName), qPrintable(message));
    if (showBox)
        QMessageBox::critical(nullptr, kHostName, message);
    return 1;
}

// A path given with --plugin is loaded as given. Otherwise the plug-in is looked for
// next to the host (the build tree), then in the library directory of the
// installation the host belongs to, then on the dynamic loader's search path,
// each with the major version the host was built against, which a runtime-only
// installation also provides. Returns the reason when nothing loads.
//
// A given file built against another Qt major is refused before it is loaded.
// The names looked for by default carry the Qt major already (libuserctrl,
// libuserctrl-qt6).
QString loadPlugin(QLibrary &library, const QString &explicitPath)
{
    if (!explicitPath.isEmpty()) {
        const QList<int> majors = PluginProbe::qtMajorVersions(explicitPath);
        for (const int major : majors) {
            if (major != kQtMajor)
                return QStringLiteral("%1 was built against Qt %2, this host runs Qt %3")
                    .arg(explicitPath)
                    .arg(major)
                    .arg(QString::fromLatin1(qVersion()));
        }
        library.setFileName(explicitPath);
        return library.load() ? QString() : library.errorString();
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        QDir(appDir).filePath(kPluginName),
        QDir::cleanPath(appDir + QLatin1Char('/') + QStringLiteral(USERCTRL_HOST_TO_LIBDIR) +
                        QLatin1Char('/') + kPluginName),
        kPluginName,
    };
    QStringList errors;
    for (const QString &candidate : candidates) {
        library.setFileNameAndVersion(candidate, USERCTRL_PLUGIN_MAJOR_VERSION);
        if (library.load())
            return QString();
        errors << library.errorString();
    }
    return errors.join(QStringLiteral("; "));
}

// QGuiApplication takes -plugin/--plugin for its own generic plug-ins and
// removes it from the arguments, so "--plugin PATH" is renamed to its alias
// "--library PATH" before the application object sees it.
std::vector<char *> renamePluginOption(int argc, char *argv[])
{
    static char library[] = "--library";
    static std::string joined;
    std::vector<char *> args(argv, argv + argc);
    for (char *&arg : args) {
        const std::string text = arg;
        if (text == "--plugin" || text == "-plugin") {
            arg = library;
        } else if (text.rfind("--plugin=", 0) == 0) {
            joined = "--library=" + text.substr(9);
            arg = joined.data();
        }
    }
    args.push_back(nullptr);
    return args;
}

// The options, built once for the parser of whichever application object
// parses the command line.
struct HostOptions
{
    QCommandLineOption library{
        {QStringLiteral("plugin"), QStringLiteral("library")},
        QStringLiteral("Path of the plug-in library (default: next to the host, then the "
                       "installation's library directory, then the loader's search path)."),
        QStringLiteral("PATH")};
    QCommandLineOption check{
        QStringLiteral("check-plugin"),
        QStringLiteral("Load the plug-in, print the file it came from and exit.")};
    QCommandLineOption language{
        QStringLiteral("lang"),
        QStringLiteral("Language of the windows: zh (Chinese, default) or en (English)."),
        QStringLiteral("LANG"), kChinese};
};

void setUpParser(QCommandLineParser &parser, const HostOptions &options)
{
    QCoreApplication::setApplicationName(kHostName);
    QCoreApplication::setApplicationVersion(QStringLiteral(USERCTRL_HOST_VERSION));
    parser.setApplicationDescription(QStringLiteral("Sample host for the userctrl plug-in."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.library);
    parser.addOption(options.check);
    parser.addOption(options.language);
}

// Whether the command line asks only for the help or the version, which
// need no display.
bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<char *> args = renamePluginOption(argc, argv);
    const HostOptions options;
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, args.data());
        QCommandLineParser parser;
        setUpParser(parser, options);
        parser.process(core); // prints and exits
        return 0;
    }

    QApplication app(argc, args.data());
    QCommandLineParser parser;
    setUpParser(parser, options);
    parser.process(app);
    // The check opens no window, so that it also serves unattended runs.
    const bool checkOnly = parser.isSet(options.check);
    const QString language = parser.value(options.language);
    if (language != kChinese && language != kEnglish)
        return fail(QStringLiteral("unknown language \"%1\" (zh or en)").arg(language), !checkOnly);
    const bool english = language == kEnglish;

    QLibrary library;
    const QString loadError = loadPlugin(library, parser.value(options.library));
    if (!loadError.isEmpty())
        return fail(QStringLiteral("cannot load the plug-in: %1").arg(loadError), !checkOnly);
    const auto create = reinterpret_cast<CreateFunction>(library.resolve("UserCtrlCreate"));
    const auto destroy = reinterpret_cast<DeleteFunction>(library.resolve("UserCtrlDelete"));
    if (!create || !destroy)
        return fail(
            QStringLiteral("%1 lacks UserCtrlCreate or UserCtrlDelete").arg(library.fileName()),
            !checkOnly);
    // Installed before UserCtrlCreate, which builds the windows. Declared
    // after the library, so it goes first: its data may live in the library.
    QTranslator translator;
    if (english) {
        if (!translator.load(kEnglishTranslation))
            return fail(QStringLiteral("%1 has no %2").arg(library.fileName(), kEnglishTranslation),
                        !checkOnly);
        QCoreApplication::installTranslator(&translator);
    }
    if (checkOnly) {
        std::printf("%s\n", qPrintable(library.fileName()));
        return 0;
    }

    IUserCtrl *userCtrl = create();
    int result = 0;
    {
        HostWindow window(userCtrl, english);
        window.show();
        result = app.exec();
    }
    destroy(userCtrl);
    return result;
}
