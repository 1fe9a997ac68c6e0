// What the host is told once a solve has ended: the error its ending
// makes, the info struct and the warnings, and the progress line of a
// problem of many.
#ifndef PELKO_SOLVE_REPORT_H
#define PELKO_SOLVE_REPORT_H

#include "front/solve_one.h"

namespace solve_front {

// Raises the error of an ending other than solved (naming the problem the
// context names); returns for solved. n and matrix_name name what failed;
// failure is the text of a kernel_failed ending.
void raise_ending(const Context &c, Ending ending, int n, const char *matrix_name,
                  const NotFinite &bad, const char *failure = nullptr);

// The fields of info, in order.
extern const char *info_names[];
extern const int info_count;

// Element e of an info struct array made with info_names.
void set_info(mxArray *info, mwIndex e, const Summary &s);

// A 1-by-1 info struct.
mxArray *new_info(const Summary &s);

// The info of many solves as one struct whose fields are count-by-1
// columns (message a cell), and where each column's rows are.
struct InfoColumns {
    mxArray *info;
    double *status, *iterations, *gap, *true_gap, *objective, *seconds, *cache_peak_bytes,
        *shrinks, *active_size;
    mxLogical *converged;
    mxArray *message;
};
InfoColumns new_info_columns(int count);

// Row e of every column: what set_info puts in element e of a struct array.
void set_info_row(const InfoColumns &info, mwIndex e, const Summary &s);

// The warnings a solve's summary calls for, naming the context's problem.
void warn_about(const Context &c, const Summary &s);

// How a solve ended, in a few words for a progress line.
const char *ending_words(Ending ending, const Summary &s);

} // namespace solve_front

#endif
