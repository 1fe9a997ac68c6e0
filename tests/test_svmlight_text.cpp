// The LIBSVM/svmlight text reader: what it reads from hand-written texts,
// where it stops on malformed ones, that the pieces the text arrives in
// change nothing, that numbers come back as the C library reads them, and
// that the compressed columns hold what a dense matrix built from the rows
// holds.
#include "svmlight_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::uint64_t, double>>;

struct Rows {
    std::vector<double> leading;
    std::vector<Pairs> rows;
    std::uint64_t columns = 0;
};

// The text fed in pieces of `piece` bytes (0: whole).
bool read(const std::string &text, svmlight::Reader &r, std::size_t piece = 0)
{
    if (piece == 0)
        return r.feed(text.data(), text.size()) && r.finish();
    for (std::size_t at = 0; at < text.size(); at += piece)
        if (!r.feed(text.data() + at, std::min(piece, text.size() - at)))
            return false;
    return r.finish();
}

Rows rows_of(const svmlight::Reader &r)
{
    Rows out;
    out.leading = r.leading();
    out.columns = r.columns();
    std::vector<std::size_t> start;
    std::vector<std::uint64_t> index;
    std::vector<double> value;
    r.copy_rows(start, index, value);
    for (std::size_t i = 0; i + 1 < start.size(); ++i) {
        Pairs p;
        for (std::size_t k = start[i]; k < start[i + 1]; ++k)
            p.push_back({index[k], value[k]});
        out.rows.push_back(p);
    }
    return out;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

void expect_rows(const Rows &got, const Rows &want, const std::string &text)
{
    ASSERT_EQ(got.leading.size(), want.leading.size()) << text;
    for (std::size_t k = 0; k < want.leading.size(); ++k)
        EXPECT_TRUE(same_bits(got.leading[k], want.leading[k])) << text << " leading " << k;
    ASSERT_EQ(got.rows.size(), want.rows.size()) << text;
    for (std::size_t i = 0; i < want.rows.size(); ++i) {
        ASSERT_EQ(got.rows[i].size(), want.rows[i].size()) << text << " row " << i;
        for (std::size_t k = 0; k < want.rows[i].size(); ++k) {
            EXPECT_EQ(got.rows[i][k].first, want.rows[i][k].first) << text << " row " << i;
            EXPECT_TRUE(same_bits(got.rows[i][k].second, want.rows[i][k].second))
                << text << " row " << i << " entry " << k;
        }
    }
    EXPECT_EQ(got.columns, want.columns) << text;
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct Good {
    const char *text;
    Rows want;
};

// ---- what is read ----

TEST(SvmlightText, ReadsTheForms)
{
    const Good cases[] = {
        {"1 1:0.5 3:2\n-1 2:4\n", {{1, -1}, {{{1, 0.5}, {3, 2}}, {{2, 4}}}, 3}},
        // indices in any order come out ascending
        {"2 7:1 2:3 5:-1\n", {{2}, {{{2, 3}, {5, -1}, {7, 1}}}, 7}},
        // comments, empty and blank lines, a comment glued to a value
        {"# head\n\n  \t\n1 1:2#tail\n# 5 5:5\n3 2:1 # x:y\n", {{1, 3}, {{{1, 2}}, {{2, 1}}}, 2}},
        // Windows line ends, tabs, no newline at the end
        {"1\t1:1\r\n2 2:2\r\n3 3:3", {{1, 2, 3}, {{{1, 1}}, {{2, 2}}, {{3, 3}}}, 3}},
        // a label alone is a row of zeros; stored zeros are dropped
        {"4\n5 1:0 2:-0 3:0.0e5 4:1\n", {{4, 5}, {{}, {{4, 1}}}, 4}},
        // signs, exponents, leading points, special values
        {"+1 1:+.5 2:-1e-3 3:1E+2 4:inf 5:-Infinity 6:nan\n",
         {{1}, {{{1, 0.5}, {2, -1e-3}, {3, 100}, {4, inf}, {5, -inf}, {6, nan}}}, 6}},
        // a fractional or special label is a label
        {"-0.25 1:1\nnan 2:1\n", {{-0.25, nan}, {{{1, 1}}, {{2, 1}}}, 2}},
        // leading zeros in an index
        {"1 0003:1\n", {{1}, {{{3, 1}}}, 3}},
        // nothing at all
        {"", {{}, {}, 0}},
        {"\n\n# only comments\n", {{}, {}, 0}},
    };
    for (const Good &c : cases) {
        for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
            svmlight::Reader r{svmlight::Settings()};
            ASSERT_TRUE(read(c.text, r, piece)) << c.text << ": " << r.problem().message();
            expect_rows(rows_of(r), c.want, c.text);
        }
    }
}

struct Bad {
    const char *text;
    std::uint64_t line;
    std::size_t column;
};

TEST(SvmlightText, RefusesMalformedTextWhereItIs)
{
    const Bad cases[] = {
        {"1 1:1\nx 1:1\n", 2, 1},            // label not a number
        {"1:1 2:2\n", 1, 1},                 // no label
        {"1 1:1 2\n", 1, 7},                 // a token without ':'
        {"1 1:1 :2\n", 1, 7},                // no index
        {"1 1:1 a:2\n", 1, 7},               // index not a number
        {"1 -1:2\n", 1, 3},                  // negative index
        {"1 1.5:2\n", 1, 3},                 // fractional index
        {"1 0:2\n", 1, 3},                   // indices start at 1
        {"1 2:\n", 1, 5},                    // no value
        {"1 2:x\n", 1, 5},                   // value not a number
        {"1 2:1:3\n", 1, 5},                 // two colons
        {"1 2:0x10\n", 1, 5},                // hexadecimal
        {"1 2:1e999\n", 1, 5},               // beyond double
        {"1 2:1e-999\n", 1, 5},              // below the smallest double
        {"1 2:++1\n", 1, 5},
        {"1 2:+-1\n", 1, 5},
        {"1 2:1 2:3\n", 1, 7},               // repeated, sorted
        {"1 3:1 1:2 3:3\n", 1, 11},          // repeated, unsorted: the later one
        {"1 1 : 2\n", 1, 3},                 // spaces around ':'
        {"1,2 1:1\n", 1, 1},                 // multi-label
        {"1 qid:3 1:1\n", 1, 3},
        {"\n\n1 1:1\n2 2:2 3:\n", 4, 9},     // line count includes skipped lines
        {"1 1:1\r\n2 2:y\r\n", 2, 5},
        {"1 1:1 2:\0 3:1\n", 1, 9},          // a NUL byte (the text ends there in C)
        {"1 1:2 999999999999999999999999999:1\n", 1, 7},  // beyond max_index
    };
    for (const Bad &c : cases) {
        for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(4)}) {
            svmlight::Reader r{svmlight::Settings()};
            EXPECT_FALSE(read(c.text, r, piece)) << c.text;
            EXPECT_TRUE(r.failed()) << c.text;
            EXPECT_EQ(r.problem().line, c.line) << c.text << ": " << r.problem().message();
            EXPECT_EQ(r.problem().column, c.column) << c.text << ": " << r.problem().message();
            EXPECT_FALSE(r.problem().what.empty());
            // Once refused, nothing more is read.
            EXPECT_FALSE(r.feed("1 1:1\n", 6));
        }
    }
}

