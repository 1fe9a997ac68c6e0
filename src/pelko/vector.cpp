// Dense and sparse vectors of single-precision values.

#include "vector.h"

#include "messages.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const char malloc_failed[] = "Function malloc() has returned zero\n";
const int terminator = -1;
const int initial_capacity = 16;
const int growth_step = 16;

using pair_s = velk_sparsevector_pair_s;

// ---- Allocation ------------------------------------------------------------

// Byte counts are formed in size_t; a count that does not fit is exhausted
// memory just like a null from malloc.
void *allocate(std::size_t header, std::size_t count, std::size_t unit)
{
    if (count > (SIZE_MAX - header) / unit)
        velk_error(malloc_failed);
    void *block = std::malloc(header + count * unit);
    if (!block)
        velk_error(malloc_failed);
    return block;
}

// Moves the entries into a fresh array of capacity + 1 slots, every slot
// behind them marked free.  The new array is taken before the old one is
// released, so the pair pointer changes exactly when this runs.
void reallocate(velk_sparsevector_s *v, int capacity)
{
    if (capacity < v->size)
        capacity = v->size;
    const std::size_t slots = static_cast<std::size_t>(capacity) + 1;
    auto *pairs = static_cast<pair_s *>(allocate(0, slots, sizeof(pair_s)));
    for (int i = 0; i < v->size; ++i)
        pairs[i] = v->pairs[i];
    for (int i = v->size; i <= capacity; ++i)
        pairs[i] = pair_s{terminator, 0.0f};
    std::free(v->pairs);
    v->pairs = pairs;
    v->capacity = capacity;
}

// Grow by 16 slots while small and by half the size once that is more, so a
// run of insertions costs amortised constant copying.
int grown_capacity(int size)
{
    const std::int64_t current = size;
    std::int64_t grown = current + growth_step;
    if (current + current / 2 > grown)
        grown = current + current / 2;
    if (grown > INT_MAX)
        grown = INT_MAX;
    if (grown <= current)
        velk_error("Sparse vector cannot hold more than %d entries\n", INT_MAX);
    return static_cast<int>(grown);
}

// ---- Search and editing ----------------------------------------------------

