#!/usr/bin/python3
# Reference values for the Gauss-Hermite grid tests: numpy's rule of exp(-x^2/2) divided by
# sqrt(2 pi), the rule of the standard normal. Prints the rows pinned in tests/link/quadrature_test.cpp.
# Needs Debian's python3-numpy. Run from the repository root.
import math

from numpy.polynomial.hermite_e import hermegauss


def rule(n):
    x, w = hermegauss(n)
    return x, w / math.sqrt(2 * math.pi)


for n in (1, 2, 5, 30):
    x, w = rule(n)
    print(f'    {{{n}, {{' + ', '.join(f'{v:.17g}' for v in x) + '},')
    print('         {' + ', '.join(f'{v:.17g}' for v in w) + '}},')
x, w = rule(150)
print(f'    // 150 points: the largest node and its weight, the node nearest 0 and its weight')
print(f'    {{{x[-1]:.17g}, {w[-1]:.17g}, {x[75]:.17g}, {w[75]:.17g}}}')
