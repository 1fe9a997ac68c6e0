// pelkoread: a LIBSVM/svmlight text file into its leading numbers and a
// sparse matrix, one observation a row.
//
//   [V, X] = pelkoread(FILE)
//   [V, X] = pelkoread(FILE, options)
//   [V, X, H] = pelkoread(FILE, struct('model', true))
//
// The last reads a LIBSVM model file: its header into the struct H
// (model_header.h), then its support vectors.
//
// The file is read in pieces through the streaming reader of
// svmlight_text.h, never whole; its entries become X's compressed columns
// directly. Everything is released before an error is raised, and an
// output is asked of the host only once its size is known to fit in the
// memory still available, the host's copy of it counted. The argument,
// option, memory and Ctrl-C checks are the ones every gateway makes
// (front/gateway_checks.h, front/module_options.h, host_memory.h,
// host_threads.h).
#include "mex.h"

#include "front/gateway_checks.h"
#include "front/module_options.h"
#include "host_memory.h"
#include "host_threads.h"
#include "model_header.h"
#include "svmlight_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

const char module[] = "pelkoread";

using gateway::Context;
using gateway::fail;
using gateway::Option;

// ---- inputs ----

enum Slot { FILE_SLOT, OPTIONS_SLOT, SLOTS };

const Option module_options[] = {Option::features, Option::values, Option::offset,
                                 Option::line, Option::model};
const int module_option_count = int(sizeof module_options / sizeof module_options[0]);

// The name stays in the host's memory, which the host reclaims however
// the call ends: checking the inputs holds nothing of the module's.
struct Request {
    char *file = nullptr;
    std::uint64_t offset = 0;
    svmlight::Settings settings;
    bool model = false;
};

// Columns whose starts alone, with the host's copy, would not fit in the
// memory still available cannot be had; the whole options' bound keeps
// every size exact as a double on the host's side too.
std::uint64_t largest_index()
{
    const std::uint64_t by_memory = host_memory::most_output_elements(sizeof(mwIndex));
    const std::uint64_t exact = static_cast<std::uint64_t>(gateway::most_whole);
    return by_memory < exact ? (by_memory > 0 ? by_memory - 1 : 0) : exact;
}

bool read_file_name(const Context &c, const mxArray *a, Request &request)
{
    if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || mxGetM(a) != 1)
        return fail(c, "badOption", "FILE must be a character row");
    request.file = mxArrayToString(a);
    if (request.file == nullptr)
        return fail(c, "badOption", "FILE cannot be read as text");
    if (std::strlen(request.file) != mxGetN(a) || request.file[0] == '\0')
        return fail(c, "badOption", "FILE must be a nonempty name without NUL characters");
    return true;
}

// A features count beyond the memory is refused before any reading, as an
// index beyond it is refused by the reader.
bool features_valid(const Context &c, std::uint64_t features)
{
    char what[64];
    std::snprintf(what, sizeof what, "the column starts of %llu features",
                  static_cast<unsigned long long>(features));
    const std::size_t starts = features < SIZE_MAX / sizeof(mwIndex)
                                   ? std::size_t(features + 1) * sizeof(mwIndex)
                                   : SIZE_MAX;
    return gateway::check_memory(c, host_memory::need_of(starts, 0), what);
}

// The size of a file, UINT64_MAX when the system does not tell (a pipe).
std::uint64_t file_size(const char *name)
{
    std::uint64_t size = UINT64_MAX;
    std::FILE *f = std::fopen(name, "rb");
    if (f == nullptr)
        return size;
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) == 0) {
        const long long end = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) == 0) {
        const long long end = static_cast<long long>(ftello(f));
#endif
        if (end > 0)
            size = static_cast<std::uint64_t>(end);
    }
    std::fclose(f);
    return size;
}

// The bytes after the offset bound every count of a model file.
model_file::Settings header_settings(const Request &request)
{
    model_file::Settings s;
    s.first_line = request.settings.first_line;
    const std::uint64_t size = file_size(request.file);
    if (size != UINT64_MAX)
        s.bytes = size > request.offset ? size - request.offset : 0;
    s.memory = host_memory::available_bytes() / host_memory::output_copies;
    return s;
}

