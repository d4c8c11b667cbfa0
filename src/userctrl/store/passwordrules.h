#pragma once

#include <QString>

// The rule for new passwords: at least USERCTRL_MIN_PASSWORD_LENGTH
// characters. A character is what a person sees as one (a grapheme cluster):
// "é" typed as e and a combining accent is one, and so is a character outside
// the Basic Multilingual Plane, which QString holds as two UTF-16 units.
class PasswordRules
{
public:
    static int length(const QString &password);
    // 0 when there is no rule.
    static int minimumLength();
    static bool isLongEnough(const QString &password);
};
