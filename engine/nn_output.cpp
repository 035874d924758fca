/* nn_output.cpp - write to a temporary file beside the target, sync it and
 * put it in place, so that a failed save never destroys the file that was
 * there; write through a descriptor or into a stream where the target is one. */
#include "nn_output.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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

/* The folder that holds path: its folder part, or "." for a bare name.
 * Returns: a string to free, or null. */
static char *folderName(const char *path)
{
    const size_t folder = folderLength(path);
    return folder > 0 ? copyString(path, folder) : copyString(".", 1);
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

/* A fresh temporary name "<folder>/.mavo-XXXXXX" beside target, the X
 * random letters. Returns: a string to free, or null. */
static char *tempSibling(const char *target)
{
    char name[sizeof kTempPrefix + kTempSuffixLength];
    memcpy(name, kTempPrefix, sizeof kTempPrefix - 1);
    randomLetters(name + sizeof kTempPrefix - 1, kTempSuffixLength);
    name[sizeof name - 1] = '\0';
    return siblingPath(target, name);
}

/* Creates a new, empty file "<folder>/.mavo-XXXXXX" that did not exist
 * before. The mode 0666 goes through the umask (and any default ACL of the
 * folder) exactly as for a file that fopen creates.
 * Returns: the open descriptor with *tempPath set, or -1. */
static int createTemp(const char *target, char **tempPath)
{
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        char *name = tempSibling(target);
        if (!name)
            return -1;
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *tempPath = name;
            return fd;
        }
        const int cause = errno;
        free(name);
        if (cause != EEXIST) {
            errno = cause;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

static void release(NNAtomicFile *file)
{
    free(file->targetPath);
    free(file->tempPath);
    file->stream = nullptr;
    file->fd = -1;
    file->targetPath = nullptr;
    file->tempPath = nullptr;
}

/* A file size limit must give a write error, not a kill that leaves a half
 * written file behind. Only the default action is changed: a handler or an
 * explicit choice of the program stays. */
static void ignoreFileSizeSignal()
{
    struct sigaction current;
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
        && !(current.sa_flags & SA_SIGINFO)) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

/* The descriptor that path names, if it is one of the names Linux gives the
 * process's own descriptors. Returns: the descriptor, or -1. */
static int namedDescriptor(const char *path)
{
    if (strcmp(path, "/dev/stdin") == 0)
        return 0;
    if (strcmp(path, "/dev/stdout") == 0)
        return 1;
    if (strcmp(path, "/dev/stderr") == 0)
        return 2;
    char own[64];
    snprintf(own, sizeof own, "/proc/%ld/fd/", static_cast<long>(getpid()));
    const char *prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", own};
    for (const char *prefix : prefixes) {
        size_t n = strlen(prefix);
        if (strncmp(path, prefix, n) != 0)
            continue;
        const char *digits = path + n;
        if (!*digits)
            return -1;
        long fd = 0;
        for (const char *p = digits; *p; ++p) {
            if (*p < '0' || *p > '9' || fd > 1000000)
                return -1;
            fd = fd * 10 + (*p - '0');
        }
        return static_cast<int>(fd);
    }
    return -1;
}

int nnStatPath(const char *path, struct stat *info)
{
    if (!path)
        return 0;
    const int described = namedDescriptor(path);
    return (described >= 0 ? fstat(described, info) : stat(path, info)) == 0;
}

int nnNamesOpenFile(const char *path, int fd)
{
    struct stat open, named;
    if (fstat(fd, &open) != 0 || !nnStatPath(path, &named))
        return 0;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

/* The status flags of the descriptor fd, which must be open for writing.
 * Returns: the flags, or -1 with errno set (EBADF for a descriptor open only
 * for reading). */
static int writableDescriptorFlags(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return flags;
}

/* Whether the existing file target may be opened for writing. Renaming needs
 * only the folder's permission, so a read-only file or another user's file
 * would be replaced where opening it for writing is refused: the file itself
 * is asked. Opening it without O_TRUNC changes nothing.
 * Returns: 1, or 0 with errno set. */
static int mayOpenForWriting(const char *target)
{
    const int probe = open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return 0;
    close(probe);
    return 1;
}

/* Frees target on a failure path, keeping errno. Returns: 0. */
static int dropTarget(char *target)
{
    const int cause = errno;
    free(target);
    errno = cause;
    return 0;
}

static int openTarget(NNAtomicFile *file, const char *path, int withStream)
{
    file->stream = nullptr;
    file->fd = -1;
    file->kind = NN_TARGET_REPLACE;
    file->existed = 0;
    file->unnamed = 0;
    file->start = -1;
    file->targetPath = nullptr;
    file->tempPath = nullptr;
    file->error = 0;
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    ignoreFileSizeSignal();

    const int described = namedDescriptor(path);
    if (described >= 0) {
        /* Written in place through a copy of the descriptor. */
        const int flags = writableDescriptorFlags(described);
        if (flags < 0)
            return 0;
        const int fd = fcntl(described, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            return 0;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            file->start = (flags & O_APPEND) ? static_cast<int64_t>(info.st_size)
                                             : static_cast<int64_t>(lseek(fd, 0, SEEK_CUR));
        file->fd = fd;
        file->kind = NN_TARGET_IN_PLACE;
    } else {
        struct stat info;
        int exists = 0;
        char *target = resolveTarget(path, &info, &exists);
        if (!target)
            return 0;
        if (exists && S_ISDIR(info.st_mode)) {
            free(target);
            errno = EISDIR;
            return 0;
        }
        if (exists && !S_ISREG(info.st_mode)) {
            /* A FIFO, a device or a socket: renaming over it would replace
             * the node itself. Write-only, so that a reader that leaves ends
             * the writing. */
            int fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return dropTarget(target);
            file->fd = fd;
            file->kind = NN_TARGET_STREAM;
            file->targetPath = target;
        } else {
            if (exists && !mayOpenForWriting(target))
                return dropTarget(target);
            int fd = -1;
            char *tempPath = nullptr;
#ifdef O_TMPFILE
            /* An unnamed file gets its name through /proc/self/fd; without
             * /proc it could never be put in place. */
            if (access("/proc/self/fd", X_OK) == 0) {
                char *name = folderName(target);
                if (name) {
                    fd = open(name, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
                    free(name);
                }
                if (fd >= 0)
                    file->unnamed = 1;
                else if (errno == EACCES || errno == EROFS || errno == ENOENT || errno == ENOTDIR
                         || errno == ENOSPC || errno == EDQUOT)
                    return dropTarget(target);
            }
#endif
            if (fd < 0)
                fd = createTemp(target, &tempPath);
            if (fd < 0)
                return dropTarget(target);
            int ok = 1;
            if (exists) {
                /* Owner first: changing the owner may clear the set-id bits.
                 * The owner can only be given back by a privileged process;
                 * elsewhere the file becomes the writer's, as a copy would. */
                if (info.st_uid != geteuid() || info.st_gid != getegid())
                    (void)!fchown(fd, info.st_uid, info.st_gid);
                if (fchmod(fd, info.st_mode & 07777) != 0)
                    ok = 0;
            }
            if (!ok) {
                const int cause = errno;
                close(fd);
                if (tempPath)
                    unlink(tempPath);
                free(tempPath);
                free(target);
                errno = cause;
                return 0;
            }
            file->fd = fd;
            file->existed = exists;
            file->targetPath = target;
            file->tempPath = tempPath;
        }
    }
    if (withStream) {
        file->stream = fdopen(file->fd, "wb");
        if (!file->stream) {
            const int cause = errno;
            nnAtomicAbort(file);
            errno = cause;
            return 0;
        }
    }
    return 1;
}

int nnTargetWritable(const char *path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    const int described = namedDescriptor(path);
    if (described >= 0)
        return writableDescriptorFlags(described) >= 0;
    struct stat info;
    int exists = 0;
    char *target = resolveTarget(path, &info, &exists);
    if (!target)
        return 0;
    int ok = 1;
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        ok = 0;
    } else if (exists && !S_ISREG(info.st_mode)) {
        /* Opening a FIFO would wait for its reader: ask for permission only. */
        ok = access(target, W_OK) == 0;
    } else {
        ok = !exists || mayOpenForWriting(target);
        if (ok) {
            char *name = folderName(target);
            struct stat folderInfo;
            if (!name) {
                ok = 0;
            } else if (stat(name, &folderInfo) != 0) {
                ok = 0;
            } else if (!S_ISDIR(folderInfo.st_mode)) {
                errno = ENOTDIR;
                ok = 0;
            } else if (access(name, W_OK | X_OK) != 0) {
                ok = 0;
            }
            free(name);
        }
    }
    const int cause = errno;
    free(target);
    errno = cause;
    return ok;
}

int nnAtomicOpen(NNAtomicFile *file, const char *path)
{
    return openTarget(file, path, 1);
}

int nnAtomicOpenRaw(NNAtomicFile *file, const char *path)
{
    return openTarget(file, path, 0);
}

/* Makes the rename itself durable. A folder that cannot be synced does not
 * undo a save that is already in place, so the result is not looked at. */
static void syncFolder(const char *target)
{
    char *name = folderName(target);
    if (!name)
        return;
    int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
    free(name);
}

/* Flushes and closes the stream or the descriptor, syncing a temporary file.
 * Returns: 1, or 0 with file->error set. */
static int finishWriting(NNAtomicFile *file)
{
    int ok = !file->error;
    if (file->stream) {
        if (ferror(file->stream))
            ok = 0;
        if (fflush(file->stream) != 0 && !file->error)
            file->error = errno;
    }
    if (file->kind == NN_TARGET_REPLACE && fsync(file->fd) != 0 && !file->error)
        file->error = errno;
    if (file->error)
        ok = 0;
    if (!ok && !file->error)
        file->error = EIO;
    return ok;
}

/* Closes what is open, leaving any named temporary file in place. */
static void closeOutput(NNAtomicFile *file)
{
    if (file->stream)
        fclose(file->stream);
    else if (file->fd >= 0)
        close(file->fd);
    file->stream = nullptr;
    file->fd = -1;
}

/* Links the unnamed temporary file at name. Returns: 1, or 0 with errno. */
static int linkUnnamed(int fd, const char *name)
{
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

/* Puts the temporary file at the target; replace says whether an existing
 * file there may be replaced. Returns: 1, or 0 with errno set. */
static int putInPlace(NNAtomicFile *file, int replace)
{
    if (file->unnamed) {
        if (!replace)
            return linkUnnamed(file->fd, file->targetPath);
        /* linkat cannot replace a name: link under a temporary name, then
         * rename that over the target. */
        if (linkUnnamed(file->fd, file->targetPath))
            return 1;
        if (errno != EEXIST)
            return 0;
        for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
            char *name = tempSibling(file->targetPath);
            if (!name)
                return 0;
            if (linkUnnamed(file->fd, name)) {
                const int renamed = rename(name, file->targetPath) == 0;
                const int cause = errno;
                if (!renamed)
                    unlink(name);
                free(name);
                errno = cause;
                return renamed;
            }
            const int cause = errno;
            free(name);
            if (cause != EEXIST) {
                errno = cause;
                return 0;
            }
        }
        errno = EEXIST;
        return 0;
    }
    if (replace)
        return rename(file->tempPath, file->targetPath) == 0;
    /* A hard link never replaces a name; the temporary name then goes. */
    if (link(file->tempPath, file->targetPath) != 0)
        return 0;
    unlink(file->tempPath);
    return 1;
}

static int commit(NNAtomicFile *file, int replace)
{
    if (file->fd < 0) {
        release(file);
        errno = EBADF;
        return 0;
    }
    int ok = finishWriting(file);
    if (file->kind != NN_TARGET_REPLACE) {
        closeOutput(file);
        const int cause = file->error;
        release(file);
        errno = cause;
        return ok;
    }
    if (ok && !putInPlace(file, replace)) {
        file->error = errno;
        ok = 0;
    }
    if (ok)
        syncFolder(file->targetPath);
    closeOutput(file);
    if (file->tempPath && !ok)
        unlink(file->tempPath);
    const int cause = file->error;
    release(file);
    errno = cause;
    return ok;
}

int nnAtomicCommit(NNAtomicFile *file)
{
    return commit(file, 1);
}

int nnAtomicCommitNew(NNAtomicFile *file)
{
    if (file->kind != NN_TARGET_REPLACE || file->existed) {
        nnAtomicAbort(file);
        return 0;
    }
    return commit(file, 0);
}

void nnAtomicAbort(NNAtomicFile *file)
{
    const int cause = errno;
    closeOutput(file);
    if (file->tempPath)
        unlink(file->tempPath);
    release(file);
    errno = cause;
}
