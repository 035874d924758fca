/*
 * Keeps a fuzz input in an anonymous in-memory file and picks a small network size from the same
 * bytes. set() stores the input, content() reads it back, and both pass explicit offsets, so the
 * descriptor's own position plays no part. A failed create, truncate, read or write ends the
 * process through fail().
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace mavofuzz {

MemFile::MemFile(const char *name)
    : m_fd(memfd_create(name, 0))
{
    if (m_fd < 0)
        fail("memfd_create failed");
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemFile::~MemFile()
{
    close(m_fd);
}

void MemFile::set(const uint8_t *data, size_t size)
{
    // Emptied first, so a shorter input leaves no tail of the previous one.
    if (ftruncate(m_fd, 0) != 0)
        fail("ftruncate failed");
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            fail("pwrite failed");
        done += static_cast<size_t>(n);
    }
}

std::string MemFile::content() const
{
    std::string bytes;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(m_fd, buffer, sizeof buffer, at);
        if (n < 0)
            fail("pread failed");
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return bytes;
}

// Reads one decimal integer after any run of separators, as the readers split
// tokens; gives 0 when the next token is not a plain number in range.
static uint32_t smallNumber(const uint8_t *&p, const uint8_t *end)
{
    while (p < end && (*p == ',' || *p == ' ' || *p == '\t'))
        ++p;
    uint32_t value = 0;
    const uint8_t *start = p;
    // At most four digits are taken, which keeps value at 9999 or below however long the run of
    // digits is.
    while (p < end && *p >= '0' && *p <= '9' && p - start < 4)
        value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    return p > start ? value : 0;
}

TextSizes sizesFromHeader(const uint8_t *data, size_t size)
{
    const uint8_t *p = data;
    const uint8_t *end = data + size;
    uint32_t in = smallNumber(p, end);
    uint32_t out = smallNumber(p, end);
    // "3,2" gives {3, 2}; "9,1" or an empty input gives {2, 1}.
    if (in < 1 || in > kMaxTextSize || out < 1 || out > kMaxTextSize)
        return {2, 1};
    return {in, out};
}

void fail(const char *what)
{
    std::fprintf(stderr, "mavo fuzz: %s\n", what);
    std::abort();
}

} // namespace mavofuzz
