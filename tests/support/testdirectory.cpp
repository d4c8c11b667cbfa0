/*
 * Switches the process into a new temporary directory and back again.
 */
#include "testdirectory.h"

#include <QDir>

TestDirectory::TestDirectory() : m_previous(QDir::currentPath())
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

TestDirectory::~TestDirectory()
{
    // Members are destroyed after this body, so the process has left the directory before it is
    // deleted.
    QDir::setCurrent(m_previous);
}
