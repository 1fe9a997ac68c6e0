// The model file reader on arbitrary bytes: the input is the file itself
// (the corpus holds real model files, as svm-train and pelko_save write
// them), and the settings and the places the text is cut come from a hash
// of it, so that every seed is read whole as it stands. The text is read
// whole and in pieces, and both reads must agree. A refusal names a line
// of the text; a model read must hold together: every list of its length,
// labels distinct, nr_sv adding up to total_sv, as many support vectors
// with as many coefficients, and the header ending at a line "SV" from
// where the text reader, alone, reads the same support vectors, all of
// their numbers finite.
#include "model_header.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

#define require(condition)                                                                   \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "fuzz_model_header: %s fails (line %d)\n", #condition,      \
                         __LINE__);                                                          \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

std::uint64_t fnv1a(const std::string &text)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

bool read(model_file::ModelReader &r, const std::string &text,
          const std::vector<std::size_t> &cuts)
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

bool finite_all(const std::vector<double> &v)
{
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The words of line `line` (from 1) of the text.
std::vector<std::string> words_of_line(const std::string &text, std::uint64_t line)
{
    std::size_t at = 0;
    for (std::uint64_t k = 1; k < line && at <= text.size(); ++k) {
        const std::size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() + 1 : nl + 1;
    }
    std::vector<std::string> words;
    if (at > text.size())
        return words;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string word;
    for (std::size_t k = at; k <= end; ++k) {
        const char c = k < end ? text[k] : ' ';
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

void check_model(const std::string &text, model_file::ModelReader &r,
                 const model_file::Settings &s, const svmlight::Settings &b)
{
    using model_file::Key;
    const model_file::Header &h = r.header();
    const double k = h.nr_class;
    require(k >= 1 && k == std::floor(k));
    const std::size_t pairs = static_cast<std::size_t>(k * (k - 1) / 2);
    require(h.rho.size() == pairs);
    require(!h.has(Key::probA) || h.probA.size() == pairs);
    require(!h.has(Key::probB) || h.probB.size() == pairs);
    require(!h.has(Key::prob_density_marks) ||
            h.prob_density_marks.size() == model_file::density_marks);
    require(finite_all(h.rho) && finite_all(h.label) && finite_all(h.probA) &&
            finite_all(h.probB) && finite_all(h.nr_sv));
    if (h.classification()) {
        require(h.label.size() == std::size_t(k) && h.nr_sv.size() == std::size_t(k));
        require(std::set<double>(h.label.begin(), h.label.end()).size() == h.label.size());
        double sum = 0;
        for (double n : h.nr_sv) {
            require(n >= 0 && n == std::floor(n));
            sum += n;
        }
        require(sum == h.total_sv);
    } else {
        require(k == 2);
    }
    require(h.held_bytes() <= s.memory);
    for (int key = 0; key < model_file::key_count; ++key)
        require(h.line[key] < h.sv_line);
    require(words_of_line(text, h.sv_line) == std::vector<std::string>{"SV"});
    svmlight::Reader &body = r.body();
    require(double(body.rows()) == h.total_sv);
    require(body.leading().size() == body.rows() * h.coefficients());
    require(finite_all(body.leading()));
    require(h.total_sv * 2 * double(h.coefficients()) <= double(text.size()) + 1);

    // The header alone ends where the line "SV" does; the text reader
    // alone reads the same support vectors from there.
    model_file::HeaderReader header(s);
    std::size_t used = 0;
    require(header.feed(text.data(), text.size(), used));
    if (!header.done())
        require(header.finish() && used == text.size());
    require(header.done() && header.bytes_read() == used);
    require(used == text.size() || text[used - 1] == '\n');
    svmlight::Settings alone = b;
    alone.leading = h.coefficients();
    alone.first_index = h.precomputed() ? 0 : 1;
    alone.first_line = h.sv_line + 1;
    alone.finite_only = true;
    svmlight::Reader rest(alone);
    require(rest.feed(text.data() + used, text.size() - used) && rest.finish());
    require(rest.rows() == body.rows() && rest.leading() == body.leading());
    std::vector<std::size_t> start, start_rest;
    std::vector<std::uint64_t> index, index_rest;
    std::vector<double> value, value_rest;
    body.copy_rows(start, index, value);
    rest.copy_rows(start_rest, index_rest, value_rest);
    require(start == start_rest && index == index_rest && value == value_rest);
    require(finite_all(value));
    require(index.empty() || *std::max_element(index.begin(), index.end()) <= body.columns());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::uint64_t h = fnv1a(text);
    const auto bits = [&h](unsigned n) {
        const std::uint64_t v = h & ((std::uint64_t(1) << n) - 1);
        h = (h >> n) | (h << (64 - n));
        return v;
    };
    model_file::Settings s;
    s.first_line = 1 + bits(1);
    s.bytes = bits(3) == 0 ? UINT64_MAX : text.size();
    s.memory = bits(3) == 0 ? std::size_t(bits(12)) : SIZE_MAX;
    svmlight::Settings b;
    b.features = bits(2) == 0 ? bits(4) : 0;
    b.max_index = bits(2) == 0 ? 1 + bits(8) : std::uint64_t(1) << 40;
    std::vector<std::size_t> cuts;
    for (unsigned k = 0; k < 4; ++k)
        cuts.push_back(size == 0 ? 0 : std::size_t(bits(16)) % (size + 1));
    std::sort(cuts.begin(), cuts.end());

    model_file::ModelReader whole(s, b);
    const bool ok = read(whole, text, {});
    model_file::ModelReader cut(s, b);
    require(read(cut, text, cuts) == ok);
    if (!ok) {
        const model_file::Problem &p = whole.problem(), &q = cut.problem();
        require(p.line == q.line && p.column == q.column && p.memory == q.memory &&
                p.what == q.what);
        require(!p.what.empty());
        const std::uint64_t lines =
            std::uint64_t(std::count(text.begin(), text.end(), '\n')) + s.first_line;
        require(p.line >= s.first_line && p.line <= lines);
        require(!p.memory || s.memory != SIZE_MAX || s.bytes == UINT64_MAX);
        return 0;
    }
    if (s.first_line == 1)
        check_model(text, whole, s, b);
    return 0;
}
