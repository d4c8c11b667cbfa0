/*
 * Derives, formats and checks stored password values. hash() wraps the key from pbkdf2Sha256 in
 * the text form that parseHashed takes apart again, and verify() derives once more with the count
 * found in that text. The salt is not part of the text, so the caller must keep it and pass the
 * same bytes to verify(). The only shared state is an atomic counter of the iterations requested
 * from OpenSSL.
 */
#include "passwordhash.h"

#include <QList>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>

namespace {

const QByteArray kHashedPrefix = QByteArrayLiteral("$pbkdf2-sha256$");
constexpr int kSaltUuids = 10;

std::atomic<quint64> g_iterationsDerived{0};

struct ParsedHash
{
    int iterations = 0;
    QByteArray key;
};

bool isBase64Byte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// Strict parse of "$pbkdf2-sha256$<count>$<key>": exactly these fields, a
// decimal count in 1..kMaxIterations and a canonical Base64 key of 32 bytes.
bool parseHashed(const QByteArray &stored, ParsedHash *out)
{
    if (!stored.startsWith(kHashedPrefix))
        return false;
    const QByteArray rest = stored.mid(kHashedPrefix.size());
    const int separator = rest.indexOf('$');
    // Refuses a missing separator, an empty count and a third field.
    if (separator <= 0 || rest.indexOf('$', separator + 1) != -1)
        return false;
    const QByteArray count = rest.left(separator);
    const QByteArray keyText = rest.mid(separator + 1);

    // At most eight digits keeps the value far from int overflow.
    if (count.size() > 8 || count.startsWith('0'))
        return false;
    // Checked byte by byte because toInt() alone would also take a sign, as in "+1000".
    for (const char c : count) {
        if (c < '0' || c > '9')
            return false;
    }
    const int iterations = count.toInt();
    if (iterations < 1 || iterations > PasswordHash::kMaxIterations)
        return false;

    const auto decoded =
        QByteArray::fromBase64Encoding(keyText, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the key again and comparing leaves one accepted spelling per key: 32 bytes are 44
    // characters with one "=" at the end, and a text without that padding is refused.
    if (!decoded || decoded.decoded.size() != PasswordHash::kKeyLength ||
        decoded.decoded.toBase64() != keyText)
        return false;

    out->iterations = iterations;
    out->key = decoded.decoded;
    return true;
}

} // namespace

QByteArray PasswordHash::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt,
                                      int iterations, int keyLength)
{
    if (iterations < 1 || iterations > kMaxIterations || keyLength < 1)
        return QByteArray();
    QByteArray key(keyLength, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     salt.size(), iterations, EVP_sha256(), keyLength,
                                     reinterpret_cast<unsigned char *>(key.data()));
    // Added whether or not the derivation succeeded; calls refused by the range check above add
    // nothing.
    g_iterationsDerived += quint64(iterations);
    return ok == 1 ? key : QByteArray();
}

QByteArray PasswordHash::hash(const QByteArray &password, const QByteArray &salt, int iterations)
{
    const QByteArray key = pbkdf2Sha256(password, salt, iterations);
    if (key.isEmpty())
        return QByteArray();
    return kHashedPrefix + QByteArray::number(iterations) + '$' + key.toBase64();
}

bool PasswordHash::verify(const QByteArray &stored, const QByteArray &password,
                          const QByteArray &salt)
{
    // Also guards at(0) below, which needs at least one byte.
    if (stored.isEmpty())
        return false;
    // The first byte picks the form: "$" is not a Base64 byte, so a hashed value goes on to the
    // parser, as does any other malformed start.
    if (isBase64Byte(stored.at(0)))
        return constantTimeEquals(stored, password.toBase64());

    ParsedHash parsed;
    if (!parseHashed(stored, &parsed))
        return false;
    // The work depends on the count in the stored value, not on the configured one, and is bounded
    // by kMaxIterations.
    const QByteArray key = pbkdf2Sha256(password, salt, parsed.iterations);
    return !key.isEmpty() && constantTimeEquals(key, parsed.key);
}

bool PasswordHash::isHashedForm(const QByteArray &stored)
{
    ParsedHash parsed;
    return parseHashed(stored, &parsed);
}

int PasswordHash::iterationsOf(const QByteArray &stored)
{
    ParsedHash parsed;
    return parseHashed(stored, &parsed) ? parsed.iterations : 0;
}

// Whatever does not parse as the hashed form counts as due, malformed values included, so call
// this only for a value that verify() has accepted. With 1000 asked for, a stored count of 999 is
// due and 1000 is not.
bool PasswordHash::needsRehash(const QByteArray &stored, int iterations)
{
    ParsedHash parsed;
    if (!parseHashed(stored, &parsed))
        return true;
    return parsed.iterations < iterations;
}

bool PasswordHash::constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // The length is not secret: both forms have a length fixed by the input.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray PasswordHash::newSalt()
{
    QByteArray salt;
    // Each UUID gives 16 bytes, so ten of them make 160.
    salt.reserve(kSaltUuids * 16);
    for (int i = 0; i < kSaltUuids; ++i)
        salt += QUuid::createUuid().toRfc4122();
    return salt;
}

quint64 PasswordHash::iterationsDerived()
{
    return g_iterationsDerived.load();
}
