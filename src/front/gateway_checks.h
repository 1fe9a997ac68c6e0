// Argument checks every gateway makes before it allocates anything: one
// error helper and predicates on host arrays. A gateway names its argument
// slots (an enum and a table of names) and hands the names in here, so
// that every message says which argument is wrong.
//
// Only the host thread calls anything here.
#ifndef PELKO_GATEWAY_CHECKS_H
#define PELKO_GATEWAY_CHECKS_H

#include "mex.h"

#include "host_memory.h"

#include <cstddef>

namespace gateway {

// Who is checking: the module, whose name makes the identifiers, and the
// problem (from 1) of a multi-problem call, which the messages then name;
// 0 for a call of one problem.
struct Context {
    const char *module;
    int problem = 0;
};

// Raises "<module>:<reason>", the message led by "problem <j>: " when the
// context names a problem; the host never returns from it. Declared bool
// so that validators can write `return fail(...)`.
bool fail(const Context &c, const char *reason, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Raises nothing; for warnings, with the same naming of the problem.
void warn(const Context &c, const char *reason, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// v - v is +0 for every finite v and NaN otherwise: one test without a
// branch on the class of v.
inline bool finite(double v)
{
    return v - v == 0.0;
}

// Real, of class double and not sparse: an array whose data we can read.
bool is_real_double_full(const mxArray *a);

// The number of inputs among required and most, the outputs at most
// most_outputs; usage lists the required inputs for the message.
bool check_call(const Context &c, int nlhs, int nrhs, int required, int most,
                int most_outputs, const char *usage);

// Class and complexity first, so every later message can rely on them:
// notDouble, notReal.
bool check_real_double(const Context &c, const mxArray *a, const char *name);
// ... and not sparse: sparse.
bool check_real_double_full(const Context &c, const mxArray *a, const char *name);
// ... and sparse: notSparse.
bool check_real_double_sparse(const Context &c, const mxArray *a, const char *name);

// One element: notScalar.
bool check_scalar(const Context &c, const mxArray *a, const char *name);

// At least needed elements, `per` saying what each stands for: tooShort.
bool check_length(const Context &c, const mxArray *a, const char *name, std::size_t needed,
                  const char *per);

// A verbosity: a real double full scalar that is a number (any sign or
// size; Inf is the most text). NaN: notFinite.
bool check_verbosity(const Context &c, const mxArray *a, const char *name);

// Truncation toward zero, clamped so that huge values cannot overflow the
// int: everything not above 0 is silent.
int verbosity_of(const mxArray *a);

// Storage that the kernel merges can walk without leaving the host's
// arrays, and that means what it says: column starts from 0, never
// decreasing, within the allocated entries, and in every column row indices
// strictly ascending below the row count. One linear pass: badSparse.
bool check_sparse_storage(const Context &c, const mxArray *a, const char *name);

// The one check of a call's memory before it asks the host for its
// outputs: outOfMemory unless need fits in what the machine has left; what
// names what needs it ("the 3-by-4 output").
bool check_memory(const Context &c, const host_memory::Need &need, const char *what);

} // namespace gateway

#endif
