#!/usr/bin/env python3
"""Writes engine/nn_powe_table.h: the constants and the table of the power
pow(2.718281828459045, x) in engine/nn_powe.h, from exact decimal arithmetic
(60 significant digits, about 200 bits).

    python3 scripts/gen-powe-table.py > engine/nn_powe_table.h
"""
from decimal import Decimal, getcontext

getcontext().prec = 60

N = 128                      # table entries: 2^(j/N) for j = 0 .. N-1
BASE = 2.718281828459045     # the double nearest e, not e itself


def to_double(d):
    """The double nearest the decimal d (Python rounds strings correctly)."""
    return float(d)


def hex_literal(x):
    return float.hex(x)


ln2 = Decimal(2).ln()
ln_base = Decimal(BASE).ln()

# ln(BASE) = 1 + C, |C| about 5.3e-17: the double 1.0 is its high part.
c = to_double(ln_base - 1)
c_rest = ln_base - 1 - Decimal(c)

inv_l = to_double(N / ln2)

# ln2 / N in three parts: L1 holds 36 significant bits (a multiple of 2^-43
# in [2^-8, 2^-7)), so that j * L1 is exact for |j| < 2^17.
l = ln2 / N
unit = Decimal(2) ** -43
l1 = Decimal(int(l / unit)) * unit
assert Decimal(2) ** -8 <= l1 < Decimal(2) ** -7
l2 = to_double(l - l1)
l3 = l - l1 - Decimal(l2)

rows = []
for j in range(N):
    t = (ln2 * j / N).exp()
    hi = to_double(t)
    lo = to_double(t - Decimal(hi))
    rest = t - Decimal(hi) - Decimal(lo)
    assert abs(rest) <= abs(t) * Decimal(2) ** -104
    rows.append((hi, lo))

print("/* nn_powe_table.h - constants and table of nn_powe.h, written by")
print(" * scripts/gen-powe-table.py from exact decimal arithmetic; do not edit. */")
print("#ifndef MAVO_NN_POWE_TABLE_H")
print("#define MAVO_NN_POWE_TABLE_H")
print()
print("/* ln(2.718281828459045) = 1 + NN_POWE_C + %.3e */" % c_rest)
print("#define NN_POWE_C %s" % hex_literal(c))
print("/* %d / ln 2 */" % N)
print("#define NN_POWE_INV_L %s" % hex_literal(inv_l))
print("/* ln 2 / %d = NN_POWE_L1 + NN_POWE_L2 + %.3e; L1 has 36 significant bits */" % (N, l3))
print("#define NN_POWE_L1 %s" % hex_literal(float(l1)))
print("#define NN_POWE_L2 %s" % hex_literal(l2))
print("#define NN_POWE_TABLE_BITS 7")
print()
print("/* 2^(j/%d) = nnPoweHi[j] + nnPoweLo[j], within 2^-104 of it */" % N)
print("static const double nnPoweHi[%d] = {" % N)
for hi, _ in rows:
    print("    %s," % hex_literal(hi))
print("};")
print("static const double nnPoweLo[%d] = {" % N)
for _, lo in rows:
    print("    %s," % hex_literal(lo))
print("};")
print()
print("#endif")
