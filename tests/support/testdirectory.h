#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory that becomes the current directory for its
// lifetime; the account database is relative to it.
class TestDirectory
{
public:
    TestDirectory();
    ~TestDirectory();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
