/*
 * Reads an SVM model file handed over in pieces of any size and checks it on the way. HeaderReader
 * gathers bytes into words, words into key lines, and stops after the line "SV"; ModelReader then
 * sets up an svmlight::Reader from the header's counts and passes it the remaining bytes. Words,
 * columns and the current key are kept between calls of feed, so a piece may end anywhere. The
 * first refusal is stored with its line and column, and later calls keep returning false. After
 * the last piece finish must be called: it completes a last line without a newline and compares
 * the number of support vectors with total_sv.
 */
#include "model_header.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace model_file {

// The order is that of the enum Key: name() and key_word() convert between index and Key by a
// plain cast.
const char *const key_names[key_count] = {
    "svm_type", "kernel_type", "degree", "gamma", "coef0", "nr_class", "total_sv",
    "rho", "label", "probA", "probB", "prob_density_marks", "nr_sv"};

namespace {

const char *const svm_types[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
const char *const kernel_types[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};

// The largest whole count kept exact as a double.
constexpr double most_whole = 9007199254740992.0;  // 2^53

// The carriage return counts as a blank, so lines ending in CR LF read like those ending in LF.
// The newline is absent because feed handles it first.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

template <std::size_t n>
bool one_of(const std::string &word, const char *const (&words)[n])
{
    for (const char *w : words)
        if (word == w)
            return true;
    return false;
}

// The words joined for a message, as in "linear, polynomial, rbf".
template <std::size_t n>
std::string listed(const char *const (&words)[n])
{
    std::string s;
    for (const char *w : words)
        s += (s.empty() ? "" : ", ") + std::string(w);
    return s;
}

// NaN fails the first comparison. The upper limit keeps later casts to 64-bit integers exact and
// in range.
bool is_whole(double v, double low)
{
    return v >= low && v <= most_whole && v == std::floor(v);
}

// Declared apart from its definition because GCC does not accept the attribute on a definition;
// with it the compiler checks arguments against the format.
std::string text(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string text(const char *fmt, ...)
{
    // Longer results are cut at 255 characters, so callers append words from the file with +
    // instead of formatting them here.
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

using ull = unsigned long long;

std::string name(Key k)
{
    return key_names[int(k)];
}

// Holds only while rho is the first list key in the enum and every key after it is a list.
bool is_list(Key k)
{
    return k >= Key::rho;
}

// k(k - 1) / 2 for k <= 2^32, else a count beyond any file.
std::uint64_t pairs_of(double k)
{
    // At k = 2^32 the product n(n - 1) is 2^64 - 2^32, which still fits in 64 bits; the next k
    // would wrap round. For k = 4 the result is 6.
    if (k > 4294967296.0)
        return UINT64_MAX;
    const std::uint64_t n = static_cast<std::uint64_t>(k);
    return n < 2 ? 0 : n * (n - 1) / 2;
}

} // namespace

// The coefficients that lead each support vector's line: 3 for four classes, 1 for two classes or
// fewer.
std::size_t Header::coefficients() const
{
    return nr_class > 2 ? static_cast<std::size_t>(nr_class) - 1 : 1;
}

// Counts the values held, not the capacity the vectors may have reserved.
std::size_t Header::held_bytes() const
{
    return (rho.size() + label.size() + probA.size() + probB.size() +
            prob_density_marks.size() + nr_sv.size()) *
           sizeof(double);
}

std::string Problem::message() const
{
    // Column 0 stands for a fault of the whole line.
    if (column == 0)
        return text("line %llu: ", ull(line)) + what;
    return text("line %llu, column %llu: ", ull(line), ull(column)) + what;
}

// ---- the header ----

HeaderReader::HeaderReader(const Settings &settings)
    : settings_(settings), line_(settings.first_line)
{
}

// Returns false like the other refuse functions, so that a caller can refuse and leave in one
// statement. With memory set, what names the thing that does not fit.
bool HeaderReader::refuse(std::size_t column, std::string what, bool memory)
{
    return refuse_at(line_, column, std::move(what), memory);
}

// For a fault that shows only later but belongs to an earlier line, such as a total that does not
// add up.
bool HeaderReader::refuse_line(std::uint64_t line, std::string what)
{
    return refuse_at(line, 0, std::move(what), false);
}

bool HeaderReader::refuse_at(std::uint64_t line, std::size_t column, std::string what,
                             bool memory)
{
    failed_ = true;
    problem_.line = line;
    problem_.column = column;
    problem_.what = std::move(what);
    problem_.memory = memory;
    return false;
}

// Call it with list keys only: anything not named here ends up in nr_sv.
std::vector<double> &HeaderReader::list(Key k)
{
    switch (k) {
    case Key::rho: return header_.rho;
    case Key::label: return header_.label;
    case Key::probA: return header_.probA;
    case Key::probB: return header_.probB;
    case Key::prob_density_marks: return header_.prob_density_marks;
    default: return header_.nr_sv;
    }
}

// The values a list must have (once nr_class is known).
std::size_t HeaderReader::expected(Key k) const
{
    // The default covers rho, probA and probB, with one value per pair of classes. Three classes
    // give 3 pairs, four give 6.
    switch (k) {
    case Key::label:
    case Key::nr_sv: return static_cast<std::size_t>(header_.nr_class);
    case Key::prob_density_marks: return density_marks;
    default: return static_cast<std::size_t>(pairs_of(header_.nr_class));
    }
}

// Sets used to the bytes taken. True without done() means that more input is needed; once the
// header is done, further calls take nothing.
bool HeaderReader::feed(const char *data, std::size_t size, std::size_t &used)
{
    used = 0;
    if (failed_ || done_)
        return !failed_;
    for (; used < size;) {
        const char c = data[used++];
        ++read_;
        if (c == '\n') {
            // The word goes first: a newline may directly follow it, and end_line clears the key
            // and checks the count that this word still belongs to.
            if (!end_word() || !end_line())
                return false;
            // Stops right after the newline of "SV", leaving the rest of the piece to the caller
            // as the body.
            if (done_)
                return true;
            ++line_;
            column_ = 1;
            continue;
        }
        if (is_blank(c)) {
            if (!end_word())
                return false;
        } else {
            // Zero means no word is under way, since columns count from 1. The start is remembered
            // because the word may continue in the next piece.
            if (word_column_ == 0)
                word_column_ = column_;
            // Bounds the memory a file without blanks could take; a word of exactly max_word bytes
            // still passes.
            if (word_.size() >= max_word)
                return refuse(word_column_, text("a word of more than %llu bytes", ull(max_word)));
            word_ += c;
        }
        ++column_;
    }
    return true;
}

bool HeaderReader::finish()
{
    if (failed_ || done_)
        return !failed_;
    // Ends the last line as a newline would, so a file may stop right after "SV".
    if (!end_word() || !end_line())
        return false;
    if (!done_)
        return refuse(0, "the file ends before the line \"SV\" that begins the support vectors");
    return true;
}

bool HeaderReader::end_word()
{
    // Runs of blanks and empty lines end here without effect.
    if (word_column_ == 0)
        return true;
    // The first word of a line is its key, the others are values. The column is cleared only
    // afterwards, because both functions report it in their refusals.
    const bool ok = key_ == no_key ? key_word(word_) : value_word(word_);
    word_.clear();
    word_column_ = 0;
    return ok;
}

bool HeaderReader::key_word(const std::string &word)
{
    // Not in key_names, as it ends the header instead of setting a value.
    if (word == "SV") {
        key_ = sv_key;
        return true;
    }
    int k = 0;
    while (k < key_count && word != key_names[k])
        ++k;
    if (k == key_count)
        return refuse(word_column_, "\"" + svmlight::shown(word.data(), word.data() + word.size()) +
                                        "\" is not a key of a model file");
    const Key key = Key(k);
    if (header_.has(key))
        return refuse(word_column_, name(key) + text(" appears twice (first on line %llu)",
                                                     ull(header_.line_of(key))));
    // expected() computes these lengths from nr_class. The density marks have a fixed length and
    // may come earlier.
    if (is_list(key) && key != Key::prob_density_marks && !header_.has(Key::nr_class))
        return refuse(word_column_, name(key) + " comes before nr_class, which sets its length");
    // Later messages cite this line, for a key that appears twice or a total that does not match.
    header_.line[k] = line_;
    key_ = k;
    values_ = 0;
    return true;
}

bool HeaderReader::value_word(const std::string &word)
{
    const std::size_t column = word_column_;
    const char *begin = word.data(), *end = word.data() + word.size();
    if (key_ == sv_key)
        return refuse(column, "the line \"SV\" holds nothing else");
    const Key k = Key(key_);
    ++values_;
    if (k == Key::svm_type || k == Key::kernel_type) {
        // Refused before the assignment below, so a second word never replaces the first.
        if (values_ > 1)
            return refuse(column, name(k) + " takes one word");
        const bool known = k == Key::svm_type ? one_of(word, svm_types) : one_of(word, kernel_types);
        if (!known)
            return refuse(column, name(k) + " \"" + svmlight::shown(begin, end) + "\" is not one of " +
                                      (k == Key::svm_type ? listed(svm_types) : listed(kernel_types)));
        (k == Key::svm_type ? header_.svm_type : header_.kernel_type) = word;
        return true;
    }
    // Checked before the value is stored, so a list cannot outgrow its length: with nr_class 3 the
    // fourth label is refused.
    if (is_list(k) && values_ > expected(k))
        return refuse(column, name(k) + text(" has more than %llu values", ull(expected(k))) +
                                  (k == Key::prob_density_marks
                                       ? std::string()
                                       : text(" (nr_class %.0f)", header_.nr_class)));
    if (!is_list(k) && values_ > 1)
        return refuse(column, name(k) + " takes one number");
    double v;
    if (!svmlight::parse_number(begin, end, v))
        return refuse(column, "\"" + svmlight::shown(begin, end) + "\" in " + name(k) +
                                  " is not a number");
    // Keeps infinity and NaN out of the header, and so out of the comparisons and sums made from
    // it.
    if (!std::isfinite(v))
        return refuse(column, name(k) + " must be finite");
    return is_list(k) ? list_value(k, v) : number_value(k, v);
}

bool HeaderReader::number_value(Key k, double v)
{
    const std::size_t column = word_column_;
    switch (k) {
    case Key::degree:
        if (v != std::floor(v))
            return refuse(column, "degree must be a whole number");
        header_.degree = v;
        return true;
    case Key::gamma: header_.gamma = v; return true;
    case Key::coef0: header_.coef0 = v; return true;
    case Key::nr_class: {
        if (!is_whole(v, 1))
            return refuse(column, "nr_class must be a whole number >= 1");
        // rho alone has k(k - 1)/2 values of two bytes at least.
        const std::uint64_t pairs = pairs_of(v);
        // A digit and a separator make the two bytes. A file of 100 bytes has room for 50 values,
        // so nr_class 10 with 45 pairs passes and 11 with 55 does not. UINT64_MAX means the size
        // is unknown and skips the test.
        if (settings_.bytes != UINT64_MAX && pairs > settings_.bytes / 2)
            return refuse(column, text("nr_class %.0f asks for more rho values than the file's "
                                       "%llu bytes can hold", v, ull(settings_.bytes)));
        // Three lists have a value per pair (rho, probA, probB) and two a value per class (label,
        // nr_sv). Three classes make 9 + 6 numbers plus the density marks. The sum is taken in
        // double, where a huge count cannot wrap. The size_t beside each number allows for the
        // label columns and the sort order of check_counts.
        const double numbers = 3.0 * double(pairs) + 2.0 * v + double(density_marks);
        if (numbers * double(sizeof(double) + sizeof(std::size_t)) > double(settings_.memory))
            return refuse(column, text("the lists of nr_class %.0f", v), true);
        header_.nr_class = v;
        return true;
    }
    default:  // total_sv
        // Zero is allowed here; whether the count suits the classes and the rest of the file is
        // settled at "SV".
        if (!is_whole(v, 0))
            return refuse(column, "total_sv must be a whole number >= 0");
        // A support vector's line takes two bytes at least.
        if (settings_.bytes != UINT64_MAX && v > double(settings_.bytes / 2))
            return refuse(column, text("total_sv %.0f: more support vectors than the file's "
                                       "%llu bytes can hold", v, ull(settings_.bytes)));
        header_.total_sv = v;
        return true;
    }
}

bool HeaderReader::list_value(Key k, double v)
{
    const std::size_t column = word_column_;
    if (k == Key::nr_sv) {
        if (!is_whole(v, 0))
            return refuse(column, "nr_sv must be whole numbers >= 0");
        const std::uint64_t n = static_cast<std::uint64_t>(v);
        // The sum stays at UINT64_MAX instead of wrapping, so many huge counts cannot come round
        // to a matching total.
        nr_sv_sum_ = n > UINT64_MAX - nr_sv_sum_ ? UINT64_MAX : nr_sv_sum_ + n;
        // Works only when total_sv came first; otherwise check_whole compares the sums. With
        // total_sv 5, the counts 3 and 4 are refused at the 4.
        if (header_.has(Key::total_sv) && double(nr_sv_sum_) > header_.total_sv)
            return refuse(column, text("nr_sv adds up to more than total_sv (%.0f)",
                                       header_.total_sv));
    }
    // Kept so that check_counts, which runs once the line is complete, can point at a repeated
    // label.
    if (k == Key::label)
        label_columns_.push_back(column);
    list(k).push_back(v);
    return true;
}

bool HeaderReader::end_line()
{
    const int key = key_;
    // Cleared before any check, so the next line starts with a key again.
    key_ = no_key;
    if (key == no_key)
        return true;
    // The line is recorded first because the body's line numbers continue from it. done_ is set
    // only once the whole header has passed.
    if (key == sv_key) {
        header_.sv_line = line_;
        if (!check_whole())
            return false;
        done_ = true;
        return true;
    }
    const Key k = Key(key);
    // A second value was already refused by value_word, so only a missing one remains to be found.
    if (!is_list(k) && values_ == 0)
        return refuse(0, name(k) + " has no value");
    return !is_list(k) || check_counts(k);
}

// A list's line complete: its length, and labels distinct.
bool HeaderReader::check_counts(Key k)
{
    // value_word stops surplus values, so a mismatch here means too few, an empty list included.
    if (values_ != expected(k))
        return refuse(0, name(k) + text(" has %llu values, %llu expected", ull(values_),
                                        ull(expected(k))) +
                             (k == Key::prob_density_marks
                                  ? std::string()
                                  : text(" (nr_class %.0f)", header_.nr_class)));
    if (k != Key::label)
        return true;
    // Sorts positions instead of the labels, whose order in the file must stay.
    std::vector<std::size_t> order(header_.label.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::vector<double> &label = header_.label;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return label[a] < label[b]; });
    // Equal labels are neighbours once sorted. The refusal points at the later of the two in the
    // file: for labels 3 1 3 that is the third.
    for (std::size_t i = 1; i < order.size(); ++i)
        if (label[order[i]] == label[order[i - 1]])
            return refuse(label_columns_[std::max(order[i], order[i - 1])],
                          text("the label %.17g appears twice", label[order[i]]));
    // Assigning an empty vector gives the memory back, which clear() would not.
    label_columns_ = std::vector<std::size_t>();
    return true;
}

// At the line "SV": the keys the model needs, and the counts that only
// the whole header can check.
bool HeaderReader::check_whole()
{
    const Header &h = header_;
    std::vector<Key> needed = {Key::svm_type, Key::kernel_type, Key::nr_class, Key::total_sv,
                               Key::rho};
    // Other types may leave out label and nr_sv, but nr_sv is still checked below when it is
    // present.
    if (h.classification())
        needed.insert(needed.end(), {Key::label, Key::nr_sv});
    // Linear and precomputed kernels need no parameters, so they add nothing.
    if (h.kernel_type == "polynomial")
        needed.insert(needed.end(), {Key::degree, Key::gamma, Key::coef0});
    else if (h.kernel_type == "rbf")
        needed.push_back(Key::gamma);
    else if (h.kernel_type == "sigmoid")
        needed.insert(needed.end(), {Key::gamma, Key::coef0});
    for (Key k : needed)
        if (!h.has(k))
            return refuse(0, "the header has no " + name(k) + " before \"SV\"");
    const auto at = [this](Key k) { return header_.line_of(k); };
    // Two classes make one pair, so such a model has exactly one rho.
    if (!h.classification() && h.nr_class != 2)
        return refuse_line(at(Key::nr_class), "nr_class of " + h.svm_type + " must be 2");
    if (h.has(Key::nr_sv) && double(nr_sv_sum_) != h.total_sv)
        return refuse_line(at(Key::nr_sv), text("nr_sv adds up to %llu, total_sv is %.0f",
                                           ull(nr_sv_sum_), h.total_sv));
    // Only nr_class 1 gets here, as number_value refuses anything lower.
    if (h.nr_class < 2 && h.total_sv > 0)
        return refuse_line(at(Key::total_sv), "a model of one class has no support vectors");
    // Each support vector's line takes two bytes a coefficient at least
    // (the last one's newline may be missing).
    const std::uint64_t left = settings_.bytes == UINT64_MAX
                                   ? UINT64_MAX
                                   : (settings_.bytes > read_ ? settings_.bytes - read_ : 0);
    // With 11 bytes left and one coefficient a line, (11 + 1) / 2 = 6 support vectors fit; with
    // two coefficients, 3. Testing left first keeps left + 1 from wrapping when the size is
    // unknown.
    if (left < UINT64_MAX && h.total_sv > double((left + 1) / (2 * h.coefficients())))
        return refuse_line(at(Key::total_sv),
                           text("total_sv %.0f: more support vectors than the %llu bytes after "
                           "\"SV\" can hold", h.total_sv, ull(left)));
    return true;
}

// ---- the whole file ----

ModelReader::ModelReader(const Settings &settings, const svmlight::Settings &body)
    : header_(settings), body_settings_(body)
{
}

ModelReader::~ModelReader() = default;

// Needs a finished header: the counts and line numbers below come from it.
bool ModelReader::start_body()
{
    const Header &h = header_.header();
    body_settings_.leading = h.coefficients();
    body_settings_.leading_name = "coefficient";
    // Makes the body's refusals give lines counted from the start of the file.
    body_settings_.first_line = h.sv_line + 1;
    // A precomputed kernel admits index 0, the others begin at 1.
    body_settings_.first_index = h.precomputed() ? 0 : 1;
    body_settings_.max_rows = static_cast<std::size_t>(h.total_sv);
    body_settings_.finite_only = true;
    rows_rule_ = text("a support vector beyond total_sv (%.0f, line %llu)", h.total_sv,
                      ull(h.line_of(Key::total_sv)));
    // Points into the member rows_rule_, which must therefore stay unchanged while the body may
    // use it.
    body_settings_.rows_rule = rows_rule_.c_str();
    body_.reset(new svmlight::Reader(body_settings_));
    return true;
}

// Copies the body's problem, so that the caller finds it in the same place as one from the header.
bool ModelReader::body_refused()
{
    failed_ = true;
    const svmlight::Problem &p = body_->problem();
    problem_.line = p.line;
    problem_.column = p.column;
    problem_.what = p.what;
    return false;
}

bool ModelReader::feed(const char *data, std::size_t size)
{
    if (failed_)
        return false;
    if (!body_) {
        std::size_t used = 0;
        if (!header_.feed(data, size, used)) {
            failed_ = true;
            problem_ = header_.problem();
            return false;
        }
        if (!header_.done())
            return true;
        start_body();
        // One piece can hold the end of the header and the start of the body: if "SV" ends after
        // 60 of 100 bytes, the body gets the other 40.
        data += used;
        size -= used;
    }
    return body_->feed(data, size) || body_refused();
}

bool ModelReader::finish()
{
    if (failed_)
        return false;
    // No body yet means that no newline after "SV" has been seen. The header may still complete
    // here, and the body is then empty.
    if (!body_) {
        if (!header_.finish()) {
            failed_ = true;
            problem_ = header_.problem();
            return false;
        }
        start_body();
    }
    if (!body_->finish())
        return body_refused();
    const Header &h = header_.header();
    // max_rows limits the count while reading, so this finds files with too few support vectors.
    // The refusal names the line of total_sv, where the count was promised.
    if (double(body_->rows()) != h.total_sv) {
        failed_ = true;
        problem_.line = h.line_of(Key::total_sv);
        problem_.column = 0;
        problem_.what = text("total_sv is %.0f but the file holds %llu support vectors",
                             h.total_sv, ull(body_->rows()));
        return false;
    }
    return true;
}

} // namespace model_file
