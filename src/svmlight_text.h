// Streaming reader of sparse data in the LIBSVM/svmlight text form:
//
//   <number> ... <number> <index>:<value> <index>:<value> ...   # comment
//
// one observation a line, a fixed count of leading numbers (the label of a
// data file, the coefficients of a model's support vector) and then
// index:value pairs with 1-based indices in any order, each at most once
// (0-based where the caller says so: a precomputed kernel's serial number).
// Empty lines and lines holding only a comment are skipped. Spaces, tabs,
// carriage returns, vertical tabs and form feeds separate the fields.
//
// The text arrives in pieces of any size (feed), so that a file never has
// to be held whole; only a line cut by the end of a piece is copied. The
// pairs are kept in blocks of fixed size, freed as compressed columns are
// filled from them, so that the peak is about the output plus one block.
// Nothing is sized from a number in the text: indices are refused beyond
// Settings::max_index before they can size anything.
#ifndef PELKO_SVMLIGHT_TEXT_H
#define PELKO_SVMLIGHT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace svmlight {

struct Settings {
    // Numbers before the pairs on every line, at least 1.
    std::size_t leading = 1;
    // What they are, for messages: "label", "coefficient".
    const char *leading_name = "label";
    // Columns of the result; 0: the largest index met. Nonzero, a larger
    // index is refused.
    std::uint64_t features = 0;
    // The largest index accepted at all (the caller's memory bound); an
    // index beyond it is refused before it sizes anything.
    std::uint64_t max_index = std::uint64_t(1) << 40;
    // The number of the first line fed, for messages.
    std::uint64_t first_line = 1;
    // The smallest index, 1 or 0; column c of the result holds index
    // c - 1 + first_index, and max_index and features bound the column.
    unsigned first_index = 1;
    // The most observations accepted: the line of one more is refused,
    // before it is stored, with rows_rule saying why.
    std::size_t max_rows = SIZE_MAX;
    const char *rows_rule = "more observations than expected";
    // Infinities and NaN refused too (a model's numbers).
    bool finite_only = false;
};

// A decimal number filling [p, end) exactly, in the C locale whatever the
// process's: an optional sign, digits with an optional point and exponent,
// or inf, infinity, nan (any case). Values beyond the range of double,
// which would silently become infinite or zero, are refused.
bool parse_number(const char *p, const char *end, double &value);

// Up to 24 bytes of a token for a message, anything unprintable as '?'.
std::string shown(const char *p, const char *end);

// Where and why the text was refused; column counts bytes from 1.
struct Problem {
    std::uint64_t line = 0;
    std::size_t column = 0;
    std::string what;
    std::string message() const;
};

class Reader {
public:
    explicit Reader(const Settings &settings);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Parses the lines completed by the text [data, data + size); the last
    // line, unless ended by '\n', waits for the next piece or for finish.
    // False, with problem() set, at the first fault; later calls then do
    // nothing and return false.
    bool feed(const char *data, std::size_t size);
    // Parses the last line when the text does not end with '\n'.
    bool finish();
    bool failed() const { return failed_; }
    const Problem &problem() const { return problem_; }

    // After finish: the observations read, the columns (features, or the
    // largest index) and the stored (nonzero) entries.
    std::size_t rows() const { return row_end_.size(); }
    std::uint64_t columns() const;
    std::size_t entries() const { return count_; }
    // rows() * leading numbers, a line's after another's.
    const std::vector<double> &leading() const { return leading_; }
    // The bytes the reader holds for what it has read, all released with
    // it: what a caller that copies the data out can count as coming back.
    std::size_t held_bytes() const;

    // Moves the entries into compressed columns: start has columns() + 1
    // elements, row and value entries() each; rows ascend within a column.
    // The blocks are released as they are read, so this can be done once.
    template <typename Index>
    void move_to_columns(Index *start, Index *row, double *value);

    // The observations as compressed rows (for tests): start of each row's
    // entries, their 1-based indices ascending, values. Leaves the entries.
    void copy_rows(std::vector<std::size_t> &start, std::vector<std::uint64_t> &index,
                   std::vector<double> &value) const;

private:
    struct Entry {
        std::uint64_t index;
        double value;
    };
    struct Field {
        std::uint64_t index;
        double value;
        std::size_t column;
    };
    static constexpr unsigned block_shift = 16;
    static constexpr std::size_t block_size = std::size_t(1) << block_shift;

    bool parse_line(const char *begin, const char *end);
    bool read_leading(const char *begin, const char *end, const char *&p);
    bool read_pair(const char *begin, const char *end, const char *&p);
    bool refuse(const char *begin, const char *at, std::string what);
    std::string leading_missing() const;
    bool sort_fields(const char *begin);
    void store_line();
    void append(const Entry &e);
    const Entry &entry(std::size_t k) const
    {
        return blocks_[k >> block_shift][k & (block_size - 1)];
    }

    Settings settings_;
    std::uint64_t line_;
    std::uint64_t largest_ = 0;
    std::string pending_;  // a line cut by the end of a piece
    std::vector<Field> fields_;  // the pairs of the line being read
    std::vector<double> leading_;
    std::vector<std::size_t> row_end_;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::size_t count_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    Problem problem_;
};

template <typename Index>
void Reader::move_to_columns(Index *start, Index *row, double *value)
{
    const std::uint64_t d = columns();
    for (std::uint64_t c = 0; c <= d; ++c)
        start[c] = 0;
    for (std::size_t k = 0; k < count_; ++k)
        ++start[entry(k).index];
    for (std::uint64_t c = 1; c <= d; ++c)
        start[c] += start[c - 1];
    // start[c] is now the end of column c - 1, i.e. where column c begins
    // counted from one earlier: place from the back of each column.
    std::size_t k = count_;
    for (std::size_t r = row_end_.size(); r-- > 0;) {
        const std::size_t first = r == 0 ? 0 : row_end_[r - 1];
        while (k > first) {
            --k;
            const Entry &e = entry(k);
            const Index at = --start[e.index];
            row[at] = static_cast<Index>(r);
            value[at] = e.value;
            if ((k & (block_size - 1)) == 0)
                blocks_[k >> block_shift].reset();
        }
    }
    // Column c's entries now begin at start[c + 1]: move down by one.
    for (std::uint64_t c = 0; c < d; ++c)
        start[c] = start[c + 1];
    start[d] = static_cast<Index>(count_);
    blocks_.clear();
    count_ = 0;
}

} // namespace svmlight

#endif
