// pelkoread linked against the MEX double: files against matrices written
// by hand, the options as the shared table reads them, every refusal made
// before anything is held, every allocation failure and Ctrl-C leaving
// nothing behind, and the memory arithmetic that decides outOfMemory.
#include "host_memory.h"
#include "gateway_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using mexdouble::Faults;
using mexdouble::Inputs;
using mexdouble::Outcome;
using mexdouble::expect_clean_failure;
using mexdouble::expect_interrupted;
using mexdouble::expect_only_polls_evaluated;
using mexdouble::polls_of;

// A file of the given text, removed with the object; named by the process,
// since the test programs of both builds run at once.
struct TextFile {
    std::string path;
    explicit TextFile(const std::string &text, const std::string &name = "data")
        : path(::testing::TempDir() + "pelkoread_gateway_" + std::to_string(::getpid()) + "_" +
               name)
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~TextFile() { std::remove(path.c_str()); }
};

using Fields = std::vector<std::pair<std::string, mxArray *>>;

// A sparse host array as a dense column-major matrix.
std::vector<double> dense_of(const mxArray *X)
{
    const std::size_t m = mxGetM(X), n = mxGetN(X);
    std::vector<double> d(m * n, 0.0);
    const mwIndex *jc = mxGetJc(X);
    const mwIndex *ir = mxGetIr(X);
    const double *pr = mxGetPr(X);
    for (std::size_t c = 0; c < n; ++c)
        for (mwIndex k = jc[c]; k < jc[c + 1]; ++k)
            d[ir[k] + c * m] = pr[k];
    return d;
}

// ---- what is read ------------------------------------------------------------

struct ReadCase {
    const char *name;
    const char *text;
    Fields (*options)();  // null: no options input
    mwSize rows, values, columns;
    std::vector<double> V, X;  // column-major
};

// A header the offset skips; line numbers then count from the option line.
const char header_text[] = "header line\nSV\n0.5 -1 2:3\n1 2 1:1 3:-2\n";

