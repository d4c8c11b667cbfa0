/*
 * Finds out which shared libraries an ELF file asks for, and from their names which Qt major
 * versions, by parsing the bytes without loading the file. The path version maps the file and
 * passes the bytes to the parser, which goes from the ELF header to the program headers, the
 * dynamic section and the string table. The parser reads through a bounds-checked view, and a read
 * outside the file ends in an empty list. A file without dependencies gives the same result, as
 * does any file in a build for a non-ELF platform.
 */
#include "pluginprobe.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>

#if defined(__ELF__)
#include <elf.h>
#include <link.h>
#endif

namespace {

#if defined(__ELF__)

// The structures are read in the host's own layout, so neededOf() turns away files of the other
// word size or byte order.
constexpr unsigned char kNativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr unsigned char kNativeData = ELFDATA2MSB;
#else
constexpr unsigned char kNativeData = ELFDATA2LSB;
#endif

// A bounds-checked view of the file's bytes.
class FileBytes
{
public:
    FileBytes(const uchar *data, qint64 size) : m_data(data), m_size(quint64(size)) {}

    bool holds(quint64 offset, quint64 length) const
    {
        // The offset is tested first so that the subtraction cannot wrap, whereas offset plus
        // length could. With size 100, offset 96 and length 8, the length exceeds the 4 bytes
        // left.
        return offset <= m_size && length <= m_size - offset;
    }

    // Copies a structure at offset; false when it does not lie in the file.
    template <typename T> bool read(quint64 offset, T *out) const
    {
        if (!holds(offset, sizeof(T)))
            return false;
        // Copied rather than cast, because the offset may not be aligned for T.
        std::memcpy(out, m_data + offset, sizeof(T));
        return true;
    }

    // The NUL-terminated text at offset, looked for within limit bytes.
    bool text(quint64 offset, quint64 limit, QString *out) const
    {
        if (!holds(offset, 0))
            return false;
        limit = qMin(limit, m_size - offset);
        const auto *start = reinterpret_cast<const char *>(m_data + offset);
        const void *end = std::memchr(start, '\0', size_t(limit));
        if (!end)
            return false;
        *out = QString::fromUtf8(start, int(static_cast<const char *>(end) - start));
        return true;
    }

private:
    const uchar *m_data;
    quint64 m_size;
};

// The string table holds the names; the dynamic section gives its address in
// memory, which the loadable segment holding it maps back to the file.
bool fileOffsetOf(const QList<ElfW(Phdr)> &loads, quint64 address, quint64 *offset)
{
    for (const ElfW(Phdr) & load : loads) {
        // Only the part backed by file bytes counts, as a segment can be larger in memory. With
        // p_vaddr 0x2000 and p_offset 0x1000, address 0x2450 maps to offset 0x1450.
        if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz) {
            *offset = load.p_offset + (address - load.p_vaddr);
            return true;
        }
    }
    return false;
}

QStringList neededOf(const FileBytes &file)
{
    ElfW(Ehdr) header;
    if (!file.read(0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != kNativeData ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return {};

    QList<ElfW(Phdr)> loads;
    ElfW(Phdr) dynamic = {};
    bool hasDynamic = false;
    for (quint64 i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!file.read(header.e_phoff + i * sizeof(segment), &segment))
            return {};
        if (segment.p_type == PT_LOAD) {
            loads.append(segment);
        } else if (segment.p_type == PT_DYNAMIC) {
            dynamic = segment;
            hasDynamic = true;
        }
    }
    if (!hasDynamic || !file.holds(dynamic.p_offset, dynamic.p_filesz))
        return {};

    QList<quint64> nameOffsets;
    quint64 stringTableAddress = 0;
    quint64 stringTableSize = 0;
    bool hasStringTable = false;
    for (quint64 at = 0; at + sizeof(ElfW(Dyn)) <= dynamic.p_filesz; at += sizeof(ElfW(Dyn))) {
        ElfW(Dyn) entry;
        if (!file.read(dynamic.p_offset + at, &entry))
            return {};
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == DT_NEEDED) {
            nameOffsets.append(entry.d_un.d_val);
        } else if (entry.d_tag == DT_STRTAB) {
            stringTableAddress = entry.d_un.d_ptr;
            hasStringTable = true;
        } else if (entry.d_tag == DT_STRSZ) {
            stringTableSize = entry.d_un.d_val;
        }
    }
    // Resolved after the loop because the string table entries may follow the names that need
    // them.
    quint64 stringTable = 0;
    if (!hasStringTable || !fileOffsetOf(loads, stringTableAddress, &stringTable))
        return {};

    QStringList names;
    for (const quint64 nameOffset : nameOffsets) {
        QString name;
        // The first test keeps the subtraction from wrapping. One bad name discards the whole list
        // instead of returning part of it.
        if (nameOffset >= stringTableSize ||
            !file.text(stringTable + nameOffset, stringTableSize - nameOffset, &name))
            return {};
        names.append(name);
    }
    return names;
}

#endif // __ELF__

} // namespace

QStringList PluginProbe::neededLibraries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    uchar *data = file.map(0, file.size());
    if (!data)
        return {};
    QStringList names = neededLibraries(data, file.size());
    // The names are copies of the mapped bytes, so they outlive the mapping.
    file.unmap(data);
    return names;
}

QStringList PluginProbe::neededLibraries(const uchar *data, qint64 size)
{
#if defined(__ELF__)
    if (!data || size <= 0)
        return {};
    return neededOf(FileBytes(data, size));
#else
    Q_UNUSED(data)
    Q_UNUSED(size)
    return {};
#endif
}

QList<int> PluginProbe::qtMajorVersions(const QString &path)
{
    // Captures the digits of a name such as libQt5Core.so.5, giving 5; other Qt modules are not
    // counted.
    static const QRegularExpression qtCore(QStringLiteral("^libQt(\\d+)Core"));
    QList<int> majors;
    const QStringList names = neededLibraries(path);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = qtCore.match(name);
        if (match.hasMatch() && !majors.contains(match.captured(1).toInt()))
            majors.append(match.captured(1).toInt());
    }
    // Also empty when the file could not be parsed; loadPlugin() then sees no mismatch and goes on
    // to load it.
    return majors;
}
