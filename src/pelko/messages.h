/* Messages of four levels routed through one replaceable procedure.
 *
 * Every message goes to velk_message_proc, or to defaultproc when it is null.
 * The default procedure prints to standard output the messages whose level is
 * at most velk_message_level.  An error always ends the process with abort,
 * whatever the procedure does.
 */
#ifndef PELKO_MESSAGES_H
#define PELKO_MESSAGES_H

#include <stdarg.h>

#if defined(__cplusplus)
#define VELK_NORETURN [[noreturn]]
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VELK_NORETURN _Noreturn
#else
#define VELK_NORETURN
#endif

#if defined(__GNUC__)
#define VELK_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define VELK_PRINTF(fmt, first)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A smaller level is more severe.  C++ sees a fixed int base so that a
 * negative level, which the default procedure treats as an error, is a valid
 * value there too. */
#ifdef __cplusplus
enum velk_message_t : int {
#else
enum velk_message_t {
#endif
    VELK_ERROR = 0,
    VELK_WARNING = 1,
    VELK_INFO = 2,
    VELK_DEBUG = 3
};
typedef enum velk_message_t velk_message_t;

typedef void (*velk_message_proc_t)(velk_message_t level, const char *format,
                                    va_list arguments);

/* Threshold of the default procedure; initially 2 (debugging is silent). */
extern int velk_message_level;
/* Procedure every message goes to; null selects defaultproc. */
extern velk_message_proc_t velk_message_proc;

void velk_debug(const char *format, ...) VELK_PRINTF(1, 2);
void velk_info(const char *format, ...) VELK_PRINTF(1, 2);
void velk_warning(const char *format, ...) VELK_PRINTF(1, 2);
VELK_NORETURN void velk_error(const char *format, ...) VELK_PRINTF(1, 2);

VELK_NORETURN void velk_assertfail(const char *file, int line);

void defaultproc(velk_message_t level, const char *format, va_list arguments);

#ifdef __cplusplus
}
#endif

#endif /* PELKO_MESSAGES_H */
