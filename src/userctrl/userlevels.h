#pragma once

#include <QMap>
#include <QString>

// Permission levels: a higher number means more rights. Only these three have
// names. The names are UTF-8 source text, so they read the same whatever the
// local code page is.
constexpr int kLevelOperator = 4;
constexpr int kLevelAdministrator = 5;
constexpr int kLevelRoot = 9;

static const QMap<int, QString> g_mapLevelName = {
    {kLevelOperator, QString::fromUtf8("操作员")},
    {kLevelAdministrator, QString::fromUtf8("管理员")},
    {kLevelRoot, QString::fromUtf8("根管理员")},
};
