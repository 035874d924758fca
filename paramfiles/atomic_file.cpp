/* atomic_file.cpp - write to a temporary file beside the target, sync it and
 * rename it over the target, so that a failed save never destroys the file
 * that was there. */
#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

/* The kernel itself gives up after 40 links in a row. */
const int kMaxLinks = 40;
const int kMaxTempAttempts = 100;
const char kTempPrefix[] = ".mavo-";
const size_t kTempSuffixLength = 6;

}

static char *copyString(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

/* Length of the folder part of path, without the last slash; 0 for a bare
 * name. A file right under the root keeps its slash as folder "/". */
static size_t folderLength(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (!slash)
        return 0;
    return slash == path ? 1 : static_cast<size_t>(slash - path);
}

/* The path of name in the folder that holds path: "<folder>/<name>", or
 * name alone for a bare path. Returns: a string to free, or null. */
static char *siblingPath(const char *path, const char *name)
{
    size_t folder = folderLength(path);
    size_t nameLength = strlen(name);
    char *joined = static_cast<char *>(malloc(folder + 1 + nameLength + 1));
    if (!joined)
        return nullptr;
    memcpy(joined, path, folder);
    size_t at = folder;
    if (folder > 0 && !(folder == 1 && path[0] == '/'))
        joined[at++] = '/';
    memcpy(joined + at, name, nameLength + 1);
    return joined;
}

/* The text of the symbolic link at path, or null. */
static char *readLinkText(const char *path, off_t announced)
{
    size_t capacity = announced > 0 ? static_cast<size_t>(announced) + 1 : 256;
    for (;;) {
        char *text = static_cast<char *>(malloc(capacity));
        if (!text)
            return nullptr;
        ssize_t length = readlink(path, text, capacity);
        if (length < 0) {
            free(text);
            return nullptr;
        }
        if (static_cast<size_t>(length) < capacity) {
            text[length] = '\0';
            return text;
        }
        /* The link grew between lstat and readlink, or lstat gave no size. */
        free(text);
        capacity *= 2;
    }
}

/* Follows path through any chain of symbolic links to the name of the file
 * that a write would reach. *exists tells whether that file is there; if so,
 * *info holds its status. A link whose file is missing resolves to the
 * missing name, which a save then creates, as fopen would.
 * Returns: the resolved path to free, or null. */
static char *resolveTarget(const char *path, struct stat *info, int *exists)
{
    char *current = copyString(path, strlen(path));
    for (int links = 0; current && links <= kMaxLinks; ++links) {
        if (lstat(current, info) != 0) {
            if (errno != ENOENT)
                break;
            *exists = 0;
            return current;
        }
        if (!S_ISLNK(info->st_mode)) {
            *exists = 1;
            return current;
        }
        char *text = readLinkText(current, info->st_size);
        if (!text)
            break;
        char *next;
        if (text[0] == '/') {
            next = text;
        } else {
            /* A relative link is taken from the folder that holds the link. */
            next = siblingPath(current, text);
            free(text);
        }
        free(current);
        current = next;
    }
    free(current);
    return nullptr;
}

/* Fills letters with characters for a temporary name. Uses the kernel's
 * random source, never rand(): a save must not move the caller's random
 * sequence on. */
static void randomLetters(char *letters, size_t count)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[16];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        static unsigned counter = 0;
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20)
                       ^ (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
        for (size_t i = 0; i < sizeof noise; ++i) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            noise[i] = static_cast<unsigned char>(mix >> 56);
        }
    }
    for (size_t i = 0; i < count; ++i)
        letters[i] = kAlphabet[noise[i % sizeof noise] % (sizeof kAlphabet - 1)];
}

/* Creates a new, empty file "<folder>/.mavo-XXXXXX" that did not exist
 * before. The mode 0666 goes through the umask (and any default ACL of the
 * folder) exactly as for a file that fopen creates.
 * Returns: the open descriptor with *tempPath set, or -1. */
