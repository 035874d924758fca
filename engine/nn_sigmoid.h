// nn_sigmoid.h - the powers of the sigmoid, pow(2.718281828459045, x), many
// at a time, from one implementation chosen once per process:
//
//   "libc"       the C library's pow, one argument after another;
//   "libc-avx2"  a vector routine that gives the C library's pow bit for bit
//                (it sends the arguments it cannot settle to pow); used in
//                place of "libc" on processors with AVX2 when a check at the
//                first use finds every one of its results equal to pow's;
//   "exact"      pow(2.718281828459045, x) correctly rounded, the same on
//                every machine (when this build has it); on processors with
//                AVX2 a vector routine of the same bits, checked at the first
//                use against the one-at-a-time form, stands in for it.
//
// The choice comes from the environment variable MAVO_SIGMOID ("libc", the
// default, or "exact"), read at the first use, or from nnSigmoidChoose. The
// training loop, the forward-only copy and NNRun all take their powers from
// here, so a network trained and run in one process sees one sigmoid.
#ifndef MAVO_NN_SIGMOID_H
#define MAVO_NN_SIGMOID_H

#include <stdint.h>

// powers[k] = pow(2.718281828459045, exponents[k]) for k < count; the two
// arrays may be the same.
typedef void (*NNPowers)(const double *exponents, double *powers, uint32_t count);

// activations[k] = 1 / (pow(2.718281828459045, -1.0 * (thresholds[k] +
// sums[k])) + 1) for k < count, count from 1 to NN_FEW_ACTIVATIONS: the
// sigmoids of a small layer in one call, with the bits of the exponents,
// powers and divisions made one after another.
typedef void (*NNFewActivations)(const double *thresholds, const double *sums, double *activations,
                                 uint32_t count);
#define NN_FEW_ACTIVATIONS 8

// The same for a layer of any size (count 0 or more): the exponents, powers
// and divisions in one pass over the layer, the bits of the three made one
// after another.
typedef void (*NNActivations)(const double *thresholds, const double *sums, double *activations,
                              uint32_t count);

struct NNSigmoid {
    const char *name;
    NNPowers powers;
    double (*power)(double exponent); // one argument, the same bits
    NNFewActivations fewActivations;  // null where the powers alone are the fastest way
    NNActivations activations;        // null where the powers and divisions apart are as fast
};

// The implementation in use. Returns: never null.
const NNSigmoid *nnSigmoid(void);

// The name of the implementation in use ("libc", "libc-avx2" or "exact").
const char *nnSigmoidName(void);

// Makes name ("libc" or "exact") the implementation for the rest of the
// process; "libc" takes the vector routine when it has passed its check.
// Call it before the first run. Returns: 1, or 0 for an unknown name or one
// this build lacks (the choice is then unchanged).
int nnSigmoidChoose(const char *name);

// The implementations one by one, for tests and benchmarks: the C library's
// pow; the AVX2 routine (null unless this processor has AVX2 and the build
// made it), whether or not it passed its check; the correctly rounded one
// (null when this build lacks it), one argument after another, and its AVX2
// routine (null as nnSigmoidAvx2 is).
const NNSigmoid *nnSigmoidLibc(void);
const NNSigmoid *nnSigmoidAvx2(void);
const NNSigmoid *nnSigmoidExact(void);
const NNSigmoid *nnSigmoidExactAvx2(void);

// Returns: 1 when every result of the routine equals the C library's pow on
// the fixed set of arguments of the start-up check (special values, the
// limits of its ranges, the edges of its table intervals, random ones).
int nnSigmoidSelfCheck(const NNSigmoid *sigmoid);

#endif
