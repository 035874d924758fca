/* example.c - runs the network carried in net_table.c on the numbers given on
 * the command line and prints its outputs, one a line. When the table carries
 * test vectors (mavo-cli ctable --with-tests N), it runs them first.
 *     mavo-cli ctable --with-tests 100 NET.mvo net_table.c
 *     cc -std=c99 -I. example.c -o example -lm && ./example 0.25 1
 */
#define MAVO_EMBED_IMPLEMENTATION
#include "mavo_embed.h"
#include "net_table.c" /* static unsigned char tbl[] = { ... } ; */
#include <stdio.h>
#include <stdlib.h>

enum { kMaxNodes = 256 }; /* per layer, for the buffers below */

#ifdef MAVO_TABLE_TESTS
/* Compares the network with the outputs mavo computed for the table's test
 * vectors. Returns: 1 when the program may go on, 0 when it must not. */
static int selfTest(double *scratch)
{
    uint64_t ulps = 0;
    int powExplained = 0;
#if MAVO_TABLE_TESTS_EXACT && defined(MAVO_EMBED_EXACT_SIGMOID)
    const int samePow = 1; /* the exact sigmoid on both sides */
#else
    const int samePow = 0;
#endif

    if (!mavoSelfTest(tbl, sizeof tbl, tbl_tests, sizeof tbl_tests, scratch, &ulps,
                      &powExplained)) {
        fprintf(stderr, "example: the table's test vectors do not fit its network\n");
        return 0;
    }
    if (ulps == 0)
        return 1;
    if (!samePow && powExplained) {
        fprintf(stderr,
                "example: warning: outputs differ from the table's tests by up to %lu "
                "units in the last place, as another C library's pow makes them; for "
                "the same bits everywhere, make the table with mavo-cli --sigmoid exact "
                "and compile with -DMAVO_EMBED_EXACT_SIGMOID\n",
                (unsigned long)ulps);
        return 1;
    }
    fprintf(stderr,
            "example: the network does not compute the table's tests (outputs off by up "
            "to %lu units in the last place): the table is damaged, or the compiler "
            "contracts floating-point operations (compile with -ffp-contract=off)\n",
            (unsigned long)ulps);
    return 0;
}
#endif

int main(int argc, char **argv)
{
    double inputs[kMaxNodes], outputs[kMaxNodes], scratch[3 * kMaxNodes];
    uint32_t numInput, numHidden, numOutput, i;

    if (!mavoCheckImage(tbl, sizeof tbl, &numInput, &numHidden, &numOutput)
        || numInput > kMaxNodes || numHidden > kMaxNodes || numOutput > kMaxNodes)
        return 1;
#ifdef MAVO_TABLE_TESTS
    if (!selfTest(scratch))
        return 1;
#endif
    if (argc - 1 != (int)numInput) {
        fprintf(stderr, "usage: example INPUT... (%d values)\n", (int)numInput);
        return 2;
    }
    for (i = 0; i < numInput; ++i)
        inputs[i] = strtod(argv[i + 1], NULL);
    mavoRun(tbl, sizeof tbl, inputs, outputs, scratch);
    for (i = 0; i < numOutput; ++i)
        printf("%.17g\n", outputs[i]);
    return 0;
}
