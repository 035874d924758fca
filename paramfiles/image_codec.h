/* image_codec.h - sizes and byte order of the parameter image, shared by the
 * binary file, the C table and the CSV file.
 *
 * Numbers are put together and taken apart byte by byte, least significant
 * byte first, so the host's byte order never matters.
 *
 * Internal to paramfiles/.
 */
#ifndef MAVO_IMAGE_CODEC_H
#define MAVO_IMAGE_CODEC_H

#include <stdint.h>

/* Bytes before the weights: the magic and three sizes. */
#define NN_IMAGE_HEADER 16
extern const unsigned char kImageMagic[4];

/* Checks a set of layer sizes as they come from a file or a record: none may
 * be 0, numHidden * (numInput + numOutput) and numInput + numHidden +
 * numOutput must stay below 2^32, and so must the image length
 * 16 + 8 * (weights + thresholds).
 * Returns: 1 with the image length in *length, or 0. */
int nnImageLength(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, uint32_t *length);

void nnPutU32(unsigned char *out, uint32_t value);
uint32_t nnGetU32(const unsigned char *in);

/* The IEEE 754 bits of value, NaN payloads and the sign of zero included. */
void nnPutDouble(unsigned char *out, double value);
double nnGetDouble(const unsigned char *in);

#ifdef __cplusplus
#include <string>

#include "nn_report.h"

/* Reports why sizes make no network: a size of 0, counts or an image that do
 * not fit in 32 bits. prefix goes before the message; imageWording before
 * the image's length ("the parameter image of sizes 1, 2, 3 would be ").
 * Returns: true when the sizes are good, else false with the report filled. */
bool nnSizesProblem(NNReadReport *report, uint64_t line, uint32_t numInput, uint32_t numHidden,
                    uint32_t numOutput, const std::string &prefix, const std::string &imageWording);
#endif

#endif /* MAVO_IMAGE_CODEC_H */
