#include "project/project_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "foundation/lz77_stream.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
    // that ends in them, and dir_ can be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "tweenix-project-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed delete from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Expects a full path as returned by Path, not a bare name. An existing file is truncated, so
  // loops can reuse one name, and the stream closes on return, before the loader opens the file.
  void WriteBytes(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened gives an empty vector and no error, so it shows up only when the
  // caller compares the bytes.
  Bytes ReadBytes(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  }
  // An empty result means the load succeeded. Only EInOutError is caught, so an exception of
  // another type escapes and fails the calling test.
  std::string Message(const std::string& file) {
    TAnimDef def;
    try {
      LoadAnimDef(def, file);
    } catch (const EInOutError& e) {
      return e.what();
    }
    return "";
  }

  // What a damaged file's error says is wrong ("" when it loads or says nothing more).
  std::string Reason(const std::string& file) {
    TAnimDef def;
    try {
      LoadAnimDef(def, file);
    } catch (const EProjectDamaged& e) {
      return e.Reason;
    } catch (const EInOutError&) {
    }
    return "";
  }

  fs::path dir_;
};

void PutI32(Bytes& b, int32_t v) {
  // The low byte goes first: 5001 is 0x1389 and becomes 89 13 00 00. The cast to unsigned keeps
  // the bit pattern of a negative value, so -1 becomes FF FF FF FF.
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
}

void PutName(Bytes& b, const std::string& name) {
  // The length prefix is the only thing that ends a name, as no terminator is stored. An empty
  // name is therefore four zero bytes.
  PutI32(b, static_cast<int32_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
}

// An uncompressed body as the old layout stores it, without the flags.
Bytes Body(const std::string& n1, const std::string& n2, const std::vector<TPointPair>& pts,
           int32_t frames, int32_t type) {
  Bytes b;
  PutName(b, n1);
  PutName(b, n2);
  // With two empty names this count sits at offset 8, which the oversized-count test relies on
  // when it patches the bytes. Each pair then adds 16 bytes.
  PutI32(b, static_cast<int32_t>(pts.size()));
  for (const auto& p : pts) {
    PutI32(b, p.X1);
    PutI32(b, p.Y1);
    PutI32(b, p.X2);
    PutI32(b, p.Y2);
  }
  PutI32(b, frames);
  PutI32(b, type);
  return b;
}

// The body of a saved project, unpacked.
Bytes UnpackedBody(const Bytes& stored) {
  // Serves the stored bytes from memory, starting after the four header bytes, so the caller must
  // pass at least four. Read hands out what is left when asked for more and returns 0 at the end.
  struct View : TBaseStream {
    explicit View(Bytes b) : data(std::move(b)) { CanRead = true; }
    int32_t Read(void* buf, int32_t n) override {
      const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(data.size() - pos));
      std::copy_n(data.begin() + static_cast<long>(pos), k, static_cast<uint8_t*>(buf));
      pos += static_cast<size_t>(k);
      return k;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int32_t Available() override { return static_cast<int32_t>(data.size() - pos); }
    Bytes data;
    size_t pos = 0;
  } view(Bytes(stored.begin() + 4, stored.end()));
  TLZ77Stream unpack(&view, 3);
  // One Read fills the buffer and the result is cut to the count it returns. A body longer than
  // 4096 bytes would be compared only in part, so a test with larger projects needs a larger
  // buffer.
  Bytes body(4096);
  body.resize(static_cast<size_t>(unpack.Read(body.data(), static_cast<int32_t>(body.size()))));
  return body;
}

TEST_F(ProjectFileTest, EmptyProjectIsByteExact) {
  TAnimDef def;
  const std::string file = Path("empty.twx");
  SaveAnimDef(def, file, "", "");
  // Body: two empty names, count 0, frames 25, type 0, marker, two clear flags; packed
  // as a 7-byte match, a 5-byte match, the literal 25, a 7-byte match and a run of 3.
  EXPECT_EQ(ReadBytes(file), (Bytes{'T', 'W', 'X', 1, 0x06, 0x40, 0x00, 0x00, 0x19, 0x06, 0x00,
                                    0x11, 0x00, 0x00, 0x00}));
  TAnimDef back;
  // Values that differ from the saved ones are set first, so the checks below prove that loading
  // replaces the old frames and points and does not just leave defaults in place.
  back.Frames = 3;
  back.AddPoint(1, 1);
  const TProjectImages images = LoadAnimDef(back, file);
  EXPECT_EQ(back.PointCount, 0);
  EXPECT_EQ(back.Frames, 25);
  EXPECT_TRUE(images.Name1.empty());
  EXPECT_TRUE(images.Name2.empty());
}

TEST_F(ProjectFileTest, BodyLayout) {
  TAnimDef def;
  def.AddPoint(10, 20);
  // The arguments are the pair number, counted from 1, and the image number. AddPoint put the pair
  // at (10, 20) in both images, and this moves only its image 2 position.
  def.SetPoint(1, 2, 30, -40);
  def.Frames = 600;  // not checked on either side
  def.AnimType = 5;
  def.Antialias = true;
  const std::string file = Path("layout.twx");
  SaveAnimDef(def, file, "/pics/a.bmp", "b.png");
  const Bytes stored = ReadBytes(file);
  // Stops here on a short file, because the iterator arithmetic below and in UnpackedBody needs
  // the four header bytes.
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{'T', 'W', 'X', 1}));
  // Unpack the body with the LZ77 reader and compare with the layout built here.
  Bytes expect = Body("/pics/a.bmp", "b.png", {{10, 20, 30, -40}}, 600, 5);
  // The tail holds the marker 1, antialias 1 and accelerate 0. The whole body is then 55 bytes: 15
  // and 9 for the names, 4 for the count, 16 for the pair, 8 for frames and type, and 3 here.
  expect.insert(expect.end(), {1, 1, 0});
  EXPECT_EQ(UnpackedBody(stored), expect);

  TAnimDef back;
  const TProjectImages images = LoadAnimDef(back, file);
  EXPECT_EQ(back.Frames, 600);
  EXPECT_EQ(back.AnimType, 5);
  EXPECT_TRUE(back.Antialias);
  EXPECT_FALSE(back.Accelerate);
  ASSERT_EQ(back.PointCount, 1);
  EXPECT_EQ(back.Point(1), (TPointPair{10, 20, 30, -40}));
  EXPECT_EQ(images.StoredName1, "/pics/a.bmp");
  EXPECT_EQ(images.StoredName2, "b.png");
}