TEST(SvmlightText, NulByteInsideTheTextIsRefused)
{
    const std::string text("1 1:1\n2 2:\0\n", 12);
    svmlight::Reader r{svmlight::Settings()};
    EXPECT_FALSE(read(text, r));
    EXPECT_EQ(r.problem().line, 2u);
    EXPECT_EQ(r.problem().column, 5u);
}

TEST(SvmlightText, FeaturesBoundTheIndicesAndSetTheColumns)
{
    svmlight::Settings s;
    s.features = 10;
    {
        svmlight::Reader r(s);
        ASSERT_TRUE(read("1 2:1\n2 10:1\n", r));
        EXPECT_EQ(r.columns(), 10u);
    }
    {
        svmlight::Reader r(s);
        EXPECT_FALSE(read("1 2:1\n2 3:1 11:1\n", r));
        EXPECT_EQ(r.problem().line, 2u);
        EXPECT_EQ(r.problem().column, 7u);
    }
    // The memory bound: an index that would size the columns past it is
    // refused before anything is allocated for it.
    s.features = 0;
    s.max_index = 1000;
    {
        svmlight::Reader r(s);
        EXPECT_TRUE(read("1 1000:1\n", r));
    }
    {
        svmlight::Reader r(s);
        EXPECT_FALSE(read("1 1001:1\n", r));
        EXPECT_EQ(r.problem().column, 3u);
    }
    // A bound below a single digit.
    s.max_index = 5;
    for (const char *text : {"1 7:1\n", "1 5:1 6:1\n"}) {
        svmlight::Reader r(s);
        EXPECT_FALSE(read(text, r)) << text;
    }
}

