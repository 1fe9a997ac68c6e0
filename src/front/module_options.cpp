/*
 * Reads the options struct of a call into plain values, driven by one table row per option.
 * read_options first writes the defaults, then walks the struct's fields, looks each name up among
 * the options the module takes and passes the value to the reader for its kind. A reader answers
 * false for a value that breaks its row's rule and leaves the wording of the error to
 * read_options. Array options are kept as pointers into the caller's struct, so they hold no
 * longer than that struct does.
 */
#include "front/module_options.h"

#include "thread_pool.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gateway {

namespace {
constexpr double inf = HUGE_VAL;
constexpr double none = 0.0;  // no bounds: the kind has no value to bound
// read_word walks these lists up to the null pointer, so a new word goes before it.
const char *const solver_words[] = {"pairs", "batch", nullptr};
const char *const block_product_words[] = {"exact", "blas", nullptr};
} // namespace

// Rows stand in the order of the enum Option, because rule_of indexes by its value; an option
// added to one needs its row at the same place in the other. The upper bound decides about Inf:
// DBL_MAX refuses it for epsgr, inf lets it through for cache_size.
const OptionRule option_rules[option_count] = {
    {"epsgr", OptionKind::number, 0.0, DBL_MAX, true, default_epsgr, nullptr, "a positive number"},
    {"cache_size", OptionKind::number, 0.0, inf, false, default_cache_mb, nullptr,
     "a number of megabytes, at least 0 (Inf for no budget)"},
    {"use_b0", OptionKind::flag, none, none, false, 1.0, nullptr, "true or false"},
    // The modules check the arrays and word those messages themselves.
    {"x0", OptionKind::array, none, none, false, 0.0, nullptr, nullptr},
    {"max_iterations", OptionKind::whole, 1.0, inf, false, inf, nullptr,
     "a positive whole number, or Inf for no limit"},
    {"max_seconds", OptionKind::number, 0.0, inf, true, inf, nullptr,
     "a positive number of seconds, or Inf for no limit"},
    {"threads", OptionKind::whole, 1.0, double(most_threads), false, 0.0, nullptr,
     "a whole number from 1 to 1024"},
    {"index", OptionKind::array, none, none, false, 0.0, nullptr, nullptr},
    {"progress_label", OptionKind::text, 1.0, double(most_text), false, 0.0, "problem",
     "a text of 1 to 31 characters"},
    {"solver", OptionKind::word, none, none, false, 0.0, "pairs", "'pairs' or 'batch'",
     solver_words},
    // 0 when absent: the solver's own default.
    {"batch_size", OptionKind::whole, 2.0, double(INT_MAX), false, 0.0, nullptr,
     "a whole number, at least 2"},
    {"true_gap", OptionKind::flag, none, none, false, 1.0, nullptr, "true or false"},
    {"group", OptionKind::array, none, none, false, 0.0, nullptr, nullptr},
    {"indefinite", OptionKind::flag, none, none, false, 0.0, nullptr, "true or false"},
    {"block_product", OptionKind::word, none, none, false, 0.0, "exact", "'exact' or 'blas'",
     block_product_words},
    {"points_in_rows", OptionKind::flag, none, none, false, 0.0, nullptr, "true or false"},
    {"packed_outputs", OptionKind::flag, none, none, false, 0.0, nullptr, "true or false"},
    {"shared_rows", OptionKind::flag, none, none, false, 1.0, nullptr, "true or false"},
    // The module bounds features by the machine's memory as well; 2^53
    // only keeps every count exact.
    {"features", OptionKind::whole, 0.0, most_whole, false, 0.0, nullptr,
     "a whole number >= 0 (0: the largest index in the file)"},
    {"values", OptionKind::whole, 1.0, 1048576.0, false, 1.0, nullptr,
     "a whole number from 1 to 2^20"},
    {"offset", OptionKind::whole, 0.0, most_whole, false, 0.0, nullptr,
     "a whole number of bytes >= 0"},
    {"line", OptionKind::whole, 1.0, most_whole, false, 1.0, nullptr,
     "a whole number >= 1"},
    {"model", OptionKind::flag, none, none, false, 0.0, nullptr, "true or false"},
};

