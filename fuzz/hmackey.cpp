/*
 * Compares two passwords by the 64-byte HMAC block each is turned into.
 */
#include "hmackey.h"

#include <QCryptographicHash>

namespace {

constexpr int kBlockSize = 64;

QByteArray blockKey(const QByteArray &password)
{
    // A 65-byte password becomes its 32-byte digest and 32 zero bytes.
    QByteArray key = password.size() > kBlockSize
                         ? QCryptographicHash::hash(password, QCryptographicHash::Sha256)
                         : password;
    key.append(kBlockSize - key.size(), '\0');
    return key;
}

} // namespace

bool sameHmacKey(const QByteArray &a, const QByteArray &b)
{
    return blockKey(a) == blockKey(b);
}