// Indices from 0 (a precomputed kernel's serial number) shift by one
// column; the bounds hold for the columns.
TEST(SvmlightText, IndicesFromZeroAreTheFirstColumn)
{
    svmlight::Settings s;
    s.first_index = 0;
    {
        svmlight::Reader r(s);
        ASSERT_TRUE(read("1 0:5 2:1\n2 1:3\n", r));
        expect_rows(rows_of(r), {{1, 2}, {{{1, 5}, {3, 1}}, {{2, 3}}}, 3}, "from zero");
    }
    s.max_index = 3;
    for (const auto &c : {std::make_pair("1 2:1\n", true), std::make_pair("1 3:1\n", false),
                          std::make_pair("1 2:1 0:1 2:4\n", false)}) {
        svmlight::Reader r(s);
        EXPECT_EQ(read(c.first, r), c.second) << c.first << r.problem().message();
    }
    s.max_index = std::uint64_t(1) << 40;
    s.features = 2;
    svmlight::Reader r(s);
    EXPECT_FALSE(read("1 1:1 2:1\n", r));
    EXPECT_EQ(r.problem().column, 7u);
}

// The row bound refuses the line of one row more, before it is stored;
// finite_only refuses NaN and infinities where they stand.
TEST(SvmlightText, RowBoundAndFiniteNumbers)
{
    svmlight::Settings s;
    s.max_rows = 2;
    {
        svmlight::Reader r(s);
        EXPECT_TRUE(read("1 1:1\n\n# note\n2\n", r));
    }
    {
        svmlight::Reader r(s);
        EXPECT_FALSE(read("1 1:1\n2\n\n  3 1:1\n", r));
        EXPECT_EQ(r.problem().line, 4u);
        EXPECT_EQ(r.problem().column, 3u);
        EXPECT_EQ(r.rows(), 2u);
    }
    s.max_rows = SIZE_MAX;
    s.finite_only = true;
    const Bad cases[] = {{"1 1:nan\n", 1, 5}, {"inf 1:1\n", 1, 1}, {"1 1:1\n-INF\n", 2, 1}};
    for (const Bad &c : cases) {
        svmlight::Reader r(s);
        EXPECT_FALSE(read(c.text, r)) << c.text;
        EXPECT_EQ(r.problem().line, c.line) << c.text;
        EXPECT_EQ(r.problem().column, c.column) << c.text << ": " << r.problem().message();
    }
}

TEST(SvmlightText, LeadingNumbersAndFirstLine)
{
    svmlight::Settings s;
    s.leading = 3;
    s.leading_name = "coefficient";
    s.first_line = 12;
    {
        svmlight::Reader r(s);
        ASSERT_TRUE(read("1 2 3 1:4\n-1 0 0.5\n", r));
        expect_rows(rows_of(r), {{1, 2, 3, -1, 0, 0.5}, {{{1, 4}}, {}}, 1}, "three");
    }
    const Bad cases[] = {
        {"1 2 1:4\n", 12, 5},      // a pair in place of the third
        {"1 2\n", 12, 4},          // the line ends first
        {"1 2 3\n4 5 # 6\n", 13, 5},
    };
    for (const Bad &c : cases) {
        svmlight::Reader r(s);
        EXPECT_FALSE(read(c.text, r)) << c.text;
        EXPECT_EQ(r.problem().line, c.line) << c.text;
        EXPECT_EQ(r.problem().column, c.column) << c.text << ": " << r.problem().message();
    }
}

// ---- pieces and numbers ----

TEST(SvmlightText, EverySplitOfTheTextReadsTheSame)
{
    const std::string texts[] = {
        "# c\n1 3:1 1:0.25\r\n\n-2 2:1e-300 4:7 # x\n3\n4 1:5",
        "1 1:1\n2 2:2\n3 3:3 3:4\n",
    };
    for (const std::string &text : texts) {
        svmlight::Reader whole{svmlight::Settings()};
        const bool ok = read(text, whole);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            svmlight::Reader r{svmlight::Settings()};
            bool fine = r.feed(text.data(), cut) && r.feed(text.data() + cut, text.size() - cut) &&
                        r.finish();
            ASSERT_EQ(fine, ok) << cut;
            if (ok) {
                expect_rows(rows_of(r), rows_of(whole), text);
            } else {
                EXPECT_EQ(r.problem().line, whole.problem().line);
                EXPECT_EQ(r.problem().column, whole.problem().column);
            }
        }
    }
}

