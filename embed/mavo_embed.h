/* mavo_embed.h - run a trained mavo network from its parameter image inside
 * another program: one C99 header, no dependency on the rest of mavo.
 *
 * Usage. In exactly one C or C++ source file of your program write
 *
 *     #define MAVO_EMBED_IMPLEMENTATION
 *     #include "mavo_embed.h"
 *
 * to compile the functions there; every other file includes the header
 * without the define and gets the declarations only. Link with the maths
 * library (-lm) for pow.
 *
 * The parameter image is the byte sequence of a mavo parameter file (".mvo"),
 * which is also what a C table made by "mavo-cli ctable" or by the viewer's
 * C-table command lists as "static unsigned char tbl[]":
 *
 *     offset 0        4 bytes   "MAVO" (0x4d 0x41 0x56 0x4f)
 *     offset 4        4 bytes   numInput   unsigned 32-bit, little-endian
 *     offset 8        4 bytes   numHidden  unsigned 32-bit, little-endian
 *     offset 12       4 bytes   numOutput  unsigned 32-bit, little-endian
 *     offset 16       8 x W     weights, W = numHidden * (numInput + numOutput)
 *     offset 16 + 8W  8 x T     thresholds, T = numHidden + numOutput
 *
 * Every weight and threshold is an IEEE 754 binary64 double, little-endian.
 * Weights: input i -> hidden h at h * numInput + i, then hidden h -> output o
 * at numInput * numHidden + o * numHidden + h. Thresholds: the hidden nodes'
 * first, then the output nodes'.
 *
 * The image is read byte by byte: it may sit at any address, and the host's
 * byte order does not matter. The host's double must be IEEE 754 binary64
 * stored in the same byte order as its 64-bit integers, which holds for every
 * current processor.
 *
 * Nothing here allocates memory, keeps state between calls or touches a
 * global: the functions may run from several threads at once, each with its
 * own scratch buffer.
 *
 * The forward pass follows mavo's engine operation for operation: each sum
 * starts at 0.0 and takes one product of an activation and a weight at a time
 * in source order, and a node's activation is
 *     1.0 / (pow(2.718281828459045, -1.0 * (threshold + sum)) + 1.0),
 * the threshold added to the sum, not subtracted. Built with the same
 * compiler, C library and floating-point settings as mavo (no -ffast-math;
 * -ffp-contract=off, so that no product and sum fuse into one operation), the
 * outputs are bit for bit those of mavo's NNRun on the same network.
 */
#ifndef MAVO_EMBED_H
#define MAVO_EMBED_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Checks that the length bytes at image form one whole parameter image: the
 * magic "MAVO", three sizes of at least 1, counts that fit in unsigned 32-bit
 * arithmetic (the image itself at most 4294967295 bytes) and a length of
 * exactly 16 + 8 * (W + T) bytes, W and T as above. On success the three
 * sizes are stored through each non-null size pointer; numHidden is the
 * number of doubles that mavoRun needs as scratch.
 * Returns: 1 for a sound image, or 0 (storing nothing) for a null image or
 * any fault above. */
int mavoCheckImage(const unsigned char *image, size_t length,
                   uint32_t *numInput, uint32_t *numHidden,
                   uint32_t *numOutput);

/* Runs the network of the image on numInput input values and writes its
 * numOutput output values into outputs. scratch holds at least numHidden
 * doubles for the hidden activations and must not overlap inputs or
 * outputs; outputs may be the same array as inputs. The image is checked as
 * mavoCheckImage does, on every call.
 * Returns: 1, or 0 (writing nothing into outputs) for a null pointer or an
 * image that mavoCheckImage refuses. */
int mavoRun(const unsigned char *image, size_t length, const double *inputs,
            double *outputs, double *scratch);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_EMBED_H */

#ifdef MAVO_EMBED_IMPLEMENTATION
#ifndef MAVO_EMBED_IMPLEMENTED
#define MAVO_EMBED_IMPLEMENTED