TEST(PelkoreadGateway, FilesComeBackAsTheMatricesWrittenByHand)
{
    const std::vector<ReadCase> cases = {
        {"plain", "1 1:0.5 4:2\n# a comment\n-1 2:1.25\n", nullptr, 2, 1, 4,
         {1, -1}, {0.5, 0, 0, 1.25, 0, 0, 2, 0}},
        {"features_widen", "1 2:1\n", [] { return Fields{{"features", mexdouble::scalar(3)}}; },
         1, 1, 3, {1}, {0, 1, 0}},
        {"empty_field_is_absent", "1 2:1\n",
         [] { return Fields{{"features", mexdouble::full(0, 0, {})}}; }, 1, 1, 2, {1}, {0, 1}},
        {"field_never_set_is_absent", "1 2:1\n", [] { return Fields{{"values", nullptr}}; }, 1,
         1, 2, {1}, {0, 1}},
        {"no_fields", "2 1:4\n", [] { return Fields{}; }, 1, 1, 1, {2}, {4}},
        {"offset_and_values", header_text,
         [] {
             return Fields{{"values", mexdouble::scalar(2)}, {"offset", mexdouble::scalar(15)},
                           {"line", mexdouble::scalar(3)}};
         },
         2, 2, 3, {0.5, 1, -1, 2}, {0, 1, 3, 0, 0, -2}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        TextFile file(c.text, c.name);
        Inputs in;
        in.arrays.push_back(mexdouble::text(file.path));
        if (c.options != nullptr)
            in.arrays.push_back(mexdouble::structure(c.options()));
        const Outcome o = mexdouble::call(2, in.list());
        ASSERT_FALSE(o.raised) << o.error.id << ": " << o.error.message;
        EXPECT_EQ(mexdouble::dims(o.output(0)), (std::vector<mwSize>{c.rows, c.values}));
        EXPECT_EQ(mexdouble::values(o.output(0)), c.V);
        ASSERT_TRUE(mxIsSparse(o.output(1)));
        EXPECT_EQ(mexdouble::dims(o.output(1)), (std::vector<mwSize>{c.rows, c.columns}));
        EXPECT_EQ(dense_of(o.output(1)), c.X);
    }
}

// A model file as svm-train writes it (3 classes, probabilities), and one
// of a precomputed kernel, whose support vectors are their serial numbers.
const char model_text[] =
    "svm_type c_svc\nkernel_type rbf\ngamma 0.33333333333333331\nnr_class 3\ntotal_sv 3\n"
    "rho 0.16238324950424987 0.33368464008358656 0.061616014945450548\nlabel 1 2 3\n"
    "probA -1.1931724250201527 -2.1367818677824828 0.54187545859198216\n"
    "probB 0.20712332601462424 -0.090575010409745915 -0.042958597868225555\nnr_sv 1 1 1\nSV\n"
    "0.5 0.25 1:0.103 3:0.66 \n-1 1 2:0.459 \n0 -0.75 1:2 \n";
const char precomputed_text[] =
    "svm_type c_svc\nkernel_type precomputed\nnr_class 2\ntotal_sv 2\nrho -0.5\nlabel 1 -1\n"
    "nr_sv 1 1\nSV\n1 0:4 \n-1 0:7 \n";

std::string text_of(const mxArray *a)
{
    char *t = mxArrayToString(a);
    const std::string s = t == nullptr ? "(not text)" : t;
    mxFree(t);
    return s;
}

std::vector<double> field(const mxArray *s, const char *name)
{
    const mxArray *f = mxGetField(s, 0, name);
    return f == nullptr ? std::vector<double>{-12345} : mexdouble::values(f);
}

Fields model_option()
{
    return Fields{{"model", mexdouble::logical_scalar(true)}};
}

TEST(PelkoreadGateway, ModelFilesComeBackWithTheirHeaderAsWritten)
{
    TextFile file(model_text, "model");
    Inputs in;
    in.arrays.push_back(mexdouble::text(file.path));
    in.arrays.push_back(mexdouble::structure(model_option()));
    const Outcome o = mexdouble::call(3, in.list());
    ASSERT_FALSE(o.raised) << o.error.id << ": " << o.error.message;
    EXPECT_EQ(mexdouble::dims(o.output(0)), (std::vector<mwSize>{3, 2}));
    EXPECT_EQ(mexdouble::values(o.output(0)), (std::vector<double>{0.5, -1, 0, 0.25, 1, -0.75}));
    EXPECT_EQ(mexdouble::dims(o.output(1)), (std::vector<mwSize>{3, 3}));
    EXPECT_EQ(dense_of(o.output(1)), (std::vector<double>{0.103, 0, 2, 0, 0.459, 0, 0.66, 0, 0}));
    const mxArray *H = o.output(2);
    ASSERT_TRUE(mxIsStruct(H));
    EXPECT_EQ(text_of(mxGetField(H, 0, "svm_type")), "c_svc");
    EXPECT_EQ(text_of(mxGetField(H, 0, "kernel_type")), "rbf");
    EXPECT_EQ(field(H, "gamma"), (std::vector<double>{0.33333333333333331}));
    EXPECT_EQ(field(H, "degree"), std::vector<double>{});
    EXPECT_EQ(field(H, "coef0"), std::vector<double>{});
    EXPECT_EQ(field(H, "nr_class"), (std::vector<double>{3}));
    EXPECT_EQ(field(H, "total_sv"), (std::vector<double>{3}));
    EXPECT_EQ(field(H, "rho"), (std::vector<double>{0.16238324950424987, 0.33368464008358656,
                                                     0.061616014945450548}));
    EXPECT_EQ(field(H, "label"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(field(H, "probA"), (std::vector<double>{-1.1931724250201527, -2.1367818677824828,
                                                       0.54187545859198216}));
    EXPECT_EQ(field(H, "probB"), (std::vector<double>{0.20712332601462424,
                                                       -0.090575010409745915,
                                                       -0.042958597868225555}));
    EXPECT_EQ(field(H, "prob_density_marks"), std::vector<double>{});
    EXPECT_EQ(field(H, "nr_sv"), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(mexdouble::dims(mxGetField(H, 0, "rho")), (std::vector<mwSize>{1, 3}));
    const mxArray *lines = mxGetField(H, 0, "lines");
    ASSERT_NE(lines, nullptr);
    const char *keys[] = {"svm_type", "kernel_type", "gamma", "nr_class", "total_sv", "rho",
                          "label", "probA", "probB", "nr_sv", "SV"};
    ASSERT_EQ(mxGetNumberOfFields(lines), 11);
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(field(lines, keys[k]), (std::vector<double>{double(k + 1)})) << keys[k];

    TextFile precomputed(precomputed_text, "precomputed");
    Inputs serials;
    serials.arrays.push_back(mexdouble::text(precomputed.path));
    serials.arrays.push_back(mexdouble::structure(model_option()));
    const Outcome p = mexdouble::call(3, serials.list());
    ASSERT_FALSE(p.raised) << p.error.id << ": " << p.error.message;
    EXPECT_EQ(mexdouble::values(p.output(0)), (std::vector<double>{1, -1}));
    EXPECT_EQ(dense_of(p.output(1)), (std::vector<double>{4, 7}));
    EXPECT_EQ(text_of(mxGetField(p.output(2), 0, "kernel_type")), "precomputed");
}

// The header's lists, the struct and its strings: every allocation of the
// module or of the host failing leaves nothing behind.
TEST(PelkoreadGateway, ModelReadFailuresOfAllocationLeaveNothingHeld)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    TextFile file(model_text, "model_faults");
    Inputs in;
    in.arrays.push_back(mexdouble::text(file.path));
    in.arrays.push_back(mexdouble::structure(model_option()));
    long allocations = 0, creates = 0;
    {
        const Outcome normal = mexdouble::call(3, in.list());
        ASSERT_FALSE(normal.raised) << normal.error.message;
        allocations = normal.allocations;
        creates = normal.creates;
    }
    const long arrays_before = mexdouble::live_arrays();
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Faults f;
        f.fail_new_at = n;
        const Outcome o = mexdouble::call(3, in.list(), f);
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkoread:outOfMemory");
        expect_clean_failure(o, arrays_before);
    }
    for (long at = 1; at <= creates; ++at) {
        SCOPED_TRACE("host array " + std::to_string(at));
        Faults f;
        f.fail_create_at = at;
        const Outcome o = mexdouble::call(3, in.list(), f);
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "mexdouble:outOfMemory");
        EXPECT_EQ(o.leaked_blocks, 0);
        EXPECT_EQ(mexdouble::live_arrays(), arrays_before);
    }
}

// ---- refusals ----------------------------------------------------------------

struct BadCall {
    const char *name;
    int nlhs;
    std::function<std::vector<mxArray *>(const std::string &file)> inputs;
    const char *id;
};

void expect_refused_before_reading(const BadCall &c, const std::string &file)
{
    SCOPED_TRACE(c.name);
    Inputs in;
    in.arrays = c.inputs(file);
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(c.nlhs, in.list());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, c.id) << o.error.message;
    EXPECT_LE(o.creates, 1);  // at most the file's name, in the host's memory
    expect_clean_failure(o, arrays_before);
}

