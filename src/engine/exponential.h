// The engine's exponential: one function of IEEE additions, subtractions, multiplications and
// table entries in a fixed order, so it gives the same doubles on every machine, one argument at
// a time or four lanes at a time.
#pragma once

#include <cstddef>

namespace vordex::link {

// e^x within 1 unit in the last place (about 0.51 measured): e^x = 2^(k/128) e^r with
// k = round(128 x / ln 2), 2^(k/128) an exponent step times a table entry kept to twice the
// precision, e^r - 1 by its Taylor polynomial of degree 5. +inf above 709.78, +0 below -745.13,
// NaN for NaN; subnormal results rounded once from the scaled value.
double exponential(double x);

// y[i] = exponential(x[i]) for i < n, four at a time (AVX2 where the processor has it, chosen at
// run time; two SSE2 pairs otherwise): the same bits as one at a time. x and y may be the same.
void exponentials(const double* x, double* y, std::size_t n);

// The logistic function 1 / (1 + e^-z) without overflow, from e = exponential(-|z|):
// 1 / (1 + e) for z >= 0, e / (1 + e) below; and at n points at once, with the same bits.
double logistic(double z);
void logistics(const double* z, double* s, std::size_t n);

}  // namespace vordex::link
