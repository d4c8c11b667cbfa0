/*
 * Hands the arguments after the program name to AdminTool, whose result becomes the exit status.
 */
#include "admintool.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(CommandLine::kProgramName);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    AdminTool tool;
    return tool.run(arguments);
}
