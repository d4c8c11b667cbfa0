#pragma once

#include <QByteArray>

// Stored password values. Two forms exist in the password column:
//  - the hashed form "$pbkdf2-sha256$<count>$<Base64 of the 32-byte key>",
//    PBKDF2-HMAC-SHA-256 of the UTF-8 password with the row's salt;
//  - the older form, the Base64 text of the UTF-8 password itself.
// The hashed form starts with "$", which no Base64 text can start with.
class PasswordHash
{
public:
    static constexpr int kKeyLength = 32;
    static constexpr int kMaxIterations = 10000000;

    // Raw PBKDF2-HMAC-SHA-256; empty on failure or on a count outside 1..kMaxIterations.
    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt,
                                   int iterations, int keyLength = kKeyLength);

    // The hashed form of password with salt at the given count; empty on failure.
    static QByteArray hash(const QByteArray &password, const QByteArray &salt, int iterations);

    // Whether password matches the stored value (either form). Malformed
    // stored values verify false.
    static bool verify(const QByteArray &stored, const QByteArray &password,
                       const QByteArray &salt);

    // Whether the stored value is a well-formed hashed form, which verify()
    // checks by a derivation at its count.
    static bool isHashedForm(const QByteArray &stored);

    // The iteration count of a well-formed hashed form; 0 for anything else.
    static int iterationsOf(const QByteArray &stored);

    // Whether a stored value that verified should be written again: it is in
    // the older form, or hashed with fewer than the given iterations.
    static bool needsRehash(const QByteArray &stored, int iterations);

    // Comparison whose duration does not depend on where the inputs differ.
    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

    // 160 fresh random salt bytes.
    static QByteArray newSalt();

    // The iterations that pbkdf2Sha256 has derived in this process so far:
    // how tests and benchmarks see the work an operation did.
    static quint64 iterationsDerived();
};
