/* nn_output.h - writing an output file so that nothing the user has is lost.
 *
 * A writer opens an NNAtomicFile for a target path, writes into it and then
 * either commits it or aborts it. What the target is decides how:
 * - A regular file, or a name that does not exist yet, is replaced all at
 *   once: the new content goes into a temporary file in the target's folder
 *   (an unnamed O_TMPFILE where the file system has it, else a named
 *   ".mavo-XXXXXX"), which the commit syncs and then links or renames into
 *   place. Until then the target keeps its old content; after an abort or a
 *   failed commit no temporary file is left, and an unnamed one is not left
 *   even when the process is killed. (Replacing an existing file takes a name
 *   for the finished file and a rename; a kill between those two calls
 *   leaves that name, holding the whole new file.) The replaced file gets a new inode: other
 *   hard links to the old one keep the old content. A symbolic link is
 *   followed, and the file it names is replaced; the link stays.
 * - A name for an open descriptor of this process (/dev/stdout, /dev/stderr,
 *   /dev/fd/N, /proc/self/fd/N) is written through that descriptor, in
 *   place: nothing it already holds is cut, a file opened for appending is
 *   appended to, and a pipe gets the bytes as a stream.
 * - A FIFO, a character device or a socket is opened write-only and written
 *   as a stream (opening a FIFO waits for its reader, as a shell's > does).
 * The first open also ignores SIGXFSZ when it has its default action, so
 * that a file size limit (ulimit -f) makes a write fail with EFBIG, which is
 * reported, instead of killing the process.
 *
 * Internal to engine/ and paramfiles/.
 */
#ifndef MAVO_NN_OUTPUT_H
#define MAVO_NN_OUTPUT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    NN_TARGET_REPLACE = 0,  /* a temporary file put in place by the commit */
    NN_TARGET_IN_PLACE = 1, /* an open descriptor of the process */
    NN_TARGET_STREAM = 2    /* a FIFO, device or socket */
};

typedef struct NNAtomicFile {
    FILE *stream;     /* binary mode, over fd; null for nnAtomicOpenRaw */
    int fd;           /* where the bytes go */
    int kind;         /* NN_TARGET_* */
    int existed;      /* NN_TARGET_REPLACE: the target was there at open */
    int unnamed;      /* the temporary file is an O_TMPFILE */
    int64_t start;    /* NN_TARGET_IN_PLACE into a regular file: where the
                         first byte goes, or -1 when unknown */
    char *targetPath; /* the file that the commit replaces, links followed */
    char *tempPath;   /* the named temporary file, or null */
    int error;        /* errno of the first failure, or 0 */
} NNAtomicFile;

/* Prepares writing to path. A replaced file keeps the permission bits (and,
 * where the process may, the owner and group) of the target; a new one gets
 * 0666 less the umask, as fopen gives.
 * Returns: 1 with file ready, or 0 with errno set (nothing created, nothing
 * to release) when the path is empty or a folder, the links cannot be
 * followed, an existing target may not be opened for writing (a read-only
 * file, another user's file), the folder cannot be written or a descriptor
 * named is not open for writing. */
int nnAtomicOpen(NNAtomicFile *file, const char *path);

/* nnAtomicOpen without a stream: the caller writes to file->fd itself. */
int nnAtomicOpenRaw(NNAtomicFile *file, const char *path);

struct stat;

/* The status of the file path names: for a name of an open descriptor that
 * of the descriptor, else stat(2) with links followed.
 * Returns: 1, or 0 with errno set. */
int nnStatPath(const char *path, struct stat *info);

/* Returns: 1 when path names the same file as the descriptor fd (device and
 * inode; through links, "./" or a descriptor name alike), else 0. */
int nnNamesOpenFile(const char *path, int fd);

/* Whether a writer could put a file at path, found without writing: the
 * folder exists and may be written, an existing target may be opened for
 * writing, a descriptor named is open for writing.
 * Returns: 1, or 0 with errno set. */
int nnTargetWritable(const char *path);

/* Flushes the stream and, for a replaced file, syncs the temporary file and
 * puts it in place; an error seen by any earlier write also fails the
 * commit. Releases everything in file, whatever the result.
 * Returns: 1 when the content is in place, else 0 with errno set, the target
 * untouched and the temporary file removed. */
int nnAtomicCommit(NNAtomicFile *file);

/* nnAtomicCommit for a target that did not exist at open: puts the file in
 * place only if the name is still free, never replacing anything. For any
 * other target it is nnAtomicAbort, returning 0. */
int nnAtomicCommitNew(NNAtomicFile *file);

/* Closes and removes the temporary file; the target is not touched. Releases
 * everything in file. */
void nnAtomicAbort(NNAtomicFile *file);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NN_OUTPUT_H */
