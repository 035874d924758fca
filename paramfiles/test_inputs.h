/* test_inputs.h - the inputs of the test vectors that a C table with tests
 * carries (NNSaveCTableTests): values spread over [0, 1], or the first
 * patterns of a data file. mavo-cli's ctable --with-tests and the viewer's
 * command for a table with tests take them from here, so both write the
 * same table. */
#ifndef MAVO_TEST_INPUTS_H
#define MAVO_TEST_INPUTS_H

#include <stdint.h>

#include "nn_report.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most test vectors a table is made with: a million vectors of a small
 * network already make a C file of hundreds of megabytes. */
#define NN_MAX_TEST_VECTORS 1000000u

/* Fills inputs (count * numInput values) with the values t_v = v / (count -
 * 1) spread over [0, 1] (0.5 for one vector); input j of vector v is
 * t_((v + j) mod count), so that the inputs of one vector differ and every
 * input meets every value. */
void NNSpreadTestInputs(uint32_t numInput, uint32_t count, double *inputs);

/* Reads into inputs (count * numInput values) the inputs of the first count
 * patterns of a training data file (five or more values on its header line;
 * its tolerance line is skipped) or of an evaluation input file (three),
 * with the token rules of both.
 * Returns: 1, or 0 with report (may be null) saying why: the file cannot be
 * opened (NN_READ_CANNOT_OPEN), its header has fewer than three values
 * (NN_READ_SHORT_HEADER), its inputs are not the network's
 * (NN_READ_INPUTS_MISMATCH), it announces or holds fewer patterns than
 * count (NN_READ_PATTERN_MISSING: the first pattern missing, those present,
 * those announced), or a pattern has fewer than numInput values
 * (NN_READ_SHORT_PATTERN, outputs 0). */
int NNReadTestInputs(const char *path, uint32_t numInput, uint32_t count, double *inputs,
                     NNReadReport *report);

#ifdef __cplusplus
}
#endif

#endif
