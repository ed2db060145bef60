/* zvn2zv2: converts legacy ZVN art files into ZV2 files. The C interface for programs that
 * link the library; usable from C99 and C++.
 *
 * A conversion runs on the calling thread and reports through the callbacks of the options
 * it is given: nothing is shown and nothing is printed. Several conversions may run at once
 * on different threads, each with its own options; each one's callbacks receive only that
 * conversion's messages and progress, only during the call, and never two at once.
 *
 * Every function returning int returns one of the results below. */
#ifndef ZVN2ZV2_ZVN2ZV2_H
#define ZVN2ZV2_ZVN2ZV2_H

#include <stddef.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZVN2ZV2_CDECL __cdecl
#else
#define ZVN2ZV2_CDECL
#endif

#if defined(_WIN32)
#if defined(ZVN2ZV2_BUILDING_LIBRARY)
#define ZVN2ZV2_C_API __declspec(dllexport)
#elif defined(ZVN2ZV2_STATIC)
#define ZVN2ZV2_C_API
#else
#define ZVN2ZV2_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZVN2ZV2_C_API __attribute__((visibility("default")))
#else
#define ZVN2ZV2_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. The values are fixed: a program may store them. */
#define ZVN2ZV2_OK 0
#define ZVN2ZV2_ERROR_SOURCE 1          /* the source cannot be opened or read */
#define ZVN2ZV2_ERROR_NOT_ZVN 2         /* the source is not a ZVN file, or holds no scene */
#define ZVN2ZV2_ERROR_SETTINGS 3        /* a settings file or an assignment is refused */
#define ZVN2ZV2_ERROR_DESTINATION 4     /* the destination cannot be written (or is the source) */
#define ZVN2ZV2_ERROR_MEMORY_LIMIT 5    /* the conversion needed more memory than its limit */
#define ZVN2ZV2_ERROR_CANCELLED 6       /* the progress callback asked to stop */
#define ZVN2ZV2_ERROR_DAMAGED 7         /* strict, and the source is damaged */
#define ZVN2ZV2_ERROR_INTERNAL 8        /* a fault inside the library */
#define ZVN2ZV2_ERROR_INVALID_ARGUMENT 9 /* a null or empty path, a null options object */

/* Message types given to the message callback. */
#define ZVN2ZV2_MESSAGE_NOTE 1
#define ZVN2ZV2_MESSAGE_WARNING 2 /* the conversion carried on */
#define ZVN2ZV2_MESSAGE_ERROR 3   /* the conversion failed */

typedef struct zvn2zv2_options zvn2zv2_options; /* opaque */

/* A new options object: the default settings, no callbacks, a memory limit of 2 GiB, not
 * strict. Null when no memory is left. */
ZVN2ZV2_C_API zvn2zv2_options* ZVN2ZV2_CDECL zvn2zv2_options_new(void);
/* Accepts null. */
ZVN2ZV2_C_API void ZVN2ZV2_CDECL zvn2zv2_options_free(zvn2zv2_options* options);

/* Reads the settings file zes_path and checks it at once; its contents (not the file) apply
 * at each conversion, before the assignments. A later call replaces an earlier one. On a
 * refusal the options keep the settings they had, and the reason reaches the message
 * callback. */
ZVN2ZV2_C_API int ZVN2ZV2_CDECL zvn2zv2_options_load_settings(zvn2zv2_options* options, const char* zes_path);
/* Adds the assignment "REQUESTER/LABEL=VALUE": the item LABEL of the top-level settings
 * REQUESTER ("Settings", "File", "Textures", "Materials", "Meshes", "Models", "Animations")
 * takes VALUE, and so does every object below it that has not locked it. LABEL may name a
 * setting of a combobox's selected choice, "No alpha/Compression", or that setting's label
 * alone when one selected choice alone has it. Checked at once, on the settings as the
 * loaded file and the earlier assignments leave them (ZVN2ZV2_ERROR_SETTINGS, with the valid
 * names in a message, when it names no requester, label or value, or a label several
 * selected choices have); applied at each conversion in the order the assignments were
 * added. */
ZVN2ZV2_C_API int ZVN2ZV2_CDECL zvn2zv2_options_set(zvn2zv2_options* options, const char* assignment);

/* The message callback: type is one of ZVN2ZV2_MESSAGE_*, text (valid during the call only)
 * begins with the reporting module's "file(line): ". Null: messages are dropped. */
ZVN2ZV2_C_API void ZVN2ZV2_CDECL zvn2zv2_options_on_message(zvn2zv2_options* options,
                                                           void (*callback)(void* user, int type, const char* text),
                                                           void* user);
/* The progress callback: the stage the export is in and the fraction of its steps done,
 * from 0 to 1. Returning 0 cancels the conversion (ZVN2ZV2_ERROR_CANCELLED; the destination
 * is left as it was). Null: no progress is reported. */
ZVN2ZV2_C_API void ZVN2ZV2_CDECL zvn2zv2_options_on_progress(zvn2zv2_options* options,
                                                            int (*callback)(void* user, const char* stage,
                                                                            double fraction),
                                                            void* user);
/* Memory one conversion may hold at once, in bytes; 0: no limit. */
ZVN2ZV2_C_API void ZVN2ZV2_CDECL zvn2zv2_options_set_memory_limit(zvn2zv2_options* options, unsigned long long bytes);
/* Non-zero: damaged input fails the conversion (ZVN2ZV2_ERROR_DAMAGED) instead of being
 * converted as far as it can be read, with a warning for what was dropped. */
ZVN2ZV2_C_API void ZVN2ZV2_CDECL zvn2zv2_options_set_strict(zvn2zv2_options* options, int strict);
/* Threads one conversion may use at once, the calling thread included; 0 (the default): one
 * per processor the process may run on; 1: the calling thread alone. When the file is packaged
 * its sections are compressed on that many threads, each holding one section in memory at a
 * time, all within the memory limit; the file written is byte for byte the same whatever the
 * number. Messages and progress still reach the callbacks one at a time and only during the
 * call, but a message logged while the sections are compressed may come from one of those
 * threads. A negative value counts as 0. */
ZVN2ZV2_C_API void ZVN2ZV2_CDECL zvn2zv2_options_set_jobs(zvn2zv2_options* options, int jobs);

/* Converts the ZVN file source into the ZV2 file destination. An existing destination is
 * replaced only when the new file was written whole. options may be null (the defaults, no
 * callbacks); one options object may serve several conversions, also at once. */
ZVN2ZV2_C_API int ZVN2ZV2_CDECL zvn2zv2_convert(const char* source, const char* destination,
                                               const zvn2zv2_options* options);
/* Writes the file directory and every frame directory of the ZVN file source as text, in
 * pieces, through write. ZVN2ZV2_ERROR_SOURCE when it cannot be opened, ZVN2ZV2_ERROR_NOT_ZVN
 * when its directory cannot be read (the reason is written too). */
ZVN2ZV2_C_API int ZVN2ZV2_CDECL zvn2zv2_dump(const char* source,
                                            void (*write)(void* user, const char* text, size_t length), void* user);

/* "ZVN2ZV2_OK", "ZVN2ZV2_ERROR_SOURCE", ...; "unknown result" for any other value. */
ZVN2ZV2_C_API const char* ZVN2ZV2_CDECL zvn2zv2_result_name(int result);
/* The library's version, "MAJOR.MINOR.PATCH". */
ZVN2ZV2_C_API const char* ZVN2ZV2_CDECL zvn2zv2_version(void);

#ifdef __cplusplus
}
#endif

#endif
