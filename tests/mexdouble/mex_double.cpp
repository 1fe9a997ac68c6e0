// The MEX double: host arrays as plain records, the host calls the gateways
// make, and a call harness that unwinds and cleans up like a host.
#include "mex_double.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// One host array of whichever class. The record owns its four data blocks and, through
// field_values, the arrays stored in it; release() frees them together. Blocks a class or storage
// form doesn't use stay null.
struct mxArray {
    mxClassID cls = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;
    std::vector<mwSize> dims;
    void *real = nullptr;      // numel (full) or nzmax (sparse) elements
    void *imag = nullptr;      // likewise, complex arrays only
    mwIndex *ir = nullptr;     // nzmax entries, sparse only
    mwIndex *jc = nullptr;     // n + 1 entries, sparse only
    mwSize nzmax = 0;
    // Set while a gateway call is running and cleared on arrays the gateway returns. Unowned
    // arrays that still carry it when the call ends are freed by settle_arrays().
    bool created_by_call = false;
    // Structs: field names, and numel * names.size() values (element-major).
    // Cells: no names, numel values.
    std::vector<std::string> field_names;
    std::vector<mxArray *> field_values;
    // Non-null means the holder frees this array: destroy() refuses it, and storing it in a second
    // struct or cell aborts.
    mxArray *owner = nullptr;  // the struct or cell holding this array
};