#include <math.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline uint32_t mavoReadU32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)
           | ((uint32_t)p[3] << 24);
}

/* Element number index of the doubles that start at p. Written out byte by
 * byte, so that a compiler for a little-endian target can make it one load. */
static inline double mavoReadDouble(const unsigned char *p, uint32_t index)
{
    const unsigned char *q = p + (size_t)index * 8u;
    uint64_t bits = (uint64_t)q[0] | ((uint64_t)q[1] << 8) | ((uint64_t)q[2] << 16)
                    | ((uint64_t)q[3] << 24) | ((uint64_t)q[4] << 32)
                    | ((uint64_t)q[5] << 40) | ((uint64_t)q[6] << 48)
                    | ((uint64_t)q[7] << 56);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

int mavoCheckImage(const unsigned char *image, size_t length,
                   uint32_t *numInput, uint32_t *numHidden,
                   uint32_t *numOutput)
{
    /* The largest W + T whose image, 16 + 8 * (W + T) bytes, still has a
     * length that fits in 32 bits. Below it every count of the network (W, T
     * and numInput + numHidden + numOutput) fits as well. */
    const uint64_t maxElements = (UINT64_C(0xffffffff) - 16u) / 8u;
    uint64_t in, hidden, out, inOut, elements;

    if (!image || length < 16)
        return 0;
    if (image[0] != 0x4d || image[1] != 0x41 || image[2] != 0x56
        || image[3] != 0x4f)
        return 0;
    in = mavoReadU32(image + 4);
    hidden = mavoReadU32(image + 8);
    out = mavoReadU32(image + 12);
    if (in == 0 || hidden == 0 || out == 0)
        return 0;
    /* In 64 bits, and the product tested before it is formed: the sizes come
     * from outside and must not wrap into a length that happens to match. */
    inOut = in + out;
    if (inOut > maxElements || hidden > maxElements / inOut)
        return 0;
    elements = hidden * inOut + hidden + out;
    if (elements > maxElements)
        return 0;
    if ((uint64_t)length != 16u + 8u * elements)
        return 0;
    if (numInput)
        *numInput = (uint32_t)in;
    if (numHidden)
        *numHidden = (uint32_t)hidden;
    if (numOutput)
        *numOutput = (uint32_t)out;
    return 1;
}

int mavoRun(const unsigned char *image, size_t length, const double *inputs,
            double *outputs, double *scratch)
{
    uint32_t numInput, numHidden, numOutput, h, i, o;
    const unsigned char *weights, *thresholds;
    uint32_t outputBlock;

    if (!inputs || !outputs || !scratch
        || !mavoCheckImage(image, length, &numInput, &numHidden, &numOutput))
        return 0;
    weights = image + 16;
    thresholds = weights + (size_t)numHidden * (numInput + numOutput) * 8u;
    outputBlock = numInput * numHidden;

    /* All hidden nodes before any output node; the inputs are not read after
     * this loop, which is why outputs may share their array. */
    for (h = 0; h < numHidden; ++h) {
        double sum = 0.0;
        for (i = 0; i < numInput; ++i)
            sum = sum + inputs[i] * mavoReadDouble(weights, h * numInput + i);
        scratch[h] = 1.0 / (pow(2.718281828459045,
                                -1.0 * (mavoReadDouble(thresholds, h) + sum))
                            + 1.0);
    }
    for (o = 0; o < numOutput; ++o) {
        double sum = 0.0;
        for (h = 0; h < numHidden; ++h)
            sum = sum + scratch[h]
                  * mavoReadDouble(weights, outputBlock + o * numHidden + h);
        outputs[o] = 1.0 / (pow(2.718281828459045,
                                -1.0 * (mavoReadDouble(thresholds, numHidden + o)
                                        + sum))
                            + 1.0);
    }
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* MAVO_EMBED_IMPLEMENTED */
#endif /* MAVO_EMBED_IMPLEMENTATION */
