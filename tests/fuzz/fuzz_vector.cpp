// The vector unit on random operation sequences over three sparse vectors
// (set, get, clear, combine, dot) and dense pairs, each checked against a
// std::map model whose values are narrowed to float, with the storage
// invariants (ascending indices, terminator behind the entries, free slots
// marked) checked after every operation.
#include "fuzz_input.h"
#include "vector.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

using Model = std::map<int, float>;

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A std::map iterates in ascending key order, so matching slot k with the k-th entry proves the
// order and the absence of duplicate indices along with the values.
void check(const velk_sparsevector_s *v, const Model &model)
{
    require(v->size >= 0 && v->size <= v->capacity);
    require(size_t(v->size) == model.size());
    int slot = 0;
    for (const auto &entry : model) {
        require(v->pairs[slot].index == entry.first);
        require(same(v->pairs[slot].value, entry.second));
        ++slot;
    }
    // The bound is inclusive: pairs has one slot more than capacity, so a full vector still ends
    // in a terminator. At capacity 0 this reads pairs[0].
    for (int s = v->size; s <= v->capacity; ++s)
        require(v->pairs[s].index == -1);
}

// Of the 256 byte values 200 land in 0..47 (100 gives 4), so the vectors often share indices; the
// rest reach wide gaps and the top five int values.
int pick_index(FuzzedDataProvider &in)
{
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 200)
        return pick % 48;
    if (pick < 240)
        return in.ConsumeIntegralInRange<int>(0, 5000);
    return in.ConsumeIntegralInRange<int>(INT_MAX - 4, INT_MAX);
}

// An index in just one operand is kept even if scaling makes it 0, while one in both is dropped
// when the float sum is 0. With a = 1 and c = -2, {3: 2} and {3: 1} cancel and 3 disappears; with
// a = 0, {5: 2} alone stays as {5: 0}.
Model combined(const Model &u, double a, const Model &w, double c)
{
    Model r;
    for (const auto &e : u)
        if (w.count(e.first) == 0)
            r[e.first] = float(double(e.second) * a);
    for (const auto &e : w) {
        const auto other = u.find(e.first);
        if (other == u.end()) {
            r[e.first] = float(double(e.second) * c);
        } else {
            const float sum = float(double(other->second) * a + double(e.second) * c);
            if (sum != 0.0f)
                r[e.first] = sum;
        }
    }
    return r;
}

// Each product is narrowed to float before it joins the double sum, in ascending index order. The
// result is compared bit by bit, so both the rounding and the order matter.
double dot(const Model &u, const Model &w)
{
    double sum = 0.0;
    for (const auto &e : u) {
        const auto other = w.find(e.first);
        if (other != w.end()) {
            const float product = e.second * other->second;
            sum += product;
        }
    }
    return sum;
}

void dense_pair(FuzzedDataProvider &in)
{
    const int n1 = in.ConsumeIntegralInRange<int>(2, 20);
    const int n2 = in.ConsumeIntegralInRange<int>(2, 20);
    velk_vector_s *v = velk_vector_create(n1);
    velk_vector_s *w = velk_vector_create(n2);
    require(v->size == n1 && w->size == n2);
    for (int i = 0; i < n1; ++i)
        v->data[i] = float(fuzz::edge_double(in));
    for (int i = 0; i < n2; ++i)
        w->data[i] = float(fuzz::edge_double(in));
    double expected = 0.0;
    for (int i = 0; i < (n1 < n2 ? n1 : n2); ++i) {
        const float product = v->data[i] * w->data[i];
        expected += product;
    }
    require(same(velk_vector_dot_product(v, w), expected));
    velk_vector_destroy(v);
    velk_vector_destroy(w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    velk_sparsevector_s *v[3] = {velk_sparsevector_create(), velk_sparsevector_create(),
                                 velk_sparsevector_create()};
    Model model[3];
    for (int s = 0; s < 3; ++s) {
        require(v[s]->capacity == 16);
        check(v[s], model[s]);
    }
    int steps = 0;
    // At most 1999 operations run, which bounds the time one input can take.
    while (in.remaining_bytes() > 0 && ++steps < 2000) {
        const int op = in.ConsumeIntegralInRange<int>(0, 9);
        const int t = in.ConsumeIntegralInRange<int>(0, 2);
        const int u = in.ConsumeIntegralInRange<int>(0, 2);
        if (op <= 4) {
            // A run of ascending sets now and then, to take the append path.
            const int count = op == 4 ? in.ConsumeIntegralInRange<int>(1, 40) : 1;
            long long index = pick_index(in);
            // r is raised before the step is computed, so a run from 10 visits 10, 12, 15, 16, 18.
            // The long long index passes INT_MAX without overflow and ends the loop.
            for (int r = 0; r < count && index <= INT_MAX; ++r, index += 1 + r % 3) {
                const double value = fuzz::edge_double(in);
                velk_sparsevector_set(v[t], int(index), value);
                // Zero is tested on the double, before narrowing: 1e-60 stays an entry with the
                // float value 0, while -0.0 erases.
                if (value == 0.0)
                    model[t].erase(int(index));
                else
                    model[t][int(index)] = float(value);
            }
        } else if (op == 5) {
            const int index = pick_index(in);
            const auto found = model[t].find(index);
            const double expected = found == model[t].end() ? 0.0 : double(found->second);
            require(same(velk_sparsevector_get(v[t], index), expected));
        } else if (op == 6) {
            velk_sparsevector_clear(v[t]);
            model[t].clear();
            require(v[t]->capacity == 0);
        } else if (op == 7) {
            const double a = fuzz::edge_double(in);
            const double c = fuzz::edge_double(in);
            const int target = in.ConsumeIntegralInRange<int>(0, 2);
            // target may equal t or u, so the result and its model are built before the old vector
            // is destroyed.
            velk_sparsevector_s *r = velk_sparsevector_combine(v[t], a, v[u], c);
            Model expected = combined(model[t], a, model[u], c);
            require(r->capacity == r->size);
            velk_sparsevector_destroy(v[target]);
            v[target] = r;
            model[target] = expected;
        } else if (op == 8) {
            require(same(velk_sparsevector_dot_product(v[t], v[u]), dot(model[t], model[u])));
        } else {
            dense_pair(in);
        }
        // All three are checked, so an operation that disturbs a vector it was not given shows at
        // once.
        for (int s = 0; s < 3; ++s)
            check(v[s], model[s]);
    }
    for (velk_sparsevector_s *s : v)
        velk_sparsevector_destroy(s);
    return 0;
}