namespace mexdouble {

// Above 0 while the double itself runs: its own allocations are not the
// gateway's and are neither counted nor failed by the failing operator new.
// Per thread: the double runs on the host thread, and a module's own
// threads allocate meanwhile.
thread_local int internal_depth = 0;

namespace {

// Scope guard for internal_depth. Being a counter, it nests when one guarded function calls
// another, and the destructor restores it when raise() throws through the scope. A copy would
// decrement without having incremented, so copying is deleted.
struct Internal {
    Internal() { ++internal_depth; }
    ~Internal() { --internal_depth; }
    Internal(const Internal &) = delete;
    Internal &operator=(const Internal &) = delete;
};

// Aborts instead of throwing, so neither a catch block in the gateway nor the one in call() can
// swallow an interface error.
[[noreturn]] void misuse(const char *what)
{
    std::fprintf(stderr, "MEX double: interface misuse: %s\n", what);
    std::abort();
}

// ---- the host's bookkeeping ----

std::set<mxArray *> &registry()
{
    // Holds each array from new_record() until release(), whether a test or a gateway made it.
    // Membership is what checked() means by an array that exists.
    static std::set<mxArray *> arrays;
    return arrays;
}

// Counters and settings of the running call. call() resets it before and after the gateway runs;
// in between calls outcome is null, so warnings and printed text are dropped rather than recorded.
struct CallState {
    bool active = false;
    Faults faults;
    long creates = 0;
    long evals = 0;
    long interrupt_queries = 0;
    // Value of heap::live() just before the gateway starts; held_at_raise and leaked_blocks are
    // differences from it.
    long live_at_start = 0;
    Outcome *outcome = nullptr;
};
CallState current;

// Largest element count a single create may ask for: 2^28 = 268435456, whatever the element size.
// It lies outside CallState, so a changed limit stays in force across calls.
std::size_t array_limit = std::size_t(1) << 28;

void (*exit_handler)(void) = nullptr;

// Bytes per element. Callers must handle 0: of_class() then allocates no data, and
// sparse_of_class() raises it to 1.
std::size_t element_size(mxClassID cls)
{
    switch (cls) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS: return 1;
    default: return 0;  // cells, structs and the like hold no plain data
    }
}

// Exact-size blocks, so that a sanitizer sees any access past the end.
void *exact_block(std::size_t count, std::size_t unit)
{
    // The zero fill is relied on: column starts begin at 0, output slots begin null and short test
    // data is padded with zeros. A count of 0 still gets one unit, so empty arrays have a non-null
    // data pointer. Blocks must be released with std::free.
    void *p = std::calloc(count > 0 ? count : 1, unit > 0 ? unit : 1);
    if (p == nullptr)
        misuse("the test machine itself is out of memory");
    return p;
}

// Computes the product of dims and tells whether it stays within limit.
bool product_fits(const std::vector<mwSize> &dims, std::size_t limit,
                  std::size_t &product)
{
    product = 1;
    for (mwSize d : dims) {
        // Dividing before multiplying keeps the product from wrapping. With limit 100, dims {20,
        // 5} pass because 20 is not above 100 / 5 = 20, while {20, 6} fail because 20 is above 100
        // / 6 = 16. A zero dimension skips the division and makes the product 0.
        if (d != 0 && product > limit / d)
            return false;
        product *= d;
    }
    return product <= limit;
}

// Registers a record without data; the caller attaches the blocks its class needs.
mxArray *new_record(mxClassID cls, bool complex, bool sparse,
                    std::vector<mwSize> dims)
{
    auto *a = new mxArray;
    a->cls = cls;
    a->complex = complex;
    a->sparse = sparse;
    a->dims = std::move(dims);
    // At least two dimensions are kept, {5} becoming {5, 1}, so mxGetM can read dims[0]
    // unconditionally.
    while (a->dims.size() < 2)
        a->dims.push_back(1);
    // Arrays a test builds between calls get false here and so survive settle_arrays().
    a->created_by_call = current.active;
    registry().insert(a);
    return a;
}

// Frees an array and, recursively, the values it holds. It does not clear the slot of an owner, so
// callers pass only arrays without one; destroy() and settle_arrays() both check that first.
void release(mxArray *a)
{
    for (mxArray *value : a->field_values)
        if (value != nullptr)
            release(value);
    std::free(a->real);
    std::free(a->imag);
    std::free(a->ir);
    std::free(a->jc);
    registry().erase(a);
    delete a;
}

// Gate for arrays coming from outside. It returns its argument so that calls can be chained.
const mxArray *checked(const mxArray *a)
{
    if (a == nullptr)
        misuse("null array");
    // The lookup compares addresses only, so a destroyed array is detected without reading its
    // freed memory.
    if (registry().count(const_cast<mxArray *>(a)) == 0)
        misuse("array that does not exist (destroyed or never created)");
    return a;
}

// Counts elements, not stored values: a 1-by-2 struct with 3 fields has numel 2 but 6
// field_values. For sparse arrays it is rows times columns, not the number of entries.
std::size_t numel(const mxArray *a)
{
    std::size_t product = 1;
    for (mwSize d : a->dims)
        product *= d;
    return product;
}

// Index of a field, or -1.
int field_number(const mxArray *a, const char *name)
{
    // Names are compared exactly, and the first match wins if a name occurs twice.
    for (std::size_t f = 0; f < a->field_names.size(); ++f)
        if (a->field_names[f] == name)
            return int(f);
    return -1;
}

// A handed-out array takes its fields along.
void mark_handed_out(mxArray *a)
{
    // Fields are cleared too because settle_arrays() scans the whole registry after each call: a
    // field value still flagged would be freed by a later call if it had been detached from its
    // struct by then.
    a->created_by_call = false;
    for (mxArray *value : a->field_values)
        if (value != nullptr)
            mark_handed_out(value);
}

// Formats in two passes: the first only measures, the second writes.
std::string format_text(const char *format, va_list args)
{
    va_list measure;
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
    // fresh for the second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Covers both an empty result and a formatting error, which is reported as a negative length.
    if (length <= 0)
        return std::string();
    // One extra character takes the terminating zero that vsnprintf writes, and the resize drops
    // it again. "n=%d" with 12 measures 4, is written into 5 and is trimmed to 4.
    std::string text(std::size_t(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(std::size_t(length));
    return text;
}

// Ends the gateway call by throwing, which call() catches. Callers hold an Internal guard, so
// building the error text is not counted as the gateway's allocation.
[[noreturn]] void raise(const std::string &id, const std::string &message)
{
    // Measured before the throw, while the gateway's objects are still alive. leaked_blocks is
    // taken after unwinding, so the two together separate memory held at the error from memory
    // lost by it.
    if (current.outcome != nullptr)
        current.outcome->held_at_raise = heap::live() - current.live_at_start;
    throw Error{id, message};
}

// The host's own failure to allocate an array: it reports and unwinds.
void check_create(const std::vector<mwSize> &dims)
{
    // Counted before the comparison, so numbering starts at 1: fail_create_at = 1 fails the first
    // create of the call, and 0 matches none. Array creates and mxMalloc share this count.
    ++current.creates;
    std::size_t elements = 0;
    if (current.faults.fail_create_at == current.creates ||
        !product_fits(dims, array_limit, elements))
        raise("mexdouble:outOfMemory", "Out of memory.");
}

} // namespace

// ---- building arrays ----

mxArray *full_nd(const std::vector<mwSize> &dims, const std::vector<double> &values)
{
    // Data is laid out by column. Missing values stay 0 and surplus ones are ignored: dims {2, 2}
    // with {1, 2, 3} gives columns (1, 2) and (3, 0).
    Internal guard;
    mxArray *a = new_record(mxDOUBLE_CLASS, false, false, dims);
    const std::size_t count = numel(a);
    auto *data = static_cast<double *>(exact_block(count, sizeof(double)));
    std::copy_n(values.begin(), std::min(count, values.size()), data);
    a->real = data;
    return a;
}

mxArray *full(mwSize m, mwSize n, const std::vector<double> &values)
{
    return full_nd({m, n}, values);
}

mxArray *scalar(double value)
{
    return full(1, 1, {value});
}

mxArray *column(const std::vector<double> &values)
{
    return full(values.size(), 1, values);
}

// Builds the real part with full() and then adds an imaginary block of the same size, zero-padded
// if im is short.
mxArray *complex_full(mwSize m, mwSize n, const std::vector<double> &re,
                      const std::vector<double> &im)
{
    mxArray *a = full(m, n, re);
    Internal guard;
    a->complex = true;
    const std::size_t count = numel(a);
    auto *data = static_cast<double *>(exact_block(count, sizeof(double)));
    std::copy_n(im.begin(), std::min(count, im.size()), data);
    a->imag = data;
    return a;
}

// Zero-filled array of the given class. For classes without plain data, such as structs and cells,
// only the header exists: real stays null and there are no field values.
mxArray *of_class(mxClassID cls, mwSize m, mwSize n)
{
    Internal guard;
    mxArray *a = new_record(cls, false, false, {m, n});
    const std::size_t unit = element_size(cls);
    if (unit > 0)
        a->real = exact_block(numel(a), unit);
    return a;
}

// Copies the three sparse arrays as given, without checking their order, range or agreement, so a
// test can also present a malformed matrix to a gateway.
mxArray *sparse(mwSize m, mwSize n, const std::vector<mwIndex> &jc,
                const std::vector<mwIndex> &ir, const std::vector<double> &pr,
                mwSize nzmax)
{
    Internal guard;
    mxArray *a = new_record(mxDOUBLE_CLASS, false, true, {m, n});
    // 0 asks for just enough room for the longer of ir and pr, and at least one entry. A smaller
    // explicit nzmax cuts ir and pr to fit.
    if (nzmax == 0)
        nzmax = std::max<mwSize>({ir.size(), pr.size(), 1});
    a->nzmax = nzmax;
    a->jc = static_cast<mwIndex *>(exact_block(n + 1, sizeof(mwIndex)));
    std::copy_n(jc.begin(), std::min<std::size_t>(n + 1, jc.size()), a->jc);
    a->ir = static_cast<mwIndex *>(exact_block(nzmax, sizeof(mwIndex)));
    std::copy_n(ir.begin(), std::min<std::size_t>(nzmax, ir.size()), a->ir);
    auto *values = static_cast<double *>(exact_block(nzmax, sizeof(double)));
    std::copy_n(pr.begin(), std::min<std::size_t>(nzmax, pr.size()), values);
    a->real = values;
    return a;
}

// Compresses column-major values. For a 2-by-2 matrix {1, 0, 0, 3} it yields ir {0, 1}, pr {1, 3}
// and jc {0, 1, 2}. Fewer than m * n values make at() throw.
mxArray *sparse_from_dense(mwSize m, mwSize n, const std::vector<double> &values)
{
    std::vector<mwIndex> jc(1, 0), ir;
    std::vector<double> pr;
    for (mwSize c = 0; c < n; ++c) {
        for (mwSize r = 0; r < m; ++r) {
            const double v = values.at(r + c * m);
            // NaN compares unequal to 0 and is kept as an entry; negative zero compares equal and
            // is dropped.
            if (v != 0.0) {
                ir.push_back(r);
                pr.push_back(v);
            }
        }
        // After each column the running entry count becomes the start of the next, so jc ends with
        // n + 1 values, the last being the total.
        jc.push_back(ir.size());
    }
    return sparse(m, n, jc, ir, pr);
}

// A sparse array without entries but with room for one, for classes and complexity that sparse()
// does not offer.
mxArray *sparse_of_class(mxClassID cls, bool complex, mwSize m, mwSize n)
{
    Internal guard;
    mxArray *a = new_record(cls, complex, true, {m, n});
    a->nzmax = 1;
    a->jc = static_cast<mwIndex *>(exact_block(n + 1, sizeof(mwIndex)));
    a->ir = static_cast<mwIndex *>(exact_block(1, sizeof(mwIndex)));
    const std::size_t unit = std::max<std::size_t>(element_size(cls), 1);
    a->real = exact_block(1, unit);
    if (complex)
        a->imag = exact_block(1, unit);
    return a;
}

// Builds a 1-by-1 struct that takes over the values: the caller must no longer destroy them
// itself. A null value leaves the field unset.
mxArray *structure(const std::vector<std::pair<std::string, mxArray *>> &fields)
{
    Internal guard;
    mxArray *a = new_record(mxSTRUCT_CLASS, false, false, {1, 1});
    for (const auto &f : fields) {
        a->field_names.push_back(f.first);
        a->field_values.push_back(f.second);
        if (f.second == nullptr)
            continue;
        // Ownership is set one field at a time, so listing the same array under two names aborts
        // at the second.
        if (checked(f.second)->owner != nullptr)
            misuse("a field value that another struct holds");
        f.second->owner = a;
    }
    return a;
}

// Builds an n-by-1 cell that takes ownership of its elements by the same rules as structure();
// null leaves an element unset.
mxArray *cell(const std::vector<mxArray *> &elements)
{
    Internal guard;
    mxArray *a = new_record(mxCELL_CLASS, false, false, {elements.size(), 1});
    for (mxArray *e : elements) {
        a->field_values.push_back(e);
        if (e == nullptr)
            continue;
        if (checked(e)->owner != nullptr)
            misuse("a cell element that another array holds");
        e->owner = a;
    }
    return a;
}

mxArray *logical_scalar(bool value)
{
    mxArray *a = of_class(mxLOGICAL_CLASS, 1, 1);
    *static_cast<mxLogical *>(a->real) = value;
    return a;
}

mxArray *text(const std::string &value)
{
    mxArray *a = of_class(mxCHAR_CLASS, 1, value.size());
    auto *chars = static_cast<unsigned short *>(a->real);
    // Characters are 16 bits wide. Going through unsigned char avoids sign extension: byte 233 is
    // stored as 233, not as 65513.
    for (std::size_t k = 0; k < value.size(); ++k)
        chars[k] = static_cast<unsigned char>(value[k]);
    return a;
}

// Frees an array with everything in it. Null is ignored, which lets ~Outcome pass unwritten slots;
// an array that another one holds must be freed through its holder.
void destroy(mxArray *a)
{
    Internal guard;
    if (a == nullptr)
        return;
    if (checked(a)->owner != nullptr)
        misuse("destroy of a struct's field value");
    release(a);
}

// Returns a copy of the real part in column order; an imaginary part is left out.
std::vector<double> values(const mxArray *a)
{
    checked(a);
    if (a->cls != mxDOUBLE_CLASS || a->sparse)
        misuse("values() of a non-double or sparse array");
    const auto *data = static_cast<const double *>(a->real);
    return std::vector<double>(data, data + numel(a));
}

std::vector<mwSize> dims(const mxArray *a)
{
    return checked(a)->dims;
}

mxClassID class_of(const mxArray *a)
{
    return checked(a)->cls;
}

std::vector<std::string> field_names(const mxArray *a)
{
    return checked(a)->field_names;
}

const mxArray *field(const mxArray *a, const std::string &name)
{
    const int f = field_number(checked(a), name.c_str());
    // A struct with no elements can have names but no values, so the second test is needed before
    // indexing. Otherwise f alone is the index, meaning the field of element 0. An unset field
    // also gives null.
    if (f < 0 || a->field_values.empty())
        return nullptr;
    return a->field_values[std::size_t(f)];
}

const mxArray *cell_element(const mxArray *a, std::size_t e)
{
    if (checked(a)->cls != mxCELL_CLASS || e >= a->field_values.size())
        misuse("cell_element() of an array that is not a cell, or past its end");
    return a->field_values[e];
}

bool logical_value(const mxArray *a)
{
    if (checked(a)->cls != mxLOGICAL_CLASS || numel(a) != 1)
        misuse("logical_value() of an array that is not a logical scalar");
    return *static_cast<const mxLogical *>(a->real);
}

std::string text_value(const mxArray *a)
{
    if (checked(a)->cls != mxCHAR_CLASS)
        misuse("text_value() of an array that is not of class char");
    const auto *chars = static_cast<const unsigned short *>(a->real);
    std::string t;
    // Keeps the low byte of each character, which reverses what text() does.
    for (std::size_t k = 0; k < numel(a); ++k)
        t.push_back(char(chars[k]));
    return t;
}

// Counts values inside structs and cells as well as top-level arrays.
long live_arrays()
{
    return long(registry().size());
}

void set_array_limit(std::size_t elements)
{
    array_limit = elements;
}

// A quiet NaN with a payload of its own: arithmetic on NaN inputs keeps
// their payload at best, and no computation here starts from this one.
double uninitialised_value()
{
    const unsigned long long bits = 0x7ff8dead0000beefULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Compares bytes because a NaN is unequal to every value under ==, itself included.
bool uninitialised_element(double value)
{
    const double marker = uninitialised_value();
    return std::memcmp(&value, &marker, sizeof value) == 0;
}

// Plays the host's unloading of the module. The handler is cleared before it runs, so a second
// unload does nothing unless a new one was registered.
void unload_module()
{
    void (*handler)(void) = exit_handler;
    exit_handler = nullptr;
    if (handler != nullptr)
        handler();
}

// ---- calls ----

Outcome::Outcome(Outcome &&other) noexcept
{
    *this = std::move(other);
}

// Swapping hands the outputs over without two Outcomes owning the same arrays; what the target
// held before is destroyed along with other. A member missing from this list would not be moved.
Outcome &Outcome::operator=(Outcome &&other) noexcept
{
    std::swap(raised, other.raised);
    std::swap(interrupted, other.interrupted);
    std::swap(error, other.error);
    std::swap(slot_written, other.slot_written);
    std::swap(outputs, other.outputs);
    std::swap(warnings, other.warnings);
    std::swap(printed, other.printed);
    std::swap(evaluated, other.evaluated);
    std::swap(interrupt_queries, other.interrupt_queries);
    std::swap(creates, other.creates);
    std::swap(allocations, other.allocations);
    std::swap(leaked_blocks, other.leaked_blocks);
    std::swap(held_at_raise, other.held_at_raise);
    return *this;
}

Outcome::~Outcome()
{
    for (mxArray *a : outputs)
        destroy(a);
}

namespace {

// mxMalloc's blocks of the current call.
std::set<void *> &host_blocks()
{
    // mxMalloc adds blocks, mxFree removes them, and whatever remains is freed when the call ends.
    static std::set<void *> blocks;
    return blocks;
}

void release_host_blocks()
{
    for (void *block : host_blocks())
        std::free(block);
    host_blocks().clear();
}

// What a host does once the gateway is left: arrays of a failed call are
// freed, and so are temporaries that a returning call did not hand out.
void settle_arrays(Outcome &outcome, mxArray **plhs, std::size_t slots)
{
    // slot_written is recorded for every call, but outputs are handed over only after a normal
    // return. After an error or interrupt, arrays the gateway created go the way of its
    // temporaries.
    const bool left_normally = !outcome.raised && !outcome.interrupted;
    std::set<mxArray *> handed_out;
    for (std::size_t s = 0; s < slots; ++s) {
        outcome.slot_written.push_back(plhs[s] != nullptr);
        if (left_normally) {
            outcome.outputs.push_back(plhs[s]);
            if (plhs[s] != nullptr) {
                checked(plhs[s]);
                handed_out.insert(plhs[s]);
            }
        }
    }
    // Must come before the scan below, which would otherwise free the outputs.
    for (mxArray *a : handed_out)
        mark_handed_out(a);
    // Field values go with their struct.
    std::vector<mxArray *> created;
    // Collected first and released afterwards, since release() erases from the registry and would
    // invalidate the iterator of this loop. Owned values are left out because their holder frees
    // them; releasing them here too would free them twice.
    for (mxArray *a : registry())
        if (a->created_by_call && a->owner == nullptr)
            created.push_back(a);
    for (mxArray *a : created)
        release(a);
}

} // namespace

// Runs the gateway once and reports what it did. Inputs remain the caller's, while returned arrays
// belong to the Outcome.
Outcome call(int nlhs, const std::vector<const mxArray *> &inputs, const Faults &faults)
{
    Outcome outcome;
    mxArray **plhs;
    const mxArray **prhs;
    // A gateway may write plhs[0] even when nlhs is 0, so there is at least one slot.
    const std::size_t slots = std::size_t(std::max(nlhs, 1));
    {
        // This guard ends before mexFunction is entered; were it still held, the gateway's own
        // allocations would go uncounted.
        Internal guard;
        plhs = static_cast<mxArray **>(exact_block(slots, sizeof(mxArray *)));
        prhs = static_cast<const mxArray **>(exact_block(inputs.size(), sizeof(mxArray *)));
        std::copy(inputs.begin(), inputs.end(), prhs);
    }
    current = CallState();
    current.active = true;
    current.faults = faults;
    current.outcome = &outcome;
    heap::arm(faults.fail_new_at);
    // Taken right before the gateway starts, so blocks that already existed are not charged to it.
    current.live_at_start = heap::live();
    try {
        mexFunction(nlhs, plhs, int(inputs.size()), prhs);
    } catch (const Error &e) {
        // Copying the error's strings allocates, and operator new may still be set to fail here,
        // so the copy has to count as the double's own work.
        Internal guard;
        outcome.raised = true;
        outcome.error = e;
    } catch (const Interrupt &) {
        outcome.interrupted = true;
    }
    outcome.allocations = heap::allocations();
    // Read after the gateway has unwound, and before its arrays are settled.
    outcome.leaked_blocks = heap::live() - current.live_at_start;
    heap::disarm();
    outcome.creates = current.creates;
    outcome.interrupt_queries = current.interrupt_queries;
    // Clears the pointer to the local outcome and ends the active state before cleanup starts.
    current = CallState();

    Internal guard;
    settle_arrays(outcome, plhs, slots);
    release_host_blocks();
    std::free(plhs);
    std::free(prhs);
    return outcome;
}

// ---- default hooks, replaced where failing_new.cpp is linked in ----

namespace heap {
// Weak definitions give way to ordinary ones at link time. With these defaults fail_new_at has no
// effect, and allocations, leaked_blocks and held_at_raise are 0 in each Outcome.
__attribute__((weak)) void arm(long) {}
__attribute__((weak)) void disarm() {}
__attribute__((weak)) long allocations() { return 0; }
__attribute__((weak)) long live() { return 0; }
// Lets a test tell a measured zero from the zero of the default hooks.
__attribute__((weak)) bool linked() { return false; }
} // namespace heap

} // namespace mexdouble

// ---- the interface the gateways call ----

using mexdouble::Internal;
using mexdouble::checked;
using mexdouble::misuse;

extern "C" {

// Checks the class only: complex and sparse doubles also give true, so a gateway has to ask about
// those separately.
bool mxIsDouble(const mxArray *a)
{
    return checked(a)->cls == mxDOUBLE_CLASS;
}

bool mxIsComplex(const mxArray *a)
{
    return checked(a)->complex;
}

bool mxIsSparse(const mxArray *a)
{
    return checked(a)->sparse;
}

mwSize mxGetNumberOfDimensions(const mxArray *a)
{
    return checked(a)->dims.size();
}

std::size_t mxGetM(const mxArray *a)
{
    return checked(a)->dims[0];
}

std::size_t mxGetN(const mxArray *a)
{
    const mxArray *c = checked(a);
    std::size_t product = 1;
    // Dimensions past the second are folded into the column count: a 2-by-3-by-4 array has M = 2
    // and N = 12.
    for (std::size_t d = 1; d < c->dims.size(); ++d)
        product *= c->dims[d];
    return product;
}

std::size_t mxGetNumberOfElements(const mxArray *a)
{
    return mexdouble::numel(checked(a));
}

mwSize mxGetNzmax(const mxArray *a)
{
    const mxArray *c = checked(a);
    return c->sparse ? c->nzmax : mexdouble::numel(c);
}

// For a sparse array this points to the nzmax stored values, not to m * n elements. The pointer
// belongs to the array and ends with it.
double *mxGetPr(const mxArray *a)
{
    if (checked(a)->cls != mxDOUBLE_CLASS)
        misuse("mxGetPr of an array that is not of class double");
    return static_cast<double *>(a->real);
}

mwIndex *mxGetIr(const mxArray *a)
{
    if (!checked(a)->sparse)
        misuse("mxGetIr of a full array");
    return a->ir;
}

mwIndex *mxGetJc(const mxArray *a)
{
    if (!checked(a)->sparse)
        misuse("mxGetJc of a full array");
    return a->jc;
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity)
{
    Internal guard;
    // Checked before the record exists, so a refused create leaves nothing half-built. Once it has
    // passed, m * n cannot overflow.
    mexdouble::check_create({m, n});
    mxArray *a = mexdouble::new_record(mxDOUBLE_CLASS, complexity == mxCOMPLEX,
                                       false, {m, n});
    a->real = mexdouble::exact_block(m * n, sizeof(double));
    if (complexity == mxCOMPLEX)
        a->imag = mexdouble::exact_block(m * n, sizeof(double));
    return a;
}

mxArray *mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID cls,
                                     mxComplexity complexity)
{
    if (cls != mxDOUBLE_CLASS || complexity != mxREAL)
        misuse("mxCreateUninitNumericMatrix of a class the double does not model");
    Internal guard;
    mexdouble::check_create({m, n});
    mxArray *a = mexdouble::new_record(mxDOUBLE_CLASS, false, false, {m, n});
    auto *data = static_cast<double *>(mexdouble::exact_block(m * n, sizeof(double)));
    // Marks every element, so a test can find those the gateway did not write by using
    // uninitialised_element().
    std::fill(data, data + m * n, mexdouble::uninitialised_value());
    a->real = data;
    return a;
}

mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity complexity)
{
    if (complexity != mxREAL)
        misuse("mxCreateSparse of a complex matrix, which the double does not model");
    Internal guard;
    const mwSize room = nzmax > 0 ? nzmax : 1;
    // Only the entry room is held against the limit: a 1000000-by-1000000 matrix with room for 10
    // counts as 10.
    mexdouble::check_create({room});
    mxArray *a = mexdouble::new_record(mxDOUBLE_CLASS, false, true, {m, n});
    a->nzmax = room;
    a->jc = static_cast<mwIndex *>(mexdouble::exact_block(n + 1, sizeof(mwIndex)));
    a->ir = static_cast<mwIndex *>(mexdouble::exact_block(room, sizeof(mwIndex)));
    a->real = mexdouble::exact_block(room, sizeof(double));
    return a;
}

// Does not return to the gateway: raise() throws, and the gateway's destructors run on the way out
// to call().
void mexErrMsgIdAndTxt(const char *id, const char *format, ...)
{
    Internal guard;
    va_list args;
    va_start(args, format);
    const std::string message = mexdouble::format_text(format, args);
    va_end(args);
    mexdouble::raise(id, message);
}

void mexWarnMsgIdAndTxt(const char *id, const char *format, ...)
{
    Internal guard;
    va_list args;
    va_start(args, format);
    const std::string message = mexdouble::format_text(format, args);
    va_end(args);
    // With this fault set a warning ends the call just as an error does, and it is not added to
    // warnings.
    if (mexdouble::current.faults.warnings_raise)
        mexdouble::raise(id, message);
    if (mexdouble::current.outcome != nullptr)
        mexdouble::current.outcome->warnings.emplace_back(id, message);
}

int mexPrintf(const char *format, ...)
{
    Internal guard;
    va_list args;
    va_start(args, format);
    const std::string text = mexdouble::format_text(format, args);
    va_end(args);
    if (mexdouble::current.outcome != nullptr)
        mexdouble::current.outcome->printed += text;
    return int(text.size());
}

mxClassID mxGetClassID(const mxArray *a)
{
    return checked(a)->cls;
}

bool mxIsStruct(const mxArray *a)
{
    return checked(a)->cls == mxSTRUCT_CLASS;
}

bool mxIsLogical(const mxArray *a)
{
    return checked(a)->cls == mxLOGICAL_CLASS;
}

bool mxIsChar(const mxArray *a)
{
    return checked(a)->cls == mxCHAR_CLASS;
}

// Logical and char arrays do not count as numeric, although mxGetScalar reads them.
bool mxIsNumeric(const mxArray *a)
{
    switch (checked(a)->cls) {
    case mxDOUBLE_CLASS: case mxSINGLE_CLASS: case mxINT8_CLASS: case mxUINT8_CLASS:
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS:
    case mxINT64_CLASS: case mxUINT64_CLASS:
        return true;
    default:
        return false;
    }
}

bool mxIsEmpty(const mxArray *a)
{
    return mexdouble::numel(checked(a)) == 0;
}

int mxGetNumberOfFields(const mxArray *a)
{
    const mxArray *c = checked(a);
    return c->cls == mxSTRUCT_CLASS ? int(c->field_names.size()) : 0;
}

// The returned text lives inside the array's record and goes away with it.
const char *mxGetFieldNameByNumber(const mxArray *a, int field)
{
    const mxArray *c = checked(a);
    if (c->cls != mxSTRUCT_CLASS || field < 0 || std::size_t(field) >= c->field_names.size())
        return nullptr;
    return c->field_names[std::size_t(field)].c_str();
}

// Null stands for several cases: not a struct, element out of range, unknown name, or a field not
// yet set.
mxArray *mxGetField(const mxArray *a, mwIndex element, const char *name)
{
    const mxArray *c = checked(a);
    if (c->cls != mxSTRUCT_CLASS || element >= mexdouble::numel(c))
        return nullptr;
    const int f = mexdouble::field_number(c, name);
    if (f < 0)
        return nullptr;
    // All fields of one element lie side by side: with 3 fields, field 1 of element 2 is at 2 * 3
    // + 1 = 7.
    return c->field_values[element * c->field_names.size() + std::size_t(f)];
}

// The first element as a double, for the plain numeric, logical and char
// classes, full arrays only: what a gateway may ask of a scalar option.
double mxGetScalar(const mxArray *a)
{
    const mxArray *c = checked(a);
    if (c->sparse || c->real == nullptr)
        misuse("mxGetScalar of a sparse array or one without data");
    // The block behind an empty array is only the minimum allocation, not an element, so it is not
    // read.
    if (mexdouble::numel(c) == 0)
        return 0.0;
    const void *p = c->real;
    switch (c->cls) {
    case mxDOUBLE_CLASS: return *static_cast<const double *>(p);
    case mxSINGLE_CLASS: return double(*static_cast<const float *>(p));
    case mxINT8_CLASS: return double(*static_cast<const signed char *>(p));
    case mxUINT8_CLASS: return double(*static_cast<const unsigned char *>(p));
    case mxINT16_CLASS: return double(*static_cast<const short *>(p));
    case mxUINT16_CLASS: case mxCHAR_CLASS: return double(*static_cast<const unsigned short *>(p));
    case mxINT32_CLASS: return double(*static_cast<const int *>(p));
    case mxUINT32_CLASS: return double(*static_cast<const unsigned *>(p));
    // 64-bit integers beyond 2^53 can be rounded, as a double cannot hold them all exactly.
    case mxINT64_CLASS: return double(*static_cast<const long long *>(p));
    case mxUINT64_CLASS: return double(*static_cast<const unsigned long long *>(p));
    case mxLOGICAL_CLASS: return *static_cast<const mxLogical *>(p) ? 1.0 : 0.0;
    default: misuse("mxGetScalar of an array without plain data");
    }
}

mxLogical *mxGetLogicals(const mxArray *a)
{
    if (checked(a)->cls != mxLOGICAL_CLASS)
        misuse("mxGetLogicals of an array that is not logical");
    return static_cast<mxLogical *>(a->real);
}

// Copies the names, so the caller's array may go away afterwards. Each field of each element
// starts null.
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names)
{
    Internal guard;
    mexdouble::check_create({m, n});
    mxArray *a = mexdouble::new_record(mxSTRUCT_CLASS, false, false, {m, n});
    for (int f = 0; f < nfields; ++f)
        a->field_names.emplace_back(names[f]);
    a->field_values.assign(m * n * std::size_t(nfields), nullptr);
    return a;
}

