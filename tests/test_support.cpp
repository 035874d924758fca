/*
 * Gives tests a scratch folder and plain file access on the real file system. TempDir makes its
 * folder on construction, file() only builds paths inside it, and the destructor deletes the tree.
 * The free functions report trouble through their return values: false or an empty string.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

namespace mavotest {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's with a unique suffix.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mavo-test-XXXXXX";
    // mkdtemp writes the final name into its argument, so it needs a mutable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_path = buffer.data();
}

TempDir::~TempDir()
{
    // The path stays empty when mkdtemp failed, so there is nothing to delete.
    if (m_path.empty())
        return;
    std::error_code ec;
    // A test may have taken the write bit off a folder; give it back first.
    for (auto &entry : std::filesystem::recursive_directory_iterator(m_path, ec))
        if (entry.is_directory(ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    // The iterator yields only what lies below m_path, so the top folder needs its own call.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string &name) const { return m_path + "/" + name; }

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so a late write error still shows in the result.
    out.close();
    return static_cast<bool>(out);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string &path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string listDir(const std::string &path)
{
    // Directory order is unspecified; the set sorts the names so that results compare reliably.
    std::set<std::string> names;
    std::error_code ec;
    for (auto &entry : std::filesystem::directory_iterator(path, ec))
        names.insert(entry.path().filename().string());
    std::ostringstream joined;
    for (auto &n : names)
        joined << n << "\n";
    return joined.str();
}

} // namespace mavotest
