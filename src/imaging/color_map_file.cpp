/*
 * Moves a colour map between memory and a 256-byte stream or file. SaveMap wraps WriteMap in a
 * TSafeFile and commits only once the write has returned; LoadMap checks the file size before it
 * hands the stream to ReadMap.
 */
#include "imaging/color_map_file.h"

#include "foundation/file_stream.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr int32_t kMapBytes = 256;

}  // namespace

void WriteMap(const TColorMap& map, TBaseStream& stream) { stream.Write(map.data(), kMapBytes); }

void ReadMap(TColorMap& map, TBaseStream& stream) {
  // Read aside so that a short stream leaves the caller's map untouched.
  TColorMap read;
  // The caller's transfer setting is kept here and put back on both the normal and the throwing
  // path.
  const bool exact = stream.ExactTransfer;
  stream.SetExactTransfer(true);
  try {
    stream.Read(read.data(), kMapBytes);
  } catch (...) {
    stream.SetExactTransfer(exact);
    throw;
  }
  stream.SetExactTransfer(exact);
  map = read;
}

void SaveMap(const TColorMap& map, const std::string& fileName) {
  TSafeFile file(fileName);
  WriteMap(map, file.Stream());
  file.Commit();
}

void LoadMap(TColorMap& map, const std::string& fileName) {
  TFileStream stream(fileName, fsmRead + fsmShareRead);
  const int32_t size = stream.Size();
  if (size != kMapBytes) throw EInOutError(FmtLoadStr(sColorMapFileSize, fileName.c_str(), size));
  ReadMap(map, stream);
}

}  // namespace tweenix