// Hands value over to the struct. Unlike mxGetField, a wrong name or element aborts instead of
// giving null.
void mxSetField(mxArray *a, mwIndex element, const char *name, mxArray *value)
{
    Internal guard;
    checked(a);
    const int f = mexdouble::field_number(a, name);
    if (a->cls != mxSTRUCT_CLASS || f < 0 || element >= mexdouble::numel(a))
        misuse("mxSetField of a field that does not exist");
    // This also rejects storing a value again in the slot it already occupies, since it then has
    // an owner.
    if (value != nullptr && checked(value)->owner != nullptr)
        misuse("mxSetField of a value that another struct holds");
    mxArray *&slot = a->field_values[element * a->field_names.size() + std::size_t(f)];
    // The previous value is detached, not freed. If this call created it, settle_arrays() frees it
    // at the end; otherwise whoever made it has to destroy it.
    if (slot != nullptr)
        slot->owner = nullptr;
    slot = value;
    if (value != nullptr)
        value->owner = a;
}

// Goes through mxCreateDoubleMatrix, so it counts as a single create and can fail like one.
mxArray *mxCreateDoubleScalar(double value)
{
    mxArray *a = mxCreateDoubleMatrix(1, 1, mxREAL);
    *static_cast<double *>(a->real) = value;
    return a;
}

