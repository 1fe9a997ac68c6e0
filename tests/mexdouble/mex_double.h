// The test side of the MEX double: building host arrays, calling a gateway
// the way the host does, and what the call left behind.
//
// Behaviour that matters to the tests:
// - Data, index and slot arrays are allocated with their exact sizes, so a
//   sanitizer build catches any read or write past them.
// - mexErrMsgIdAndTxt throws mexdouble::Error; the host unwinds the gateway
//   with it and then frees every array the call created, as a real host does.
// - mxCreateDoubleMatrix raises an error itself when it cannot allocate
//   (armed failure or a size over the limit), as a real host does.
// - mxCreateUninitNumericMatrix (class double only) does the same; its
//   elements hold a NaN that no arithmetic produces, so an element the
//   gateway never wrote is seen (uninitialised_element).
// - mxSetField hands the value to the struct: it is freed with the struct,
//   never on its own (a value replaced by a later mxSetField is the
//   caller's again, as on a real host).
// - mxMalloc counts and fails as an mxCreate* does; what a call leaves of
//   it is freed when the call ends, as a host does.
// - A misuse of the interface (data of a non-double array, sparse indices of
//   a full one) aborts: it is a gateway bug, never an expected outcome.
#ifndef PELKO_TESTS_MEX_DOUBLE_H
#define PELKO_TESTS_MEX_DOUBLE_H

#include "mex.h"

#include <string>
#include <utility>
#include <vector>

namespace mexdouble {

// What mexErrMsgIdAndTxt throws.
struct Error {
    std::string id;
    std::string message;
};

// What an armed mexEvalString throws: an interrupt from the user's console.
struct Interrupt {
};

// ---- building arrays (owned by the test until destroy) ----

mxArray *full(mwSize m, mwSize n, const std::vector<double> &values);
mxArray *scalar(double value);
mxArray *column(const std::vector<double> &values);
// Any dimensions; values has their product of entries (missing ones are 0).
mxArray *full_nd(const std::vector<mwSize> &dims, const std::vector<double> &values);
mxArray *complex_full(mwSize m, mwSize n, const std::vector<double> &re,
                      const std::vector<double> &im);
// An array of another class, zero data (cell and struct arrays hold no data).
mxArray *of_class(mxClassID cls, mwSize m, mwSize n);
// Compressed-column storage exactly as given, well-formed or not: jc is
// padded or cut to n + 1 entries, ir and pr to nzmax entries (0: the larger
// of their lengths, at least 1).
mxArray *sparse(mwSize m, mwSize n, const std::vector<mwIndex> &jc,
                const std::vector<mwIndex> &ir, const std::vector<double> &pr,
                mwSize nzmax = 0);
// Well-formed sparse from a column-major dense matrix (zeros not stored).
mxArray *sparse_from_dense(mwSize m, mwSize n, const std::vector<double> &values);
mxArray *sparse_of_class(mxClassID cls, bool complex, mwSize m, mwSize n);
// A 1-by-1 struct owning the given field values (null: a field never set).
mxArray *structure(const std::vector<std::pair<std::string, mxArray *>> &fields);
// A k-by-1 cell owning the given elements (null: an element never set).
mxArray *cell(const std::vector<mxArray *> &elements);
mxArray *logical_scalar(bool value);
mxArray *text(const std::string &value);
void destroy(mxArray *a);

// Reading results.
std::vector<double> values(const mxArray *a);
// The value an element of mxCreateUninitNumericMatrix holds until written.
bool uninitialised_element(double value);
double uninitialised_value();
std::vector<mwSize> dims(const mxArray *a);
mxClassID class_of(const mxArray *a);
// Fields of a struct's first element, in order; value null when not set or
// absent.
std::vector<std::string> field_names(const mxArray *a);
const mxArray *field(const mxArray *a, const std::string &name);
// Element e of a cell; null when never set.
const mxArray *cell_element(const mxArray *a, std::size_t e);
bool logical_value(const mxArray *a);   // a logical scalar
std::string text_value(const mxArray *a);  // a char array
// Host arrays that exist now (created by tests or by calls, not destroyed).
long live_arrays();

// ---- calling a gateway ----

struct Faults {
    long fail_new_at = 0;       // the Nth operator new of the call throws (0: none)
    long fail_create_at = 0;    // the Nth mxCreate* of the call raises (0: none)
    long interrupt_eval_at = 0; // the Nth mexEvalString throws Interrupt (0: none)
    // From the Nth utIsInterruptPending on it answers true (0: never), as
    // MATLAB does once the user pressed Ctrl-C.
    long interrupt_pending_at = 0;
    bool warnings_raise = false;  // warnings turned into errors, as the host allows
};

// Elements above which mxCreate* reports an error (a host out of memory).
void set_array_limit(std::size_t elements);

// What the host does when the module is cleared or the host exits: runs
// the handler the gateway registered with mexAtExit (once), if any.
void unload_module();

class Outcome {
public:
    Outcome() = default;
    Outcome(Outcome &&other) noexcept;
    Outcome &operator=(Outcome &&other) noexcept;
    Outcome(const Outcome &) = delete;
    Outcome &operator=(const Outcome &) = delete;
    ~Outcome();

    bool raised = false;       // left through mexErrMsgIdAndTxt
    bool interrupted = false;  // left through an injected interrupt
    Error error;               // when raised
    // After a raised call: whether the gateway had written the slot.
    std::vector<bool> slot_written;
    // After a normal return: slot contents, owned by the outcome.
    std::vector<mxArray *> outputs;
    std::vector<std::pair<std::string, std::string>> warnings;  // id, text
    std::string printed;               // everything given to mexPrintf
    std::vector<std::string> evaluated;  // every mexEvalString command
    long interrupt_queries = 0;  // utIsInterruptPending calls
    long creates = 0;          // mxCreate* calls the gateway made
    // Counted only where the failing operator new is linked in:
    long allocations = 0;      // operator new calls made by the gateway
    long leaked_blocks = 0;    // its blocks still live after the call
    long held_at_raise = 0;    // its blocks live when it raised an error

    const mxArray *output(std::size_t slot) const { return outputs.at(slot); }
};

// Calls mexFunction with exact-size slot arrays. Arrays left in slots at or
// beyond max(nlhs, 1) are a gateway bug and abort.
Outcome call(int nlhs, const std::vector<const mxArray *> &inputs,
             const Faults &faults = Faults());

// ---- hooks of the failing operator new (failing_new.cpp) ----

namespace heap {
// Starts counting operator new calls made outside the double; the Nth
// throws std::bad_alloc (0: none).
void arm(long fail_at);
void disarm();
long allocations();  // since arm
long live();         // counted blocks not yet released
bool linked();       // false when the plain operator new is in use
} // namespace heap

} // namespace mexdouble

#endif
