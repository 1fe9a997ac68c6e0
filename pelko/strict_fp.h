// Included first by every solver source: each rounding is the one the
// formulas state, with no multiply-add fused into one rounding, whatever
// the compiler's default (GCC contracts where the target has FMA, as the
// wide-vector clones do).
#ifndef PELKO_STRICT_FP_H
#define PELKO_STRICT_FP_H

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
