#pragma once

#include <QByteArray>

// Whether two passwords are the same key to HMAC-SHA-256, and so to PBKDF2.
// HMAC hashes a key longer than its 64-byte block and pads a shorter one with
// zero bytes, so "secret" and "secret\0" derive the same value. That is a
// property of the algorithm the stored form is defined by, not of our code;
// the harnesses accept it and nothing else.
bool sameHmacKey(const QByteArray &a, const QByteArray &b);
