#pragma once

#include <QByteArray>
#include <QString>

// Reads a password from standard input: at a terminal without echo after a
// prompt on standard error, or, when told to, the first line of whatever
// standard input is. The text is UTF-8, as the store hashes it.
class PasswordReader
{
public:
    enum class Status {
        Ok,
        NotATerminal, // asked to prompt, but standard input is no terminal
        Empty,
        Mismatch, // the two entries at the terminal differ
        TooLong,
        NotText, // not UTF-8
        HasNul,  // holds a NUL byte
        ReadFailed,
    };

    // Longer lines are refused rather than read without end.
    static constexpr int kMaxBytes = 4096;

    explicit PasswordReader(bool fromStandardInput);

    // With confirmPrompt non-empty, a terminal is asked a second time and
    // both entries must be equal.
    Status read(const QString &prompt, const QString &confirmPrompt, QString *password);

private:
    Status readLine(QByteArray *line) const;

    bool m_fromStandardInput;
};
