/* paramfiles.h - the three ways a network's parameters leave and enter mavo:
 * the binary parameter file, the C-source byte table and the CSV parameter
 * file.
 *
 * The parameter image: the four bytes "MAVO", numInput, numHidden and
 * numOutput as little-endian unsigned 32-bit numbers, then the weights and
 * then the thresholds as little-endian IEEE 754 doubles, in the record's
 * order. It is 16 + 8 * (W + T) bytes long, W = numHidden * (numInput +
 * numOutput) and T = numHidden + numOutput. The binary file holds exactly
 * these bytes and the C table prints them.
 *
 * Where a writer's bytes go depends on what the target is:
 * - A regular file (or a name not yet taken) is replaced atomically: the
 *   writer writes a temporary file in the target's folder (unnamed, with
 *   O_TMPFILE, where the file system allows; else ".mavo-XXXXXX"), checks
 *   every write, flushes and syncs it and only then links or renames it into
 *   place. On any failure the target is untouched and no temporary file is
 *   left; an unnamed one is not left even when the process is killed (only
 *   a kill in the moment between naming the finished file and renaming it
 *   over an existing target leaves that name, holding the whole file). The
 *   replaced file gets a new inode: other hard links to it keep the old
 *   content. The folder must be writable, and so must an existing target: a
 *   save never replaces a file that could not be opened for writing. An
 *   existing target keeps its permission bits; a new one gets 0666 less the
 *   umask. A symbolic link is followed and the file it names is replaced;
 *   the link stays.
 * - A name of one of the process's open descriptors (/dev/stdout,
 *   /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written through that
 *   descriptor, in place: what it already holds is not cut, a file opened
 *   for appending is appended to, a pipe gets a stream.
 * - A FIFO, a character device or a socket is opened write-only and
 *   written as a stream.
 * The writers ignore SIGXFSZ when it has its default action, so that a file
 * size limit gives a failed save (0, errno EFBIG) instead of a kill.
 *
 * The readers open their file once and read it from the start, so a pipe,
 * a FIFO or /dev/stdin serves as well as a file. They check the header's
 * sizes before they make anything: a size of 0, node or weight counts
 * reaching 2^32, an image longer than 2^32 - 1 bytes and a regular file too
 * short for the sizes it announces are refused without allocating or
 * drawing a random number. A stream's bytes (or values) are gathered as they
 * arrive, so memory grows with what the stream holds, never with what its
 * header announces, and the record is made once they are all there. A
 * record that is made comes from NNCreate, so a load moves the rand()
 * sequence on by W + T values. The ...Report variants say why a file was
 * refused (see nn_report.h); the plain functions are them with a null
 * report.
 *
 * Path names are passed to the file system unchanged (narrow strings).
 */
#ifndef MAVO_PARAMFILES_H
#define MAVO_PARAMFILES_H

#include <stdint.h>

#include "nnet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the parameter image of net into the file path.
 * Returns: 1 when the whole file was written, synced and put in place, else 0
 * (also for a null record or path and for a record whose image does not fit
 * in 32 bits, which touch no file). */
int NNSave(const NNet *net, const char *path);

/* Reads a binary parameter file. Bytes after the thresholds are ignored;
 * values are taken bit for bit. Refuses a bad magic, a size of 0, sizes whose
 * element counts do not fit in 32 bits and a file shorter than its header
 * demands, before anything is allocated.
 * Returns: a new record the caller frees with NNFree, or null. Sums and
 * activations are 0.0. */
NNet *NNLoad(const char *path);

/* NNLoad that says why it failed: report (when not null) is filled with
 * NN_READ_OK or the reason (line 0: a binary file has no lines). */
NNet *NNLoadReport(const char *path, NNReadReport *report);

/* Returns: the length of the parameter image in bytes, or 0 for a null record,
 * a size of 0, or an image that would not fit in 32 bits. */
uint32_t NNImageSize(const NNet *net);

