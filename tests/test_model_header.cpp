// The model file reader on its own: counts refused against the bytes of
// the file and the memory before they size anything (and only then: files
// at the bounds are read), lines of any length read without being held,
// LIBSVM's files of one class and of density marks read, keys in any order
// but nr_class first, and the pieces the text arrives in changing nothing.
#include "model_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using model_file::Key;
using model_file::ModelReader;
using model_file::Settings;

struct Read {
    bool ok;
    model_file::Problem problem;
    model_file::Header header;
    std::size_t rows = 0;
};

// The text fed in pieces of `piece` bytes (0: whole); bytes as the file's
// size unless given.
Read read(const std::string &text, std::size_t piece = 0, std::uint64_t bytes = 0,
          std::size_t memory = SIZE_MAX)
{
    Settings s;
    s.bytes = bytes == 0 ? text.size() : bytes;
    s.memory = memory;
    ModelReader r(s, svmlight::Settings());
    bool ok = true;
    if (piece == 0) {
        ok = r.feed(text.data(), text.size());
    } else {
        for (std::size_t at = 0; ok && at < text.size(); at += piece)
            ok = r.feed(text.data() + at, std::min(piece, text.size() - at));
    }
    ok = ok && r.finish();
    Read out{ok, r.problem(), r.header()};
    if (ok)
        out.rows = r.body().rows();
    return out;
}

const std::uint64_t unknown = UINT64_MAX;

const std::string two_classes =
    "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 3\nrho 0.5\nlabel 1 -1\n"
    "nr_sv 2 1\nSV\n1\n1\n-2";

struct Refusal {
    const char *name;
    std::string text;
    std::uint64_t bytes;  // 0: the text's size
    std::size_t memory;
    std::uint64_t line;
    std::size_t column;
    bool memory_fault;
};

TEST(ModelHeader, CountsAreRefusedAgainstTheFileAndTheMemoryBeforeTheySizeAnything)
{
    const std::string start = "svm_type c_svc\nkernel_type linear\n";
    const std::vector<Refusal> cases = {
        {"classes_beyond_the_file", start + "nr_class 100000\n", 0, SIZE_MAX, 3, 10, false},
        {"classes_beyond_the_memory", start + "nr_class 100000\n", unknown, 1 << 20, 3, 10,
         true},
        {"classes_beyond_any_machine", start + "nr_class 1e15\n", unknown, SIZE_MAX, 3, 10,
         true},
        {"support_vectors_beyond_the_file", start + "total_sv 1e12\n", 0, SIZE_MAX, 3, 10,
         false},
        // Three lines of two bytes after "SV" hold three support vectors, not four.
        {"support_vectors_beyond_the_rest",
         "svm_type one_class\nkernel_type linear\nnr_class 2\ntotal_sv 4\nrho 0\nSV\n1\n1\n1\n",
         0, SIZE_MAX, 4, 0, false},
        {"one_more_line_than_total_sv",
         "svm_type one_class\nkernel_type linear\nnr_class 2\ntotal_sv 2\nrho 0\nSV\n1\n1\n1\n",
         0, SIZE_MAX, 9, 1, false},
        {"a_list_before_nr_class", start + "label 1 2\nnr_class 2\n", 0, SIZE_MAX, 3, 1, false},
        {"marks_not_ten",
         "svm_type one_class\nkernel_type linear\nnr_class 2\ntotal_sv 0\nrho 0\n"
         "prob_density_marks 1 2 3\nSV\n",
         0, SIZE_MAX, 6, 0, false},
    };
    for (const Refusal &c : cases) {
        for (std::size_t piece : {0, 1, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Read r = read(c.text, piece, c.bytes, c.memory);
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.problem.line, c.line) << r.problem.message();
            EXPECT_EQ(r.problem.column, c.column) << r.problem.message();
            EXPECT_EQ(r.problem.memory, c.memory_fault) << r.problem.message();
        }
    }
}

// At the bounds, files are read: the last line's newline may be missing.
TEST(ModelHeader, FilesAtTheBoundsAreRead)
{
    const Read last_unended = read(two_classes);
    ASSERT_TRUE(last_unended.ok) << last_unended.problem.message();
    EXPECT_EQ(last_unended.rows, 3u);
    const std::string marks =
        "svm_type one_class\nkernel_type rbf\ngamma 1\nnr_class 2\ntotal_sv 1\nrho 0\n"
        "prob_density_marks 1 2 3 4 5 6 7 8 9 10\nSV\n1\n";
    const Read m = read(marks, 3);
    ASSERT_TRUE(m.ok) << m.problem.message();
    EXPECT_EQ(m.header.prob_density_marks,
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// svm-train's model of data of one class: no rho values, no support vectors.
TEST(ModelHeader, OneClassOfLabelsHasAnEmptyRho)
{
    const Read r = read("svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 1\ntotal_sv 0\n"
                        "rho\nlabel 1\nnr_sv 0\nSV\n");
    ASSERT_TRUE(r.ok) << r.problem.message();
    EXPECT_TRUE(r.header.rho.empty());
    EXPECT_EQ(r.header.label, std::vector<double>{1});
    EXPECT_EQ(r.rows, 0u);
}

// Keys in another order, carriage returns, blank lines: the same header.
TEST(ModelHeader, KeysInAnyOrderButNrClassBeforeItsLists)
{
    const std::string shuffled =
        "nr_class 2\r\n\r\ntotal_sv 3\r\nnr_sv 2 1\r\nkernel_type linear\r\nlabel 1 -1\r\n"
        "rho 0.5\r\nsvm_type c_svc\r\n  SV \r\n1\r\n1\r\n-2\r\n";
    const Read a = read(two_classes), b = read(shuffled, 2);
    ASSERT_TRUE(a.ok && b.ok) << b.problem.message();
    EXPECT_EQ(a.header.rho, b.header.rho);
    EXPECT_EQ(a.header.label, b.header.label);
    EXPECT_EQ(a.header.nr_sv, b.header.nr_sv);
    EXPECT_EQ(b.header.line_of(Key::svm_type), 8u);
    EXPECT_EQ(b.header.sv_line, 9u);
    EXPECT_EQ(b.rows, 3u);
}

// A list line of megabytes is refused at its first value too many, with no
// more than its values held: the line itself is never kept.
TEST(ModelHeader, LongLinesAreNotHeld)
{
    const std::string head = "svm_type c_svc\nkernel_type linear\nnr_class 3\nrho";
    std::string values;
    for (int k = 0; k < 1 << 20; ++k)
        values += " 0";
    Settings s;
    s.bytes = head.size() + values.size();
    model_file::HeaderReader r(s);
    std::size_t used = 0;
    ASSERT_TRUE(r.feed(head.data(), head.size(), used));
    bool ok = true;
    for (std::size_t at = 0; ok && at < values.size(); at += 4096)
        ok = r.feed(values.data() + at, 4096, used);
    ASSERT_FALSE(ok);
    EXPECT_EQ(r.problem().line, 4u);
    EXPECT_EQ(r.problem().column, 11u);
    EXPECT_LE(r.bytes_read(), head.size() + 4096);
    EXPECT_EQ(r.header().rho.size(), 3u);

    // Blanks between words: any number of them, nothing kept.
    const std::string wide = "svm_type" + std::string(1 << 20, ' ') + "c_svc\n";
    model_file::HeaderReader w(s);
    EXPECT_TRUE(w.feed(wide.data(), wide.size(), used));
    EXPECT_EQ(w.header().svm_type, "c_svc");
}

} // namespace