mxArray *mxCreateLogicalScalar(mxLogical value)
{
    Internal guard;
    mexdouble::check_create({1, 1});
    mxArray *a = mexdouble::new_record(mxLOGICAL_CLASS, false, false, {1, 1});
    a->real = mexdouble::exact_block(1, sizeof(mxLogical));
    *static_cast<mxLogical *>(a->real) = value;
    return a;
}

mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n)
{
    Internal guard;
    mexdouble::check_create({m, n});
    mxArray *a = mexdouble::new_record(mxLOGICAL_CLASS, false, false, {m, n});
    a->real = mexdouble::exact_block(m * n, sizeof(mxLogical));
    return a;
}

mxArray *mxCreateString(const char *text)
{
    Internal guard;
    const std::size_t length = std::strlen(text);
    mexdouble::check_create({1, length});
    mxArray *a = mexdouble::new_record(mxCHAR_CLASS, false, false, {1, length});
    auto *chars = static_cast<unsigned short *>(mexdouble::exact_block(length, 2));
    for (std::size_t k = 0; k < length; ++k)
        chars[k] = static_cast<unsigned char>(text[k]);
    a->real = chars;
    return a;
}

int mxGetString(const mxArray *a, char *out, mwSize length)
{
    const mxArray *c = checked(a);
    if (c->cls != mxCHAR_CLASS)
        misuse("mxGetString of an array that is not char");
    if (length == 0)
        return 1;
    const std::size_t count = mexdouble::numel(c);
    const auto *chars = static_cast<const unsigned short *>(c->real);
    std::size_t k = 0;
    // Leaves one place for the zero. "abc" with length 4 is copied whole and returns 0; with
    // length 3 it becomes "ab" and returns 1.
    for (; k < count && k + 1 < length; ++k)
        out[k] = char(chars[k]);
    out[k] = '\0';
    return k == count ? 0 : 1;
}

