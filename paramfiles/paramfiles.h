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
 * Every writer replaces its target atomically: it writes a temporary file in
 * the target's folder, checks every write, flushes and syncs it and only then
 * renames it over the target. On any failure the target is untouched and the
 * temporary file is removed, so a failure is never half a file. The folder
 * must be writable, and so must an existing target: a save never replaces a
 * file that could not be opened for writing. An existing target keeps
 * its permission bits; a new one gets 0666 less the umask. A symbolic link is
 * followed and the file it names is replaced; the link stays. A target that
 * is a pipe or a device is written directly, since renaming would replace the
 * node itself.
 *
 * The readers check the header's sizes before they make anything: a size of
 * 0, node or weight counts reaching 2^32, an image longer than 2^32 - 1 bytes
 * and a regular file too short for the sizes it announces are refused without
 * allocating or drawing a random number. A record that is made comes from
 * NNCreate, so a load moves the rand() sequence on by W + T values.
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

/* Writes the network as a CSV parameter file: a label (in code page 932) at
 * the start of every line, the sizes, then one row of weights per input node
 * and per hidden node and a line of thresholds per layer, each value
 * ",%15.7e" in the C locale.
 * Returns: 1 when the whole file was written and put in place, else 0. */
int NNExportCsv(const NNet *net, const char *path);

/* Reads a CSV parameter file: lines of any length, CR LF read as LF; the first
 * token of every line is a label and is skipped unread; fields are separated
 * by any run of comma, blank, tab and line feed; sizes convert as atoi and
 * values as atof in the C locale (a word reads as 0.0); extra fields and lines
 * after the output thresholds are ignored.
 * Returns: a new record the caller frees with NNFree, or null for a missing,
 * empty or short line, a size of 0 or a negative one, sizes whose counts or
 * image do not fit in 32 bits, or a file too small to hold that many values. */
NNet *NNImportCsv(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_PARAMFILES_H */
