/* atomic_file.h - replacing a file all at once.
 *
 * A writer opens an NNAtomicFile for a target path, writes into its stream and
 * then either commits it, which puts the complete new file in place of the
 * target with a single rename, or aborts it. Until a commit succeeds the
 * target keeps its old content; after a failed commit or an abort no
 * temporary file is left behind.
 *
 * The temporary file is created in the folder of the file that will be
 * replaced: a symbolic link is followed to the file it names, so the link
 * stays a link and the rename never crosses a file system. A target that
 * exists and is neither a regular file nor a folder (a pipe, a terminal, a
 * device) cannot be replaced by renaming; it is opened and written directly,
 * as fopen with mode "wb" would.
 *
 * Internal to paramfiles/.
 */
#ifndef MAVO_ATOMIC_FILE_H
#define MAVO_ATOMIC_FILE_H

#include <stdio.h>

typedef struct NNAtomicFile {
    FILE *stream;     /* where the writer writes, binary mode */
    char *targetPath; /* the file that the commit replaces, links followed */
    char *tempPath;   /* the temporary file, or null when writing directly */
} NNAtomicFile;

/* Creates the temporary file for the target path. A new file gets the
 * permission bits 0666 less the umask, as fopen gives; when the target
 * exists, the temporary file takes over its permission bits (and, where the
 * process may, its owner and group).
 * Returns: 1 with file ready for writing, or 0 (nothing created, nothing to
 * release) when the path is a folder, the links cannot be followed, an
 * existing target may not be opened for writing (a read-only file, another
 * user's file) or the folder cannot be written. */
int nnAtomicOpen(NNAtomicFile *file, const char *path);

/* Flushes the stream, syncs the temporary file to disk, closes it and renames
 * it over the target; an error seen by any earlier write of the stream also
 * fails the commit. Releases everything in file, whatever the result.
 * Returns: 1 when the new file is in place, else 0 with the target untouched
 * and the temporary file removed. */
int nnAtomicCommit(NNAtomicFile *file);

/* Closes and removes the temporary file; the target is not touched. Releases
 * everything in file. */
void nnAtomicAbort(NNAtomicFile *file);

#endif /* MAVO_ATOMIC_FILE_H */
