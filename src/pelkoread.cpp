// pelkoread: a LIBSVM/svmlight text file into its leading numbers and a
// sparse matrix, one observation a row.
//
//   [V, X] = pelkoread(FILE)
//   [V, X] = pelkoread(FILE, options)
//
// The file is read in pieces through the streaming reader of
// svmlight_text.h, never whole; its entries become X's compressed columns
// directly. Everything is released before an error is raised, and an
// output is asked of the host only once its size is known to fit in the
// machine's memory.
#include "mex.h"

#include "svmlight_text.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef MATLAB_MEX_FILE
extern "C" bool utIsInterruptPending(void);
#endif

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace {

// Raises "pelkoread:<reason>"; the host never returns from it.
bool fail(const char *reason, const char *format, ...)
{
    char id[64];
    std::snprintf(id, sizeof id, "pelkoread:%s", reason);
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", message);
    return false;
}

// ---- the machine ----

// The machine's memory, or SIZE_MAX where the platform does not say.
std::size_t physical_memory()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        return static_cast<std::size_t>(status.ullTotalPhys);
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0 &&
        static_cast<std::size_t>(pages) <= SIZE_MAX / static_cast<std::size_t>(page))
        return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
#endif
    return SIZE_MAX;
}

// The host copies a module's outputs once more on return, so an output
// counts twice against the machine's memory.
const std::size_t output_copies = 2;

// Columns whose starts alone would fill the machine's memory cannot be had;
// 2^53 keeps every size exact as a double on the host's side too.
std::uint64_t largest_index()
{
    const std::uint64_t by_memory = physical_memory() / sizeof(mwIndex) / output_copies - 1;
    const std::uint64_t exact = std::uint64_t(1) << 53;
    return by_memory < exact ? by_memory : exact;
}

// What Octave's pending Ctrl-C throws through, or MATLAB's query answers.
struct Interrupted {
};

void poll_interrupt()
{
#ifdef MATLAB_MEX_FILE
    if (utIsInterruptPending())
        throw Interrupted();
#else
    mexEvalString("drawnow;");
#endif
}

// ---- inputs ----

enum Slot { FILE_SLOT, OPTIONS_SLOT, INPUT_LIMIT };

struct Request {
    std::string file;
    std::uint64_t offset = 0;
    svmlight::Settings settings;
};

// A whole number in [lo, hi] as a real numeric scalar.
bool whole_number(const mxArray *a, double lo, double hi, double &v)
{
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1)
        return false;
    v = mxGetScalar(a);
    return std::isfinite(v) && v >= lo && v <= hi && v == std::floor(v);
}

bool read_file_name(const mxArray *a, Request &request)
{
    if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || mxGetM(a) != 1)
        return fail("badOption", "FILE must be a character row");
    char *name = mxArrayToString(a);
    if (name == nullptr)
        return fail("badOption", "FILE cannot be read as text");
    request.file = name;
    mxFree(name);
    if (request.file.size() != mxGetN(a) || request.file.empty())
        return fail("badOption", "FILE must be a nonempty name without NUL characters");
    return true;
}

// [], an empty struct array and a struct without fields mean no options.
bool read_options(const mxArray *a, Request &request)
{
    if (mxIsEmpty(a) && (mxIsStruct(a) || mxIsDouble(a)))
        return true;
    if (!mxIsStruct(a) || mxGetNumberOfElements(a) != 1)
        return fail("badOption", "options must be a struct (one element) or []");
    const double exact = 9007199254740992.0;  // 2^53
    const double limit = static_cast<double>(largest_index());
    const int fields = mxGetNumberOfFields(a);
    for (int f = 0; f < fields; ++f) {
        const char *name = mxGetFieldNameByNumber(a, f);
        const mxArray *value = mxGetField(a, 0, name);
        double v = 0;
        if (std::strcmp(name, "features") == 0) {
            if (value == nullptr || !whole_number(value, 0, exact, v))
                return fail("badOption", "option 'features' must be a whole number >= 0");
            if (v > limit)
                return fail("outOfMemory", "%.0f features do not fit in this machine's memory", v);
            request.settings.features = static_cast<std::uint64_t>(v);
        } else if (std::strcmp(name, "values") == 0) {
            if (value == nullptr || !whole_number(value, 1, 1048576, v))
                return fail("badOption", "option 'values' must be a whole number in [1, 2^20]");
            request.settings.leading = static_cast<std::size_t>(v);
        } else if (std::strcmp(name, "offset") == 0) {
            if (value == nullptr || !whole_number(value, 0, exact, v))
                return fail("badOption", "option 'offset' must be a whole number >= 0");
            request.offset = static_cast<std::uint64_t>(v);
        } else if (std::strcmp(name, "line") == 0) {
            if (value == nullptr || !whole_number(value, 1, exact, v))
                return fail("badOption", "option 'line' must be a whole number >= 1");
            request.settings.first_line = static_cast<std::uint64_t>(v);
        } else {
            return fail("badOption", "unknown option '%s' (known: features, values, offset, line)",
                        name);
        }
    }
    return true;
}

