// The options struct every module takes as its last input: one table of
// the options (name, kind, bounds, default and the rule its messages
// state), from which each module reads the ones it takes.
//
// Rules common to all: absent options, [] and any empty array, and a
// struct without fields leave every option at its default; a field set to
// [] is as absent; an unknown field or a value of the wrong kind raises
// <module>:badOption naming the field.
#ifndef PELKO_MODULE_OPTIONS_H
#define PELKO_MODULE_OPTIONS_H

#include "mex.h"

#include "front/gateway_checks.h"

namespace gateway {

enum class Option {
    epsgr,
    cache_size,
    use_b0,
    x0,
    max_iterations,
    max_seconds,
    threads,
    index,
    progress_label,
    solver,
    batch_size,
    true_gap,
    group,
    indefinite,
    block_product,
    points_in_rows,
    packed_outputs,
    shared_rows,
    // The text reader's.
    features,
    values,
    offset,
    line,
    model,
};
constexpr int option_count = int(Option::model) + 1;

enum class OptionKind {
    number,  // a real numeric scalar within the bounds
    whole,   // ... that is a whole number, or Inf when the upper bound is
    flag,    // true or false, or the numbers 0 and 1
    array,   // any non-empty array: the module checks it
    text,    // a character row of a length within the bounds
    word,    // a character row that is one of the rule's words
};

struct OptionRule {
    const char *name;
    OptionKind kind;
    double low, high;   // the value's bounds (a text's length)
    bool low_open;      // low itself is refused
    double fallback;    // number, whole, flag: the value when absent
    const char *fallback_text;  // text: the value when absent
    const char *rule;   // what a value must be, for the messages (not arrays)
    const char *const *words = nullptr;  // word: the values allowed, null-ended
};

// Indexed by Option.
extern const OptionRule option_rules[option_count];

// The defaults the module settings start from.
constexpr double default_epsgr = 0.001;    // gradient-gap stopping tolerance
constexpr double default_cache_mb = 1024;  // row cache budget, MB

// The one bound on threads, the same in every module: a count above it is
// refused as a slip rather than quietly lowered.
constexpr int most_threads = 1024;

constexpr int most_text = 31;

// The largest count a whole option can hold: every whole number up to it
// is exact as a double on the host's side.
constexpr double most_whole = 9007199254740992.0;  // 2^53

// The options a call gave, over the defaults.
struct OptionValues {
    bool given[option_count] = {};
    double number[option_count] = {};          // number, whole, flag (0 or 1)
    const mxArray *array[option_count] = {};   // array: the value, null when absent
    char text[option_count][most_text + 1] = {};

    double of(Option o) const { return number[int(o)]; }
    const mxArray *array_of(Option o) const { return array[int(o)]; }
    const char *text_of(Option o) const { return text[int(o)]; }
};

// Reads options (null when the call has none) for a module that takes the
// count options of taken. Allocates nothing.
bool read_options(const Context &c, const mxArray *options, const Option *taken, int count,
                  OptionValues &out);

// The threads option, or without one the machine's hardware threads (at
// most most_threads).
int threads_of(const OptionValues &v);

} // namespace gateway

#endif
