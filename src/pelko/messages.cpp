// Message facility: level dispatch, the default procedure, assertions.

#include "messages.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

int velk_message_level = 2;
velk_message_proc_t velk_message_proc = nullptr;

// ---- Dispatch --------------------------------------------------------------

// Both settings are read afresh at every message so a client may change them
// at any time between messages.
static void dispatch(velk_message_t level, const char *format, va_list arguments)
{
    velk_message_proc_t proc = velk_message_proc ? velk_message_proc : defaultproc;
    proc(level, format, arguments);
}

void velk_debug(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dispatch(VELK_DEBUG, format, arguments);
    va_end(arguments);
}

void velk_info(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dispatch(VELK_INFO, format, arguments);
    va_end(arguments);
}

void velk_warning(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dispatch(VELK_WARNING, format, arguments);
    va_end(arguments);
}

void velk_error(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dispatch(VELK_ERROR, format, arguments);
    va_end(arguments);
    // A replacement procedure may return; an error must not.
    std::abort();
}

void velk_assertfail(const char *file, int line)
{
    velk_error("Assertion failed: %s:%d\n", file, line);
}

// ---- Default procedure -----------------------------------------------------

void defaultproc(velk_message_t level, const char *format, va_list arguments)
{
    const int severity = static_cast<int>(level);
    if (severity <= velk_message_level)
        std::vfprintf(stdout, format, arguments);
    if (severity <= VELK_ERROR)
        std::abort();
}

} // extern "C"