static int createTemp(const char *target, char **tempPath)
{
    char pattern[sizeof kTempPrefix + kTempSuffixLength];
    memcpy(pattern, kTempPrefix, sizeof kTempPrefix - 1);
    memset(pattern + sizeof kTempPrefix - 1, 'X', kTempSuffixLength);
    pattern[sizeof pattern - 1] = '\0';
    char *name = siblingPath(target, pattern);
    if (!name)
        return -1;
    const size_t at = strlen(name) - kTempSuffixLength;
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        randomLetters(name + at, kTempSuffixLength);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *tempPath = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    free(name);
    return -1;
}

static void release(NNAtomicFile *file)
{
    free(file->targetPath);
    free(file->tempPath);
    file->stream = nullptr;
    file->targetPath = nullptr;
    file->tempPath = nullptr;
}

int nnAtomicOpen(NNAtomicFile *file, const char *path)
{
    file->stream = nullptr;
    file->targetPath = nullptr;
    file->tempPath = nullptr;
    if (!path || !*path)
        return 0;

    struct stat info;
    int exists = 0;
    char *target = resolveTarget(path, &info, &exists);
    if (!target)
        return 0;

    if (exists && S_ISDIR(info.st_mode)) {
        free(target);
        return 0;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        /* A pipe or device: renaming over it would replace the node itself. */
        file->stream = fopen(target, "wb");
        if (!file->stream) {
            free(target);
            return 0;
        }
        file->targetPath = target;
        return 1;
    }

    if (exists) {
        /* Renaming needs only the folder's permission, so a read-only file
         * or another user's file would be replaced where opening it for
         * writing is refused. Ask the file itself first; opening it without
         * O_TRUNC changes nothing. */
        int probe = open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            free(target);
            return 0;
        }
        close(probe);
    }

    char *tempPath = nullptr;
    int fd = createTemp(target, &tempPath);
    if (fd < 0) {
        free(target);
        return 0;
    }
    int ok = 1;
    if (exists) {
        /* Owner first: changing the owner may clear the set-id bits. The owner
         * can only be given back by a privileged process; elsewhere the file
         * becomes the writer's, as a copy would. */
        if (info.st_uid != geteuid() || info.st_gid != getegid())
            (void)!fchown(fd, info.st_uid, info.st_gid);
        if (fchmod(fd, info.st_mode & 07777) != 0)
            ok = 0;
    }
    FILE *stream = ok ? fdopen(fd, "wb") : nullptr;
    if (!stream) {
        close(fd);
        unlink(tempPath);
        free(tempPath);
        free(target);
        return 0;
    }
    file->stream = stream;
    file->targetPath = target;
    file->tempPath = tempPath;
    return 1;
}

/* Makes the rename itself durable. A folder that cannot be synced does not
 * undo a save that is already in place, so the result is not looked at. */
static void syncFolder(const char *target)
{
    size_t folder = folderLength(target);
    char *name = folder > 0 ? copyString(target, folder) : copyString(".", 1);
    if (!name)
        return;
    int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
    free(name);
}

int nnAtomicCommit(NNAtomicFile *file)
{
    if (!file->stream) {
        release(file);
        return 0;
    }
    int ok = !ferror(file->stream);
    if (fflush(file->stream) != 0)
        ok = 0;
    if (file->tempPath && fsync(fileno(file->stream)) != 0)
        ok = 0;
    if (fclose(file->stream) != 0)
        ok = 0;
    file->stream = nullptr;
    if (file->tempPath) {
        if (ok && rename(file->tempPath, file->targetPath) != 0)
            ok = 0;
        if (ok)
            syncFolder(file->targetPath);
        else
            unlink(file->tempPath);
    }
    release(file);
    return ok;
}

void nnAtomicAbort(NNAtomicFile *file)
{
    if (file->stream)
        fclose(file->stream);
    if (file->tempPath)
        unlink(file->tempPath);
    release(file);
}
