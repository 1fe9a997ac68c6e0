// Kernel rows shared by the problems of one many-problem call of pelkodata.
//
// One-vs-one pairs (and cross-validation's folds of them) are problems over
// overlapping subsets of the same points with the same kernel: the points of
// a class take part in every pair of that class, so each of those pairs
// computes its own piece of the same rows. Here the points are cut into
// atoms, the sets of points that belong to the same problems (the classes,
// for one-vs-one; a class within a fold, for cross-validation), and a
// segment K(i, A) of a row, point i against every point of atom A, is
// computed once for the call, by whichever problem needs it first, and read
// by every other. A problem's row is then its atoms' segments side by side,
// so k balanced classes cost about one pass over the data, not two.
//
// The values are the block fill's, bit for bit: a segment is a block fill of
// the same kernel over the atom's points, and an entry's value does not
// depend on the partners beside it. Segments live for the call, within a
// byte budget; rows whose segments cannot be had (the budget spent, or
// another problem still computing one) are filled as without sharing.
#ifndef PELKODATA_SHARED_ROWS_H
#define PELKODATA_SHARED_ROWS_H

#include "kernel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pelkodata_shared {

class SharedRows {
public:
    // members[j]: problem j's points (columns of X, from 0, repeats
    // allowed), counts[j] of them; points: the columns of X. The tables
    // are built here, on the calling thread. budget: bytes of segments;
    // min_atom_points: the atoms' mean size below which sharing is not
    // worthwhile (the table of segments is then not made).
    SharedRows(int problems, const int *const *members, const int *counts, int points,
               int64_t budget, double min_atom_points = 0.0);
    ~SharedRows();
    SharedRows(const SharedRows &) = delete;
    SharedRows &operator=(const SharedRows &) = delete;

    // Whether sharing can pay: some atom is in two problems or more, the
    // atoms are large enough, the table of segments is of a reasonable
    // size, and the budget holds some.
    bool worthwhile() const { return worthwhile_; }

    // What a problem's fills reuse from call to call: one per problem, as
    // its fill object is.
    struct Scratch {
        std::vector<const float *> segments;
        std::vector<int> claims, unshared;
        std::vector<float> block;  // the rows filled without sharing
    };

    // out[r * n + q] = float(K(rows[r], index[q])), the rows' and the
    // partners' points being problem j's, as KernelRows::fill_block gives
    // it; fill is the problem's own (any problem's would do: the kernel
    // and the data are the same). Safe to call from the threads of
    // several problems at once.
    void fill_block(int problem, kernel::KernelRows &fill, Scratch &scratch, const int *rows,
                    int count, const int *index, int n, float *out);

    // out[q - from] = float(K(k, index[q])) for from <= q < to, as
    // KernelRows::fill gives it, k and the partners being problem j's of
    // `length` variables. A row of fewer than half of them (the pair
    // method's, once shrinking has set most aside) is read from segments
    // already computed, but computes none: a segment holds every point of
    // its atom.
    void fill_row(int problem, kernel::KernelRows &fill, Scratch &scratch, int k,
                  const int *index, int from, int to, int length, float *out);

    // The segments computed so far, in bytes.
    int64_t bytes() const { return used_.load(std::memory_order_relaxed); }

    // The problems' kernels that fill from here, counted by the host
    // thread as they join and leave, before and after the solves: the
    // last to leave deletes the object.
    void join() { ++users_; }
    bool leave() { return --users_ == 0; }

private:
    // The points of the problems over the atoms they form.
    double mean_atom_size() const
    {
        return atoms_ > 0 ? double(atom_points_.size()) / double(atoms_) : 0.0;
    }
    std::atomic<const float *> &slot(int point, int atom)
    {
        return slots_[std::size_t(point) * std::size_t(atoms_) + std::size_t(atom)];
    }
    void compute_segments(int atom, kernel::KernelRows &fill, const int *rows, int count,
                          Scratch &scratch);
    // The segments of point k for each of the atoms, waiting for those
    // another problem is computing; false if one is missing.
    bool segments_of(int k, const int *atoms, int atom_count, std::vector<const float *> &segment);
    bool reserve(int64_t bytes);
    void keep(float *block);
    void withdraw(const std::vector<int> &claimed, int atom);

    int atoms_ = 0;
    bool worthwhile_ = false;
    int users_ = 0;
    std::vector<int> atom_of_;          // per point, -1: in no problem
    std::vector<int> rank_of_;          // per point, its place in its atom
    std::vector<int> atom_start_;       // atom a's points: atom_points_[start[a] .. start[a + 1])
    std::vector<int> atom_points_;      // ascending within each atom
    std::vector<int> problem_start_;    // problem j's atoms: problem_atoms_[start[j] .. start[j + 1])
    std::vector<int> problem_atoms_;
    std::vector<std::atomic<const float *>> slots_;  // point by atom: its segment, null, or claimed
    const int64_t budget_;
    std::atomic<int64_t> used_{0};
    std::atomic<bool> spent_{false};
    std::mutex blocks_mutex_;
    std::vector<float *> blocks_;       // what the segments point into
};

} // namespace pelkodata_shared

#endif
