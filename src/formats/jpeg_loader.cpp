#include "formats/jpeg_loader.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>
// After jpeglib.h: its configuration decides which warnings exist.
#include <jerror.h>

#include "formats/read_whole_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "foundation/progress.h"
#include "foundation/streams.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Even a flat picture costs at least a bit per 8 x 8 block in its first scan, so no real
// file holds more than about 512 pixels per byte: refuse larger claims before allocating
// (libjpeg would otherwise fill a truncated file's missing rows with grey).
constexpr int64_t kFreePixels = int64_t{1} << 24;
constexpr int64_t kPixelsPerByte = 1024;
constexpr long kMaxLibraryMemory = 512L * 1024 * 1024;

// A legitimate progressive file has a dozen scans; thousands only make the decoder run
// through the whole picture again and again.
constexpr int kMaxScans = 500;

// libjpeg reports fatal errors by calling error_exit, which must not return: we jump back
// to the setjmp in the one function that drives the library. That function keeps no
// object with a destructor, so the jump skips nothing. The progress monitor jumps the
// same way when a file has too many scans.
struct TErrorManager {
  jpeg_error_mgr pub;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  int code;
  int damage;  // first warning that the picture's data is damaged, 0 when none
  char text[JMSG_LENGTH_MAX];
};

TErrorManager* Manager(j_common_ptr cinfo) { return reinterpret_cast<TErrorManager*>(cinfo->err); }

void ErrorExit(j_common_ptr cinfo) {
  auto* err = Manager(cinfo);
  err->code = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, err->text);
  longjmp(err->jump, 1);
}

void SilentMessage(j_common_ptr) {}

void MonitorScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* err = Manager(cinfo);
  err->code = -1;
  std::snprintf(err->text, sizeof err->text, "%s",
                FmtLoadStr(sJPEGTooManyScans, kMaxScans).c_str());
  longjmp(err->jump, 1);
}

// libjpeg goes on after these warnings, filling what it could not decode with grey or
// with wrong blocks; the picture is kept and the damage reported.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = Manager(cinfo);
  ++err->pub.num_warnings;
  switch (err->pub.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      if (err->damage == 0) err->damage = err->pub.msg_code;
      break;
    default:
      break;
  }
}

void InitErrors(TErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = SilentMessage;
  err.pub.emit_message = EmitMessage;
  err.progress = {};
  err.progress.progress_monitor = MonitorScans;
  err.code = 0;
  err.damage = 0;
  err.text[0] = '\0';
}

// libjpeg's own text after the message number ("JPEG error #53: Bogus marker length").
[[noreturn]] void RaiseJpegError(const TErrorManager& err) {
  if (err.code < 0) throw ELinearBitmap(err.text);
  throw ELinearBitmap(FmtLoadStr(sJPEGError, err.code, err.text));
}

// Bytes of comments and application data (APPn, COM) before the first scan: they hold no
// pixels, so they do not count when a header's size is weighed against the data.
size_t MetadataBytes(const uint8_t* data, size_t size) {
  size_t pos = 2, total = 0;
  while (pos + 4 <= size && data[pos] == 0xFF) {
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
    const size_t length = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
    if (length < 2) break;
    if (marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF))
      total += std::min(length + 2, size - pos);
    pos += length + 2;
  }
  return total;
}

// What the decoder reports besides libjpeg's own errors.
struct TDecodeResult {
  int code = 0;              // libjpeg message code, 0 when none
  std::exception_ptr other;  // an error of ours raised in between
  long libraryMemory = 0;    // what the library was allowed
};

// A picture with several scans is decoded from a buffer of all its coefficients, two
// bytes for each sample of each component (up to 8 bytes a pixel, three times the
// picture's own size). The picture has already passed the size limit, so the library may
// have what this one needs besides its usual allowance.
long LibraryMemoryFor(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return kMaxLibraryMemory;
  int64_t coefficients = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const int64_t h = std::max(1, comp.h_samp_factor), v = std::max(1, comp.v_samp_factor);
    const int64_t columns = (comp.width_in_blocks + h - 1) / h * h;
    const int64_t rows = (comp.height_in_blocks + v - 1) / v * v;
    coefficients += columns * rows * DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
  }
  return static_cast<long>(kMaxLibraryMemory + coefficients);
}