bool inputs_valid(const Context &c, int nlhs, int nrhs, const mxArray *const in[],
                  Request &request)
{
    if (!gateway::check_call(c, nlhs, nrhs, OPTIONS_SLOT, SLOTS, 3, "FILE") ||
        !read_file_name(c, in[FILE_SLOT], request))
        return false;
    gateway::OptionValues options;
    if (!gateway::read_options(c, nrhs > OPTIONS_SLOT ? in[OPTIONS_SLOT] : nullptr,
                               module_options, module_option_count, options))
        return false;
    svmlight::Settings &settings = request.settings;
    settings.features = static_cast<std::uint64_t>(options.of(Option::features));
    settings.leading = static_cast<std::size_t>(options.of(Option::values));
    settings.first_line = static_cast<std::uint64_t>(options.of(Option::line));
    settings.leading_name = settings.leading == 1 ? "label" : "leading number";
    request.offset = static_cast<std::uint64_t>(options.of(Option::offset));
    request.model = options.of(Option::model) != 0;
    if (request.model && options.given[int(Option::values)])
        return fail(c, "badOption", "values: a model file's header sets the coefficients");
    if (!request.model && nlhs > 2)
        return fail(c, "nargout", "the third output, a model file's header, needs the option model");
    if (!features_valid(c, settings.features))
        return false;
    const std::uint64_t largest = largest_index();
    settings.max_index = largest > settings.features ? largest : settings.features;
    return true;
}

// ---- reading ----

