#pragma once

#include <QString>

// One account as handed between the store and the windows. The store never
// fills strPassword; the editor fills it with what the user typed.
struct UserRecord
{
    QString strName;
    QString strPassword;
    QString strPosition;
    int nLevel = 0;
};