// Prepares Bitmap for the decoded rows; C++ errors are caught and handed back.
bool PrepareBitmap(j_decompress_ptr cinfo, size_t dataSize, TLinearBitmap& bmp,
                   TDecodeResult& result) {
  try {
    const int64_t w = cinfo->output_width, h = cinfo->output_height;
    if (w * h > std::max<int64_t>(kFreePixels, static_cast<int64_t>(dataSize) * kPixelsPerByte))
      throw ELinearBitmap(FmtLoadStr(sPictureTooLargeForFile, "JPEG", static_cast<int>(w),
                                     static_cast<int>(h), static_cast<int>(dataSize)));
    CheckPictureSize("JPEG", w, h);
    if (cinfo->out_color_space == JCS_GRAYSCALE) {
      bmp.New(static_cast<int>(w), static_cast<int>(h), pf8bit);
      *bmp.Palette = GrayPal;
    } else {
      bmp.New(static_cast<int>(w), static_cast<int>(h), pf24bit);
    }
    return true;
  } catch (...) {
    result.other = std::current_exception();
    return false;
  }
}

// CMYK rows (Adobe files store them inverted) to Blue, Green, Red.
void CmykToBgr(const JSAMPLE* cmyk, uint8_t* bgr, int width, bool inverted) {
  for (int x = 0; x < width; ++x) {
    int c = cmyk[x * 4], m = cmyk[x * 4 + 1], y = cmyk[x * 4 + 2], k = cmyk[x * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    bgr[x * 3] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[x * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[x * 3 + 2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

void Decode(j_decompress_ptr cinfo, TErrorManager* err, const uint8_t* data, size_t size,
            TLinearBitmap* bmp, TDecodeResult* result) {
  if (setjmp(err->jump)) {
    result->code = err->code;
    return;
  }
  cinfo->mem->max_memory_to_use = kMaxLibraryMemory;
  cinfo->progress = &err->progress;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  cinfo->quantize_colors = FALSE;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (cinfo->num_components == 1)
    cinfo->out_color_space = JCS_GRAYSCALE;
  else if (cmyk)
    cinfo->out_color_space = JCS_CMYK;
  else
    cinfo->out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(cinfo);
  if (!PrepareBitmap(cinfo, size - MetadataBytes(data, size), *bmp, *result))
    return;  // jpeg_destroy by the caller
  result->libraryMemory = LibraryMemoryFor(cinfo);
  cinfo->mem->max_memory_to_use = result->libraryMemory;
  jpeg_start_decompress(cinfo);
  // The library's own pool holds the CMYK row, so a jump out frees it too.
  JSAMPARRAY cmykRow = cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                          JPOOL_IMAGE, cinfo->output_width * 4, 1)
                            : nullptr;
  while (cinfo->output_scanline < cinfo->output_height) {
    const int y = static_cast<int>(cinfo->output_scanline);
    if (y % 256 == 0) {
      // The hook may stop the reading; its error passes by libjpeg, which must be destroyed.
      try {
        ShowProgress(static_cast<int>(int64_t{y} * 100 / cinfo->output_height));
      } catch (...) {
        result->other = std::current_exception();
        return;
      }
    }
    JSAMPROW row = cmyk ? cmykRow[0] : bmp->ScanLine(y);
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
      // Never hand out rows that were not decoded.
      result->other = std::make_exception_ptr(ELinearBitmap(LoadStr(sErrorInBitmapData)));
      return;
    }
    if (cmyk) CmykToBgr(cmykRow[0], bmp->ScanLine(y), bmp->Width, cinfo->saw_Adobe_marker);
  }
  jpeg_finish_decompress(cinfo);
}

struct TEncodeInput {
  const TLinearBitmap* bmp;
  bool grey;
  std::vector<uint8_t>* row;  // prepared outside: one row in the input layout
};

void FillRow(const TEncodeInput& in, int y) {
  const TLinearBitmap& b = *in.bmp;
  const uint8_t* src = b.ScanLine(y);
  uint8_t* dst = in.row->data();
  for (int x = 0; x < b.Width; ++x) {
    switch (b.PixelFormat) {
      case pf8bit:
        if (in.grey) {
          dst[x] = src[x];
        } else {
          const auto& e = (*b.Palette)[src[x]];
          dst[x * 3] = e[0], dst[x * 3 + 1] = e[1], dst[x * 3 + 2] = e[2];
        }
        break;
      case pf16bit:
        dst[x] = src[x * 2 + 1];
        break;
      case pf24bit:
        if (in.grey)
          dst[x] = src[x * 3];
        else
          dst[x * 3] = src[x * 3], dst[x * 3 + 1] = src[x * 3 + 1], dst[x * 3 + 2] = src[x * 3 + 2];
        break;
      default:  // pf32bit: the fourth byte is dropped
        dst[x * 3] = src[x * 4], dst[x * 3 + 1] = src[x * 4 + 1], dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
}

int Encode(j_compress_ptr cinfo, TErrorManager* err, const TEncodeInput* in, unsigned char** out,
           unsigned long* outSize) {
  if (setjmp(err->jump)) return err->code ? err->code : -1;
  jpeg_mem_dest(cinfo, out, outSize);
  cinfo->image_width = static_cast<JDIMENSION>(in->bmp->Width);
  cinfo->image_height = static_cast<JDIMENSION>(in->bmp->Height);
  cinfo->input_components = in->grey ? 1 : 3;
  cinfo->in_color_space = in->grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, JPEGQuality, TRUE);
  if (in->grey) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
  cinfo->dct_method = JDCT_ISLOW;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    FillRow(*in, static_cast<int>(cinfo->next_scanline));
    JSAMPROW row = in->row->data();
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return 0;
}

}  // namespace

bool TJPEGLoader::CanLoad(const std::string& Ext) {
  return Ext == "JPG" || Ext == "JPEG" || Ext == "JPE";
}

bool TJPEGLoader::CanSave(const std::string& Ext) { return Ext == "JPG" || Ext == "JPEG"; }

std::string TJPEGLoader::GetLoadFilter() {
  return LoadStr(sJPEGDescription) + " (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe";
}

std::string TJPEGLoader::GetSaveFilter() { return LoadStr(sJPEGDescription) + " (*.jpg)|*.jpg"; }

void TJPEGLoader::LoadFromStream(TBaseStream& Stream, const std::string&, TLinearBitmap& Bitmap) {
  const std::vector<uint8_t> data = ReadWholeStream(Stream);
  jpeg_decompress_struct cinfo;
  TErrorManager err;
  InitErrors(err);
  cinfo.err = &err.pub;
  jpeg_create_decompress(&cinfo);
  TDecodeResult result;
  Decode(&cinfo, &err, data.data(), data.size(), &Bitmap, &result);
  jpeg_destroy_decompress(&cinfo);
  if (result.other || result.code != 0) {
    // A fatal error leaves no half-decoded picture that a caller could take for a
    // damaged but readable one.
    Bitmap = TLinearBitmap();
    if (result.other) std::rethrow_exception(result.other);
    // The library has no files to swap to: name the size rather than its error.
    if (result.code == JERR_NO_BACKING_STORE)
      throw ELinearBitmap(FmtLoadStr(sJPEGNeedsTooMuchMemory, static_cast<int>(cinfo.output_width),
                                     static_cast<int>(cinfo.output_height),
                                     static_cast<long long>(result.libraryMemory >> 20)));
    RaiseJpegError(err);
  }
  if (!Bitmap.Present) throw ELinearBitmap(LoadStr(sErrorInBitmapData));
  // The picture stays loaded: callers that can show a damaged picture show it with this.
  if (err.damage == JWRN_JPEG_EOF) throw ELinearBitmap(LoadStr(sJPEGEndsEarly));
  if (err.damage != 0) throw ELinearBitmap(FmtLoadStr(sJPEGDamaged, err.damage));
}

void TJPEGLoader::SaveToStream(TBaseStream& Stream, const std::string&,
                               const TLinearBitmap& Bitmap) {
  const TPixelFormat pf = Bitmap.PixelFormat;
  if (!Bitmap.Present || (pf != pf8bit && pf != pf16bit && pf != pf24bit && pf != pf32bit))
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  std::vector<uint8_t> row;
  TEncodeInput in{&Bitmap, Bitmap.IsGrayScale(), &row};
  row.resize(static_cast<size_t>(Bitmap.Width) * (in.grey ? 1 : 3));

  jpeg_compress_struct cinfo;
  TErrorManager err;
  InitErrors(err);
  cinfo.err = &err.pub;
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const int code = Encode(&cinfo, &err, &in, &out, &outSize);
  jpeg_destroy_compress(&cinfo);
  struct FreeOut {
    unsigned char* p;
    ~FreeOut() { std::free(p); }
  } freeOut{out};
  if (code != 0) RaiseJpegError(err);
  Stream.Write(out, static_cast<int32_t>(outSize));
}

TJPEGLoader& JPEGLoader() {
  static TJPEGLoader loader;
  return loader;
}

}  // namespace tweenix
