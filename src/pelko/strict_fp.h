// Included first by every solver source: each rounding is the one the
// formulas state, with no multiply-add fused into one rounding, whatever
// the compiler's default (GCC contracts where the target has FMA, as the
// wide-vector clones do). Without trapping math the branch-free loops
// vectorise; no value changes, only floating-point exception flags.
#ifndef PELKO_STRICT_FP_H
#define PELKO_STRICT_FP_H

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off", "no-trapping-math")
#endif

#endif
