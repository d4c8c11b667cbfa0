#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Splits one fuzzer input into fields. A field taken with takeField() is a
// length byte followed by that many bytes (fewer when the input ends first);
// rest() is whatever remains. Every byte string splits somehow, so no input
// is wasted on a format error.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size);

    // The next byte, 0 at the end of the input.
    uint8_t takeByte();
    QByteArray takeField();
    QByteArray rest();

    // Text from bytes either as UTF-8 (invalid sequences become U+FFFD) or as
    // raw UTF-16 in host order, which reaches NULs and lone surrogates too.
    static QString toText(const QByteArray &bytes, bool utf16);

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