TEST_F(ProjectFileTest, RandomProjectsRoundTrip) {
  // The fixed seed makes the generator deliver the same number sequence on each run, so a failing
  // round can be repeated.
  std::mt19937 rng(2024);
  for (int round = 0; round < 25; ++round) {
    TAnimDef def;
    // Round 0 forces a full project. The other rounds take 0 to 119 points, so an empty project is
    // a possible case too.
    const int count = round == 0 ? MaxPoints : static_cast<int>(rng() % 120);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(def.AddPoint(static_cast<int>(rng() % 2000) - 500, static_cast<int>(rng() % 2000)),
                i + 1);
      // Image 2 gets X values from the whole 32-bit range and Y values from -69999 to 0, which
      // shows that coordinates are stored unclipped and with their sign.
      def.SetPoint(i + 1, 2, static_cast<int>(rng()), -static_cast<int>(rng() % 70000));
    }
    def.Frames = static_cast<int32_t>(rng() % 1000);
    def.AnimType = static_cast<int32_t>(rng() % 4);
    def.Antialias = rng() % 2;
    def.Accelerate = rng() % 2;
    std::string n1, n2;
    // Round 1 uses the longest name that may be saved, the accepted side of the limit whose other
    // side is tested in FailedSaveKeepsTheOldFile.
    const size_t len1 = round == 1 ? MaxProjectNameLength : rng() % 300;
    // Bytes 1 to 255 are used, so a name must survive as raw bytes even when it is not valid text
    // in any encoding. StoredName1 is compared below because it is the name before it is resolved
    // to a place on disk.
    for (size_t i = 0; i < len1; ++i) n1.push_back(static_cast<char>(1 + rng() % 255));
    for (size_t i = 0, n = rng() % 100; i < n; ++i)
      n2.push_back(static_cast<char>('a' + rng() % 26));
    const std::string file = Path("r.twx");
    SaveAnimDef(def, file, n1, n2);
    TAnimDef back;
    const TProjectImages images = LoadAnimDef(back, file);
    EXPECT_EQ(images.StoredName1, n1);
    EXPECT_EQ(images.StoredName2, n2);
    ASSERT_EQ(back.PointCount, def.PointCount);
    for (int i = 1; i <= def.PointCount; ++i) ASSERT_EQ(back.Point(i), def.Point(i)) << i;
    EXPECT_EQ(back.Frames, def.Frames);
    EXPECT_EQ(back.AnimType, def.AnimType);
    EXPECT_EQ(back.Antialias, def.Antialias);
    EXPECT_EQ(back.Accelerate, def.Accelerate);
  }
}

