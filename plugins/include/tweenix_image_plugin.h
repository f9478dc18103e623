/* Interface of Tweenix picture plug-ins.
 *
 * A plug-in is a shared library (*.so) that reads and/or writes picture files. Include
 * this header, define the exports below with TWEENIX_PLUGIN_EXPORT and build the library
 * as position-independent code; see plugins/README.md. The header is plain C and also
 * compiles as C++.
 */
#ifndef TWEENIX_IMAGE_PLUGIN_H
#define TWEENIX_IMAGE_PLUGIN_H

#include <stdint.h>

/* Bumped whenever TImageContainer or an export changes its layout or meaning. A library
 * whose LibInterfaceVersion() answers another number is refused. */
#define TWEENIX_PLUGIN_INTERFACE_VERSION 1

/* Result codes of LibLoadImage, LibSaveImage and LibFreeImage. Any other non-zero value
 * is reported with its number. */
#define TIMAGE_OK 0
#define TIMAGE_ERROR_OPEN 2         /* the file cannot be opened or created */
#define TIMAGE_ERROR_DATA 3         /* the file's contents are damaged */
#define TIMAGE_ERROR_PIXEL_FORMAT 4 /* a pixel layout the plug-in does not handle */
#define TIMAGE_ERROR_CLOSE 5        /* the file cannot be completed or closed */

/* TImageContainer.Format: bits 0 to 3 the number of channels, bits 4 to 7 the layout. */
#define TIMAGE_CHANNELS(format) ((format)&0x0F)
#define TIMAGE_INTERLEAVED 0x00 /* bytes, one pixel after the other */
#define TIMAGE_PLANAR 0x10      /* bytes, one whole plane after the other */
#define TIMAGE_16BIT 0x20       /* 16-bit samples in the machine's byte order */

/* What the program reads after a successful LibLoadImage:
 *   0x01 (or 0x11)  8-bit indexed: Palette, or a grey ramp when Palette is NULL
 *   0x21            16-bit grey
 *   0x03            24-bit, each pixel Blue, Green, Red
 *   0x04            32-bit Blue, Green, Red, X: loaded as 24-bit, with a warning
 *   0x12, 0x13      2 or 3 planes: plane 0 Blue, plane 1 Green, plane 2 Red
 *   0x14 to 0x1F    the first 3 planes, with a warning
 * What LibSaveImage is given: 0x01 with a palette, or 0x03. */
#define TIMAGE_FORMAT_INDEXED 0x01
#define TIMAGE_FORMAT_GREY16 0x21
#define TIMAGE_FORMAT_BGR 0x03
#define TIMAGE_FORMAT_BGRX 0x04

typedef struct TImageContainer {
  int32_t Width;        /* pixels */
  int32_t Height;       /* pixels */
  int32_t BytesPerLine; /* set when saving; rows handed over after loading must be packed */
  int32_t Format;       /* see above */
  void* Data;           /* rows from the top down, no padding between rows */
  uint8_t* Palette;     /* 256 entries of Blue, Green, Red (768 bytes), or NULL */
  char* Options;        /* zero-terminated; empty today */
} TImageContainer;

#ifdef __cplusplus
#define TWEENIX_PLUGIN_EXTERN_C extern "C"
#else
#define TWEENIX_PLUGIN_EXTERN_C
#endif
#define TWEENIX_PLUGIN_EXPORT TWEENIX_PLUGIN_EXTERN_C __attribute__((visibility("default")))

/* Required: answers TWEENIX_PLUGIN_INTERFACE_VERSION. */
typedef int32_t (*TLibInterfaceVersion)(void);
/* At least one of these two. FileName is the file to read or write; Ext is its extension
 * in upper case without the dot ("PPM"), the format to use.
 * Loading fills Width, Height, Format, Data and Palette; the memory stays the plug-in's
 * until the program hands the same container to LibFreeImage, which it does after every
 * successful load. Saving only reads through the pointers during the call. */
typedef int32_t (*TLibLoadImage)(char* FileName, char* Ext, TImageContainer* Image);
typedef int32_t (*TLibSaveImage)(char* FileName, char* Ext, TImageContainer* Image);
/* Required. */
typedef int32_t (*TLibFreeImage)(TImageContainer* Image);
/* Optional: dialog filters, "Description|*.a;*.b|Description 2|*.c". The text must stay
 * valid while the library is loaded. Without LibGetSaveFilter the plug-in offers no
 * format for saving; without LibGetLoadFilter none for loading. */
typedef char* (*TLibGetFilter)(void);

#endif /* TWEENIX_IMAGE_PLUGIN_H */
