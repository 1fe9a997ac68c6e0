// ravelin on arbitrary host arrays: classes, complexity, shapes, compressed
// column storage well-formed or not (empty columns, unsorted or repeated
// rows, huge indices, column starts that fall or run past the storage),
// kernel codes, parameter lengths, NaN and infinities, and options structs
// good or bad (a few threads, so that the pool's hand-offs run too). Sizes are bounded so
// that one input runs in well under a millisecond; the double's exact-size
// arrays let the sanitizers see any stray access.
#include "fuzz_input.h"
#include "mex_double.h"

#include <cstdlib>
#include <vector>

namespace {

mwSize pick_rows(FuzzedDataProvider &in)
{
    static const mwSize big[] = {mwSize(1) << 31, (mwSize(1) << 31) - 1,
                                 (mwSize(1) << 32) + 1, mwSize(1) << 62};
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 240)
        return pick % 9;
    return big[pick % 4];
}

mwIndex pick_index(FuzzedDataProvider &in, mwSize rows)
{
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 200)
        return rows > 0 ? pick % (rows < 12 ? rows : 12) : pick % 4;
    if (pick < 230)
        return pick % 16;
    return in.ConsumeIntegral<mwIndex>();
}

// Storage with rows ascending, as a host builds it; nzmax may leave spare
// room, filled with stray indices that must not be read.
mxArray *well_formed_sparse(FuzzedDataProvider &in, mwSize rows, mwSize columns)
{
    std::vector<mwIndex> jc(1, 0), ir;
    std::vector<double> pr;
    const mwIndex row_limit = rows < 10 ? rows : 10;
    for (mwSize c = 0; c < columns; ++c) {
        mwIndex r = 0;
        while (r < row_limit && in.ConsumeBool()) {
            r += in.ConsumeIntegralInRange<mwIndex>(0, 2);
            if (r >= row_limit)
                break;
            ir.push_back(rows > 12 && in.ConsumeBool() ? rows - 1 - r : r);
            pr.push_back(fuzz::edge_double(in));
            ++r;
        }
        jc.push_back(ir.size());
    }
    // The high-row branch above can break the order; keep the host's promise.
    for (mwSize c = 0; c < columns; ++c)
        for (mwIndex k = jc[c] + 1; k < jc[c + 1]; ++k)
            if (ir[k] <= ir[k - 1])
                ir[k] = ir[k - 1] + 1 < rows ? ir[k - 1] + 1 : ir[k - 1];
    const mwSize spare = in.ConsumeIntegralInRange<mwSize>(0, 3);
    for (mwSize s = 0; s < spare; ++s) {
        ir.push_back(in.ConsumeIntegral<mwIndex>());
        pr.push_back(fuzz::edge_double(in));
    }
    return mexdouble::sparse(rows, columns, jc, ir, pr);
}

mxArray *raw_sparse(FuzzedDataProvider &in, mwSize rows, mwSize columns)
{
    const mwSize nzmax = in.ConsumeIntegralInRange<mwSize>(1, 12);
    std::vector<mwIndex> jc, ir;
    std::vector<double> pr;
    for (mwSize c = 0; c <= columns; ++c) {
        const uint8_t pick = in.ConsumeIntegral<uint8_t>();
        jc.push_back(pick < 240 ? pick % (nzmax + 2) : in.ConsumeIntegral<mwIndex>());
    }
    for (mwSize k = 0; k < nzmax; ++k) {
        ir.push_back(pick_index(in, rows));
        pr.push_back(fuzz::edge_double(in));
    }
    return mexdouble::sparse(rows, columns, jc, ir, pr, nzmax);
}

mxArray *data_matrix(FuzzedDataProvider &in)
{
    const mwSize rows = pick_rows(in);
    const mwSize columns = in.ConsumeIntegralInRange<mwSize>(0, 10);
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return raw_sparse(in, rows, columns);
    case 1: return raw_sparse(in, rows, columns);
    case 2: return mexdouble::full(rows % 5, columns, {});
    case 3: return mexdouble::sparse_of_class(mxLOGICAL_CLASS, false, rows, columns);
    case 4: return mexdouble::sparse_of_class(mxDOUBLE_CLASS, true, rows, columns);
    case 5: return mexdouble::of_class(mxSINGLE_CLASS, rows % 5, columns);
    case 6: return mexdouble::of_class(mxCELL_CLASS, 1, 1);
    default: return well_formed_sparse(in, rows, columns);
    }
}

mxArray *code_or_parameters(FuzzedDataProvider &in, bool code)
{
    const int kind = in.ConsumeIntegralInRange<int>(0, 15);
    if (kind == 0)
        return mexdouble::of_class(mxCHAR_CLASS, 1, 3);
    if (kind == 1)
        return mexdouble::sparse_of_class(mxDOUBLE_CLASS, false, 1, 1);
    if (kind == 2)
        return mexdouble::complex_full(1, 1, {1.0}, {1.0});
    const mwSize length = code ? (kind == 3 ? 2 : kind == 4 ? 0 : 1)
                               : in.ConsumeIntegralInRange<mwSize>(0, 4);
    std::vector<double> v;
    for (mwSize k = 0; k < length; ++k)
        v.push_back(code && in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-1, 3)
                                             : fuzz::edge_double(in));
    return mexdouble::full(length, 1, v);
}

mxArray *options(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return mexdouble::full(0, 0, {});
    case 1: return mexdouble::scalar(2);
    case 2: return mexdouble::structure({});
    case 3: return mexdouble::structure({{"thread", mexdouble::scalar(2)}});
    case 4: return mexdouble::structure({{"threads", mexdouble::text("2")}});
    case 5: return mexdouble::structure({{"threads", nullptr}});
    default:
        return mexdouble::structure(
            {{"threads", mexdouble::scalar(in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 3)
                                                            : fuzz::edge_double(in))}});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    mexdouble::set_array_limit(std::size_t(1) << 16);
    const int nlhs = in.ConsumeIntegralInRange<int>(0, 2);
    const int pick = in.ConsumeIntegralInRange<int>(0, 10);
    const int nrhs = pick < 7 ? 4 : pick < 9 ? 5 : in.ConsumeIntegralInRange<int>(0, 6);
    std::vector<mxArray *> arrays;
    for (int s = 0; s < nrhs; ++s) {
        if (s < 2)
            arrays.push_back(data_matrix(in));
        else if (s < 4)
            arrays.push_back(code_or_parameters(in, s == 2));
        else
            arrays.push_back(options(in));
    }
    const mexdouble::Outcome o = mexdouble::call(
        nlhs, std::vector<const mxArray *>(arrays.begin(), arrays.end()));
    if (!o.raised) {
        // The output is the columns of X1 by the columns of X2.
        const std::vector<mwSize> d = mexdouble::dims(o.output(0));
        if (d.size() != 2 || d[0] != mxGetN(arrays[0]) || d[1] != mxGetN(arrays[1]))
            std::abort();
    }
    for (mxArray *a : arrays)
        mexdouble::destroy(a);
    return 0;
}
