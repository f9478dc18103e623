/*
 * Routes metafile data between streams and the playback and writer functions. Loading reads the
 * whole stream into memory, picks the player by inspecting the bytes and lets it fill the bitmap,
 * then reduces pictures with few colours to 8 bits. Saving builds the complete file in memory
 * before the first write to the stream.
 */
#include "formats/metafile_loader.h"

#include <algorithm>
#include <cctype>

#include "formats/metafile_playback.h"
#include "formats/metafile_writer.h"
#include "formats/read_whole_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/streams.h"
#include "foundation/texts.h"
#include "imaging/color_reduction.h"
#include "imaging/grey_conversion.h"

namespace tweenix {

namespace {

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

}  // namespace

bool TWMFLoader::CanLoad(const std::string& Ext) { return Ext == "WMF" || Ext == "EMF"; }

bool TWMFLoader::CanSave(const std::string& Ext) { return Ext == "WMF" || Ext == "EMF"; }

std::string TWMFLoader::GetLoadFilter() {
  return LoadStr(sWMFDescription) + " (*.wmf,*.emf)|*.wmf;*.emf";
}

std::string TWMFLoader::GetSaveFilter() {
  return LoadStr(sEMFDescription) + " (*.emf)|*.emf|" + LoadStr(sWMFDescription) + " (*.wmf)|*.wmf";
}

void TWMFLoader::LoadFromStream(TBaseStream& Stream, const std::string&, TLinearBitmap& Bitmap) {
  const std::vector<uint8_t> data = ReadWholeStream(Stream);
  // The size test comes first so that both reads stay inside the data. Whatever fails it, empty
  // input included, goes to the old-style player.
  if (data.size() >= 44 && Le32(data, 0) == 1 && Le32(data, 40) == 0x464D4520)
    PlayEnhancedMetafile(data, BackgroundColor, Bitmap);
  else
    PlayWindowsMetafile(data, BackgroundColor, Bitmap);
  if (CountColors(Bitmap) < 257) {
    if (Bitmap.IsGrayScale())
      ConvertToGrey(Bitmap);
    else
      ConvertToPalette(Bitmap, nullptr);
  }
}

void TWMFLoader::SaveToStream(TBaseStream& Stream, const std::string& Ext,
                              const TLinearBitmap& Bitmap) {
  // An empty extension selects WMF, and lower case "emf" works too.
  const bool enhanced = !Ext.empty() && std::toupper(static_cast<unsigned char>(Ext[0])) == 'E';
  const std::vector<uint8_t> bytes =
      enhanced ? WriteEnhancedMetafile(Bitmap) : WriteWindowsMetafile(Bitmap);
  // Stream.Write takes a 32-bit signed count, so 2.5 GiB goes out as two full chunks and one half.
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t at = 0; at < bytes.size(); at += kChunk)
    Stream.Write(bytes.data() + at, static_cast<int32_t>(std::min(kChunk, bytes.size() - at)));
}

TWMFLoader& WMFLoader() {
  static TWMFLoader loader;
  return loader;
}

}  // namespace tweenix