TEST_F(ProjectFileTest, SmoothQualityIsOneByteAfterTheFlags) {
  TAnimDef def;
  def.AddPoint(7, 8);
  def.Accelerate = true;
  SaveAnimDef(def, Path("exact.twx"), "a.bmp", "b.bmp");
  def.Quality = rqSmooth;
  SaveAnimDef(def, Path("smooth.twx"), "a.bmp", "b.bmp");
  // A reader that stops after the flags finds exactly what an exact project holds.
  Bytes exact = UnpackedBody(ReadBytes(Path("exact.twx")));
  const Bytes smooth = UnpackedBody(ReadBytes(Path("smooth.twx")));
  // The two projects differ only in Quality, so the smooth body must be the exact body plus this
  // single byte.
  exact.push_back(1);
  EXPECT_EQ(smooth, exact);

  TAnimDef back;
  LoadAnimDef(back, Path("smooth.twx"));
  EXPECT_EQ(back.Quality, rqSmooth);
  EXPECT_TRUE(back.Accelerate);
  // Loading the exact file into the record that was just smooth proves that a missing quality byte
  // resets Quality and does not keep the earlier value.
  LoadAnimDef(back, Path("exact.twx"));
  EXPECT_EQ(back.Quality, rqExact);

  // Old layout: a fourth byte 1 is smooth; any other value reads as exact.
  for (auto [tail, quality] :
       {std::pair{Bytes{1, 0, 1, 1}, rqSmooth}, std::pair{Bytes{1, 0, 1, 2}, rqExact},
        std::pair{Bytes{1, 0, 1}, rqExact}}) {
    // The old layout starts directly with the first name's length, with no signature and no
    // packing. The record is reused between tails, so the first one leaves rqSmooth behind for the
    // second to clear.
    Bytes file = Body("", "", {{1, 2, 3, 4}}, 30, 0);
    file.insert(file.end(), tail.begin(), tail.end());
    WriteBytes(Path("old.twx"), file);
    LoadAnimDef(back, Path("old.twx"));
    EXPECT_EQ(back.Quality, quality) << tail.size();
    EXPECT_TRUE(back.Accelerate);
  }
}

TEST_F(ProjectFileTest, VersionZeroFiles) {
  const std::vector<TPointPair> pts = {{1, 2, 3, 4}, {-5, 6, 7, -8}};
  struct Case {
    // The meaning of the first byte depends on what follows. A lone 1 sets antialias, but in 1, 0,
    // 1 it is the marker and the 0 after it clears antialias. With 1, 1 the accelerate byte is
    // missing and reads as false.
    Bytes tail;
    bool antialias, accelerate;
  };
  // Ends after the first flag byte; the full three bytes (marker, antialias, accelerate).
  for (const Case& c :
       {Case{{1}, true, false}, Case{{0}, false, false}, Case{{1, 0, 1}, false, true},
        Case{{1, 1, 1}, true, true}, Case{{1, 1}, true, false}}) {
    Bytes file = Body("", "", pts, 30, 2);
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    WriteBytes(Path("old.twx"), file);
    TAnimDef def;
    LoadAnimDef(def, Path("old.twx"));
    ASSERT_EQ(def.PointCount, 2);
    EXPECT_EQ(def.Point(2), pts[1]);
    EXPECT_EQ(def.Frames, 30);
    EXPECT_EQ(def.AnimType, 2);
    EXPECT_EQ(def.Antialias, c.antialias) << c.tail.size();
    EXPECT_EQ(def.Accelerate, c.accelerate) << c.tail.size();
  }
}

