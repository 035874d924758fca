/* example.c - runs the network carried in net_table.c on the numbers given on
 * the command line and prints its outputs, one a line.
 *     mavo-cli ctable NET.mvo net_table.c
 *     cc -std=c99 -I. example.c -o example -lm && ./example 0.25 1
 */
#define MAVO_EMBED_IMPLEMENTATION
#include "mavo_embed.h"
#include "net_table.c" /* static unsigned char tbl[] = { ... } ; */
#include <stdio.h>
#include <stdlib.h>

enum { kMaxNodes = 256 }; /* per layer, for the buffers below */

int main(int argc, char **argv)
{
    double inputs[kMaxNodes], outputs[kMaxNodes], hidden[kMaxNodes];
    uint32_t numInput, numHidden, numOutput, i;

    if (!mavoCheckImage(tbl, sizeof tbl, &numInput, &numHidden, &numOutput)
        || numInput > kMaxNodes || numHidden > kMaxNodes || numOutput > kMaxNodes)
        return 1;
    if (argc - 1 != (int)numInput) {
        fprintf(stderr, "usage: example INPUT... (%d values)\n", (int)numInput);
        return 2;
    }
    for (i = 0; i < numInput; ++i)
        inputs[i] = strtod(argv[i + 1], NULL);
    mavoRun(tbl, sizeof tbl, inputs, outputs, hidden);
    for (i = 0; i < numOutput; ++i)
        printf("%.17g\n", outputs[i]);
    return 0;
}
