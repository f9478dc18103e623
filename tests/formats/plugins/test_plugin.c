/* A picture plug-in whose answers the tests set through its Test* exports. One source,
 * built once per variant (TEST_VARIANT_...), each a library the loader must handle. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tweenix_image_plugin.h"

#if defined(TEST_VARIANT_LOAD_ONLY)
#define NO_SAVE 1
#define LOAD_FILTER "Load only (*.tlo)|*.tlo"
#define SAVE_FILTER "Offered for saving (*.tso)|*.tso"
#else
#define LOAD_FILTER "Test pictures (*.tst,*.tiff)|*.tst;*.tiff|Fake PNG (*.png)|*.png"
#define SAVE_FILTER "Test pictures (*.tst)|*.tst|Fake PNG (*.png)|*.png"
#endif
#if defined(TEST_VARIANT_NO_FREE)
#define NO_FREE 1
#endif
#if defined(TEST_VARIANT_NO_LOAD_SAVE)
#define NO_LOAD 1
#define NO_SAVE 1
#endif
#if defined(TEST_VARIANT_OTHER_VERSION)
#define VERSION (TWEENIX_PLUGIN_INTERFACE_VERSION + 1)
#else
#define VERSION TWEENIX_PLUGIN_INTERFACE_VERSION
#endif

/* Dies of a segmentation fault as an unchecked plug-in does, also in a sanitizer build,
   whose own handler would report it and abort instead. */
__attribute__((unused)) static void Crash(void) {
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
}

#if defined(TEST_VARIANT_CRASH) || defined(TEST_VARIANT_EXIT) || defined(TEST_VARIANT_HANG)
__attribute__((constructor)) static void MisbehaveAtStart(void) {
#if defined(TEST_VARIANT_CRASH)
  Crash();
#elif defined(TEST_VARIANT_EXIT)
  exit(3);
#else
  for (;;) pause();
#endif
}
#endif

/* The plug-in runs in the program's helper process, one call per process: what the next
 * call does and what the calls did are kept in the file named by TWEENIX_TEST_PLUGIN_STATE,
 * one "key value" line each, read before and written after every call. */
static int32_t load_format = TIMAGE_FORMAT_BGR, load_width = 3, load_height = 2;
static int32_t load_result = 0, load_palette = 0;
static int32_t save_result = 0;
/* A save that answers success without a picture: 1 writes nothing, 2 removes the file. */
static int32_t save_lie = 0;
/* How the next load or save misbehaves: crash, abort, exit, hang, short (hands over 16
 * bytes whatever the picture's size). */
static char misbehave[32];
/* What happened. */
static int load_count = 0, save_count = 0, free_count = 0, free_matched = 0;
static void* handed_data = NULL;
static char last_file[4096], last_ext[300], last_options[64];
static long last_file_size = -1;
static long save_width = 0, save_height = 0, save_bpl = 0, save_format = 0, save_palette = 0;
static unsigned long last_save_sum = 0;
static long helper_pid = 0; /* the process of the last load */

static const char* StateFile(void) {
  const char* f = getenv("TWEENIX_TEST_PLUGIN_STATE");
  return f && *f ? f : NULL;
}

static void ReadState(void) {
  const char* name = StateFile();
  FILE* f = name ? fopen(name, "r") : NULL;
  if (!f) return;
  char line[4500];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    char* space = strchr(line, ' ');
    if (!space) continue;
    *space = 0;
    const char* v = space + 1;
    long n = strtol(v, NULL, 10);
#define NUM(key, var) \
  if (strcmp(line, key) == 0) var = n;
#define STR(key, var) \
  if (strcmp(line, key) == 0) snprintf(var, sizeof var, "%s", v);
    NUM("load_format", load_format);
    NUM("load_width", load_width);
    NUM("load_height", load_height);
    NUM("load_result", load_result);
    NUM("load_palette", load_palette);
    NUM("save_result", save_result);
    NUM("save_lie", save_lie);
    STR("misbehave", misbehave);
    NUM("load_count", load_count);
    NUM("save_count", save_count);
    NUM("free_count", free_count);
    NUM("free_matched", free_matched);
    STR("last_file", last_file);
    STR("last_ext", last_ext);
    STR("last_options", last_options);
    NUM("last_file_size", last_file_size);
    NUM("save_width", save_width);
    NUM("save_height", save_height);
    NUM("save_bpl", save_bpl);
    NUM("save_format", save_format);
    NUM("save_palette", save_palette);
    NUM("helper_pid", helper_pid);
    if (strcmp(line, "save_sum") == 0) last_save_sum = strtoul(v, NULL, 10);
#undef NUM
#undef STR
  }
  fclose(f);
}

static void WriteState(void) {
  const char* name = StateFile();
  FILE* f = name ? fopen(name, "w") : NULL;
  if (!f) return;
  fprintf(f,
          "load_format %d\nload_width %d\nload_height %d\nload_result %d\nload_palette %d\n"
          "save_result %d\nsave_lie %d\nmisbehave %s\nload_count %d\nsave_count %d\nfree_count %d\n"
          "free_matched %d\nlast_file %s\nlast_ext %s\nlast_options %s\nlast_file_size %ld\n"
          "save_width %ld\nsave_height %ld\nsave_bpl %ld\nsave_format %ld\nsave_palette %ld\n"
          "save_sum %lu\nhelper_pid %ld\n",
          load_format, load_width, load_height, load_result, load_palette, save_result, save_lie,
          misbehave, load_count, save_count, free_count, free_matched, last_file, last_ext,
          last_options, last_file_size, save_width, save_height, save_bpl, save_format,
          save_palette, last_save_sum, helper_pid);
  fclose(f);
}