TEST_F(ProjectFileTest, RefusedHeadersAndLengths) {
  const Bytes good = Body("", "", {}, 25, 0);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Puts an empty first name in front, so the loader gets past it and the given value is met as
  // the second name's length.
  auto withLength = [](int32_t len) {
    Bytes b;
    PutI32(b, 0);
    PutI32(b, len);
    return b;
  };
  // The fourth byte tells the layouts apart. It is 1 after the signature, while in an old file it
  // is the top byte of the first name's length and so 0 for an acceptable length.
  for (const Case& c : {
           Case{"fourth byte 2", Bytes{'T', 'W', 'X', 2, 0, 0, 0, 0}},
           Case{"fourth byte 255", Bytes{0, 0, 0, 255}},
           Case{"wrong signature", Bytes{'T', 'W', 'Y', 1, 0, 0, 0, 0}},
           Case{"first name too long (v0)", Bytes{0x89, 0x13, 0, 0}},  // 5001
           Case{"second name too long", withLength(5001)},
           Case{"second name negative", withLength(-1)},
       }) {
    WriteBytes(Path("bad.twx"), c.bytes);
    EXPECT_EQ(Message(Path("bad.twx")), "Error reading file") << c.what;
  }
  // Negative point count.
  Bytes negative = withLength(0);
  // withLength(0) supplied two empty names, so -3 lands where the point count is read.
  PutI32(negative, -3);
  WriteBytes(Path("neg.twx"), negative);
  EXPECT_EQ(Message(Path("neg.twx")), "Error reading file");
}

TEST_F(ProjectFileTest, OversizedLengthInACompressedFile) {
  // A version-1 file whose packed body claims a 6000-byte name.
  struct Sink : TBaseStream {
    Sink() { CanWrite = true; }
    int32_t Write(const void* b, int32_t n) override {
      bytes.insert(bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
      return n;
    }
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Available() override { return 0; }
    // The header is in place before packing starts, so the packed body follows it directly as in a
    // saved file.
    Bytes bytes{'T', 'W', 'X', 1};
  } sink;
  {
    // The inner block destroys the packer before sink.bytes goes to disk, so output it emits on
    // destruction is part of the file.
    TLZ77Stream pack(&sink, 3);
    Bytes body;
    PutI32(body, 6000);
    // Only 196 bytes follow the claimed 6000. The expected text is nevertheless the one for a bad
    // value, not for a short read, so the length has to be refused before the name is read.
    body.resize(200, 'x');
    pack.Write(body.data(), static_cast<int32_t>(body.size()));
  }
  WriteBytes(Path("long.twx"), sink.bytes);
  EXPECT_EQ(Message(Path("long.twx")), "Error reading file");
}

TEST_F(ProjectFileTest, TruncatedFilesAreRefusedCleanly) {
  TAnimDef def;
  for (int i = 0; i < 30; ++i) def.AddPoint(i * 7, i * 3);
  // Accelerate is set because it is false when its byte is missing, which makes the loss visible
  // in a file cut just before it.
  def.Accelerate = true;
  const std::string file = Path("full.twx");
  SaveAnimDef(def, file, "/a/one.bmp", "/b/two.bmp");
  const Bytes full = ReadBytes(file);
  int loaded = 0;
  // The cut stops one byte short of the full size, so the intact file is not among the cases.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    WriteBytes(Path("cut.twx"), Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
    const std::string message = Message(Path("cut.twx"));
    if (message.empty()) {
      ++loaded;  // only the flag bytes may be missing
      TAnimDef back;
      LoadAnimDef(back, Path("cut.twx"));
      EXPECT_EQ(back.PointCount, 30);
      EXPECT_FALSE(back.Accelerate);
    } else {
      EXPECT_EQ(message, "Read less than expected") << "cut at " << cut;
    }
  }
  // At most two cuts may load, so a loader that accepts files cut earlier, in the points for
  // example, fails here.
  EXPECT_LE(loaded, 2);
  // Also the old layout cut at every byte before its flag.
  const Bytes old = Body("x.bmp", "", {{1, 2, 3, 4}}, 25, 0);
  // This body is 41 bytes long and the cuts run from 0 to 40, so the last one still lacks a byte
  // of the type.
  for (size_t cut = 0; cut < old.size(); ++cut) {
    WriteBytes(Path("cut0.twx"), Bytes(old.begin(), old.begin() + static_cast<long>(cut)));
    EXPECT_EQ(Message(Path("cut0.twx")), "Read less than expected") << cut;
  }
}