// Every refusal before the file is opened: nothing created, nothing held.
TEST(PelkoreadGateway, BadCallsAreRefusedBeforeAnythingIsHeld)
{
    TextFile file("1 1:1\n");
    using List = std::vector<mxArray *>;
    const BadCall calls[] = {
        {"no_input", 1, [](const std::string &) { return List{}; }, "pelkoread:nargin"},
        {"three_inputs", 1,
         [](const std::string &f) {
             return List{mexdouble::text(f), mexdouble::structure({}), mexdouble::scalar(1)};
         },
         "pelkoread:nargin"},
        {"three_outputs", 3, [](const std::string &f) { return List{mexdouble::text(f)}; },
         "pelkoread:nargout"},
        {"file_a_number", 1, [](const std::string &) { return List{mexdouble::scalar(3)}; },
         "pelkoread:badOption"},
        {"file_empty", 1, [](const std::string &) { return List{mexdouble::text("")}; },
         "pelkoread:badOption"},
        {"file_with_nul", 1,
         [](const std::string &f) {
             return List{mexdouble::text(f + std::string(1, '\0') + "x")};
         },
         "pelkoread:badOption"},
        {"options_a_number", 1,
         [](const std::string &f) { return List{mexdouble::text(f), mexdouble::scalar(5)}; },
         "pelkoread:badOption"},
        {"four_outputs_of_a_model", 4,
         [](const std::string &f) {
             return List{mexdouble::text(f), mexdouble::structure(model_option())};
         },
         "pelkoread:nargout"},
        {"values_of_a_model", 1,
         [](const std::string &f) {
             return List{mexdouble::text(f),
                         mexdouble::structure({{"model", mexdouble::logical_scalar(true)},
                                               {"values", mexdouble::scalar(2)}})};
         },
         "pelkoread:badOption"},
    };
    for (const BadCall &c : calls)
        expect_refused_before_reading(c, file.path);

    // One option field each: {field, value, identifier}.
    struct BadOption {
        const char *field;
        mxArray *(*value)();
        const char *id;
    };
    const BadOption options[] = {
        {"colour", [] { return mexdouble::scalar(1); }, "pelkoread:badOption"},
        {"values", [] { return mexdouble::scalar(0); }, "pelkoread:badOption"},
        {"values", [] { return mexdouble::scalar(1048577); }, "pelkoread:badOption"},
        {"values", [] { return mexdouble::scalar(2.5); }, "pelkoread:badOption"},
        {"offset", [] { return mexdouble::scalar(-1); }, "pelkoread:badOption"},
        {"line", [] { return mexdouble::scalar(0); }, "pelkoread:badOption"},
        {"features", [] { return mexdouble::scalar(HUGE_VAL); }, "pelkoread:badOption"},
        {"features", [] { return mexdouble::scalar(NAN); }, "pelkoread:badOption"},
        {"features", [] { return mexdouble::logical_scalar(true); }, "pelkoread:badOption"},
        {"features", [] { return mexdouble::scalar(std::ldexp(1.0, 52)); },
         "pelkoread:outOfMemory"},
    };
    for (const BadOption &b : options) {
        const std::string name = std::string(b.field) + ", case " + std::to_string(&b - options);
        const BadCall c = {name.c_str(), 1,
                           [&b](const std::string &f) {
                               return List{mexdouble::text(f),
                                           mexdouble::structure({{b.field, b.value()}})};
                           },
                           b.id};
        expect_refused_before_reading(c, file.path);
    }
}

