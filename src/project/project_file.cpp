#include "project/project_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"
#include "foundation/input_file.h"
#include "foundation/lz77_stream.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr uint8_t kSignature[3] = {'T', 'W', 'X'};
constexpr uint8_t kVersion = 1;
// Projects with timing curves; a project with the classic timing stays version 1.
constexpr uint8_t kTimingVersion = 2;

// The reader's message, with what is wrong for those that name the file.
[[noreturn]] void BadFile(const std::string& reason) {
  throw EProjectDamaged(LoadStr(sErrorReadingFile), reason);
}

void ReadExact(TBaseStream& in, void* buffer, int32_t count) {
  const std::string short_read = LoadStr(sReadLessThanExpected);
  try {
    if (count > 0 && in.Read(buffer, count) != count) throw EInOutError(short_read);
  } catch (const EInOutError& e) {
    // An exact stream says so itself; either way the file ends early.
    if (e.Message() == short_read) throw EProjectDamaged(short_read, LoadStr(sProjectEndsEarly));
    throw;
  }
}

int32_t GetI32(const uint8_t* p) {
  // Lowest byte first, whatever the machine's own order: 2C 01 00 00 gives 300. The unsigned casts
  // keep a high top byte from being shifted into a sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

int32_t ReadI32(TBaseStream& in) {
  uint8_t b[4];
  ReadExact(in, b, 4);
  return GetI32(b);
}

void PutI32(std::vector<uint8_t>& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutName(std::vector<uint8_t>& out, const std::string& name) {
  PutI32(out, static_cast<int32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

void PutF64(std::vector<uint8_t>& out, double value) {
  uint64_t v;
  std::memcpy(&v, &value, 8);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

double ReadF64(TBaseStream& in) {
  uint8_t b[8];
  ReadExact(in, b, 8);
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | b[k];
  double value;
  std::memcpy(&value, &v, 8);
  return value;
}

// A curve: its preset byte; a custom curve then its point count and each point's x and y.
void PutCurve(std::vector<uint8_t>& out, const TTimingCurve& curve) {
  out.push_back(static_cast<uint8_t>(curve.Preset));
  if (curve.Preset != tcCustom) return;
  PutI32(out, static_cast<int32_t>(curve.Points.size()));
  for (const TTimingPoint& p : curve.Points) {
    PutF64(out, p.X);
    PutF64(out, p.Y);
  }
}

TTimingCurve ReadCurve(TBaseStream& in, int which) {
  auto damaged = [which](int why) {
    BadFile(FmtLoadStr(sDamagedTimingCurve, LoadStr(which).c_str(), LoadStr(why).c_str()));
  };
  TTimingCurve curve;
  uint8_t preset;
  ReadExact(in, &preset, 1);
  curve.Preset = preset;
  if (curve.Preset > tcCustom) damaged(sCurveUnknownPreset);
  if (curve.Preset == tcCustom) {
    const int32_t count = ReadI32(in);
    if (count < 2 || count > MaxCurvePoints) damaged(sCurvePointCount);
    curve.Points.resize(static_cast<size_t>(count));
    for (TTimingPoint& p : curve.Points) {
      p.X = ReadF64(in);
      p.Y = ReadF64(in);
    }
  }
  int why = 0;
  if (!ValidTimingCurve(curve, &why)) damaged(why);
  return curve;
}

std::string ReadName(TBaseStream& in, int32_t length, int image) {
  if (length < 0) BadFile(FmtLoadStr(sProjectNegativeName, image, length));
  if (length > MaxProjectNameLength)
    BadFile(FmtLoadStr(sProjectLongName, image, length, MaxProjectNameLength));
  std::string name(static_cast<size_t>(length), '\0');
  ReadExact(in, name.data(), length);
  return name;
}

std::string ResolveAndOpen(const std::string& stored, const std::string& folder, int image,
                           const TOpenProjectImage& openImage) {
  const std::string name = ResolveImageName(stored, folder);
  if (!name.empty() && openImage) openImage(image, name);
  return name;
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  // With an error_code, a path that cannot be examined counts as absent instead of throwing.
  const auto status = std::filesystem::status(name, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Sets a stream's ExactTransfer back to what it was when the scope ends.
class ExactGuard {
 public:
  explicit ExactGuard(TBaseStream& s) : stream_(s), was_(s.ExactTransfer) {}
  ~ExactGuard() {
    // Nothing may leave a destructor: during unwinding a second exception would end the program.
    try {
      if (stream_.ExactTransfer != was_) stream_.SetExactTransfer(was_);
    } catch (...) {
    }
  }
  ExactGuard(const ExactGuard&) = delete;
  ExactGuard& operator=(const ExactGuard&) = delete;

 private:
  TBaseStream& stream_;
  bool was_;
};

}  // namespace

std::string ProjectFolder(const std::string& ProjectFileName) {
  return std::filesystem::path(ProjectFileName).parent_path().string();
}

std::string ResolveImageName(const std::string& StoredName, const std::string& Folder) {
  if (StoredName.empty()) return {};
  std::string name = StoredName;
  if (name.find_first_of("/\\") == std::string::npos) name = JoinFolder(Folder, name);
  if (!FileExists(name)) {
    // Projects made elsewhere: the pictures may lie beside the project file. When they
    // do not, the stored place is the one to name in the error.
    const size_t cut = StoredName.find_last_of("\\:/");
    // With the folder proj, a stored C:\pics\a.bmp is tried as proj/a.bmp.
    const std::string last = cut == std::string::npos ? StoredName : StoredName.substr(cut + 1);
    const std::string beside = JoinFolder(Folder, last);
    if (FileExists(beside)) name = beside;
  }
  return name;
}

void WriteAnimDef(TBaseStream& Stream, const TAnimDef& AnimDef, const std::string& Name1,
                  const std::string& Name2) {
  for (const std::string* name : {&Name1, &Name2})
    if (name->size() > static_cast<size_t>(MaxProjectNameLength))
      throw EInOutError(FmtLoadStr(sProjectNameTooLong, static_cast<int>(name->size()),
                                   static_cast<int>(MaxProjectNameLength)));
  const int32_t count = std::clamp<int32_t>(
      AnimDef.PointCount, 0,
      std::min<int32_t>(MaxPoints, static_cast<int32_t>(AnimDef.Points.size())));

  std::vector<uint8_t> body;
  PutName(body, Name1);
  PutName(body, Name2);
  PutI32(body, count);
  for (int32_t i = 0; i < count; ++i) {
    const TPointPair& p = AnimDef.Points[static_cast<size_t>(i)];
    PutI32(body, p.X1);
    PutI32(body, p.Y1);
    PutI32(body, p.X2);
    PutI32(body, p.Y2);
  }
  PutI32(body, AnimDef.Frames);
  PutI32(body, AnimDef.AnimType);
  body.push_back(1);  // marker
  body.push_back(AnimDef.Antialias ? 1 : 0);
  body.push_back(AnimDef.Accelerate ? 1 : 0);
  // Readers that know only the flags stop before this byte, so it is written only when
  // it says something: an exact project's file stays as it always was.
  const bool timing = !AnimDef.ShapeCurve.IsDefault() || !AnimDef.ColourCurve.IsDefault();
  int why = 0;
  for (const TTimingCurve* curve : {&AnimDef.ShapeCurve, &AnimDef.ColourCurve})
    if (!ValidTimingCurve(*curve, &why))
      throw EInOutError(FmtLoadStr(sInvalidTimingCurve, LoadStr(why).c_str()));
  if (timing) {
    // Version 2 always has the quality byte, then the shape curve and the colour curve.
    body.push_back(static_cast<uint8_t>(AnimDef.Quality == rqSmooth ? rqSmooth : rqExact));
    PutCurve(body, AnimDef.ShapeCurve);
    PutCurve(body, AnimDef.ColourCurve);
  } else if (AnimDef.Quality == rqSmooth) {
    body.push_back(static_cast<uint8_t>(rqSmooth));
  }

  const uint8_t head[4] = {kSignature[0], kSignature[1], kSignature[2],
                           timing ? kTimingVersion : kVersion};
  if (Stream.Write(head, 4) != 4) throw EInOutError(FmtLoadStr(sErrorWritingStream, ""));
  TLZ77Stream packer(&Stream, ProjectLZ77Bits);
  const auto size = static_cast<int32_t>(body.size());
  if (packer.Write(body.data(), size) != size)
    throw EInOutError(FmtLoadStr(sErrorWritingStream, ""));
  packer.Flush();
}

void SaveAnimDef(const TAnimDef& AnimDef, const std::string& FileName, const std::string& Name1,
                 const std::string& Name2) {
  TSafeFile file(FileName);
  {
    // The inner block ends the buffer's life before Commit, so it no longer refers to
    // file.Stream() when the file is committed. An exception on the way skips Commit.
    TBufferedStream buffered(0, -1, &file.Stream());
    WriteAnimDef(buffered, AnimDef, Name1, Name2);
    buffered.Flush();
  }
  file.Commit();
}

TProjectImages ReadAnimDef(TBaseStream& Stream, TAnimDef& AnimDef,
                           const std::string& ProjectFileName, const TOpenProjectImage& OpenImage) {
  AnimDef.InitAnimDef();
  const std::string folder = ProjectFolder(ProjectFileName);
  ExactGuard restore(Stream);
  TProjectImages result;

  uint8_t head[4];
  ReadExact(Stream, head, 4);
  std::unique_ptr<TLZ77Stream> unpacker;
  TBaseStream* in = &Stream;
  int32_t nameLength1 = 0;
  if (head[3] == 0) {
    // The old uncompressed layout: these 4 bytes are the first name's length.
    nameLength1 = GetI32(head);
  } else if (head[3] == kVersion || head[3] == kTimingVersion) {
    if (std::memcmp(head, kSignature, 3) != 0) BadFile(LoadStr(sProjectBadSignature));
    unpacker = std::make_unique<TLZ77Stream>(&Stream, ProjectLZ77Bits);
    in = unpacker.get();
  } else {
    BadFile(LoadStr(sProjectBadSignature));
  }

  // A version-2 file holds every field, so any part missing is damage, not an old layout.
  try {
    if (unpacker) nameLength1 = ReadI32(*in);
    result.StoredName1 = ReadName(*in, nameLength1, 1);
    result.Name1 = ResolveAndOpen(result.StoredName1, folder, 1, OpenImage);
    result.StoredName2 = ReadName(*in, ReadI32(*in), 2);
    result.Name2 = ResolveAndOpen(result.StoredName2, folder, 2, OpenImage);

    const int32_t count = ReadI32(*in);
    if (count < 0) BadFile(FmtLoadStr(sProjectNegativeCount, count));
    AnimDef.PointCount = std::min<int32_t>(count, MaxPoints);
    std::vector<uint8_t> points(static_cast<size_t>(AnimDef.PointCount) * 16);
    ReadExact(*in, points.data(), static_cast<int32_t>(points.size()));
    for (int32_t i = 0; i < AnimDef.PointCount; ++i) {
      const uint8_t* p = points.data() + static_cast<size_t>(i) * 16;
      AnimDef.Points[static_cast<size_t>(i)] = {GetI32(p), GetI32(p + 4), GetI32(p + 8),
                                                GetI32(p + 12)};
    }
    // Pairs beyond the capacity are passed over, never taken for the settings after them;
    // a damaged count runs into the end of the file.
    for (int64_t rest = (static_cast<int64_t>(count) - AnimDef.PointCount) * 16; rest > 0;) {
      const auto chunk =
          static_cast<int32_t>(std::min<int64_t>(rest, static_cast<int64_t>(points.size())));
      ReadExact(*in, points.data(), chunk);
      rest -= chunk;
    }
    AnimDef.Frames = ReadI32(*in);
    AnimDef.AnimType = ReadI32(*in);

    if (head[3] == kTimingVersion) {
      // Version 2 holds every field: nothing may be missing.
      uint8_t flags[4];
      ReadExact(*in, flags, 4);
      AnimDef.Antialias = flags[1] != 0;
      AnimDef.Accelerate = flags[2] != 0;
      if (flags[3] == rqSmooth) AnimDef.Quality = rqSmooth;
      AnimDef.ShapeCurve = ReadCurve(*in, sShapeCurveWhat);
      AnimDef.ColourCurve = ReadCurve(*in, sColourCurveWhat);
      return result;
    }
    // Version 1 has a marker byte before the two flags; the oldest files end after the
    // first flag. Whatever the last byte read is, it is the antialiasing flag.
    uint8_t flag;
    ReadExact(*in, &flag, 1);
    AnimDef.Antialias = flag != 0;
    in->SetExactTransfer(false);
    if (in->Read(&flag, 1) == 1) {
      AnimDef.Antialias = flag != 0;
      if (in->Read(&flag, 1) == 1) {
        AnimDef.Accelerate = flag != 0;
        // A quality this reader does not know renders exactly.
        if (in->Read(&flag, 1) == 1 && flag == rqSmooth) AnimDef.Quality = rqSmooth;
      }
    }
  } catch (EProjectDamaged& e) {
    if (head[3] == kTimingVersion) e.SetMessage(LoadStr(sErrorReadingFile));
    throw;
  } catch (const EInOutError& e) {
    // The file's own end, met by the stream under the decompressor.
    if (head[3] == kTimingVersion && e.what() == LoadStr(sReadLessThanExpected))
      BadFile(LoadStr(sProjectEndsEarly));
    throw;
  }
  return result;
}

TProjectImages LoadAnimDef(TAnimDef& AnimDef, const std::string& FileName,
                           const TOpenProjectImage& OpenImage) {
  // Done before the file is opened, so that a failure there also leaves a fresh record and not the
  // former project.
  AnimDef.InitAnimDef();
  const auto file = OpenInputFile(FileName);
  TBufferedStream buffered(-1, 0, file.get());
  return ReadAnimDef(buffered, AnimDef, FileName, OpenImage);
}

}  // namespace tweenix