TEST_F(ProjectFileTest, PointCountAbove800KeepsTheFirst800) {
  // Pair 800 is the last one kept. The two behind it must still be read and dropped, or the frames
  // and type would be taken from the wrong place.
  std::vector<TPointPair> pts(802, TPointPair{1, 1, 1, 1});
  pts[799] = {7, 8, 9, 10};
  pts[800] = {226, 24, 5, 6};  // would read as frames 226, type 24
  pts[801] = {300, 400, 500, 600};
  Bytes file = Body("", "", pts, 40, 3);
  file.push_back(1);
  WriteBytes(Path("many.twx"), file);
  TAnimDef def;
  LoadAnimDef(def, Path("many.twx"));
  EXPECT_EQ(def.PointCount, MaxPoints);
  EXPECT_EQ(def.Point(MaxPoints), (TPointPair{7, 8, 9, 10}));
  EXPECT_EQ(def.Frames, 40);
  EXPECT_EQ(def.AnimType, 3);
  EXPECT_TRUE(def.Antialias);

  // A count far beyond the bytes that follow ends at the end of the file.
  Bytes claim = Body("", "", std::vector<TPointPair>(900, TPointPair{1, 1, 1, 1}), 25, 0);
  // With two empty names the count is at offsets 8 to 11. These bytes make it FF FF FF 7F, or
  // 2147483647, while only 900 pairs follow.
  for (int k = 0; k < 4; ++k) claim[8 + k] = 0xFF;
  claim[11] = 0x7F;
  WriteBytes(Path("claim.twx"), claim);
  EXPECT_EQ(Message(Path("claim.twx")), "Read less than expected");
}

TEST_F(ProjectFileTest, NameResolution) {
  fs::create_directories(dir_ / "work");
  const std::string folder = (dir_ / "work").string();
  WriteBytes(folder + "/face.bmp", {1});
  const std::string existing = Path("elsewhere.bmp");
  WriteBytes(existing, {1});
  struct Case {
    std::string stored, resolved;
  };
  // A stored name that exists is used as it is. Otherwise its last part is looked for in the
  // project folder, with backslashes and a drive prefix such as D: also ending the directory part.
  // A bare name that is found nowhere still goes to the folder.
  for (const Case& c :
       {Case{"face.bmp", folder + "/face.bmp"}, Case{"C:\\pics\\face.bmp", folder + "/face.bmp"},
        Case{"D:face.bmp", folder + "/face.bmp"}, Case{"/gone/pics/face.bmp", folder + "/face.bmp"},
        Case{existing, existing}, Case{"missing.bmp", folder + "/missing.bmp"},
        // Found nowhere: the stored place, not the fallback.
        Case{"/gone/pics/lost.bmp", "/gone/pics/lost.bmp"},
        Case{"C:\\pics\\lost.bmp", "C:\\pics\\lost.bmp"}, Case{"", ""}})
    EXPECT_EQ(ResolveImageName(c.stored, folder), c.resolved) << c.stored;
  EXPECT_EQ(ProjectFolder(folder + "/p.twx"), folder);
  EXPECT_EQ(ProjectFolder("p.twx"), "");
  // With no folder the name stays relative. A slash put in front would point to the root
  // directory.
  EXPECT_EQ(ResolveImageName("face.bmp", ""), "face.bmp");
}

TEST_F(ProjectFileTest, OpensImagesInOrderAndStopsOnFailure) {
  fs::create_directories(dir_ / "work");
  const std::string project = (dir_ / "work" / "p.twx").string();
  TAnimDef def;
  def.AddPoint(3, 4);
  SaveAnimDef(def, project, "", "two.bmp");  // only image 2 open when saved
  std::vector<std::pair<int, std::string>> opened;
  TAnimDef back;
  // The empty first name must cause no call, so the list holds only image 2. Its name arrives
  // already resolved against the project folder, although no such file exists there.
  LoadAnimDef(back, project,
              [&](int image, const std::string& name) { opened.emplace_back(image, name); });
  EXPECT_EQ(opened,
            (std::vector<std::pair<int, std::string>>{{2, (dir_ / "work" / "two.bmp").string()}}));

  SaveAnimDef(def, project, "one.bmp", "two.bmp");
  opened.clear();
  TAnimDef failing;
  // A value other than the default 25, so the check after the failure can tell a reset record from
  // an untouched one.
  failing.Frames = 77;
  EXPECT_THROW(LoadAnimDef(failing, project,
                           [&](int image, const std::string& name) {
                             opened.emplace_back(image, name);
                             throw EInOutError("cannot open " + name);
                           }),
               EInOutError);
  // A single entry proves that the exception from image 1 ended the load before image 2 was tried.
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, 1);
  // Re-initialised before reading; the points after the failed picture were not read.
  EXPECT_EQ(failing.Frames, 25);
  EXPECT_EQ(failing.PointCount, 0);
}