/* Writes the parameter image into buffer, which holds at least NNImageSize
 * bytes; with a null buffer it only reports the length.
 * Returns: the image length, as NNImageSize gives it. */
uint32_t NNSerialize(const NNet *net, unsigned char *buffer);

/* Writes the parameter image as a C source fragment:
 * "static unsigned char tbl[] = {", rows of up to 16 entries "0x%02x" each
 * after a tab, and "} ;".
 * Returns: 1 when the whole file was written and put in place, else 0. */
int NNSaveCTable(const NNet *net, const char *path);

/* Writes the C table of NNSaveCTable, byte for byte the same, and after it
 * count test vectors for mavo_embed.h's mavoSelfTest: the macros
 * MAVO_TABLE_TESTS (the count) and MAVO_TABLE_TESTS_EXACT (1 when the engine
 * runs the exact sigmoid, 0 with the C library's pow), then
 * "static const unsigned char tbl_tests[]" holding, per vector, its numInput
 * inputs (taken from inputs, count * numInput values) and the numOutput
 * outputs that NNForward computes from them, each double as its 8 bytes,
 * least significant first. The record itself is not changed.
 * Returns: 1 when the whole file was written and put in place, else 0 (also
 * for null inputs, a count of 0, or test vectors too many to count in 32
 * bits). */
int NNSaveCTableTests(const NNet *net, const char *path, const double *inputs,
                      uint32_t count);

/* Writes the network as a CSV parameter file: a label (in code page 932) at
 * the start of every line, the sizes, then one row of weights per input node
 * and per hidden node and a line of thresholds per layer, each value
 * ",%15.7e" in the C locale.
 * Returns: 1 when the whole file was written and put in place, else 0. */
int NNExportCsv(const NNet *net, const char *path);

/* Choices of NNExportCsvFormat beyond the file that NNExportCsv writes. */
enum {
    NN_CSV_EXACT = 1, /* values ",%23.16e": 17 significant digits, so that an
                         import gives back every bit (8 digits do not) */
    NN_CSV_UTF8 = 2   /* the labels in UTF-8 instead of code page 932 */
};

/* NNExportCsv with flags, a combination of NN_CSV_EXACT and NN_CSV_UTF8; 0
 * writes exactly what NNExportCsv writes. NNImportCsv reads every variant.
 * Returns: 1 when the whole file was written and put in place, else 0. */
int NNExportCsvFormat(const NNet *net, const char *path, unsigned flags);

/* Reads a CSV parameter file: lines of any length, CR LF read as LF; the first
 * token of every line is a label and is skipped unread; fields are separated
 * by any run of comma, blank, tab and line feed; sizes convert as atoi and
 * values as atof in the C locale (a word reads as 0.0); extra fields and lines
 * after the output thresholds are ignored.
 * Returns: a new record the caller frees with NNFree, or null for a missing,
 * empty or short line, a size of 0 or a negative one, sizes whose counts or
 * image do not fit in 32 bits, or a file too small to hold that many values. */
NNet *NNImportCsv(const char *path);

/* NNImportCsv that says why it failed: report (when not null) is filled
 * with NN_READ_OK or the reason with its line and field; with
 * report->onWarning set, values with text after the number, words read as 0
 * and ignored extra fields are passed to it. */
NNet *NNImportCsvReport(const char *path, NNReadReport *report);

/* Whether two paths name one existing file (same device and inode), through
 * links, "./" or a descriptor name (/dev/stdout) alike: an output that would
 * overwrite one of a command's inputs. Nothing is opened.
 * Returns: 1 when they do, else 0 (also when either is missing or null). */
int NNSameFile(const char *a, const char *b);

/* Whether a save to path could succeed, found without writing anything: the
 * folder exists and may be written, an existing file may be opened for
 * writing, a descriptor name is open for writing. A long run checks this
 * before it starts, so that its result is not lost at the end.
 * Returns: 1, or 0 with errno set. */
int NNCanWrite(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_PARAMFILES_H */
