#include "hostwindow.h"
#include "iuserctrl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLibrary>
#include <QMessageBox>

#include <cstdio>

namespace {

using CreateFunction = IUserCtrl *(*)();
using DeleteFunction = void (*)(IUserCtrl *);

int fail(const QString &message)
{
    std::fprintf(stderr, "userctrl-host: %s\n", qPrintable(message));
    QMessageBox::critical(nullptr, QStringLiteral("userctrl-host"), message);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("userctrl-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sample host for the userctrl plug-in."));
    parser.addHelpOption();
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"), QStringLiteral("Path of the plug-in library."),
        QStringLiteral("PATH"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("userctrl")));
    parser.addOption(pluginOption);
    parser.process(app);

    QLibrary library(parser.value(pluginOption));
    if (!library.load())
        return fail(QStringLiteral("cannot load the plug-in: %1").arg(library.errorString()));
    const auto create = reinterpret_cast<CreateFunction>(library.resolve("UserCtrlCreate"));
    const auto destroy = reinterpret_cast<DeleteFunction>(library.resolve("UserCtrlDelete"));
    if (!create || !destroy)
        return fail(
            QStringLiteral("%1 lacks UserCtrlCreate or UserCtrlDelete").arg(library.fileName()));

    IUserCtrl *userCtrl = create();
    int result = 0;
    {
        HostWindow window(userCtrl);
        window.show();
        result = app.exec();
    }
    destroy(userCtrl);
    return result;
}
