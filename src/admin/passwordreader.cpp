#include "passwordreader.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace {

const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kRestoringSignalCount = std::size(kRestoringSignals);

// The terminal state to put back when a signal ends the program while echo
// is off, and the signal actions it replaced while echo is off.
struct termios g_savedTerminal;
struct sigaction g_previousActions[kRestoringSignalCount];

void restoreTerminalAndResignal(int signalNumber)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void restoreSignalActions()
{
    for (size_t i = 0; i < kRestoringSignalCount; ++i)
        sigaction(kRestoringSignals[i], &g_previousActions[i], nullptr);
}

// Turns echo off; on success echoOn() must follow.
bool echoOff()
{
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = restoreTerminalAndResignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kRestoringSignalCount; ++i) {
        sigaction(kRestoringSignals[i], nullptr, &g_previousActions[i]);
        // A signal the caller ignores (nohup) stays ignored.
        if (g_previousActions[i].sa_handler != SIG_IGN)
            sigaction(kRestoringSignals[i], &action, nullptr);
    }
    struct termios silent = g_savedTerminal;
    silent.c_lflag &= ~tcflag_t(ECHO);
    // Flushing drops anything typed ahead while it was still echoed.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0)
        return true;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    restoreSignalActions();
    return false;
}

void echoOn()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    restoreSignalActions();
}

void writeError(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Overwrites what the buffer held before it is freed.
void wipe(QByteArray *bytes)
{
    bytes->fill('\0');
    bytes->clear();
}

} // namespace

PasswordReader::PasswordReader(bool fromStandardInput) : m_fromStandardInput(fromStandardInput) {}

PasswordReader::Status PasswordReader::read(const QString &prompt, const QString &confirmPrompt,
                                            QString *password)
{
    const bool terminal = isatty(STDIN_FILENO) == 1;
    if (!terminal && !m_fromStandardInput)
        return Status::NotATerminal;
    // Even when reading standard input as told, a terminal there gets no echo.
    if (terminal && !echoOff())
        return Status::ReadFailed;

    QByteArray first;
    QByteArray second;
    if (terminal)
        writeError(prompt);
    Status status = readLine(&first);
    if (terminal)
        writeError(QStringLiteral("\n"));
    if (status == Status::Ok && first.isEmpty())
        status = Status::Empty;
    // Refused by name: Qt 5 converts text up to a NUL byte and Qt 6 past it,
    // so the round trip below would refuse it in one build and take it in
    // the other.
    if (status == Status::Ok && first.contains('\0'))
        status = Status::HasNul;
    if (status == Status::Ok && terminal && !m_fromStandardInput && !confirmPrompt.isEmpty()) {
        writeError(confirmPrompt);
        status = readLine(&second);
        writeError(QStringLiteral("\n"));
        if (status == Status::Ok && second != first)
            status = Status::Mismatch;
    }
    if (terminal)
        echoOn();

    if (status == Status::Ok) {
        const QString text = QString::fromUtf8(first);
        // The round trip fails for invalid UTF-8.
        if (text.toUtf8() == first)
            *password = text;
        else
            status = Status::NotText;
    }
    wipe(&first);
    wipe(&second);
    return status;
}

// One line without its end: "\n" or "\r\n", or the end of input.
PasswordReader::Status PasswordReader::readLine(QByteArray *line) const
{
    line->clear();
    line->reserve(kMaxBytes + 1);
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Status::ReadFailed;
        if (got == 0 || c == '\n')
            break;
        if (line->size() >= kMaxBytes)
            return Status::TooLong;
        line->append(c);
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return Status::Ok;
}
