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
/* Leaves out LibSaveImage while LibGetSaveFilter still answers SAVE_FILTER, so this variant offers
   a file type for saving with no export to write it. */
#define NO_SAVE 1
#define LOAD_FILTER "Load only (*.tlo)|*.tlo"
#define SAVE_FILTER "Offered for saving (*.tso)|*.tso"
#else
/* Name and pattern list alternate, split by |, with ; between the patterns of one entry. The .tiff
   pattern appears for loading only, so the two filters differ. */
#define LOAD_FILTER "Test pictures (*.tst,*.tiff)|*.tst;*.tiff|Fake PNG (*.png)|*.png"
#define SAVE_FILTER "Test pictures (*.tst)|*.tst|Fake PNG (*.png)|*.png"
#endif
#if defined(TEST_VARIANT_NO_FREE)
/* Without LibFreeImage no export here gives back the buffers LibLoadImage allocates, and
   free_count stays 0. */
#define NO_FREE 1
#endif
#if defined(TEST_VARIANT_NO_LOAD_SAVE)
#define NO_LOAD 1
#define NO_SAVE 1
#endif
#if defined(TEST_VARIANT_OTHER_VERSION)
/* One above the header's number, so the reported version differs from it whatever that number is. */
#define VERSION (TWEENIX_PLUGIN_INTERFACE_VERSION + 1)
#else
#define VERSION TWEENIX_PLUGIN_INTERFACE_VERSION
#endif

#if defined(TEST_VARIANT_CRASH) || defined(TEST_VARIANT_EXIT) || defined(TEST_VARIANT_HANG)
/* A constructor runs while the library is being loaded, before the caller can look up any export,
   so the damage happens inside the load call itself. */
__attribute__((constructor)) static void Misbehave(void) {
#if defined(TEST_VARIANT_CRASH)
  raise(SIGSEGV);
#elif defined(TEST_VARIANT_EXIT)
  exit(3);
#else
  /* pause() returns once a signal has been handled, so the loop is what keeps the load from ever
     finishing. */
  for (;;) pause();
#endif
}
#endif

/* What the next load answers. */
static int32_t load_format = TIMAGE_FORMAT_BGR, load_width = 3, load_height = 2;
/* A load_result other than 0 is returned as it stands and the container stays untouched;
   load_palette is only a flag. */
static int32_t load_result = 0, load_palette = 0;
static int32_t save_result = 0;
/* What happened. */
static int load_count = 0, save_count = 0, free_count = 0, free_matched = 0;
static void* handed_data = NULL;
static char last_file[4096], last_ext[300], last_options[64];
static long last_file_size = -1;
/* A shallow copy: its pointers still refer to the caller's memory and are good only as long as the
   caller keeps that. Pixel checks therefore use last_save_sum, taken during the call. */
static TImageContainer last_save;
static uint32_t last_save_sum = 0;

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

/* The settings hold for all later loads until set again. The counters have no reset, so a test
   that shares the library must compare before and after. */
TWEENIX_PLUGIN_EXPORT void TestSetLoad(int32_t format, int32_t width, int32_t height,
                                       int32_t result, int32_t palette) {
  load_format = format;
  load_width = width;
  load_height = height;
  load_result = result;
  load_palette = palette;
}
TWEENIX_PLUGIN_EXPORT void TestSetSaveResult(int32_t result) { save_result = result; }
TWEENIX_PLUGIN_EXPORT int TestLoadCount(void) { return load_count; }
TWEENIX_PLUGIN_EXPORT int TestSaveCount(void) { return save_count; }
TWEENIX_PLUGIN_EXPORT int TestFreeCount(void) { return free_count; }
/* Frees that got back the very data the last load handed over. */
TWEENIX_PLUGIN_EXPORT int TestFreeMatched(void) { return free_matched; }
TWEENIX_PLUGIN_EXPORT const char* TestLastFile(void) { return last_file; }
TWEENIX_PLUGIN_EXPORT const char* TestLastExt(void) { return last_ext; }
TWEENIX_PLUGIN_EXPORT const char* TestLastOptions(void) { return last_options; }
/* Size of the named file while the call ran, -1 when it did not exist. */
TWEENIX_PLUGIN_EXPORT long TestLastFileSize(void) { return last_file_size; }
TWEENIX_PLUGIN_EXPORT const TImageContainer* TestLastSave(void) { return &last_save; }
/* Sum of every pixel byte (rows of Width pixels) and palette byte the last save was given. */
TWEENIX_PLUGIN_EXPORT uint32_t TestLastSaveSum(void) { return last_save_sum; }

#if !defined(TEST_VARIANT_NO_VERSION)
TWEENIX_PLUGIN_EXPORT int32_t LibInterfaceVersion(void) { return VERSION; }
#endif

#if !defined(NO_LOAD)
TWEENIX_PLUGIN_EXPORT int32_t LibLoadImage(char* FileName, char* Ext, TImageContainer* Image) {
  ++load_count;
  Remember(FileName, Ext, Image);
  if (load_result != 0) return load_result;
  /* The low four bits of the format are taken as the channel count, the next four as the sample
     size. Three one-byte channels at 3 x 2 need 18 bytes. */
  const int channels = load_format & 0x0F;
  const size_t sample = (load_format & 0xF0) == TIMAGE_16BIT ? 2 : 1;
  const size_t size = (size_t)load_width * (size_t)load_height * (size_t)channels * sample;
  /* malloc(0) may return NULL, which would look like a failed allocation, so an empty picture asks
     for one byte. */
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
    /* The cast wraps modulo 256, so the bytes run 255 down to 0 three times over. */
    for (size_t i = 0; i < 768; ++i) Image->Palette[i] = (uint8_t)(255 - i);
  }
  handed_data = data;
  return TIMAGE_OK;
}
#endif

#if !defined(NO_SAVE)
TWEENIX_PLUGIN_EXPORT int32_t LibSaveImage(char* FileName, char* Ext, TImageContainer* Image) {
  ++save_count;
  Remember(FileName, Ext, Image);
  last_save = *Image;
  const int pixel = Image->Format == TIMAGE_FORMAT_BGR ? 3 : 1;
  uint32_t sum = 0;
  for (int y = 0; y < Image->Height; ++y) {
    /* Steps by BytesPerLine but sums only the pixel bytes, so row padding does not change the
       result. */
    const uint8_t* row = (const uint8_t*)Image->Data + (size_t)y * (size_t)Image->BytesPerLine;
    for (int x = 0; x < Image->Width * pixel; ++x) sum += row[x];
  }
  if (Image->Palette)
    for (int i = 0; i < 768; ++i) sum += Image->Palette[i];
  last_save_sum = sum;
  /* Comes after the sum, so a save told to fail is still recorded but creates no file. */
  if (save_result != 0) return save_result;
  FILE* f = fopen(FileName, "wb");
  if (!f) return TIMAGE_ERROR_OPEN;
  fputs("saved by test plug-in\n", f);
  /* Buffered text may reach the disk only in fclose, so a late write error shows up here. */
  return fclose(f) == 0 ? TIMAGE_OK : TIMAGE_ERROR_CLOSE;
}
#endif

#if !defined(NO_FREE)
TWEENIX_PLUGIN_EXPORT int32_t LibFreeImage(TImageContainer* Image) {
  ++free_count;
  /* Must compare before the pointers are cleared below. */
  if (Image->Data == handed_data) ++free_matched;
  free(Image->Data);
  free(Image->Palette);
  Image->Data = NULL;
  Image->Palette = NULL;
  handed_data = NULL;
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