struct CloseFile {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Why a read ended early, with the message; reason null when it did not.
// The message is kept in place, so that once the reader is gone the error
// is raised with nothing of the module's held.
struct Outcome {
    const char *reason = nullptr;
    char message[320] = "";
    host_memory::Need need;  // outOfMemory of the outputs: what they need
};

Outcome refused(const char *reason, const std::string &message)
{
    Outcome o;
    o.reason = reason;
    std::snprintf(o.message, sizeof o.message, "%s", message.c_str());
    return o;
}

// Bytes between two looks for a pending Ctrl-C: a few hundredths of a
// second of parsing.
const std::size_t piece_bytes = std::size_t(1) << 20;
const unsigned pieces_per_poll = 8;

bool out_of_memory(const svmlight::Problem &)
{
    return false;
}

bool out_of_memory(const model_file::Problem &p)
{
    return p.memory;
}

template <typename Text>
Outcome text_refused(const Text &reader)
{
    return refused(out_of_memory(reader.problem()) ? "outOfMemory" : "badFile",
                   reader.problem().message());
}

template <typename Text>
Outcome read_text(const Request &request, Text &reader)
{
    const std::string name = request.file;
    std::unique_ptr<std::FILE, CloseFile> f(std::fopen(request.file, "rb"));
    if (!f)
        return refused("fileError", "cannot open '" + name + "': " + std::strerror(errno));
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
            return text_refused(reader);
        if (++pieces % pieces_per_poll == 0)
            host::poll_interrupt();
    }
    if (std::ferror(f.get()))
        return refused("fileError", "cannot read '" + name + "': " + std::strerror(errno));
    if (!reader.finish())
        return text_refused(reader);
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

mxArray *number_or_empty(bool given, double v)
{
    return given ? mxCreateDoubleScalar(v) : mxCreateDoubleMatrix(0, 0, mxREAL);
}

mxArray *row_or_empty(bool given, const std::vector<double> &values)
{
    mxArray *a = mxCreateDoubleMatrix(given ? 1 : 0, given ? values.size() : 0, mxREAL);
    if (given && !values.empty())
        std::memcpy(mxGetPr(a), values.data(), values.size() * sizeof(double));
    return a;
}

// H: a field for each key, [] when absent, and lines: the line of each
// key given, and of "SV".
mxArray *header_struct(const model_file::Header &h)
{
    using model_file::Key;
    const char *names[model_file::key_count + 1];
    for (int k = 0; k < model_file::key_count; ++k)
        names[k] = model_file::key_names[k];
    names[model_file::key_count] = "lines";
    mxArray *H = mxCreateStructMatrix(1, 1, model_file::key_count + 1, names);
    const auto has = [&h](Key k) { return h.has(k); };
    mxSetField(H, 0, "svm_type", mxCreateString(h.svm_type.c_str()));
    mxSetField(H, 0, "kernel_type", mxCreateString(h.kernel_type.c_str()));
    mxSetField(H, 0, "degree", number_or_empty(has(Key::degree), h.degree));
    mxSetField(H, 0, "gamma", number_or_empty(has(Key::gamma), h.gamma));
    mxSetField(H, 0, "coef0", number_or_empty(has(Key::coef0), h.coef0));
    mxSetField(H, 0, "nr_class", number_or_empty(true, h.nr_class));
    mxSetField(H, 0, "total_sv", number_or_empty(true, h.total_sv));
    mxSetField(H, 0, "rho", row_or_empty(true, h.rho));
    mxSetField(H, 0, "label", row_or_empty(has(Key::label), h.label));
    mxSetField(H, 0, "probA", row_or_empty(has(Key::probA), h.probA));
    mxSetField(H, 0, "probB", row_or_empty(has(Key::probB), h.probB));
    mxSetField(H, 0, "prob_density_marks",
               row_or_empty(has(Key::prob_density_marks), h.prob_density_marks));
    mxSetField(H, 0, "nr_sv", row_or_empty(has(Key::nr_sv), h.nr_sv));
    const char *line_names[model_file::key_count + 1];
    int given = 0;
    for (int k = 0; k < model_file::key_count; ++k)
        if (h.line[k] != 0)
            line_names[given++] = model_file::key_names[k];
    line_names[given] = "SV";
    mxArray *lines = mxCreateStructMatrix(1, 1, given + 1, line_names);
    for (int k = 0; k < model_file::key_count; ++k)
        if (h.line[k] != 0)
            mxSetField(lines, 0, model_file::key_names[k], mxCreateDoubleScalar(double(h.line[k])));
    mxSetField(lines, 0, "SV", mxCreateDoubleScalar(double(h.sv_line)));
    mxSetField(H, 0, "lines", lines);
    return H;
}

// Generously: a struct's fields and their headers.
std::size_t header_bytes(const model_file::Header *h)
{
    return h == nullptr ? 0 : h->held_bytes() + 64 * 1024;
}

// The outputs are made while the reader holds the data, which it lets go
// before the host copies them.
Outcome make_outputs(svmlight::Reader &reader, std::size_t leading, int nlhs, mxArray *plhs[],
                     const model_file::Header *header = nullptr)
{
    const std::size_t n = reader.rows();
    const std::uint64_t d = reader.columns();
    const std::size_t nnz = reader.entries();
    Outcome memory;
    const std::size_t data_bytes = output_bytes(n, leading, d, nnz);
    const std::size_t bytes =
        data_bytes == SIZE_MAX ? SIZE_MAX : data_bytes + header_bytes(header);
    memory.need = host_memory::need_of(bytes, 0, reader.held_bytes() + header_bytes(header));
    if (!memory.need.fits()) {
        memory.reason = "outOfMemory";
        std::snprintf(memory.message, sizeof memory.message,
                      "the %lu rows of %llu columns and %lu entries of the file",
                      static_cast<unsigned long>(n), static_cast<unsigned long long>(d),
                      static_cast<unsigned long>(nnz));
        return memory;
    }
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
    if (nlhs > 2 && header != nullptr)
        plhs[2] = header_struct(*header);
    return Outcome();
}

Outcome read_model(const Request &request, int nlhs, mxArray *plhs[])
{
    model_file::ModelReader reader(header_settings(request), request.settings);
    Outcome outcome = read_text(request, reader);
    if (outcome.reason != nullptr)
        return outcome;
    return make_outputs(reader.body(), reader.header().coefficients(), nlhs, plhs,
                        &reader.header());
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    const Context c{module};
    Request request;
    if (!inputs_valid(c, nlhs, nrhs, prhs, request))
        return;
    Outcome outcome;
    try {
        if (request.model) {
            outcome = read_model(request, nlhs, plhs);
        } else {
            svmlight::Reader reader(request.settings);
            outcome = read_text(request, reader);
            if (outcome.reason == nullptr)
                outcome = make_outputs(reader, request.settings.leading, nlhs, plhs);
        }
    } catch (const std::bad_alloc &) {
        outcome = refused("outOfMemory", "not enough memory for the data of the file");
    } catch (const host::Interrupted &) {
        outcome = refused("interrupted", "interrupted by the user");
    }
    mxFree(request.file);
    if (!outcome.need.fits())
        gateway::check_memory(c, outcome.need, outcome.message);
    else if (outcome.reason != nullptr)
        fail(c, outcome.reason, "%s", outcome.message);
}