// A file that cannot be opened, and text that is refused: the reader and
// its buffers are gone before the error is raised.
TEST(PelkoreadGateway, FileFaultsAreRaisedWithNothingHeld)
{
    TextFile bad("1 1:1\n2 3:x\n", "bad");
    TextFile huge_index("1 1:1\n2 1000000000000000:1\n", "huge_index");
    const std::vector<std::pair<std::string, const char *>> cases = {
        {bad.path, "pelkoread:badFile"},
        {huge_index.path, "pelkoread:badFile"},
        {bad.path + ".absent", "pelkoread:fileError"},
        {::testing::TempDir(), "pelkoread:fileError"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        Inputs in;
        in.arrays.push_back(mexdouble::text(c.first));
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(2, in.list());
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, c.second) << o.error.message;
        EXPECT_EQ(o.creates, 1);  // the file's name only, in the host's memory
        expect_clean_failure(o, arrays_before);
    }
}

// ---- failures of allocation and Ctrl-C -------------------------------------

TEST(PelkoreadGateway, EveryAllocationFailureIsOutOfMemoryWithNothingHeld)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    TextFile file("1 1:0.5 4:2\n-1 2:1.25\n3\n");
    Inputs in;
    in.arrays.push_back(mexdouble::text(file.path));
    std::vector<double> X;
    long allocations = 0;
    {
        const Outcome normal = mexdouble::call(2, in.list());
        ASSERT_FALSE(normal.raised) << normal.error.message;
        X = dense_of(normal.output(1));
        allocations = normal.allocations;
    }
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Faults f;
        f.fail_new_at = n;
        const Outcome o = mexdouble::call(2, in.list(), f);
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkoread:outOfMemory");
        EXPECT_EQ(o.creates, 1);  // the file's name only, in the host's memory
        expect_clean_failure(o, arrays_before);
    }
    // The host failing to give the file's name, V or X raises its own
    // error; the call's memory still goes.
    for (long at : {1L, 2L, 3L}) {
        SCOPED_TRACE("host array " + std::to_string(at));
        Faults f;
        f.fail_create_at = at;
        const Outcome o = mexdouble::call(2, in.list(), f);
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "mexdouble:outOfMemory");
        EXPECT_EQ(o.leaked_blocks, 0);
        EXPECT_EQ(mexdouble::live_arrays(), arrays_before);
    }
    const Outcome again = mexdouble::call(2, in.list());
    EXPECT_EQ(dense_of(again.output(1)), X);
}

