/*
 * Turns text fed in arbitrary pieces into sparse rows, stopping at the first malformed line with
 * its place and reason. feed cuts the text at newlines, keeping an unfinished line in pending_,
 * and hands complete lines to parse_line; finish does the same for a last line without a newline.
 * parse_line reads the leading numbers, then the pairs into fields_, sorts these only if needed,
 * and store_line appends them to the blocks and closes the row in row_end_. A fault goes through
 * refuse, which sets failed_ for good.
 */
#include "svmlight_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace svmlight {

namespace {

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A '#' ends a token even without a blank before it: "3:4#x" is the pair 3:4 and a comment.
inline bool ends_token(char c)
{
    return is_blank(c) || c == '#';
}

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char *skip_blanks(const char *p, const char *end)
{
    while (p < end && is_blank(*p))
        ++p;
    return p;
}

const char *token_end(const char *p, const char *end)
{
    while (p < end && !ends_token(*p))
        ++p;
    return p;
}

std::string format(const char *fmt, unsigned long long a, unsigned long long b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

} // namespace

bool parse_number(const char *p, const char *end, double &value)
{
    // from_chars takes no leading '+', so it is stripped here; a second sign is refused at once,
    // or "+-1" would pass as -1.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            return false;
    }
    if (p == end)
        return false;
    // Requiring r.ptr == end refuses trailing characters, such as the "x" in "1.5x".
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

std::string shown(const char *p, const char *end)
{
    std::string s;
    for (; p < end && s.size() < 24; ++p)
        s += (*p >= 0x20 && *p < 0x7f) ? *p : '?';
    if (p < end)
        s += "...";
    return s;
}

std::string Problem::message() const
{
    char where[96];
    std::snprintf(where, sizeof where, "line %llu, column %llu: ",
                  static_cast<unsigned long long>(line), static_cast<unsigned long long>(column));
    return where + what;
}

// The settings are copied, but leading_name and rows_rule remain the caller's pointers and must
// outlive the reader.
Reader::Reader(const Settings &settings) : settings_(settings), line_(settings.first_line)
{
    if (settings_.leading == 0)
        settings_.leading = 1;
}

Reader::~Reader() = default;

std::uint64_t Reader::columns() const
{
    return settings_.features > 0 ? settings_.features : largest_;
}

// Counts capacities rather than sizes, and the last block in full even when it is partly filled.
std::size_t Reader::held_bytes() const
{
    const std::size_t blocks = blocks_.capacity() * sizeof(blocks_[0]) +
                               blocks_.size() * block_size * sizeof(Entry);
    return blocks + leading_.capacity() * sizeof(double) +
           row_end_.capacity() * sizeof(std::size_t) + fields_.capacity() * sizeof(Field) +
           pending_.capacity();
}

bool Reader::feed(const char *data, std::size_t size)
{
    if (failed_ || finished_)
        return false;
    if (size == 0)
        return true;
    const char *end = data + size;
    const char *p = data;
    // The first newline completes the held line: after a piece ending in "-1 3", the piece ":4\n"
    // makes "-1 3:4". Without a newline the whole piece joins pending_.
    if (!pending_.empty()) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size));
        if (nl == nullptr) {
            pending_.append(p, size);
            return true;
        }
        pending_.append(p, nl);
        if (!parse_line(pending_.data(), pending_.data() + pending_.size()))
            return false;
        pending_.clear();
        p = nl + 1;
    }
    // Lines lying whole within the piece are parsed in place, without a copy; pending_ is empty
    // here, so assign loses nothing.
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
        if (nl == nullptr) {
            pending_.assign(p, end);
            break;
        }
        if (!parse_line(p, nl))
            return false;
        p = nl + 1;
    }
    return true;
}

bool Reader::finish()
{
    if (failed_ || finished_)
        return !failed_;
    if (!pending_.empty() && !parse_line(pending_.data(), pending_.data() + pending_.size()))
        return false;
    pending_.clear();
    pending_.shrink_to_fit();
    // Assigning a fresh vector gives the memory back, where clear() would keep the capacity.
    fields_ = std::vector<Field>();
    finished_ = true;
    return true;
}

