// Reader of LIBSVM model files: the header, key by key up to the line
// "SV", then the support vectors through the text reader of
// svmlight_text.h, one line each, nr_class - 1 coefficients before the
// index:value pairs.
//
//   svm_type c_svc | nu_svc | one_class | epsilon_svr | nu_svr
//   kernel_type linear | polynomial | rbf | sigmoid | precomputed
//   degree <whole>, gamma <number>, coef0 <number>
//   nr_class <k>, total_sv <n>
//   rho <k(k-1)/2 numbers>, label <k>, probA <k(k-1)/2>, probB <k(k-1)/2>,
//   prob_density_marks <10>, nr_sv <k whole numbers adding up to n>
//   SV
//
// Keys may come in any order, except that nr_class comes before the lists
// whose length it sets (as in LIBSVM's own reader), so that every list is
// refused at its first value too many, and nothing is ever sized from a
// count before the count is held against the bytes of the text and the
// memory allowed. The text arrives in pieces of any size; only the word
// being read is held, at most max_word bytes, so a line of any length costs
// nothing but its numbers. Every fault names its line, and its column where
// one word is at fault.
#ifndef PELKO_MODEL_HEADER_H
#define PELKO_MODEL_HEADER_H

#include "svmlight_text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace model_file {

enum class Key {
    svm_type,
    kernel_type,
    degree,
    gamma,
    coef0,
    nr_class,
    total_sv,
    rho,
    label,
    probA,
    probB,
    prob_density_marks,
    nr_sv,
};
constexpr int key_count = int(Key::nr_sv) + 1;
extern const char *const key_names[key_count];

// LIBSVM's fixed count of one-class density marks.
constexpr std::size_t density_marks = 10;

// The header's values as written; a key absent has line 0 (and its
// value 0 or an empty list).
struct Header {
    std::string svm_type, kernel_type;
    double degree = 0, gamma = 0, coef0 = 0, nr_class = 0, total_sv = 0;
    std::vector<double> rho, label, probA, probB, prob_density_marks, nr_sv;
    std::uint64_t line[key_count] = {};
    std::uint64_t sv_line = 0;  // the line "SV"

    bool has(Key k) const { return line[int(k)] != 0; }
    std::uint64_t line_of(Key k) const { return line[int(k)]; }
    bool classification() const { return svm_type == "c_svc" || svm_type == "nu_svc"; }
    bool precomputed() const { return kernel_type == "precomputed"; }
    // The coefficients before each support vector: nr_class - 1, at least 1.
    std::size_t coefficients() const;
    // The bytes its lists hold.
    std::size_t held_bytes() const;
};

// Where and why a file was refused: column 0 when the line as a whole is
// at fault. memory: the file may be sound, the machine lacks the memory.
struct Problem {
    std::uint64_t line = 0;
    std::size_t column = 0;
    std::string what;
    bool memory = false;
    std::string message() const;
};

struct Settings {
    // The number of the first line fed, for messages.
    std::uint64_t first_line = 1;
    // The bytes of the whole text, which bound every count in it;
    // UINT64_MAX when unknown.
    std::uint64_t bytes = UINT64_MAX;
    // The most bytes the header's lists may take.
    std::size_t memory = SIZE_MAX;
};

// A word longer than this is refused: LIBSVM's longest is 24 bytes.
constexpr std::size_t max_word = 256;

class HeaderReader {
public:
    explicit HeaderReader(const Settings &settings);

    // Reads [data, data + size) up to the end of the line "SV"; used is
    // set to the bytes read, all of them until that line is complete.
    // False, with problem() set, at the first fault; later calls then do
    // nothing and return false.
    bool feed(const char *data, std::size_t size, std::size_t &used);
    // At the end of the text: the line "SV" may end without '\n'; a text
    // without it is refused.
    bool finish();
    bool done() const { return done_; }
    bool failed() const { return failed_; }
    const Problem &problem() const { return problem_; }
    const Header &header() const { return header_; }
    // Bytes read so far, the line "SV" included once done.
    std::uint64_t bytes_read() const { return read_; }

private:
    static constexpr int no_key = -1;
    static constexpr int sv_key = key_count;

    void take(char c);
    bool end_word();
    bool end_line();
    bool key_word(const std::string &word);
    bool value_word(const std::string &word);
    bool number_value(Key k, double v);
    bool list_value(Key k, double v);
    bool check_counts(Key k);
    bool check_whole();
    bool refuse(std::size_t column, std::string what, bool memory = false);
    bool refuse_line(std::uint64_t line, std::string what);
    bool refuse_at(std::uint64_t line, std::size_t column, std::string what, bool memory);
    std::size_t expected(Key k) const;
    std::vector<double> &list(Key k);

    Settings settings_;
    Header header_;
    std::uint64_t line_;
    std::size_t column_ = 1;       // of the next byte
    std::string word_;
    std::size_t word_column_ = 0;  // 0: no word begun
    int key_ = no_key;             // the key of the line being read
    std::size_t values_ = 0;       // its values so far
    std::vector<std::size_t> label_columns_;
    std::uint64_t nr_sv_sum_ = 0;
    std::uint64_t read_ = 0;
    bool done_ = false;
    bool failed_ = false;
    Problem problem_;
};

// A whole model file: the header, then the support vectors, total_sv of
// them, coefficients() leading numbers each; a precomputed kernel's
// support vectors hold index 0 (their serial number), column 1 of the
// result. body is the text reader's settings for the features and the
// largest index; the rest of them the header sets.
class ModelReader {
public:
    ModelReader(const Settings &settings, const svmlight::Settings &body);
    ~ModelReader();
    ModelReader(const ModelReader &) = delete;
    ModelReader &operator=(const ModelReader &) = delete;

    bool feed(const char *data, std::size_t size);
    bool finish();
    bool failed() const { return failed_; }
    const Problem &problem() const { return problem_; }
    const Header &header() const { return header_.header(); }
    // After finish: the support vectors.
    svmlight::Reader &body() { return *body_; }

private:
    bool start_body();
    bool body_refused();

    HeaderReader header_;
    svmlight::Settings body_settings_;
    std::string rows_rule_;
    std::unique_ptr<svmlight::Reader> body_;
    bool failed_ = false;
    Problem problem_;
};

} // namespace model_file

#endif
