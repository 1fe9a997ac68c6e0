// Atoms of points, the segments of rows they cut, and the fill from them.
#include "pelkodata_shared_rows.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <unordered_map>

namespace pelkodata_shared {

namespace {

// A slot being computed holds this address, which no segment has.
const float claimed_mark = 0.0f;
const float *const claimed = &claimed_mark;

// More slots than this (8 bytes each) would weigh against the segments
// themselves: so many atoms means problems that share little.
constexpr std::size_t max_slots = std::size_t(1) << 24;

// Which problems a point belongs to, as two running hashes of their
// numbers: points with equal hashes go into one atom. Two points of
// different problems that collide only make an atom larger than it need
// be; every value read from it is still the entry asked for.
struct Signature {
    std::uint64_t a = 0, b = 0;
    bool operator==(const Signature &o) const { return a == o.a && b == o.b; }
};
struct SignatureHash {
    std::size_t operator()(const Signature &s) const { return std::size_t(s.a ^ (s.b >> 1)); }
};

} // namespace

SharedRows::SharedRows(int problems, const int *const *members, const int *counts, int points,
                       int64_t budget, double min_atom_points)
    : budget_(budget)
{
    std::vector<Signature> signature(std::size_t(std::max(points, 0)));
    std::vector<int> last_problem(signature.size(), -1);
    for (int j = 0; j < problems; ++j)
        for (int t = 0; t < counts[j]; ++t) {
            const std::size_t c = std::size_t(members[j][t]);
            if (last_problem[c] == j)
                continue;  // a repeat within the problem
            last_problem[c] = j;
            Signature &s = signature[c];
            s.a = (s.a ^ std::uint64_t(j + 1)) * 0x100000001b3ULL;
            s.b = (s.b + std::uint64_t(j + 1)) * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL;
        }

    atom_of_.assign(signature.size(), -1);
    rank_of_.assign(signature.size(), 0);
    std::unordered_map<Signature, int, SignatureHash> atom_by_signature;
    std::vector<int> sizes;
    for (std::size_t c = 0; c < signature.size(); ++c) {
        if (last_problem[c] < 0)
            continue;
        const auto found = atom_by_signature.emplace(signature[c], int(sizes.size()));
        if (found.second)
            sizes.push_back(0);
        const int atom = found.first->second;
        atom_of_[c] = atom;
        rank_of_[c] = sizes[std::size_t(atom)]++;
    }
    atoms_ = int(sizes.size());
    atom_start_.assign(std::size_t(atoms_) + 1, 0);
    for (int a = 0; a < atoms_; ++a)
        atom_start_[std::size_t(a) + 1] = atom_start_[std::size_t(a)] + sizes[std::size_t(a)];
    atom_points_.resize(std::size_t(atom_start_.back()));
    for (std::size_t c = 0; c < signature.size(); ++c)
        if (atom_of_[c] >= 0)
            atom_points_[std::size_t(atom_start_[std::size_t(atom_of_[c])] + rank_of_[c])] = int(c);

    // Each problem's atoms, and how many problems each atom serves.
    std::vector<int> seen(std::size_t(atoms_), -1);
    std::vector<int> served(std::size_t(atoms_), 0);
    problem_start_.assign(std::size_t(std::max(problems, 0)) + 1, 0);
    for (int j = 0; j < problems; ++j) {
        for (int t = 0; t < counts[j]; ++t) {
            const int atom = atom_of_[std::size_t(members[j][t])];
            if (seen[std::size_t(atom)] == j)
                continue;
            seen[std::size_t(atom)] = j;
            ++served[std::size_t(atom)];
            problem_atoms_.push_back(atom);
        }
        problem_start_[std::size_t(j) + 1] = int(problem_atoms_.size());
    }
    const bool shared = std::any_of(served.begin(), served.end(), [](int s) { return s > 1; });
    const std::size_t slot_count = std::size_t(atoms_) * signature.size();
    worthwhile_ = shared && budget_ > 0 && atoms_ > 0 && slot_count <= max_slots &&
                  mean_atom_size() >= min_atom_points;
    if (worthwhile_)
        slots_ = std::vector<std::atomic<const float *>>(slot_count);
}

SharedRows::~SharedRows()
{
    for (float *block : blocks_)
        std::free(block);
}

bool SharedRows::reserve(int64_t bytes)
{
    if (spent_.load(std::memory_order_relaxed))
        return false;
    if (used_.fetch_add(bytes) + bytes <= budget_)
        return true;
    used_.fetch_sub(bytes);
    spent_.store(true, std::memory_order_relaxed);
    return false;
}

void SharedRows::keep(float *block)
{
    std::lock_guard<std::mutex> lock(blocks_mutex_);
    blocks_.push_back(block);
}

void SharedRows::withdraw(const std::vector<int> &claimed_points, int atom)
{
    for (const int point : claimed_points)
        slot(point, atom).store(nullptr, std::memory_order_release);
}

// Claims the rows' segments of the atom that no problem has claimed yet and
// computes them as one block; a claim this thread cannot fill (no budget,
// no memory) is given back, and the rows are then filled without sharing.
void SharedRows::compute_segments(int atom, kernel::KernelRows &fill, const int *rows, int count,
                                  Scratch &scratch)
{
    if (spent_.load(std::memory_order_relaxed))
        return;
    std::vector<int> &mine = scratch.claims;
    mine.clear();
    for (int r = 0; r < count; ++r) {
        const float *expected = nullptr;
        if (slot(rows[r], atom).load(std::memory_order_relaxed) == nullptr &&
            slot(rows[r], atom).compare_exchange_strong(expected, claimed,
                                                        std::memory_order_acq_rel))
            mine.push_back(rows[r]);
    }
    if (mine.empty())
        return;
    const int length = atom_start_[std::size_t(atom) + 1] - atom_start_[std::size_t(atom)];
    const int64_t bytes = int64_t(mine.size()) * length * int64_t(sizeof(float));
    float *block = nullptr;
    if (reserve(bytes)) {
        block = static_cast<float *>(std::malloc(std::size_t(std::max<int64_t>(bytes, 1))));
        if (block == nullptr)
            used_.fetch_sub(bytes);
    }
    if (block == nullptr) {
        withdraw(mine, atom);
        return;
    }
    const int *points = atom_points_.data() + atom_start_[std::size_t(atom)];
    try {
        // A block of one row would leave most of the block fill's tiles empty.
        if (mine.size() == 1)
            fill.fill(mine[0], points, 0, length, block);
        else
            fill.fill_block(mine.data(), int(mine.size()), points, length, block);
        keep(block);
    } catch (...) {
        std::free(block);
        used_.fetch_sub(bytes);
        withdraw(mine, atom);
        throw;
    }
    for (std::size_t t = 0; t < mine.size(); ++t)
        slot(mine[t], atom).store(block + t * std::size_t(length), std::memory_order_release);
}

bool SharedRows::segments_of(int k, const int *atoms, int atom_count,
                             std::vector<const float *> &segment)
{
    for (int a = 0; a < atom_count; ++a) {
        const float *s = slot(k, atoms[a]).load(std::memory_order_acquire);
        while (s == claimed) {
            std::this_thread::yield();
            s = slot(k, atoms[a]).load(std::memory_order_acquire);
        }
        if (s == nullptr)
            return false;
        segment[std::size_t(atoms[a])] = s;
    }
    return true;
}

void SharedRows::fill_row(int problem, kernel::KernelRows &fill, Scratch &scratch, int k,
                          const int *index, int from, int to, int length, float *out)
{
    const int *atoms = problem_atoms_.data() + problem_start_[std::size_t(problem)];
    const int atom_count = problem_start_[std::size_t(problem) + 1] -
                           problem_start_[std::size_t(problem)];
    if (2 * int64_t(to - from) >= int64_t(length))
        for (int a = 0; a < atom_count; ++a)
            compute_segments(atoms[a], fill, &k, 1, scratch);
    std::vector<const float *> &segment = scratch.segments;
    segment.resize(std::size_t(atoms_));
    if (!segments_of(k, atoms, atom_count, segment)) {
        fill.fill(k, index, from, to, out);
        return;
    }
    for (int q = from; q < to; ++q) {
        const std::size_t c = std::size_t(index[q]);
        out[q - from] = segment[std::size_t(atom_of_[c])][rank_of_[c]];
    }
}

// Every claim this thread makes it fills before it waits for another's, so
// no two problems wait for each other; a claim given back reads as null,
// and its row is filled here.
void SharedRows::fill_block(int problem, kernel::KernelRows &fill, Scratch &scratch,
                            const int *rows, int count, const int *index, int n, float *out)
{
    const int *atoms = problem_atoms_.data() + problem_start_[std::size_t(problem)];
    const int atom_count = problem_start_[std::size_t(problem) + 1] -
                           problem_start_[std::size_t(problem)];
    for (int a = 0; a < atom_count; ++a)
        compute_segments(atoms[a], fill, rows, count, scratch);

    std::vector<const float *> &segment = scratch.segments;
    segment.resize(std::size_t(atoms_));
    std::vector<int> &unshared = scratch.unshared;
    unshared.clear();
    for (int r = 0; r < count; ++r) {
        if (!segments_of(rows[r], atoms, atom_count, segment)) {
            unshared.push_back(r);
            continue;
        }
        float *row = out + std::size_t(r) * std::size_t(n);
        for (int q = 0; q < n; ++q) {
            const std::size_t c = std::size_t(index[q]);
            row[q] = segment[std::size_t(atom_of_[c])][rank_of_[c]];
        }
    }
    if (unshared.empty())
        return;
    if (int(unshared.size()) == count) {  // the budget spent, say: no copy
        fill.fill_block(rows, count, index, n, out);
        return;
    }
    std::vector<int> &unshared_rows = scratch.claims;
    unshared_rows.resize(unshared.size());
    for (std::size_t t = 0; t < unshared.size(); ++t)
        unshared_rows[t] = rows[unshared[t]];
    std::vector<float> &block = scratch.block;
    block.resize(unshared.size() * std::size_t(n));
    fill.fill_block(unshared_rows.data(), int(unshared.size()), index, n, block.data());
    for (std::size_t t = 0; t < unshared.size(); ++t)
        std::copy(block.begin() + std::ptrdiff_t(t * std::size_t(n)),
                  block.begin() + std::ptrdiff_t((t + 1) * std::size_t(n)),
                  out + std::size_t(unshared[t]) * std::size_t(n));
}

} // namespace pelkodata_shared
