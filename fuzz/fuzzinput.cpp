/*
 * Cuts a fuzzer's bytes into fields from front to back, with m_pos marking the first byte not yet
 * taken.
 */
#include "fuzzinput.h"

#include <algorithm>
#include <cstring>

FuzzInput::FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

uint8_t FuzzInput::takeByte()
{
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

QByteArray FuzzInput::takeField()
{
    const size_t length = std::min<size_t>(takeByte(), m_size - m_pos);
    QByteArray field(reinterpret_cast<const char *>(m_data + m_pos), int(length));
    m_pos += length;
    return field;
}

QByteArray FuzzInput::rest()
{
    QByteArray field(reinterpret_cast<const char *>(m_data + m_pos), int(m_size - m_pos));
    m_pos = m_size;
    return field;
}

QString FuzzInput::toText(const QByteArray &bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes);
    // An odd last byte is dropped: 5 bytes give 2 units. The copy is bytewise because the source
    // need not be aligned for QChar.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), size_t(text.size()) * sizeof(QChar));
    return text;
}