TEST(SvmlightText, NumbersComeBackAsTheCLibraryReadsThem)
{
    std::mt19937_64 random(7);
    std::string text;
    std::vector<std::string> written;
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            v = 1.0 / (i + 1);
        char number[40];
        // 17 digits round-trip; fewer round to a nearby double that the
        // reader must pick as strtod does.
        std::snprintf(number, sizeof number, i % 2 ? "%.17g" : "%.9g", v);
        written.push_back(number);
        text += std::string(number) + " 1:" + number + "\n";
    }
    svmlight::Reader r{svmlight::Settings()};
    ASSERT_TRUE(read(text, r, 4096)) << r.problem().message();
    const Rows got = rows_of(r);
    ASSERT_EQ(got.leading.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const double want = std::strtod(written[i].c_str(), nullptr);
        EXPECT_TRUE(same_bits(got.leading[i], want)) << written[i];
        if (want != 0) {
            ASSERT_EQ(got.rows[i].size(), 1u);
            EXPECT_TRUE(same_bits(got.rows[i][0].second, want)) << written[i];
        }
    }
}

// ---- compressed columns ----

TEST(SvmlightText, ColumnsHoldTheDenseMatrixOfTheRows)
{
    // More entries than a block holds, rows in random order of indices.
    const std::size_t n = 700, d = 300;
    std::mt19937 random(3);
    std::vector<double> dense(n * d, 0.0);  // row-major
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += std::to_string(i % 5);
        std::vector<std::size_t> columns;
        for (std::size_t j = 0; j < d; ++j)
            if (random() % 3 != 0)
                columns.push_back(j);
        std::shuffle(columns.begin(), columns.end(), random);
        for (std::size_t j : columns) {
            const int v = static_cast<int>(random() % 7) - 3;  // zeros too
            dense[i * d + j] = v;
            text += " " + std::to_string(j + 1) + ":" + std::to_string(v);
        }
        text += "\n";
    }
    svmlight::Reader r{svmlight::Settings()};
    ASSERT_TRUE(read(text, r, 1 << 12)) << r.problem().message();
    ASSERT_EQ(r.rows(), n);
    const std::uint64_t columns = r.columns();
    std::size_t stored = 0;
    for (double v : dense)
        stored += v != 0;
    ASSERT_EQ(r.entries(), stored);
    ASSERT_GT(stored, std::size_t(1) << 16);
    std::vector<std::int64_t> start(columns + 1), row(stored);
    std::vector<double> value(stored);
    r.move_to_columns(start.data(), row.data(), value.data());
    EXPECT_EQ(start[0], 0);
    EXPECT_EQ(start[columns], static_cast<std::int64_t>(stored));
    std::vector<double> rebuilt(n * d, 0.0);
    for (std::uint64_t c = 0; c < columns; ++c) {
        for (std::int64_t k = start[c]; k < start[c + 1]; ++k) {
            if (k > start[c]) {
                EXPECT_LT(row[k - 1], row[k]);
            }
            EXPECT_NE(value[k], 0.0);
            rebuilt[row[k] * d + c] = value[k];
        }
    }
    EXPECT_EQ(rebuilt, dense);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(r.leading()[i], double(i % 5));
}

TEST(SvmlightText, ColumnsOfAFileWithoutEntries)
{
    svmlight::Settings s;
    s.features = 4;
    svmlight::Reader r(s);
    ASSERT_TRUE(read("1\n2 3:0\n", r));
    std::vector<std::size_t> start(5, 99);
    r.move_to_columns(start.data(), static_cast<std::size_t *>(nullptr),
                      static_cast<double *>(nullptr));
    EXPECT_EQ(start, std::vector<std::size_t>(5, 0));
    EXPECT_EQ(r.rows(), 2u);
}

// What the reader says it holds is what the module counts as coming back
// before the host copies the outputs: at least the pairs and the leading
// numbers while it has them, and the pairs' share gone once they are moved.
TEST(SvmlightText, HeldBytesCoverThePairsUntilTheyAreMoved)
{
    std::string text;
    const std::size_t rows = 3000, per_row = 50;  // more than one block of pairs
    for (std::size_t r = 0; r < rows; ++r) {
        text += std::to_string(r % 3);
        for (std::size_t k = 1; k <= per_row; ++k)
            text += " " + std::to_string(k) + ":" + std::to_string(r + k);
        text += "\n";
    }
    svmlight::Reader r{svmlight::Settings()};
    ASSERT_TRUE(read(text, r));
    ASSERT_EQ(r.entries(), rows * per_row);
    const std::size_t pairs = r.entries() * (sizeof(std::uint64_t) + sizeof(double));
    const std::size_t before = r.held_bytes();
    EXPECT_GE(before, pairs + rows * sizeof(double));
    std::vector<std::size_t> start(r.columns() + 1), row(r.entries());
    std::vector<double> value(r.entries());
    r.move_to_columns(start.data(), row.data(), value.data());
    EXPECT_LE(r.held_bytes(), before - pairs);
}

} // namespace