// Returns false so that callers can return its result directly. Both pointers must lie in the same
// line's buffer; as begin is the line's start, the column does not depend on how the text was cut.
bool Reader::refuse(const char *begin, const char *at, std::string what)
{
    failed_ = true;
    problem_.line = line_;
    problem_.column = static_cast<std::size_t>(at - begin) + 1;
    problem_.what = std::move(what);
    return false;
}

std::string Reader::leading_missing() const
{
    if (settings_.leading == 1)
        return std::string("the line must begin with its ") + settings_.leading_name;
    return format("the line must begin with its %llu ", settings_.leading) +
           settings_.leading_name + "s";
}

bool Reader::parse_line(const char *begin, const char *end)
{
    const char *p = skip_blanks(begin, end);
    // A skipped line still advances line_, so that messages give true line numbers, but adds no
    // row.
    if (p == end || *p == '#') {
        ++line_;
        return true;
    }
    if (rows() >= settings_.max_rows)
        return refuse(begin, p, settings_.rows_rule);
    if (!read_leading(begin, end, p))
        return false;
    fields_.clear();
    bool ascending = true;
    for (;;) {
        p = skip_blanks(p, end);
        if (p == end || *p == '#')
            break;
        if (!read_pair(begin, end, p))
            return false;
        const std::size_t n = fields_.size();
        // The test is strict, so a repeated index also clears the flag and reaches sort_fields,
        // which finds the duplicate; lines already in order skip the sort.
        ascending = ascending && (n < 2 || fields_[n - 2].index < fields_[n - 1].index);
    }
    if (!ascending && !sort_fields(begin))
        return false;
    store_line();
    ++line_;
    return true;
}

// The line's leading numbers from p on, p left behind them. (A refused
// line's numbers may stay: nothing is read after a refusal.)
bool Reader::read_leading(const char *begin, const char *end, const char *&p)
{
    for (std::size_t k = 0; k < settings_.leading; ++k) {
        p = skip_blanks(p, end);
        const char *stop = token_end(p, end);
        // A colon here means the pairs have begun too early: "1:2" as first token is a missing
        // label, not a bad number.
        if (p == stop || std::memchr(p, ':', stop - p) != nullptr)
            return refuse(begin, p, leading_missing());
        double v;
        if (!parse_number(p, stop, v))
            return refuse(begin, p, "the " + std::string(settings_.leading_name) + " \"" +
                          shown(p, stop) + "\" is not a number");
        if (settings_.finite_only && !std::isfinite(v))
            return refuse(begin, p, "the " + std::string(settings_.leading_name) + " \"" +
                          shown(p, stop) + "\" is not finite");
        leading_.push_back(v);
        p = stop;
    }
    return true;
}

