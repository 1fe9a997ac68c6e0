// The memory a module can still have from the machine, for a module that
// sizes a large output before asking the host for it. Total memory is the
// wrong measure: what other processes (and the host itself) hold is not to
// be had, and a request beyond what is left does not fail on Linux but
// ends the process by the out-of-memory killer once the pages are touched.
#ifndef HOST_MEMORY_H
#define HOST_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace host_memory {

// The value of "MemAvailable:" in one line of /proc/meminfo, in bytes
// (the kernel writes kB); false for any other line.
inline bool parse_mem_available(const char *line, std::size_t &bytes)
{
    const char key[] = "MemAvailable:";
    if (std::strncmp(line, key, sizeof key - 1) != 0)
        return false;
    unsigned long long kb = 0;
    char unit[8] = "";
    const int read = std::sscanf(line + sizeof key - 1, "%llu %7s", &kb, unit);
    if (read < 1 || (read == 2 && std::strcmp(unit, "kB") != 0))
        return false;
    bytes = kb > SIZE_MAX / 1024 ? SIZE_MAX : static_cast<std::size_t>(kb) * 1024;
    return true;
}

// Linux since 3.14: the kernel's own estimate of what can be allocated
// without swapping, page cache it would drop included.
inline bool linux_mem_available(std::size_t &bytes)
{
    std::FILE *meminfo = std::fopen("/proc/meminfo", "r");
    if (meminfo == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo) != nullptr)
        found = parse_mem_available(line, bytes);
    std::fclose(meminfo);
    return found;
}

// pages * page size in bytes, or false where either is unknown.
inline bool pages_to_bytes(long pages, long page, std::size_t &bytes)
{
    if (pages <= 0 || page <= 0)
        return false;
    const std::size_t p = static_cast<std::size_t>(pages), s = static_cast<std::size_t>(page);
    bytes = p > SIZE_MAX / s ? SIZE_MAX : p * s;
    return true;
}

// Bytes the machine can still give this process: MemAvailable on Linux,
// the available physical memory on Windows, the free pages on other POSIX
// systems that count them, else the physical memory; SIZE_MAX where the
// platform says nothing.
inline std::size_t available_bytes()
{
    std::size_t bytes = 0;
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        return static_cast<std::size_t>(status.ullAvailPhys);
#else
#if defined(__linux__)
    if (linux_mem_available(bytes))
        return bytes;
#endif
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    if (pages_to_bytes(sysconf(_SC_AVPHYS_PAGES), sysconf(_SC_PAGESIZE), bytes))
        return bytes;
#endif
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    if (pages_to_bytes(sysconf(_SC_PHYS_PAGES), sysconf(_SC_PAGESIZE), bytes))
        return bytes;
#endif
#endif
    (void)bytes;
    return SIZE_MAX;
}

// The host copies a module's outputs once more as it takes them over, so
// until the call has returned they are there twice.
constexpr std::size_t output_copies = 2;

// What a call is about to ask of the machine, and what the machine has
// left.
struct Need {
    std::size_t bytes = 0;             // SIZE_MAX: beyond counting
    std::size_t available = SIZE_MAX;  // SIZE_MAX: not looked at
    bool fits() const { return bytes != SIZE_MAX && bytes <= available; }
};

// A call that makes outputs of output_bytes, with working_bytes beside
// them, while it holds released_bytes that it lets go before it returns:
// what it releases can stand in for the host's copy, never for the outputs
// themselves. Any of them SIZE_MAX: beyond counting. Small needs skip the
// look at the machine: the host's own error covers them.
inline Need need_of(std::size_t output_bytes, std::size_t working_bytes,
                    std::size_t released_bytes = 0)
{
    const std::size_t worth_a_look = std::size_t(64) << 20;
    const std::size_t copy = output_bytes > released_bytes ? output_bytes - released_bytes : 0;
    Need need;
    need.bytes = SIZE_MAX;
    // Needs beyond a quarter of the address space cannot be had anyway.
    if (output_bytes <= SIZE_MAX / 4 && working_bytes <= SIZE_MAX / 4)
        need.bytes = output_bytes + copy + working_bytes;
    if (need.bytes >= worth_a_look)
        need.available = available_bytes();
    return need;
}

// The most elements of element_bytes each that an output can have in the
// memory available, the host's copy counted.
inline std::size_t most_output_elements(std::size_t element_bytes)
{
    return available_bytes() / element_bytes / output_copies;
}

} // namespace host_memory

#endif
