// The LIBSVM/svmlight text reader on arbitrary bytes, fed in pieces cut at
// arbitrary places, with the settings also taken from the input: the text
// is read whole and in pieces, and both reads must agree (success, the
// rows, or the line and column of the fault). A successful read must fill
// compressed columns that are well-formed, hold exactly the nonzeros of
// the rows and respect the feature bound.
#include "svmlight_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A failed check names itself, so that an artifact tells what broke.
#define require(condition)                                                                   \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "fuzz_svmlight_text: %s fails (line %d)\n", #condition,     \
                         __LINE__);                                                          \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

bool read(svmlight::Reader &r, const std::string &text, const std::vector<std::size_t> &cuts)
{
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        if (cut < at || cut > text.size())
            continue;
        if (!r.feed(text.data() + at, cut - at))
            return false;
        at = cut;
    }
    return r.feed(text.data() + at, text.size() - at) && r.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    svmlight::Settings s;
    s.leading = in.ConsumeIntegralInRange<std::size_t>(1, 3);
    s.features = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint64_t>(0, 40) : 0;
    s.max_index = in.ConsumeIntegralInRange<std::uint64_t>(1, 100000);
    s.first_line = in.ConsumeIntegralInRange<std::uint64_t>(1, 5);
    std::vector<std::size_t> cuts;
    const unsigned pieces = in.ConsumeIntegralInRange<unsigned>(0, 6);
    for (unsigned k = 0; k < pieces; ++k)
        cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 256));
    const std::string text = in.ConsumeRemainingBytesAsString();

    svmlight::Reader whole(s);
    const bool ok = read(whole, text, {});
    svmlight::Reader cut(s);
    require(read(cut, text, cuts) == ok);
    if (!ok) {
        require(whole.failed() && cut.failed());
        require(whole.problem().line == cut.problem().line);
        require(whole.problem().column == cut.problem().column);
        require(whole.problem().line >= s.first_line);
        require(whole.problem().column >= 1);
        return 0;
    }
    require(whole.rows() == cut.rows() && whole.entries() == cut.entries());
    require(whole.leading() == cut.leading());
    require(whole.leading().size() == whole.rows() * s.leading);
    std::vector<std::size_t> start, start_cut;
    std::vector<std::uint64_t> index, index_cut;
    std::vector<double> value, value_cut;
    whole.copy_rows(start, index, value);
    cut.copy_rows(start_cut, index_cut, value_cut);
    require(start == start_cut && index == index_cut);
    require(value.size() == value_cut.size());
    for (std::size_t k = 0; k < value.size(); ++k)
        require(std::memcmp(&value[k], &value_cut[k], sizeof(double)) == 0);

    const std::uint64_t d = whole.columns();
    require(s.features == 0 || d == s.features);
    require(s.features > 0 || d <= s.max_index);
    for (std::size_t i = 0; i + 1 < start.size(); ++i)
        for (std::size_t k = start[i]; k < start[i + 1]; ++k) {
            require(index[k] >= 1 && index[k] <= d);
            require(value[k] != 0);
            require(k == start[i] || index[k - 1] < index[k]);
        }

    const std::size_t n = whole.rows(), nnz = whole.entries();
    std::vector<std::size_t> jc(d + 1), ir(nnz);
    std::vector<double> pr(nnz);
    whole.move_to_columns(jc.data(), ir.data(), pr.data());
    require(jc[0] == 0 && jc[d] == nnz);
    // Every entry of the rows once, at its place in its column.
    std::vector<std::size_t> next(jc.begin(), jc.end() - 1);
    for (std::size_t i = 0; i + 1 < start.size(); ++i)
        for (std::size_t k = start[i]; k < start[i + 1]; ++k) {
            const std::size_t c = index[k] - 1;
            require(next[c] < jc[c + 1]);
            require(ir[next[c]] == i && ir[next[c]] < n);
            require(std::memcmp(&pr[next[c]], &value[k], sizeof(double)) == 0);
            ++next[c];
        }
    for (std::uint64_t c = 0; c < d; ++c)
        require(next[c] == jc[c + 1]);
    return 0;
}
