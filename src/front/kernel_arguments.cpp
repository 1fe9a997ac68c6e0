/*
 * Checks the kernel code and its parameters, then describes the host's data matrices in the kernel
 * unit's own structures. The code is checked first, because selecting a kernel and checking the
 * parameters both read its single element. The data views borrow the host arrays' pointers and
 * copy no elements, so they hold only as long as those arrays do.
 */
#include "front/kernel_arguments.h"

#include <cmath>
#include <cstddef>

namespace gateway {

bool check_kernel_code(const Context &c, const mxArray *code, const char *name)
{
    return check_real_double_full(c, code, name) && check_scalar(c, code, name);
}

bool check_kernel_parameters(const Context &c, const mxArray *code, kernel::Code selected,
                             const mxArray *p, const char *name)
{
    if (!check_real_double_full(c, p, name))
        return false;
    const double value = *mxGetPr(code);
    const std::size_t needed = kernel::parameters_needed(selected);
    // Surplus elements are accepted, and an empty array passes only when the selected code needs
    // none. The message shows the caller's number truncated, so 3.7 is reported as kernel code 3.
    if (mxGetNumberOfElements(p) < needed)
        return fail(c, "tooShort", "%s needs at least %d elements for kernel code %d", name,
                    static_cast<int>(needed), static_cast<int>(std::trunc(value)));
    return true;
}

kernel::Code kernel_code_of(const mxArray *code)
{
    return kernel::code_of(*mxGetPr(code));
}

kernel::Code solver_kernel_code_of(const mxArray *code)
{
    return kernel::solver_code_of(*mxGetPr(code));
}

kernel::SparseData sparse_data_of(const mxArray *a)
{
    // The index arrays are reinterpreted in place below, which would misread them if the two
    // element sizes differed.
    static_assert(sizeof(mwIndex) == sizeof(std::size_t), "64-bit sparse indices");
    kernel::SparseData X;
    X.rows = mxGetM(a);
    X.columns = mxGetN(a);
    // mwIndex is the host's unsigned or signed 64-bit index: the same
    // object representation for the values that checked storage holds.
    X.start = reinterpret_cast<const std::size_t *>(mxGetJc(a));
    X.row = reinterpret_cast<const std::size_t *>(mxGetIr(a));
    X.value = mxGetPr(a);
    return X;
}

kernel::FullData full_data_of(const mxArray *a, bool points_in_rows)
{
    kernel::FullData X;
    // rows is the length of a point and columns the number of points, whichever way the array
    // lies. A 3-by-5 array gives 5 points of length 3, or with points_in_rows 3 points of length
    // 5. The values stay in the host's column order, so the flag has to travel along to tell the
    // reader how to step through them.
    X.rows = points_in_rows ? mxGetN(a) : mxGetM(a);
    X.columns = points_in_rows ? mxGetM(a) : mxGetN(a);
    X.value = mxGetPr(a);
    X.points_in_rows = points_in_rows;
    return X;
}

} // namespace gateway
