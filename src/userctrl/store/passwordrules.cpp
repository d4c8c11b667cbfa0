/*
 * Counts a password's characters by stepping through its grapheme boundaries and compares the
 * result with the configured minimum.
 */
#include "passwordrules.h"

#include "usersettings.h"

#include <QTextBoundaryFinder>

int PasswordRules::length(const QString &password)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, password);
    int characters = 0;
    // toNextBoundary() returns -1 past the end, so an empty password counts 0.
    while (boundaries.toNextBoundary() > 0)
        ++characters;
    return characters;
}

int PasswordRules::minimumLength()
{
    return UserSettings::minPasswordLength();
}

bool PasswordRules::isLongEnough(const QString &password)
{
    const int minimum = minimumLength();
    return minimum == 0 || length(password) >= minimum;
}