// One index:value at p, p left behind it. The index is refused as soon as
// its digits pass the bound, so no digit count can overflow it; it is kept
// as its column, counted from 1.
bool Reader::read_pair(const char *begin, const char *end, const char *&p)
{
    const char *stop = token_end(p, end);
    const char *q = p;
    const std::uint64_t shift = settings_.first_index == 0 ? 1 : 0;
    // This wraps if max_index is 0 and indices start at 0; too_large then starts out true, so the
    // wrapped bound lets nothing through.
    const std::uint64_t most = settings_.max_index - shift;
    std::uint64_t index = 0;
    bool too_large = settings_.max_index < shift;
    while (q < stop && is_digit(*q)) {
        const unsigned digit = static_cast<unsigned>(*q - '0');
        // Tests index * 10 + digit > most without computing it. With most 255 and index 25, digit
        // 5 passes (250 / 10 = 25) but 6 does not (249 / 10 = 24). Scanning goes on after a
        // failure, so the message can show the index up to its last digit.
        if (digit > most || index > (most - digit) / 10)
            too_large = true;
        else
            index = index * 10 + digit;
        ++q;
    }
    if (q == p || q == stop || *q != ':') {
        if (std::memchr(p, ':', stop - p) == nullptr)
            return refuse(begin, p, "\"" + shown(p, stop) + "\" is not index:value");
        return refuse(begin, p, "the index \"" + shown(p, std::find(p, stop, ':')) +
                      "\" is not a whole number");
    }
    if (too_large)
        return refuse(begin, p, "the index " + shown(p, q) +
                      " is larger than this machine's memory allows (" +
                      format("%llu", settings_.max_index) + ")");
    if (index == 0 && shift == 0)
        return refuse(begin, p, "index 0: indices start at 1");
    // The sum cannot overflow, since index is at most max_index - shift. With 5 features and
    // indices from 0, index 4 is column 5 and index 5 is refused.
    if (settings_.features > 0 && index + shift > settings_.features)
        return refuse(begin, p, format("index %llu is beyond the %llu features", index,
                                       settings_.features));
    double v;
    // For "3:" the range is empty, which parse_number refuses.
    if (!parse_number(q + 1, stop, v))
        return refuse(begin, q + 1, "the value \"" + shown(q + 1, stop) + "\" is not a number");
    if (settings_.finite_only && !std::isfinite(v))
        return refuse(begin, q + 1, "the value \"" + shown(q + 1, stop) + "\" is not finite");
    fields_.push_back({index + shift, v, static_cast<std::size_t>(p - begin)});
    p = stop;
    return true;
}

// Orders the line's pairs by index; a repeated index is refused at its
// later place in the line.
bool Reader::sort_fields(const char *begin)
{
    std::sort(fields_.begin(), fields_.end(),
              [](const Field &a, const Field &b) { return a.index < b.index; });
    // Sorting puts equal indices side by side, but in unspecified order, hence the larger of the
    // two columns; the subtraction restores the index as written.
    for (std::size_t k = 1; k < fields_.size(); ++k)
        if (fields_[k].index == fields_[k - 1].index)
            return refuse(begin, begin + std::max(fields_[k].column, fields_[k - 1].column),
                          format("index %llu appears twice",
                                 fields_[k].index - (settings_.first_index == 0 ? 1 : 0)));
    return true;
}

void Reader::store_line()
{
    // Zeros are not stored, yet they count towards the width: "1 2:5 7:0" adds one entry and
    // raises largest_ to at least 7. The last field has the largest index because fields_ is in
    // order by now.
    for (const Field &f : fields_) {
        if (f.value != 0)
            append({f.index, f.value});
    }
    if (!fields_.empty())
        largest_ = std::max(largest_, fields_.back().index);
    // Pushed for a line without entries too, since rows() is the length of row_end_.
    row_end_.push_back(count_);
}

// block_size is a power of two, so the mask gives the place within a block; at 0, as for count_
// 65536, a new block is due.
void Reader::append(const Entry &e)
{
    // The block is owned before the list grows, which may throw.
    if ((count_ & (block_size - 1)) == 0) {
        std::unique_ptr<Entry[]> block(new Entry[block_size]);
        blocks_.push_back(std::move(block));
    }
    blocks_.back()[count_ & (block_size - 1)] = e;
    ++count_;
}

// Rows of 2, 0 and 1 entries give start 0, 2, 2, 3. Call it before move_to_columns, which releases
// the blocks but leaves row_end_.
void Reader::copy_rows(std::vector<std::size_t> &start, std::vector<std::uint64_t> &index,
                       std::vector<double> &value) const
{
    start.assign(1, 0);
    index.clear();
    value.clear();
    std::size_t k = 0;
    for (const std::size_t end : row_end_) {
        for (; k < end; ++k) {
            index.push_back(entry(k).index);
            value.push_back(entry(k).value);
        }
        start.push_back(end);
    }
}

} // namespace svmlight
