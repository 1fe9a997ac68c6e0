/* Dense vectors of floats and sparse vectors of (index, value) entries.
 *
 * A sparse vector keeps its entries in strictly ascending index order in
 * slots 0 to size - 1 of its pair array; every slot from size to capacity
 * holds index -1, so the entries are always followed by a terminator, which
 * the merges (dot product, combination) walk up to.  Values are stored as
 * floats, sums are accumulated in double.  Memory comes from malloc and free;
 * exhausted memory and broken checked preconditions end the process through
 * velk_error.
 */
#ifndef PELKO_VECTOR_H
#define PELKO_VECTOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* One allocation: the size, then the elements right behind it. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct velk_vector_s {
    int size;     /* at least 2 */
    float data[]; /* size elements, written by the client */
} velk_vector_s;
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

typedef struct velk_sparsevector_pair_s {
    int index; /* 0 or more; -1 marks the terminator and every free slot */
    float value;
} velk_sparsevector_pair_s;

typedef struct velk_sparsevector_s {
    int size;                        /* stored entries */
    int capacity;                    /* entries the pair array holds before growing */
    velk_sparsevector_pair_s *pairs; /* capacity + 1 slots */
} velk_sparsevector_s;

/* Elements are left uninitialised; a size below 2 fails an assertion. */
velk_vector_s *velk_vector_create(int size);
void velk_vector_destroy(velk_vector_s *v);
/* Over the shorter of the two lengths; 0 when that is 0 or less. */
double velk_vector_dot_product(const velk_vector_s *v, const velk_vector_s *w);

/* Empty, with capacity 16. */
velk_sparsevector_s *velk_sparsevector_create(void);
void velk_sparsevector_destroy(velk_sparsevector_s *v);
/* Empties the vector and gives back all its room (capacity 0). */
void velk_sparsevector_clear(velk_sparsevector_s *v);
/* The stored value, or 0 when the index has no entry. */
double velk_sparsevector_get(const velk_sparsevector_s *v, int index);
/* Stores the value narrowed to float; a value of 0 removes the entry.
 * A negative index is refused through velk_error. */
void velk_sparsevector_set(velk_sparsevector_s *v, int index, double value);
double velk_sparsevector_dot_product(const velk_sparsevector_s *v,
                                     const velk_sparsevector_s *w);
/* New vector a*u + c*w, with no spare room; u and w may be the same vector. */
velk_sparsevector_s *velk_sparsevector_combine(const velk_sparsevector_s *u, double a,
                                               const velk_sparsevector_s *w, double c);

#ifdef __cplusplus
}
#endif

#endif /* PELKO_VECTOR_H */