bool inputs_valid(int nlhs, int nrhs, const mxArray *const in[], Request &request)
{
    if (nrhs < 1 || nrhs > INPUT_LIMIT)
        return fail("nargin", "needs FILE and an optional options struct, got %d inputs", nrhs);
    if (nlhs > 2)
        return fail("nargout", "returns 2 outputs, %d requested", nlhs);
    request.settings.max_index = largest_index();
    if (!read_file_name(in[FILE_SLOT], request))
        return false;
    if (nrhs == INPUT_LIMIT && !read_options(in[OPTIONS_SLOT], request))
        return false;
    request.settings.leading_name = request.settings.leading == 1 ? "label" : "leading number";
    return true;
}

// ---- reading ----

struct CloseFile {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Why a read ended early, with the message; reason null when it did not.
struct Outcome {
    const char *reason = nullptr;
    std::string message;
};

Outcome refused(const char *reason, std::string message)
{
    Outcome o;
    o.reason = reason;
    o.message = std::move(message);
    return o;
}

// Bytes between two looks for a pending Ctrl-C: a few hundredths of a
// second of parsing.
const std::size_t piece_bytes = std::size_t(1) << 20;
const unsigned pieces_per_poll = 8;

Outcome read_text(const Request &request, svmlight::Reader &reader)
{
    std::unique_ptr<std::FILE, CloseFile> f(std::fopen(request.file.c_str(), "rb"));
    if (!f)
        return refused("fileError", "cannot open '" + request.file + "': " + std::strerror(errno));
    std::vector<char> piece(piece_bytes);
    std::uint64_t skip = request.offset;
    unsigned pieces = 0;
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), f.get());
        if (got == 0)
            break;
        std::size_t from = 0;
        if (skip > 0) {
            from = skip < got ? static_cast<std::size_t>(skip) : got;
            skip -= from;
        }
        if (!reader.feed(piece.data() + from, got - from))
            return refused("badFile", reader.problem().message());
        if (++pieces % pieces_per_poll == 0)
            poll_interrupt();
    }
    if (std::ferror(f.get()))
        return refused("fileError", "cannot read '" + request.file + "': " + std::strerror(errno));
    if (!reader.finish())
        return refused("badFile", reader.problem().message());
    return Outcome();
}

// The outputs' bytes, or SIZE_MAX when they would not even be countable.
std::size_t output_bytes(std::size_t rows, std::size_t leading, std::uint64_t columns,
                         std::size_t entries)
{
    const std::size_t most = SIZE_MAX / 4;
    if (rows > most / 8 / leading || columns > most / 8 || entries > most / 16)
        return SIZE_MAX;
    return rows * leading * 8 + (columns + 1) * 8 + entries * 16;
}

Outcome make_outputs(svmlight::Reader &reader, std::size_t leading, int nlhs, mxArray *plhs[])
{
    const std::size_t n = reader.rows();
    const std::uint64_t d = reader.columns();
    const std::size_t nnz = reader.entries();
    if (output_bytes(n, leading, d, nnz) > physical_memory() / output_copies)
        return refused("outOfMemory", "the data of the file do not fit in this machine's memory");
    mxArray *V = mxCreateDoubleMatrix(n, leading, mxREAL);
    double *v = mxGetPr(V);
    const std::vector<double> &numbers = reader.leading();
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t k = 0; k < leading; ++k)
            v[r + k * n] = numbers[r * leading + k];
    plhs[0] = V;
    if (nlhs < 2)
        return Outcome();
    mxArray *X = mxCreateSparse(n, static_cast<mwSize>(d), nnz > 0 ? nnz : 1, mxREAL);
    reader.move_to_columns(mxGetJc(X), mxGetIr(X), mxGetPr(X));
    plhs[1] = X;
    return Outcome();
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    Request request;
    if (!inputs_valid(nlhs, nrhs, prhs, request))
        return;
    Outcome outcome;
    try {
        svmlight::Reader reader(request.settings);
        outcome = read_text(request, reader);
        if (outcome.reason == nullptr)
            outcome = make_outputs(reader, request.settings.leading, nlhs, plhs);
    } catch (const std::bad_alloc &) {
        outcome = refused("outOfMemory", "not enough memory for the data of the file");
    } catch (const Interrupted &) {
        outcome = refused("interrupted", "interrupted by the user");
    }
    if (outcome.reason != nullptr)
        fail(outcome.reason, "%s", outcome.message.c_str());
}