char *mxArrayToString(const mxArray *a)
{
    const mxArray *c = checked(a);
    if (c->cls != mxCHAR_CLASS)
        return nullptr;
    const std::size_t count = mexdouble::numel(c);
    // Counts as a create and may raise. The block is freed at the end of the call if the gateway
    // does not pass it to mxFree first.
    auto *out = static_cast<char *>(mxMalloc(count + 1));
    mxGetString(c, out, count + 1);
    return out;
}

// Keeps one handler, the latest replacing any earlier one. It outlasts the call and runs in
// unload_module().
int mexAtExit(void (*handler)(void))
{
    mexdouble::exit_handler = handler;
    return 0;
}

bool utIsInterruptPending(void)
{
    ++mexdouble::current.interrupt_queries;
    const long at = mexdouble::current.faults.interrupt_pending_at;
    // Once the chosen query is reached the answer stays true: with interrupt_pending_at = 3,
    // queries 1 and 2 give false and all later ones in that call true. 0 switches it off.
    return at != 0 && mexdouble::current.interrupt_queries >= at;
}

// Records the command without running it.
int mexEvalString(const char *command)
{
    Internal guard;
    if (mexdouble::current.outcome != nullptr)
        mexdouble::current.outcome->evaluated.emplace_back(command);
    ++mexdouble::current.evals;
    // An interrupt leaves by its own exception type, so call() reports interrupted rather than
    // raised. The command was recorded beforehand and still shows in evaluated.
    if (mexdouble::current.faults.interrupt_eval_at == mexdouble::current.evals)
        throw mexdouble::Interrupt();
    return 0;
}