/* Does what misbehave says, once the call's reports are written. */
__attribute__((unused)) static void Misbehave(const char* when) {
  if (strcmp(misbehave, when) != 0 && strcmp(when, "any") != 0) return;
  if (strcmp(misbehave, "crash") == 0) Crash();
  if (strcmp(misbehave, "abort") == 0) abort();
  if (strcmp(misbehave, "exit") == 0) exit(3);
  if (strcmp(misbehave, "hang") == 0)
    for (;;) pause();
}

/* Copies the strings, cut to fit, because the caller's buffers may be gone when a test asks. The
   attribute quiets the warning in the variant that has neither load nor save. */
__attribute__((unused)) static void Remember(const char* file, const char* ext,
                                             const TImageContainer* image) {
  struct stat st;
  snprintf(last_file, sizeof last_file, "%s", file);
  snprintf(last_ext, sizeof last_ext, "%s", ext);
  snprintf(last_options, sizeof last_options, "%s", image->Options ? image->Options : "(null)");
  last_file_size = stat(file, &st) == 0 ? (long)st.st_size : -1;
}

/* Byte i of the data the plug-in hands over; the tests compute the same. */
__attribute__((unused)) static uint8_t DataByte(size_t i) { return (uint8_t)(i * 3 + 1); }

#if !defined(TEST_VARIANT_NO_VERSION)
TWEENIX_PLUGIN_EXPORT int32_t LibInterfaceVersion(void) { return VERSION; }
#endif

#if !defined(NO_LOAD)
TWEENIX_PLUGIN_EXPORT int32_t LibLoadImage(char* FileName, char* Ext, TImageContainer* Image) {
  ReadState();
  ++load_count;
  Remember(FileName, Ext, Image);
  helper_pid = (long)getpid();
  WriteState();
  Misbehave("any");
  if (load_result != 0) return load_result;
  const int channels = load_format & 0x0F;
  const size_t sample = (load_format & 0xF0) == TIMAGE_16BIT ? 2 : 1;
  size_t size = (size_t)load_width * (size_t)load_height * (size_t)channels * sample;
  if (strcmp(misbehave, "short") == 0) size = 16;
  uint8_t* data = malloc(size ? size : 1);
  if (!data) return TIMAGE_ERROR_DATA;
  for (size_t i = 0; i < size; ++i) data[i] = DataByte(i);
  Image->Width = load_width;
  Image->Height = load_height;
  Image->Format = load_format;
  Image->Data = data;
  Image->Palette = NULL;
  if (load_palette) {
    Image->Palette = malloc(768);
    for (size_t i = 0; i < 768; ++i) Image->Palette[i] = (uint8_t)(255 - i);
  }
  handed_data = data;
  return TIMAGE_OK;
}
#endif

#if !defined(NO_SAVE)
TWEENIX_PLUGIN_EXPORT int32_t LibSaveImage(char* FileName, char* Ext, TImageContainer* Image) {
  ReadState();
  ++save_count;
  Remember(FileName, Ext, Image);
  save_width = Image->Width;
  save_height = Image->Height;
  save_bpl = Image->BytesPerLine;
  save_format = Image->Format;
  save_palette = Image->Palette != NULL;
  const int pixel = Image->Format == TIMAGE_FORMAT_BGR ? 3 : 1;
  unsigned long sum = 0;
  for (int y = 0; y < Image->Height; ++y) {
    const uint8_t* row = (const uint8_t*)Image->Data + (size_t)y * (size_t)Image->BytesPerLine;
    for (int x = 0; x < Image->Width * pixel; ++x) sum += row[x];
  }
  if (Image->Palette)
    for (int i = 0; i < 768; ++i) sum += Image->Palette[i];
  last_save_sum = sum;
  WriteState();
  Misbehave("any");
  if (save_result != 0) return save_result;
  if (save_lie == 1) return TIMAGE_OK;
  if (save_lie == 2) return unlink(FileName) == 0 ? TIMAGE_OK : TIMAGE_ERROR_OPEN;
  FILE* f = fopen(FileName, "wb");
  if (!f) return TIMAGE_ERROR_OPEN;
  fputs("saved by test plug-in\n", f);
  return fclose(f) == 0 ? TIMAGE_OK : TIMAGE_ERROR_CLOSE;
}
#endif

#if !defined(NO_FREE)
TWEENIX_PLUGIN_EXPORT int32_t LibFreeImage(TImageContainer* Image) {
  ReadState();
  ++free_count;
  if (Image->Data == handed_data) ++free_matched;
  free(Image->Data);
  free(Image->Palette);
  Image->Data = NULL;
  Image->Palette = NULL;
  handed_data = NULL;
  WriteState();
  return TIMAGE_OK;
}
#endif

#if defined(TEST_VARIANT_NULL_FILTERS)
TWEENIX_PLUGIN_EXPORT char* LibGetLoadFilter(void) { return NULL; }
TWEENIX_PLUGIN_EXPORT char* LibGetSaveFilter(void) { return NULL; }
#else
TWEENIX_PLUGIN_EXPORT char* LibGetLoadFilter(void) { return (char*)LOAD_FILTER; }
TWEENIX_PLUGIN_EXPORT char* LibGetSaveFilter(void) { return (char*)SAVE_FILTER; }
#endif
