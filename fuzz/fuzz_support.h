// fuzz_support.h - what the fuzz targets share: a file held in memory that the
// readers can open by name, and the choice of network sizes for a text input.
#ifndef MAVO_FUZZ_SUPPORT_H
#define MAVO_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mavofuzz {

// A memfd, reachable by fopen through /proc/self/fd/N. Each fopen of the path
// opens the file afresh with its own position, exactly as a file on disk
// would, and nothing touches the disk.
class MemFile {
public:
    explicit MemFile(const char *name);
    ~MemFile();
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    // Replaces the content with size bytes of data.
    void set(const uint8_t *data, size_t size);
    std::string content() const;
    const char *path() const { return m_path.c_str(); }

private:
    int m_fd;
    std::string m_path;
};

// Network sizes for a training or evaluation input: the first two integers of
// its first line when both lie in 1 .. kMaxTextSize, else 2 inputs and 1
// output, so that most inputs reach beyond the header check while the
// network stays small. The hidden layer always has 3 nodes.
struct TextSizes {
    uint32_t numInput;
    uint32_t numOutput;
};
constexpr uint32_t kMaxTextSize = 8;
constexpr uint32_t kHiddenNodes = 3;
TextSizes sizesFromHeader(const uint8_t *data, size_t size);

// Aborts with a message on standard error: a broken property of the code
// under test, reported by libFuzzer as a crash.
[[noreturn]] void fail(const char *what);

} // namespace mavofuzz

#endif
