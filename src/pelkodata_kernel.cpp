/*
 * Adapts the solver's function-pointer interface to a DataKernel object: each callback recovers
 * the object from its closure pointer and forwards to the method that does the work. The object
 * must outlive the access built from it.
 */
#include "pelkodata_kernel.h"

namespace pelkodata_kernel {

namespace {

// Valid only for the address that access_of stores, since the cast is unchecked.
DataKernel &data_kernel(void *closure)
{
    return *static_cast<DataKernel *>(closure);
}

double kernel_entry(int i, int j, void *closure)
{
    return data_kernel(closure).entry(i, j);
}

void kernel_row(int k, const int *kernel_index, int from, int to, float *out, void *closure)
{
    data_kernel(closure).fill(k, kernel_index, from, to, out);
}

void kernel_block(const int *rows, int count, const int *kernel_index, int n, float *out,
                  void *closure)
{
    data_kernel(closure).fill_block(rows, count, kernel_index, n, out);
}

int64_t bad_diagonal(int n, void *closure)
{
    return data_kernel(closure).bad_diagonal(n);
}

void subtract_column(int j, double xj, double *g, void *closure)
{
    data_kernel(closure).subtract_column(j, xj, g);
}

void release(void *closure)
{
    data_kernel(closure).release();
}

void release_tables(void *closure)
{
    data_kernel(closure).release_tables();
}

} // namespace

// The index pointer is taken here once, and release frees what it points to.
solve_front::Kernel access_of(DataKernel &K)
{
    solve_front::Kernel access = {"K",     kernel_entry,       kernel_row,   &K,
                                  K.kernel_index(), bad_diagonal, subtract_column};
    access.release = release;
    access.block_fill = kernel_block;
    return access;
}

solve_front::Kernel access_on_worker_of(DataKernel &K)
{
    // Starting from access_of keeps both forms identical except for the extra callback, which
    // drops the tables but keeps the index.
    solve_front::Kernel access = access_of(K);
    access.release_tables = release_tables;
    return access;
}

} // namespace pelkodata_kernel