// Comment lines only: megabytes read with nothing stored, so that the
// polls come while the reader holds no more than its buffers.
TEST(PelkoreadGateway, InterruptLeavesNoOutputAndNothingAllocated)
{
    std::string text;
    const std::string comment = "# a comment line that the reader skips\n";
    while (text.size() < (std::size_t(20) << 20))
        text += comment;
    text += "1 1:1\n";
    TextFile file(text, "long");
    Inputs in;
    in.arrays.push_back(mexdouble::text(file.path));
    const Outcome normal = mexdouble::call(2, in.list());
    ASSERT_FALSE(normal.raised) << normal.error.message;
    const long polls = polls_of(normal);
    ASSERT_GE(polls, 2);
    expect_only_polls_evaluated(normal);
    const long arrays_before = mexdouble::live_arrays();
    for (long at : {1L, polls}) {
        SCOPED_TRACE("interrupt at poll " + std::to_string(at));
        const Faults f = mexdouble::interrupt_at(at);
        const Outcome o = mexdouble::call(2, in.list(), f);
        expect_interrupted(o, "pelkoread");
        EXPECT_EQ(polls_of(o), at);
        EXPECT_EQ(o.creates, 1);  // the file's name only, in the host's memory
        expect_clean_failure(o, arrays_before);
    }
}

// ---- the memory arithmetic ---------------------------------------------------

// Outputs count twice (the host's copy), working memory once, and what the
// call releases before it returns stands in for the copy only.
TEST(HostMemory, NeedCountsTheHostsCopyAndWhatIsReleased)
{
    struct Case {
        std::size_t output, working, released, bytes;
    };
    const std::size_t big = SIZE_MAX / 2;
    const Case cases[] = {
        {100, 0, 0, 200},
        {100, 10, 0, 210},
        {100, 0, 40, 160},
        {100, 0, 100, 100},
        {100, 0, 500, 100},  // never less than the outputs themselves
        {100, 10, 500, 110},
        {0, 0, 0, 0},
        {big, 0, 0, SIZE_MAX},
        {0, big, 0, SIZE_MAX},
        {SIZE_MAX, 0, SIZE_MAX, SIZE_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.output) + " + " + std::to_string(c.working) + " - " +
                     std::to_string(c.released));
        const host_memory::Need need = host_memory::need_of(c.output, c.working, c.released);
        EXPECT_EQ(need.bytes, c.bytes);
    }
    // Small needs are not worth a look at the machine and always fit; one
    // beyond counting never does.
    const host_memory::Need small = host_memory::need_of(1000, 0);
    EXPECT_EQ(small.available, SIZE_MAX);
    EXPECT_TRUE(small.fits());
    EXPECT_FALSE(host_memory::need_of(big, 0).fits());
}

} // namespace