TEST_F(ProjectFileTest, FailedSaveKeepsTheOldFile) {
  TAnimDef def;
  def.AddPoint(1, 2);
  const std::string file = Path("keep.twx");
  SaveAnimDef(def, file, "old.bmp", "");
  const Bytes before = ReadBytes(file);

  // Writing stops part way: the file size limit makes the write fail.
  TAnimDef big;
  // The scattered coordinates keep the packed file well above the 100-byte limit, which the long
  // run of one letter in the name would not do alone.
  for (int i = 0; i < MaxPoints; ++i) big.AddPoint(i * 13 % 997, i * 31 % 991);
  struct sigaction ignore {
  }, previous{};
  // SIGXFSZ ends the process by default. When it is ignored, the write past the limit fails with
  // EFBIG and the saver can report it.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered, as a lowered hard limit could not be raised again without
  // privileges.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  // The error is caught and checked later, so the limit and the signal handler are restored before
  // any expectation runs.
  try {
    SaveAnimDef(big, file, std::string(3000, 'n'), "");
  } catch (const EInOutError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(message, "Error writing \"" + file + "\" - " + std::strerror(EFBIG));
  EXPECT_EQ(ReadBytes(file), before);
  // No temporary file is left behind.
  int entries = 0;
  // The old project must be the only entry in the folder.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);

  // A name too long to be read back is refused before anything is written.
  EXPECT_THROW(SaveAnimDef(def, file, std::string(MaxProjectNameLength + 1, 'n'), ""), EInOutError);
  EXPECT_EQ(ReadBytes(file), before);
  // A folder that does not exist.
  const std::string nowhere = Path("no/such/dir/p.twx");
  // Without an exception the lambda returns an empty string, which then fails the comparison.
  const std::string err = [&] {
    try {
      SaveAnimDef(def, nowhere, "", "");
    } catch (const EInOutError& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  EXPECT_EQ(err, "Error creating \"" + nowhere + "\" - " + std::strerror(ENOENT));
}

// Every input that once troubled the fuzzer (and a few kept from its corpus) gives a
// project or a clean error.
TEST_F(ProjectFileTest, ReplaysKeptFuzzInputs) {
  int replayed = 0;
  for (const char* folder : {"/tests/crashers/project_file", "/tests/data/project_file_corpus"}) {
    const fs::path dir = std::string(TWEENIX_SOURCE_DIR) + folder;
    // A missing folder is skipped, but the count at the end fails the test if neither folder
    // supplied an input.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      TAnimDef def;
      try {
        LoadAnimDef(def, entry.path().string());
        EXPECT_LE(def.PointCount, MaxPoints);
        EXPECT_GE(def.PointCount, 0);
      } catch (const EInOutError& e) {
        const std::string message = e.what();
        // Only these two refusals are accepted. An open error or an exception of another type
        // counts as a failure.
        EXPECT_TRUE(message == "Error reading file" || message == "Read less than expected")
            << entry.path() << ": " << message;
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

// A project file from an unpacked body, with the version byte given.
Bytes Packed(const Bytes& body, uint8_t version) {
  TMemStream mem;
  {
    TLZ77Stream pack(&mem, 3);
    EXPECT_EQ(pack.Write(body.data(), static_cast<int32_t>(body.size())),
              static_cast<int32_t>(body.size()));
    pack.Flush();
  }
  Bytes file{'T', 'W', 'X', version};
  const Bytes packed = mem.ToBytes();
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

void PutF64(Bytes& b, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int s = 0; s < 64; s += 8) b.push_back(static_cast<uint8_t>(bits >> s));
}

// Projects whose timing is the classic one are version-1 files, byte for byte what they
// were, and come back unchanged from a load and a save.
TEST_F(ProjectFileTest, ClassicTimingStaysVersionOne) {
  struct Case {
    bool antialias, accelerate;
    int quality;
  } cases[] = {{false, false, rqExact},
               {true, false, rqExact},
               {false, true, rqSmooth},
               {true, true, rqSmooth}};
  for (const Case& c : cases) {
    TAnimDef def;
    def.AddPoint(3, 4);
    def.SetPoint(1, 2, 5, 6);
    def.Frames = 40;
    def.AnimType = 1;
    def.Antialias = c.antialias;
    def.Accelerate = c.accelerate;
    def.Quality = c.quality;
    def.ShapeCurve = {tcLinear, {}};
    def.ColourCurve = {tcLinear, {}};
    SaveAnimDef(def, Path("classic.twx"), "a.bmp", "b.bmp");
    const Bytes first = ReadBytes(Path("classic.twx"));
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[3], 1);
    Bytes body = Body("a.bmp", "b.bmp", {{3, 4, 5, 6}}, 40, 1);
    body.insert(body.end(),
                {1, static_cast<uint8_t>(c.antialias), static_cast<uint8_t>(c.accelerate)});
    if (c.quality == rqSmooth) body.push_back(1);
    EXPECT_EQ(UnpackedBody(first), body);
    TAnimDef back;
    const TProjectImages names = LoadAnimDef(back, Path("classic.twx"));
    EXPECT_TRUE(back.ShapeCurve.IsDefault());
    EXPECT_TRUE(back.ColourCurve.IsDefault());
    SaveAnimDef(back, Path("again.twx"), names.StoredName1, names.StoredName2);
    EXPECT_EQ(ReadBytes(Path("again.twx")), first);
  }
  // The bundled sample, made long before timing curves.
  const std::string sample = std::string(TWEENIX_SOURCE_DIR) + "/samples/sample.twx";
  ASSERT_TRUE(fs::exists(sample));
  TAnimDef def;
  const TProjectImages names = LoadAnimDef(def, sample);
  SaveAnimDef(def, Path("sample.twx"), names.StoredName1, names.StoredName2);
  EXPECT_EQ(ReadBytes(Path("sample.twx")), ReadBytes(sample));
}

TEST_F(ProjectFileTest, TimingCurvesRoundTripInVersionTwo) {
  const TTimingCurve custom{tcCustom, {{0, 0}, {1.0 / 3, 0.7}, {0.8, 0.75}, {1, 1}}};
  struct Case {
    TTimingCurve shape, colour;
    int quality;
  } cases[] = {
      {{tcEaseInOut, {}}, {tcHoldStart, {}}, rqExact},
      {{tcLinear, {}}, {tcConstant0, {}}, rqSmooth},
      {custom, {tcLinear, {}}, rqExact},
      {{tcConstant1, {}}, custom, rqSmooth},
  };
  for (const Case& c : cases) {
    TAnimDef def;
    def.AddPoint(1, 2);
    def.Accelerate = true;
    def.Quality = c.quality;
    def.ShapeCurve = c.shape;
    def.ColourCurve = c.colour;
    SaveAnimDef(def, Path("timed.twx"), "a.bmp", "");
    const Bytes stored = ReadBytes(Path("timed.twx"));
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{'T', 'W', 'X', 2}));
    // The version-1 body, the quality byte always, then each curve.
    Bytes body = Body("a.bmp", "", {{1, 2, 1, 2}}, 25, 0);
    body.insert(body.end(), {1, 0, 1, static_cast<uint8_t>(c.quality)});
    for (const TTimingCurve* curve : {&c.shape, &c.colour}) {
      body.push_back(static_cast<uint8_t>(curve->Preset));
      if (curve->Preset != tcCustom) continue;
      PutI32(body, static_cast<int32_t>(curve->Points.size()));
      for (const TTimingPoint& p : curve->Points) {
        PutF64(body, p.X);
        PutF64(body, p.Y);
      }
    }
    EXPECT_EQ(UnpackedBody(stored), body);
    TAnimDef back;
    LoadAnimDef(back, Path("timed.twx"));
    EXPECT_EQ(back.ShapeCurve, c.shape);
    EXPECT_EQ(back.ColourCurve, c.colour);
    EXPECT_EQ(back.Quality, c.quality);
    EXPECT_TRUE(back.Accelerate);
    EXPECT_FALSE(back.Antialias);
    ASSERT_EQ(back.PointCount, 1);
    EXPECT_EQ(back.Point(1), (TPointPair{1, 2, 1, 2}));
  }
}

TEST_F(ProjectFileTest, DamagedTimingCurvesAreRefused) {
  const Bytes head = [] {
    Bytes b = Body("", "", {}, 25, 0);
    b.insert(b.end(), {1, 0, 0, 0});
    return b;
  }();
  auto custom = [](std::vector<std::pair<double, double>> points, int32_t count = -2) {
    Bytes b{static_cast<uint8_t>(tcCustom)};
    PutI32(b, count == -2 ? static_cast<int32_t>(points.size()) : count);
    for (const auto& [x, y] : points) {
      PutF64(b, x);
      PutF64(b, y);
    }
    return b;
  };
  const Bytes linear{static_cast<uint8_t>(tcLinear)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Bytes shape, colour;
    const char* message;
  } cases[] = {
      {"unknown preset", {10}, linear, "shape curve is damaged (unknown preset)"},
      {"one point", linear, custom({{0, 0}}), "colour curve is damaged (2 to 32 points"},
      {"33 points", custom({{0, 0}, {1, 1}}, 33), linear, "shape curve is damaged (2 to 32"},
      {"negative count", linear, custom({}, -1), "colour curve is damaged (2 to 32"},
      {"not a number", custom({{0, 0}, {nan, 0.5}, {1, 1}}), linear, "(a point is not a number)"},
      {"y above 1", linear, custom({{0, 0}, {0.5, 1.5}, {1, 1}}), "(a y lies outside 0 to 1)"},
      {"x falls", custom({{0, 0}, {0.6, 0.2}, {0.4, 0.3}, {1, 1}}), linear, "(x must rise"},
      {"ends short", custom({{0, 0}, {0.9, 1}}), linear, "(x must run from 0 to 1)"},
  };
  for (const Case& c : cases) {
    Bytes body = head;
    body.insert(body.end(), c.shape.begin(), c.shape.end());
    body.insert(body.end(), c.colour.begin(), c.colour.end());
    WriteBytes(Path("damaged.twx"), Packed(body, 2));
    EXPECT_EQ(Message(Path("damaged.twx")), "Error reading file") << c.what;
    const std::string reason = Reason(Path("damaged.twx"));
    EXPECT_EQ(reason.rfind("the ", 0), 0u) << c.what << ": " << reason;
    EXPECT_NE(reason.find(c.message), std::string::npos) << c.what << ": " << reason;
  }
  // A version-2 file holds every field: cut short anywhere, it is refused as such.
  Bytes whole = head;
  const Bytes points = custom({{0, 0}, {0.5, 0.5}, {1, 1}});
  whole.insert(whole.end(), linear.begin(), linear.end());
  whole.insert(whole.end(), points.begin(), points.end());
  WriteBytes(Path("whole.twx"), Packed(whole, 2));
  EXPECT_EQ(Message(Path("whole.twx")), "");
  for (const size_t cut : {size_t{1}, size_t{9}, points.size(), points.size() + 2}) {
    const Bytes shorter(whole.begin(), whole.end() - static_cast<long>(cut));
    WriteBytes(Path("short.twx"), Packed(shorter, 2));
    EXPECT_EQ(Message(Path("short.twx")), "Error reading file") << cut;
    EXPECT_EQ(Reason(Path("short.twx")), "the file ends early") << cut;
  }
}

TEST_F(ProjectFileTest, CurveThatCannotBeDrawnIsNotSaved) {
  TAnimDef def;
  def.ColourCurve = {tcCustom, {{0, 0}, {0.5, 2}, {1, 1}}};
  SaveAnimDef(TAnimDef{}, Path("kept.twx"), "", "");
  const Bytes before = ReadBytes(Path("kept.twx"));
  try {
    SaveAnimDef(def, Path("kept.twx"), "", "");
    ADD_FAILURE() << "saved";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "A timing curve cannot be saved: a y lies outside 0 to 1");
  }
  EXPECT_EQ(ReadBytes(Path("kept.twx")), before);
}

TEST_F(ProjectFileTest, MissingProjectFile) {
  const std::string file = Path("none.twx");
  EXPECT_EQ(Message(file), "Error opening \"" + file + "\" - " + std::strerror(ENOENT));
}

}  // namespace
}  // namespace tweenix
