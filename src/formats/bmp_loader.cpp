/*
 * Connects the bitmap decoder and writer to the handler interface: loading gathers the whole
 * stream in memory, since the decoder works on a span, and saving writes through a buffer.
 */
#include "formats/bmp_loader.h"

#include "formats/bmp_decoder.h"
#include "formats/bmp_writer.h"
#include "formats/read_whole_stream.h"
#include "foundation/buffered_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

bool TBMPLoader::CanLoad(const std::string& Ext) { return Ext == "BMP"; }

bool TBMPLoader::CanSave(const std::string& Ext) { return Ext == "BMP"; }

std::string TBMPLoader::GetLoadFilter() { return LoadStr(sBMPDescription) + " (*.bmp)|*.bmp"; }

void TBMPLoader::LoadFromStream(TBaseStream& Stream, const std::string&, TLinearBitmap& Bitmap) {
  const std::vector<uint8_t> data = ReadWholeStream(Stream);
  DecodeBMPFile(data, Bitmap);
}

void TBMPLoader::SaveToStream(TBaseStream& Stream, const std::string&, const TLinearBitmap& Bitmap) {
  TBufferedStream out(0, -1, &Stream);
  WriteBMP(out, Bitmap);
  // Hands on what is still buffered before returning, so a write error surfaces within the save.
  out.Flush();
}

TBMPLoader& BMPLoader() {
  static TBMPLoader loader;
  return loader;
}

}  // namespace tweenix
