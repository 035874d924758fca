// test_support.h - small helpers shared by the test suites: a temporary
// folder that cleans up after itself and whole-file read and write.
#ifndef MAVO_TEST_SUPPORT_H
#define MAVO_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <string>

namespace mavotest {

// Whether this test runs many times slower than an optimised native build:
// built unoptimised or with a sanitizer, or run under an emulator (the cross
// test sets MAVO_EMULATED).
inline bool slowRun()
{
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return std::getenv("MAVO_EMULATED") != nullptr;
#endif
}

// The count of a large randomised test: reduced in a slow run, where every
// class of its cases still comes, full otherwise.
inline uint64_t countForThisRun(uint64_t full, uint64_t reduced)
{
    return slowRun() ? reduced : full;
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string &name) const;

private:
    std::string m_path;
};

// Writes bytes to path, replacing the file. Returns false on any failure.
bool writeFile(const std::string &path, const std::string &bytes);
// The whole content of path; empty when it cannot be read.
std::string readFile(const std::string &path);
bool fileExists(const std::string &path);
// Names in folder path (without . and ..), sorted.
std::string listDir(const std::string &path);

} // namespace mavotest

#endif
