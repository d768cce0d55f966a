# Prints the table and constants of the engine's exponential (src/engine/exponential.cpp):
# 2^(j/128) for j = 0..127 as a double and the double nearest its remainder, from 60-digit decimals;
# then ln 2 / 128 split into a 29-bit head and its rest, and 128 / ln 2.
from decimal import Decimal, getcontext
import math
getcontext().prec = 60
ln2 = Decimal(2).ln()
out=[]
for j in range(128):
    t = (ln2 * j / 128).exp()
    hi = float(t)
    lo = float(t - Decimal(hi))
    out.append(f"    {{{float.hex(hi)}, {float.hex(lo)}}},")
print("\n".join(out))
L = ln2/128
m, e = math.frexp(float(L))
L1 = math.ldexp(round(m * 2**32), e - 32)
L2 = float(L - Decimal(L1))
print(float.hex(L1), float.hex(L2), float.hex(float(128/ln2)))