void *mxMalloc(std::size_t bytes)
{
    Internal guard;
    // Here the limit applies to bytes rather than elements, and the request takes a number in the
    // same sequence as array creates.
    mexdouble::check_create({bytes});
    void *block = mexdouble::exact_block(bytes, 1);
    mexdouble::host_blocks().insert(block);
    return block;
}

void mxFree(void *block)
{
    Internal guard;
    if (block == nullptr)
        return;
    // The set is emptied when a call ends, so a block kept from an earlier call is refused here,
    // as is a second free of the same block.
    if (mexdouble::host_blocks().erase(block) == 0)
        misuse("mxFree of a block mxMalloc did not hand out in this call");
    std::free(block);
}


mxArray *mexCallMATLABWithTrap(int nargout, mxArray *argout[], int, mxArray *[], const char *)
{
    for (int k = 0; k < nargout; ++k)
        argout[k] = nullptr;
    const char *names[] = {"identifier", "message"};
    // This path makes three creates, the struct and two strings, each counted and open to an
    // injected failure. If a string fails, the unowned struct is left for settle_arrays().
    mxArray *e = mxCreateStructMatrix(1, 1, 2, names);
    mxSetField(e, 0, "identifier", mxCreateString("mexdouble:noCall"));
    mxSetField(e, 0, "message", mxCreateString("the double calls no functions"));
    return e;
}

