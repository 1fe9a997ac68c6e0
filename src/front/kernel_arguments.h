// The arguments of the modules that compute kernel values from data
// (ravelin, pelkodata): the kernel code, its parameters and the data
// matrices as the kernel unit reads them.
#ifndef PELKO_KERNEL_ARGUMENTS_H
#define PELKO_KERNEL_ARGUMENTS_H

#include "mex.h"

#include "front/gateway_checks.h"
#include "kernel.h"

namespace gateway {

// A real double full scalar; the code it selects may be none (each module
// decides what that means).
bool check_kernel_code(const Context &c, const mxArray *code, const char *name);

// A real double full vector with the elements that the code, selected
// from the array code (which has passed check_kernel_code), reads:
// tooShort otherwise.
bool check_kernel_parameters(const Context &c, const mxArray *code, kernel::Code selected,
                             const mxArray *p, const char *name);

// The code an array that passed check_kernel_code selects: among
// ravelin's (kernel::code_of), or among the solver's (solver_code_of).
kernel::Code kernel_code_of(const mxArray *code);
kernel::Code solver_kernel_code_of(const mxArray *code);

// A sparse array whose storage passed check_sparse_storage, read in place.
kernel::SparseData sparse_data_of(const mxArray *a);

// A full real double matrix, read in place: its columns are the points,
// or its rows with points_in_rows.
kernel::FullData full_data_of(const mxArray *a, bool points_in_rows = false);

} // namespace gateway

#endif
