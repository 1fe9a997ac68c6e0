// A replaceable global operator new that can be told to throw at the Nth
// allocation of a gateway call, and that counts the blocks a call leaves
// live. Each block carries a header saying whether it was counted, so that
// blocks from before arming are released without touching the count.
//
// Linked only into the GoogleTest programs: the fuzz programs keep the
// sanitizer's own operator new, which also checks new/delete pairing.
#include "mex_double.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace mexdouble {

extern thread_local int internal_depth;

namespace {

bool armed = false;
long fail_at = 0;
// Atomic: a module's own threads allocate while the host thread waits.
std::atomic<long> counted{0};
std::atomic<long> live_blocks{0};

// Keeps the payload at the alignment plain operator new promises.
constexpr std::size_t header_size = alignof(std::max_align_t);

void *allocate(std::size_t size, bool &failed)
{
    failed = false;
    const bool counts = armed && internal_depth == 0;
    if (counts && ++counted == fail_at) {
        failed = true;
        return nullptr;
    }
    auto *block = static_cast<unsigned char *>(std::malloc(size + header_size));
    if (block == nullptr) {
        failed = true;
        return nullptr;
    }
    *reinterpret_cast<bool *>(block) = counts;
    if (counts)
        ++live_blocks;
    return block + header_size;
}

void release(void *payload)
{
    if (payload == nullptr)
        return;
    auto *block = static_cast<unsigned char *>(payload) - header_size;
    if (*reinterpret_cast<bool *>(block))
        --live_blocks;
    std::free(block);
}

void *allocate_or_throw(std::size_t size)
{
    bool failed;
    void *p = allocate(size, failed);
    if (failed)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace heap {
void arm(long n)
{
    armed = true;
    fail_at = n;
    counted = 0;
}
void disarm()
{
    armed = false;
    fail_at = 0;
}
long allocations() { return counted; }
long live() { return live_blocks; }
bool linked() { return true; }
} // namespace heap

} // namespace mexdouble

void *operator new(std::size_t size)
{
    return mexdouble::allocate_or_throw(size);
}

void *operator new[](std::size_t size)
{
    return mexdouble::allocate_or_throw(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    bool failed;
    return mexdouble::allocate(size, failed);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    bool failed;
    return mexdouble::allocate(size, failed);
}

void operator delete(void *p) noexcept { mexdouble::release(p); }
void operator delete[](void *p) noexcept { mexdouble::release(p); }
void operator delete(void *p, std::size_t) noexcept { mexdouble::release(p); }
void operator delete[](void *p, std::size_t) noexcept { mexdouble::release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { mexdouble::release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { mexdouble::release(p); }