void mxDestroyArray(mxArray *a)
{
    mexdouble::destroy(a);
}

// Knows three class names; for any other name the answer is false, whatever the array holds.
bool mxIsClass(const mxArray *a, const char *name)
{
    const mxArray *c = checked(a);
    return (c->cls == mxFUNCTION_CLASS && std::string(name) == "function_handle") ||
           (c->cls == mxDOUBLE_CLASS && std::string(name) == "double") ||
           (c->cls == mxSTRUCT_CLASS && std::string(name) == "struct");
}

mxArray *mxGetProperty(const mxArray *, mwIndex, const char *)
{
    return nullptr;
}

bool mxIsCell(const mxArray *a)
{
    return checked(a)->cls == mxCELL_CLASS;
}

// Elements start null, and mxGetCell returns null for them until mxSetCell fills them.
mxArray *mxCreateCellMatrix(mwSize m, mwSize n)
{
    Internal guard;
    mexdouble::check_create({m, n});
    mxArray *a = mexdouble::new_record(mxCELL_CLASS, false, false, {m, n});
    a->field_values.assign(m * n, nullptr);
    return a;
}

mxArray *mxGetCell(const mxArray *a, mwIndex element)
{
    const mxArray *c = checked(a);
    if (c->cls != mxCELL_CLASS || element >= c->field_values.size())
        misuse("mxGetCell of an array that is not a cell, or past its end");
    return c->field_values[element];
}

// Follows the ownership rules of mxSetField: the cell takes over value, and an element it replaces
// is detached but not freed.
void mxSetCell(mxArray *a, mwIndex element, mxArray *value)
{
    Internal guard;
    checked(a);
    if (a->cls != mxCELL_CLASS || element >= a->field_values.size())
        misuse("mxSetCell of an array that is not a cell, or past its end");
    if (value != nullptr && checked(value)->owner != nullptr)
        misuse("mxSetCell of a value that another array holds");
    mxArray *&slot = a->field_values[element];
    if (slot != nullptr)
        slot->owner = nullptr;
    slot = value;
    if (value != nullptr)
        value->owner = a;
}

} // extern "C"
