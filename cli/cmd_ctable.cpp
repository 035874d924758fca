// cmd_ctable.cpp - mavo-cli ctable: a network as a C-source byte table.
#include "commands.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

static int runCTable(const Args &args)
{
    return convertNetwork(args, NNSaveCTable);
}

const Command kCTableCommand = {
    "ctable",
    runCTable,
    "NET.mvo OUT.c",
    "write a network's parameter image as a C byte table",
    "Writes the bytes of NET.mvo (the magic MAVO, the three sizes and every\n"
    "weight and threshold, little-endian) as a C fragment\n"
    "    static unsigned char tbl[] = { 0x4d, 0x41, ... } ;\n"
    "with 16 entries per row, for a program that carries the network in its\n"
    "own source.\n",
    {},
    2,
    2,
};

} // namespace mavocli
