/* The preparation of recordings as a module of wav2flash: a table of plain C
 * functions, so that the program need not load libsndfile, its codecs and
 * libsoxr for the commands that do not prepare anything. On Linux it is a
 * shared library of its own, which cli/prepare_module.cc opens when a
 * command needs it; on Windows the same table is linked into the program.
 *
 * No C++ exception and no C++ type crosses the table: `prepare` returns a
 * status, which says what went wrong, with a message; results come back as
 * bytes and texts that the module owns until they are released.
 *
 * `version` and `size` are the table's first members and stay so: the
 * program compares them with its own before it touches anything else of
 * the table, and refuses a module of another version or of a table of
 * another size. WZC_PREPARE_MODULE_VERSION is the project's version and a
 * fingerprint of this file's declarations without their comments
 * (prepare/module_version.cmake, when the build is configured): it changes
 * with any member, type, name or value of the table, and not with a
 * comment. A member whose meaning changes while its type stays is renamed
 * (`rate` in kilohertz would be `rate_khz`), so that the version follows. */
#ifndef WZC_PREPARE_MODULE_H_
#define WZC_PREPARE_MODULE_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What to prepare, as --fit and --prepare take it. */
typedef struct WzcPrepareRequest {
  /* The file's path, or with `standard_input` the name it goes by in
   * messages; UTF-8 on Windows. */
  const char* input;
  int standard_input; /* nonzero: read descriptor 0, from where it stands */
  double rate;        /* the gadget's, in hertz */
  int normalize;      /* nonzero: --normalize */
  int voice;          /* nonzero: --voice */
  double start_seconds;
} WzcPrepareRequest;

/* What `prepare` returns: WZC_PREPARED, or what went wrong, which `error`
 * of the result then says in a line (that names the input, where the
 * input is at fault). */
#define WZC_PREPARED 0 /* the result holds the prepared recording */
/* The input was opened, and holds no recording that the module reads: no
 * format that libsndfile knows, or no channels or no rate. */
#define WZC_NOT_A_RECORDING 1
/* The input cannot be opened (not there, a folder, a terminal), reading it
 * failed, or it ends before the start asked for. */
#define WZC_CANNOT_READ 2
#define WZC_OUT_OF_MEMORY 3 /* `error` is "out of memory" */
/* The request is none that the module takes (no input, a rate or start
 * that is no number of hertz or seconds, --voice at a rate below its
 * lowest): the program asked what it should not have. */
#define WZC_BAD_REQUEST 4

/* What comes back: on failure `error`, else the prepared recording as a
 * plain 8-bit mono WAV file at the gadget's rate and its warnings (one line
 * each, without "wav2flash: "). All of it belongs to the module until
 * `release` is called on it, whatever `prepare` returned. */
typedef struct WzcPrepareResult {
  const char* error; /* NULL when prepared */
  const unsigned char* wav;
  size_t wav_size;
  const char* const* warnings;
  size_t warning_count;
  /* Told unless -q and never a warning (how loud --voice made it). */
  const char* const* notes;
  size_t note_count;
  void* owner; /* the module's own */
} WzcPrepareResult;

/* What to play, as --play takes it: the gadget's samples. */
typedef struct WzcPlayRequest {
  const unsigned char* samples; /* unsigned 8-bit mono, 128 the silence */
  size_t sample_count;
  int rate; /* in hertz, which the device is opened at */
  /* Called about fifty times a second while it plays, with the samples
   * played so far (those handed to the device, less the buffer it plays
   * from); nonzero stops it at once. */
  int (*progress)(void* context, size_t played);
  void* context;
} WzcPlayRequest;

/* What `play` returns. */
#define WZC_PLAYED 0          /* to the end, and the device has played it */
#define WZC_PLAY_STOPPED 1    /* `progress` stopped it */
#define WZC_NO_SOUND_DEVICE 2 /* no device could be opened: `reason` says why */

typedef struct WzcPrepareModule {
  const char* version; /* WZC_PREPARE_MODULE_VERSION of the module's build */
  size_t size;         /* sizeof(WzcPrepareModule) in the module's build */
  /* Prepares the recording of `request` into `result`; returns
   * WZC_PREPARED or one of the failures above. */
  int (*prepare)(const WzcPrepareRequest* request, WzcPrepareResult* result);
  /* Frees what `prepare` put into `result`, and clears it. */
  void (*release)(WzcPrepareResult* result);
  /* Plays `request` on the default sound device (SDL2's audio), opened as
   * unsigned 8-bit mono at its rate with no change of format allowed, so
   * that SDL and the sound server convert it. Returns one of WZC_PLAYED,
   * WZC_PLAY_STOPPED or WZC_NO_SOUND_DEVICE, with SDL's reason for the last
   * written into `reason` (cut to `size` bytes with its terminating zero). */
  int (*play)(const WzcPlayRequest* request, char* reason, size_t size);
} WzcPrepareModule;

/* The module's one entry, by this name in its shared library. */
#define WZC_PREPARE_MODULE_ENTRY "wzc_prepare_module"
const WzcPrepareModule* wzc_prepare_module(void);

#ifdef __cplusplus
}
#endif

#endif /* WZC_PREPARE_MODULE_H_ */
