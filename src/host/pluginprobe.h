#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Looks into a plug-in file without loading it. Loading a library built
// against another Qt major would run that Qt's initialisers inside this
// process, which ends in an abort deep in Qt; the Qt Core the library was
// linked against tells beforehand.
class PluginProbe
{
public:
    // The DT_NEEDED entries of an ELF shared object of this process's class
    // and byte order, in file order; empty for anything else (not ELF, another
    // platform, truncated or inconsistent), and then loading decides.
    static QStringList neededLibraries(const QString &path);
    // The same for the bytes of such a file.
    static QStringList neededLibraries(const uchar *data, qint64 size);

    // The Qt majors of the libQt<N>Core entries among the needed libraries.
    static QList<int> qtMajorVersions(const QString &path);
};
