#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Permission levels: a higher number means more rights. Only these three have
// names. The names are UTF-8 source text, so they read the same whatever the
// local code page is; they are also the translation sources (context
// "QObject"), so windows show them through levelDisplayName().
constexpr int kLevelOperator = 4;
constexpr int kLevelAdministrator = 5;
constexpr int kLevelRoot = 9;

// The built-in super-user account, seeded at level 9 into an empty store.
inline const QString kRootName = QStringLiteral("root");

// One object, not a copy in each translation unit that includes this header.
inline const QMap<int, QString> g_mapLevelName = {
    {kLevelOperator, QString::fromUtf8(QT_TRANSLATE_NOOP("QObject", "操作员"))},
    {kLevelAdministrator, QString::fromUtf8(QT_TRANSLATE_NOOP("QObject", "管理员"))},
    {kLevelRoot, QString::fromUtf8(QT_TRANSLATE_NOOP("QObject", "根管理员"))},
};

// The name of a level in the current language; empty for an unnamed level.
inline QString levelDisplayName(int level)
{
    const QString name = g_mapLevelName.value(level);
    return name.isEmpty() ? name : QObject::tr(name.toUtf8().constData());
}