namespace {

const OptionRule &rule_of(Option o)
{
    return option_rules[int(o)];
}

// One real numeric full element: what a number option takes.
bool numeric_scalar(const mxArray *v, double &value)
{
    // A logical is not numeric to the host, so true is refused for a number option; integer and
    // single scalars pass and are converted to double.
    if (!mxIsNumeric(v) || mxIsComplex(v) || mxIsSparse(v) || mxGetNumberOfElements(v) != 1)
        return false;
    value = mxGetScalar(v);
    return true;
}

bool within(const OptionRule &r, double d)
{
    // NaN fails both comparisons and is refused. With low at 0, an open bound refuses 0 (epsgr)
    // and a closed one takes it (cache_size).
    const bool above_low = r.low_open ? d > r.low : d >= r.low;
    return above_low && d <= r.high;
}

bool read_number(const OptionRule &r, const mxArray *v, double &out)
{
    double d;
    // The assignment runs last, after both tests, so a refused value leaves the default in out.
    return numeric_scalar(v, d) && within(r, d) && ((out = d), true);
}

bool read_whole(const OptionRule &r, const mxArray *v, double &out)
{
    double d;
    if (!numeric_scalar(v, d) || !within(r, d))
        return false;
    // An infinity that gets here has already passed the bounds, so max_iterations takes Inf while
    // threads, bounded by 1024, does not. 2.5 has floor 2 and is refused.
    if (!(std::isinf(d) || d == std::floor(d)))
        return false;
    out = d;
    return true;
}

bool read_flag(const mxArray *v, double &out)
{
    // Logicals come first because numeric_scalar would refuse them.
    if (mxIsLogical(v) && mxGetNumberOfElements(v) == 1) {
        out = mxGetLogicals(v)[0] ? 1.0 : 0.0;
        return true;
    }
    double d;
    if (!numeric_scalar(v, d) || !(d == 0.0 || d == 1.0))
        return false;
    out = d;
    return true;
}

bool read_text(const OptionRule &r, const mxArray *v, char (&out)[most_text + 1])
{
    if (!mxIsChar(v) || mxGetM(v) != 1)
        return false;
    // The row's bounds apply to the length here: 31 characters and the terminator just fill the 32
    // chars of out.
    const double length = double(mxGetN(v));
    if (!within(r, length))
        return false;
    return mxGetString(v, out, sizeof out) == 0;
}

bool read_word(const OptionRule &r, const mxArray *v, char (&out)[most_text + 1])
{
    char word[most_text + 1];
    // A text too long for the buffer makes mxGetString fail, so it is refused rather than cut
    // short and matched. The local buffer keeps the default in out until a word matches, and case
    // counts: 'Pairs' is no match.
    if (!mxIsChar(v) || mxGetM(v) != 1 || mxGetString(v, word, sizeof word) != 0)
        return false;
    for (const char *const *w = r.words; *w != nullptr; ++w)
        if (std::strcmp(word, *w) == 0) {
            std::snprintf(out, sizeof out, "%s", word);
            return true;
        }
    return false;
}

bool read_value(Option o, const mxArray *v, OptionValues &out)
{
    const OptionRule &r = rule_of(o);
    const int i = int(o);
    switch (r.kind) {
    case OptionKind::number:
        return read_number(r, v, out.number[i]);
    case OptionKind::whole:
        return read_whole(r, v, out.number[i]);
    case OptionKind::flag:
        return read_flag(v, out.number[i]);
    case OptionKind::array:
        // Any array is accepted here unchecked, so this kind cannot reach the error message, for
        // which its rows have no rule text.
        out.array[i] = v;
        return true;
    case OptionKind::text:
        return read_text(r, v, out.text[i]);
    case OptionKind::word:
        return read_word(r, v, out.text[i]);
    }
    return false;
}

void set_defaults(OptionValues &out)
{
    // Clears given and the array pointers too, so nothing from an earlier use of out survives.
    out = OptionValues();
    for (int i = 0; i < option_count; ++i) {
        out.number[i] = option_rules[i].fallback;
        if (option_rules[i].fallback_text != nullptr)
            std::snprintf(out.text[i], sizeof out.text[i], "%s", option_rules[i].fallback_text);
    }
}

// Searches the module's own list, not the whole table: an option that the table has but this
// module does not take counts as unknown.
const Option *find_taken(const char *field, const Option *taken, int count)
{
    for (int t = 0; t < count; ++t)
        if (std::strcmp(field, rule_of(taken[t]).name) == 0)
            return &taken[t];
    return nullptr;
}

bool unknown_option(const Context &c, const char *field, const Option *taken, int count)
{
    char known[256] = "";
    for (int t = 0; t < count; ++t) {
        // snprintf cuts the list at the buffer's end and terminates it, so used stays at most 255
        // and the size left is at least 1.
        const std::size_t used = std::strlen(known);
        std::snprintf(known + used, sizeof known - used, "%s%s", t > 0 ? ", " : "",
                      rule_of(taken[t]).name);
    }
    return fail(c, "badOption", "unknown option %s (known: %s)", field, known);
}

} // namespace

bool read_options(const Context &c, const mxArray *options, const Option *taken, int count,
                  OptionValues &out)
{
    set_defaults(out);
    // Tested before the class, so an empty array of any class means no options; the defaults are
    // already in place for this early return.
    if (options == nullptr || mxIsEmpty(options))
        return true;
    if (!mxIsStruct(options))
        return fail(c, "badOption", "options must be a struct or []");
    if (mxGetNumberOfElements(options) != 1)
        return fail(c, "badOption", "options must be a single struct, not an array");
    const int fields = mxGetNumberOfFields(options);
    for (int f = 0; f < fields; ++f) {
        const char *field = mxGetFieldNameByNumber(options, f);
        const Option *own = find_taken(field, taken, count);
        if (own == nullptr)
            return unknown_option(c, field, taken, count);
        // MATLAB leaves a field it never set null.
        const mxArray *value = mxGetField(options, 0, field);
        // The name was looked up before this, so a misspelled field raises even when it is set to
        // [].
        if (value == nullptr || mxIsEmpty(value))
            continue;
        if (!read_value(*own, value, out))
            return fail(c, "badOption", "option %s must be %s", field, rule_of(*own).rule);
        out.given[int(*own)] = true;
    }
    return true;
}

int threads_of(const OptionValues &v)
{
    // The default in the number slot is 0, not a usable count, so given decides. A machine
    // reporting 2000 threads gets 1024 here, whereas an option of 2000 is refused by its bounds.
    if (v.given[int(Option::threads)])
        return int(v.of(Option::threads));
    return std::min(hardware_threads(), most_threads);
}

} // namespace gateway