// Binary search probing the upper middle; the slot of the index or -1.
int find_slot(const velk_sparsevector_s *v, int index)
{
    int lo = 0;
    int hi = v->size - 1;
    while (hi >= lo) {
        const int mid = lo + (hi - lo + 1) / 2;
        const int found = v->pairs[mid].index;
        if (found == index)
            return mid;
        if (index < found)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// Shifts the entries behind the slot, terminator included, down by one; the
// old terminator slot stays free.  The capacity is kept.
void remove_entry(velk_sparsevector_s *v, int index)
{
    const int slot = find_slot(v, index);
    if (slot < 0)
        return;
    for (int i = slot; i < v->size; ++i)
        v->pairs[i] = v->pairs[i + 1];
    --v->size;
}

bool appends_at_end(const velk_sparsevector_s *v, int index)
{
    return v->size > 0 && index > v->pairs[v->size - 1].index && v->size < v->capacity;
}

// Needs a free slot behind the entries.
void insert_entry(velk_sparsevector_s *v, int index, float value)
{
    int slot = v->size;
    while (slot > 0 && v->pairs[slot - 1].index > index) {
        v->pairs[slot] = v->pairs[slot - 1];
        --slot;
    }
    v->pairs[slot] = pair_s{index, value};
    ++v->size;
}

// ---- Combination -----------------------------------------------------------

void append_entry(velk_sparsevector_s *r, int index, float value)
{
    if (r->size >= r->capacity)
        velk_error("Sparse vector cannot hold more than %d entries\n", INT_MAX);
    r->pairs[r->size] = pair_s{index, value};
    ++r->size;
}

int room_for_both(const velk_sparsevector_s *u, const velk_sparsevector_s *w)
{
    const std::int64_t most = static_cast<std::int64_t>(u->size) + w->size;
    return most > INT_MAX ? INT_MAX : static_cast<int>(most);
}

} // namespace

extern "C" {

// ---- Dense vectors ---------------------------------------------------------

velk_vector_s *velk_vector_create(int size)
{
    if (size < 2)
        velk_assertfail("pelko/vector", 71);
    auto *v = static_cast<velk_vector_s *>(
        allocate(sizeof(velk_vector_s), static_cast<std::size_t>(size), sizeof(float)));
    v->size = size;
    return v;
}

void velk_vector_destroy(velk_vector_s *v)
{
    std::free(v);
}

double velk_vector_dot_product(const velk_vector_s *v, const velk_vector_s *w)
{
    const int length = v->size < w->size ? v->size : w->size;
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        const float product = v->data[i] * w->data[i];
        sum += product;
    }
    return sum;
}

// ---- Sparse vectors --------------------------------------------------------

velk_sparsevector_s *velk_sparsevector_create(void)
{
    auto *v = static_cast<velk_sparsevector_s *>(allocate(0, 1, sizeof(velk_sparsevector_s)));
    v->size = 0;
    v->capacity = 0;
    v->pairs = nullptr;
    reallocate(v, initial_capacity);
    return v;
}

void velk_sparsevector_destroy(velk_sparsevector_s *v)
{
    if (!v)
        return;
    std::free(v->pairs);
    std::free(v);
}

void velk_sparsevector_clear(velk_sparsevector_s *v)
{
    v->size = 0;
    reallocate(v, 0);
}

double velk_sparsevector_get(const velk_sparsevector_s *v, int index)
{
    const int slot = find_slot(v, index);
    return slot < 0 ? 0.0 : static_cast<double>(v->pairs[slot].value);
}

void velk_sparsevector_set(velk_sparsevector_s *v, int index, double value)
{
    // A negative index would pass for the terminator and cut the vector short.
    if (index < 0)
        velk_error("Function velk_sparsevector_set() has been given the negative index %d\n",
                   index);
    if (value == 0.0) {
        remove_entry(v, index);
        return;
    }
    const float stored = static_cast<float>(value);
    if (appends_at_end(v, index)) {
        v->pairs[v->size] = pair_s{index, stored};
        ++v->size;
        return;
    }
    const int slot = find_slot(v, index);
    if (slot >= 0) {
        v->pairs[slot].value = stored;
        return;
    }
    if (v->size >= v->capacity)
        reallocate(v, grown_capacity(v->size));
    insert_entry(v, index, stored);
}

double velk_sparsevector_dot_product(const velk_sparsevector_s *v, const velk_sparsevector_s *w)
{
    const pair_s *p = v->pairs;
    const pair_s *q = w->pairs;
    double sum = 0.0;
    while (p->index >= 0 && q->index >= 0) {
        if (p->index == q->index) {
            const float product = p->value * q->value;
            sum += product;
            ++p;
            ++q;
        } else if (p->index < q->index) {
            ++p;
        } else {
            ++q;
        }
    }
    return sum;
}

velk_sparsevector_s *velk_sparsevector_combine(const velk_sparsevector_s *u, double a,
                                               const velk_sparsevector_s *w, double c)
{
    velk_sparsevector_s *r = velk_sparsevector_create();
    reallocate(r, room_for_both(u, w));
    const pair_s *p = u->pairs;
    const pair_s *q = w->pairs;
    while (p->index >= 0 || q->index >= 0) {
        const bool only_u = q->index < 0 || (p->index >= 0 && p->index < q->index);
        const bool only_w = p->index < 0 || (q->index >= 0 && q->index < p->index);
        if (only_u) {
            append_entry(r, p->index, static_cast<float>(p->value * a));
            ++p;
        } else if (only_w) {
            append_entry(r, q->index, static_cast<float>(q->value * c));
            ++q;
        } else {
            // Cancellation is decided after narrowing, so only true float zeros drop.
            const float sum = static_cast<float>(p->value * a + q->value * c);
            if (sum != 0.0f)
                append_entry(r, p->index, sum);
            ++p;
            ++q;
        }
    }
    reallocate(r, r->size);
    return r;
}

} // extern "C"
