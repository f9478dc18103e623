/*
 * Drives scanners through the SANE library. A session counts the library's users and a scanner
 * opens one device, whose option getters and setters pass through Control, which turns a bad
 * status into EScanError. Scan calls ReadPage for each page; that starts each frame, gathers bytes
 * into whole rows, converts them into one page buffer and hands the finished bitmap to the page
 * handler. A session must exist before a scanner opens and must outlive it, because sane_exit
 * invalidates the handles. Without the library, stubs take the place of these methods and the
 * constructors throw.
 */
#include "devices/scanner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/picture_limits.h"
#include "foundation/texts.h"

#if TWEENIX_HAVE_SANE
#include <dlfcn.h>
#include <pthread.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#endif

namespace tweenix {

const char* const ScanLibraryName = "libsane.so.1";

namespace {

// Joins a message text, given by its id, and the reason for a failure into one sentence.
std::string WithReason(int id, const std::string& reason) {
  return FmtLoadStr(sScanReason, LoadStr(id).c_str(), reason.c_str());
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// %g drops trailing zeros, so 300 gives "300" and 0.5 gives "0.5", but it keeps six significant
// digits: 1234567 gives "1.23457e+06".
std::string NumberText(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

}  // namespace

#if TWEENIX_HAVE_SANE

namespace {

// A local static is created on first use, so sessions made during static initialisation also find
// a working lock.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}
// Read and changed only under LibraryLock; sane_init runs when it leaves 0 and sane_exit when it
// returns there.
int library_users = 0;

std::string StatusText(SANE_Status status) { return sane_strstatus(status); }

SANE_Handle Handle(void* handle) { return static_cast<SANE_Handle>(handle); }

// Copies a SANE descriptor into plain values. The strings and lists belong to the backend and may
// change when options are reloaded, so nothing here keeps a pointer to them. Null texts become
// empty, except that a missing title falls back to the name.
TScanOption Describe(const SANE_Option_Descriptor& d, int index, const std::string& group) {
  TScanOption o;
  o.Index = index;
  o.Name = d.name ? d.name : "";
  o.Title = d.title ? d.title : o.Name;
  o.Description = d.desc ? d.desc : "";
  o.Group = group;
  switch (d.type) {
    case SANE_TYPE_BOOL:
      o.Type = sotBool;
      break;
    case SANE_TYPE_INT:
      o.Type = sotInt;
      break;
    case SANE_TYPE_FIXED:
      o.Type = sotFixed;
      break;
    case SANE_TYPE_STRING:
      o.Type = sotString;
      break;
    case SANE_TYPE_BUTTON:
      o.Type = sotButton;
      break;
    // Group headings arrive here, and so would a type this code does not know; neither carries a
    // value.
    default:
      o.Type = sotGroup;
      break;
  }
  // The cast relies on TScanUnit listing its units in the same order as SANE_Unit, so the two must
  // stay in step. A unit outside the known range counts as none.
  o.Unit = d.unit >= SANE_UNIT_NONE && d.unit <= SANE_UNIT_MICROSECOND
               ? static_cast<TScanUnit>(d.unit)
               : suNone;
  // The size is in bytes and a word has 4, so a table of 1024 bytes holds 256 values. The minimum
  // of 1 guarantees room for a value even if a backend reports a size of 0.
  if (o.Type == sotInt || o.Type == sotFixed || o.Type == sotBool)
    o.Count = std::max<int>(1, d.size / static_cast<int>(sizeof(SANE_Word)));
  o.Active = SANE_OPTION_IS_ACTIVE(d.cap);
  o.Settable = SANE_OPTION_IS_SETTABLE(d.cap);
  o.Readable = (d.cap & SANE_CAP_SOFT_DETECT) != 0;
  o.Advanced = (d.cap & SANE_CAP_ADVANCED) != 0;
  // Fixed-point words hold 16 fraction bits, so 163840 means 2.5; other words are taken as they
  // are. It reads o.Type, which therefore has to be set before the first call.
  auto number = [&](SANE_Word w) { return o.Type == sotFixed ? SANE_UNFIX(w) : double(w); };
  switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
      if (d.constraint.range) {
        o.Constraint = sctRange;
        o.Min = number(d.constraint.range->min);
        o.Max = number(d.constraint.range->max);
        o.Quant = number(d.constraint.range->quant);
      }
      break;
    case SANE_CONSTRAINT_WORD_LIST:
      if (d.constraint.word_list) {
        o.Constraint = sctWordList;
        // Element 0 holds the number of entries, so the values start at 1.
        for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
          o.Words.push_back(number(d.constraint.word_list[i]));
      }
      break;
    case SANE_CONSTRAINT_STRING_LIST:
      if (d.constraint.string_list) {
        o.Constraint = sctStringList;
        // A string list has no count and ends with a null pointer.
        for (int i = 0; d.constraint.string_list[i]; ++i)
          o.Strings.push_back(d.constraint.string_list[i]);
      }
      break;
    default:
      break;
  }
  return o;
}

}  // namespace

bool ScanningAvailable() { return true; }

TScanSession::TScanSession() {
  // Held during sane_init as well, so that a second session on another thread cannot continue
  // before the library is ready.
  std::lock_guard<std::mutex> guard(LibraryLock());
  if (library_users == 0) {
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    if (status != SANE_STATUS_GOOD)
      throw EScanError(FmtLoadStr(sScanReason,
                                  FmtLoadStr(sScanLoadManager, ScanLibraryName).c_str(),
                                  StatusText(status).c_str()));
  }
  // Counted only after success: a constructor that throws gets no destructor call, so an earlier
  // increment would never be taken back.
  ++library_users;
}

TScanSession::~TScanSession() {
  std::lock_guard<std::mutex> guard(LibraryLock());
  if (--library_users == 0) sane_exit();
}

std::vector<TScanDevice> TScanSession::Devices() const {
  const SANE_Device** list = nullptr;
  // SANE_FALSE asks for network devices too, not only local ones. The returned list stays the
  // library's property, so its strings are copied below.
  const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
  if (status != SANE_STATUS_GOOD)
    throw EScanError(FmtLoadStr(sScanReason, FmtLoadStr(sScanOpenManager, ScanLibraryName).c_str(),
                                StatusText(status).c_str()));
  std::vector<TScanDevice> devices;
  for (int i = 0; list && list[i]; ++i) {
    const SANE_Device& d = *list[i];
    devices.push_back({d.name ? d.name : "", d.vendor ? d.vendor : "", d.model ? d.model : "",
                       d.type ? d.type : ""});
  }
  return devices;
}

// An empty name opens the first device found. Failure to open throws, and the destructor then does
// not run, so there is no handle to close.
TScanner::TScanner(const TScanSession& Session, const std::string& Name) : name_(Name) {
  if (name_.empty()) {
    const std::vector<TScanDevice> devices = Session.Devices();
    if (devices.empty()) throw EScanError(WithReason(sScanOpenSource, LoadStr(sScanNoDevice)));
    name_ = devices.front().Name;
  }
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name_.c_str(), &handle);
  if (status != SANE_STATUS_GOOD)
    throw EScanError(WithReason(
        sScanOpenSource, FmtLoadStr(sScanDeviceReason, name_.c_str(), StatusText(status).c_str())));
  handle_ = handle;
}

TScanner::~TScanner() {
  if (handle_) {
    // Cancelling first ends a scan that may still be in progress before the handle is closed.
    sane_cancel(Handle(handle_));
    sane_close(Handle(handle_));
  }
}

// Returns the options in device order, group headings included. If the count cannot be read, the
// list is empty and nothing is thrown.
std::vector<TScanOption> TScanner::Options() const {
  std::vector<TScanOption> options;
  SANE_Int count = 0;
  // Option 0 is reserved by SANE for the number of options, itself included, which is why the loop
  // below starts at 1.
  if (sane_control_option(Handle(handle_), 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
      SANE_STATUS_GOOD)
    return options;
  std::string group;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), i);
    if (!d) continue;
    TScanOption o = Describe(*d, i, group);
    // The heading applies to the options after it until the next heading. It is set after
    // Describe, so a heading carries the group before it, not its own title.
    if (o.Type == sotGroup) group = o.Title;
    options.push_back(std::move(o));
  }
  return options;
}

// Reads all descriptors anew on each call, so the result shows the device's present state.
// Headings are skipped; an unknown name gives null.
std::unique_ptr<TScanOption> TScanner::FindOption(const std::string& Name) const {
  for (TScanOption& o : Options())
    if (o.Type != sotGroup && o.Name == Name) return std::make_unique<TScanOption>(std::move(o));
  return nullptr;
}

// Value must point to a buffer as large as the option's own size, since the backend reads or
// writes that much. Reload, if wanted, is set when the change altered other options, and copies
// fetched earlier are then out of date.
void TScanner::Control(const TScanOption& Option, int Action, void* Value, bool* Reload) const {
  SANE_Int info = 0;
  const SANE_Status status = sane_control_option(Handle(handle_), Option.Index,
                                                 static_cast<SANE_Action>(Action), Value, &info);
  if (status != SANE_STATUS_GOOD)
    throw EScanError(
        FmtLoadStr(sScanDeviceReason, Option.Title.c_str(), StatusText(status).c_str()));
  if (Reload) *Reload = (info & SANE_INFO_RELOAD_OPTIONS) != 0;
}

std::string TScanner::GetString(const TScanOption& Option) const {
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), Option.Index);
  if (!d || d->type != SANE_TYPE_STRING) return {};
  // One byte more than the device's size, so that the text ends with a zero even if the device
  // fills its whole buffer.
  std::string buffer(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)) + 1, '\0');
  Control(Option, SANE_ACTION_GET_VALUE, buffer.data(), nullptr);
  // Cuts the buffer back to the text before the first zero.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::vector<double> TScanner::GetValues(const TScanOption& Option) const {
  std::vector<SANE_Word> words(static_cast<size_t>(Option.Count));
  Control(Option, SANE_ACTION_GET_VALUE, words.data(), nullptr);
  std::vector<double> values;
  for (SANE_Word w : words) values.push_back(Option.Type == sotFixed ? SANE_UNFIX(w) : double(w));
  return values;
}

// Returns whether the options have to be read again, as the other setters do.
bool TScanner::SetString(const TScanOption& Option, const std::string& Value) {
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), Option.Index);
  std::string buffer = Value;
  // The device reads up to its own size, and may write a corrected value back.
  if (d) buffer.resize(std::max<size_t>(buffer.size() + 1, static_cast<size_t>(d->size)), '\0');
  bool reload = false;
  Control(Option, SANE_ACTION_SET_VALUE, buffer.data(), &reload);
  return reload;
}

// Missing values are sent as 0 and surplus ones are ignored, so the device always receives exactly
// Count words. Fixed-point options convert 2.5 to 163840; the others round to the nearest whole
// number.
bool TScanner::SetValues(const TScanOption& Option, const std::vector<double>& Values) {
  std::vector<SANE_Word> words(static_cast<size_t>(Option.Count), 0);
  for (size_t i = 0; i < words.size() && i < Values.size(); ++i)
    words[i] = Option.Type == sotFixed ? SANE_FIX(Values[i])
                                       : static_cast<SANE_Word>(std::lround(Values[i]));
  bool reload = false;
  Control(Option, SANE_ACTION_SET_VALUE, words.data(), &reload);
  return reload;
}

// Gives every element of an array option the same value.
bool TScanner::SetValue(const TScanOption& Option, double Value) {
  return SetValues(Option, std::vector<double>(static_cast<size_t>(Option.Count), Value));
}

bool TScanner::Press(const TScanOption& Option) {
  bool reload = false;
  Control(Option, SANE_ACTION_SET_VALUE, nullptr, &reload);
  return reload;
}

// Guesses from the selected source's name, in any letter case, so "ADF Duplex" and "Automatic
// Document Feeder" both count. A device without an active text option for the source is treated as
// having no feeder.
bool TScanner::UsesFeeder() const {
  std::unique_ptr<TScanOption> source = FindOption(SANE_NAME_SCAN_SOURCE);
  if (!source || !source->Active || source->Type != sotString) return false;
  const std::string value = Lower(GetString(*source));
  for (const char* word : {"adf", "feeder", "duplex"})
    if (value.find(word) != std::string::npos) return true;
  return false;
}

// Turns the rows of one frame into 8-bit samples of the page.
struct TScanner::TFrameReader {
  SANE_Parameters P;
  int Channel = 0;  // first sample of the pixel it fills
  int Stride = 1;   // samples per pixel of the page
  std::vector<uint8_t> Row;
  // Bytes of the current row received so far; a row can be split over several reads.
  size_t Filled = 0;
  int RowsDone = 0;

  // Writes one complete row to out, which needs room for pixels_per_line times Stride bytes. For
  // separate colour frames it fills only its own channel, so three passes over the same rows build
  // up the full colour.
  void Convert(uint8_t* out) const {
    const int samples = P.format == SANE_FRAME_RGB ? 3 : 1;
    const int n = P.pixels_per_line * samples;
    const bool gray_bits = P.format != SANE_FRAME_RGB;
    for (int i = 0; i < n; ++i) {
      uint8_t v;
      if (P.depth == 8) {
        v = Row[static_cast<size_t>(i)];
      } else if (P.depth == 16) {
        uint16_t s;
        std::memcpy(&s, &Row[static_cast<size_t>(i) * 2], 2);  // the machine's byte order
        // Keeps the upper 8 of 16 bits: 0xABCD becomes 0xAB.
        v = static_cast<uint8_t>(s >> 8);
      } else {
        const bool set = (Row[static_cast<size_t>(i) / 8] >> (7 - i % 8)) & 1;
        // One-bit grey is ink on paper (1 black); one-bit colour is light (1 bright).
        v = (set != gray_bits) ? 255 : 0;
      }
      // Colour arrives red first; the picture keeps blue first.
      const int pixel = i / samples;
      // In an RGB frame sample 0 goes to offset 2, sample 1 to 1 and sample 2 to 0.
      const int channel = samples == 3 ? 2 - i % 3 : Channel;
      out[static_cast<size_t>(pixel) * Stride + channel] = v;
    }
  }
};

// Scans one page of one or more frames. Returns false when cancelled; true with no call of OnPage
// means that the feeder was empty. A failure cancels the scan before it throws, so that the device
// is not left in the middle of a page.
bool TScanner::ReadPage(const TPageHandler& OnPage, const TProgressHandler& OnProgress,
                        const std::atomic<bool>& Cancel, int Page) {
  SANE_Handle h = Handle(handle_);
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, stride = 0;
  bool color = false;
  for (int frame = 0;; ++frame) {
    if (Cancel) {
      sane_cancel(h);
      return false;
    }
    SANE_Status status = sane_start(h);
    if (status == SANE_STATUS_CANCELLED) return false;
    if (status != SANE_STATUS_GOOD) {
      sane_cancel(h);
      // A feeder that runs out after the first page has simply delivered all it had.
      if (frame == 0 && Page > 0 && status == SANE_STATUS_NO_DOCS) return true;
      // Failing to start the very first page is reported as a problem with enabling the source;
      // later failures give the device's reason alone.
      if (frame == 0 && Page == 0)
        throw EScanError(WithReason(sScanEnableSource, StatusText(status)));
      throw EScanError(StatusText(status));
    }
    TFrameReader r{};
    // Asked after sane_start, because only then are the parameters exact and not an estimate.
    status = sane_get_parameters(h, &r.P);
    if (status != SANE_STATUS_GOOD) {
      sane_cancel(h);
      throw EScanError(StatusText(status));
    }
    const bool known = r.P.format == SANE_FRAME_GRAY || r.P.format == SANE_FRAME_RGB ||
                       r.P.format == SANE_FRAME_RED || r.P.format == SANE_FRAME_GREEN ||
                       r.P.format == SANE_FRAME_BLUE;
    const int samples = r.P.format == SANE_FRAME_RGB ? 3 : 1;
    // Bytes a row needs, rounded up: 2550 pixels take 319 bytes at 1 bit grey and 7650 at 8 bits
    // RGB. A backend may pad its rows beyond this, but a shorter row would make Convert read past
    // the end.
    const int64_t needed = (int64_t(r.P.pixels_per_line) * samples * r.P.depth + 7) / 8;
    const bool separate = r.P.format != SANE_FRAME_GRAY && r.P.format != SANE_FRAME_RGB;
    // Later frames are accepted only as further colour planes of the same width, since they are
    // written into the buffer laid out by the first one.
    if (!known || (r.P.depth != 1 && r.P.depth != 8 && r.P.depth != 16) ||
        r.P.pixels_per_line <= 0 || r.P.bytes_per_line < needed ||
        (frame > 0 && (r.P.pixels_per_line != width || !separate || !color))) {
      sane_cancel(h);
      throw EScanError(FmtLoadStr(sScanUnreadableFrame, int(r.P.format), int(r.P.depth)));
    }
    if (frame == 0) {
      width = r.P.pixels_per_line;
      color = r.P.format != SANE_FRAME_GRAY;
      stride = color ? 3 : 1;
      // With an announced length the whole page is checked and allocated at once. Otherwise the
      // buffer grows by a row at a time further down, with the same check for each row.
      if (r.P.lines > 0) {
        try {
          CheckPictureSize(LoadStr(sScanPageWhat), width, r.P.lines);
        } catch (...) {
          sane_cancel(h);
          throw;
        }
        pixels.assign(static_cast<size_t>(width) * stride * static_cast<size_t>(r.P.lines), 0);
      }
    }
    r.Stride = stride;
    // Offsets in a blue-first pixel. Grey uses 0, and RGB frames work out their own offsets in
    // Convert.
    r.Channel = r.P.format == SANE_FRAME_RED ? 2 : r.P.format == SANE_FRAME_GREEN ? 1 : 0;
    r.Row.resize(static_cast<size_t>(r.P.bytes_per_line));
    const int frames = separate ? 3 : 1;
    const int64_t total = r.P.lines > 0 ? int64_t(r.P.bytes_per_line) * r.P.lines : -1;
    int64_t got = 0;
    // -1 is a real report, meaning that the length is unknown, so the starting value has to differ
    // from it for the first report to go out.
    int last_percent = -2;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
      // Tested before each read, so a cancel takes effect after at most one buffer.
      if (Cancel) {
        sane_cancel(h);
        return false;
      }
      SANE_Int length = 0;
      status = sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
      if (status == SANE_STATUS_EOF) break;
      if (status == SANE_STATUS_CANCELLED) {
        sane_cancel(h);
        return false;
      }
      if (status != SANE_STATUS_GOOD) {
        sane_cancel(h);
        throw EScanError(StatusText(status));
      }
      got += length;
      // A read may end anywhere in a row or cover many rows. With rows of 7650 bytes, a block of
      // 20000 completes two and leaves 4700 in Row for the next read.
      for (SANE_Int at = 0; at < length;) {
        const size_t take = std::min(static_cast<size_t>(length - at), r.Row.size() - r.Filled);
        std::memcpy(r.Row.data() + r.Filled, buffer.data() + at, take);
        r.Filled += take;
        at += static_cast<SANE_Int>(take);
        if (r.Filled < r.Row.size()) continue;
        r.Filled = 0;
        const size_t row_bytes = static_cast<size_t>(width) * stride;
        // Compares the buffer with the end of the row about to be written, so Convert cannot write
        // outside it.
        if (pixels.size() < (static_cast<size_t>(r.RowsDone) + 1) * row_bytes) {
          // Rows past the announced length, or past the first frame's, have no place.
          if (frame > 0 || r.P.lines > 0) continue;
          try {
            CheckPictureSize(LoadStr(sScanPageWhat), width, r.RowsDone + 1);
          } catch (...) {
            sane_cancel(h);
            throw;
          }
          pixels.resize((static_cast<size_t>(r.RowsDone) + 1) * row_bytes, 0);
        }
        r.Convert(pixels.data() + static_cast<size_t>(r.RowsDone) * row_bytes);
        ++r.RowsDone;
      }
      if (OnProgress) {
        // Each frame gets an equal share of the range: halfway through the second of three frames
        // this is (100 + 50) / 3 = 50. The inner minimum holds a frame that sends more than
        // announced at its own 100. Equal values are not reported twice in a row.
        const int percent =
            total > 0 ? int((frame * 100 + std::min<int64_t>(100, got * 100 / total)) / frames)
                      : -1;
        if (percent != last_percent) OnProgress(percent);
        last_percent = percent;
      }
    }
    if (frame == 0) height = r.RowsDone;
    // The page ends with the shortest frame, so no row lacks a colour. This also cuts off blank
    // rows when fewer lines arrive than were announced.
    height = std::min(height, r.RowsDone);
    if (r.P.last_frame) break;
  }
  if (height <= 0) {
    sane_cancel(h);
    throw EScanError(LoadStr(sScanShortPage));
  }
  TLinearBitmap page;
  page.New(width, height, color ? pf24bit : pf8bit);
  // Grey samples are stored as palette indexes, so the palette has to map each index to its own
  // shade.
  if (!color) *page.Palette = GrayPal;
  const size_t row_bytes = static_cast<size_t>(width) * stride;
  // Copied row by row because the bitmap decides where its rows begin, while the buffer packs them
  // without gaps.
  for (int y = 0; y < height; ++y)
    std::memcpy(page.ScanLine(y), pixels.data() + static_cast<size_t>(y) * row_bytes, row_bytes);
  OnPage(page);
  return true;
}

// Scans until MaxPages is reached, or without a limit if it is 0 or less. Without a feeder it
// stops after one page. Returns false only when cancelled; errors are thrown, and pages handed
// over before that stay delivered.
bool TScanner::Scan(const TPageHandler& OnPage, const TProgressHandler& OnProgress,
                    const std::atomic<bool>& Cancel, int MaxPages) {
  const bool feeder = UsesFeeder();
  for (int page = 0; MaxPages <= 0 || page < MaxPages; ++page) {
    // Tells a scanned page from an empty feeder, as ReadPage returns true for both.
    int delivered = 0;
    const bool done = ReadPage(
        [&](TLinearBitmap& picture) {
          ++delivered;
          OnPage(picture);
        },
        OnProgress, Cancel, page);
    if (!done) return false;
    if (!feeder || delivered == 0) break;
  }
  // SANE requires this call after the last page too, so that the device ends the batch and accepts
  // new settings.
  sane_cancel(Handle(handle_));
  return true;
}

#else  // built without the scanner library

bool ScanningAvailable() { return false; }

// Throwing here keeps callers from reaching a scanner at all, as opening one takes a session. The
// remaining stubs return empty results so that callers build unchanged.
TScanSession::TScanSession() { throw EScanError(FmtLoadStr(sScanLoadManager, ScanLibraryName)); }
TScanSession::~TScanSession() = default;
std::vector<TScanDevice> TScanSession::Devices() const { return {}; }
TScanner::TScanner(const TScanSession&, const std::string&) {
  throw EScanError(FmtLoadStr(sScanLoadManager, ScanLibraryName));
}
TScanner::~TScanner() = default;
std::vector<TScanOption> TScanner::Options() const { return {}; }
std::unique_ptr<TScanOption> TScanner::FindOption(const std::string&) const { return nullptr; }
std::string TScanner::GetString(const TScanOption&) const { return {}; }
std::vector<double> TScanner::GetValues(const TScanOption&) const { return {}; }
bool TScanner::SetString(const TScanOption&, const std::string&) { return false; }
bool TScanner::SetValues(const TScanOption&, const std::vector<double>&) { return false; }
bool TScanner::SetValue(const TScanOption&, double) { return false; }
bool TScanner::Press(const TScanOption&) { return false; }
bool TScanner::UsesFeeder() const { return false; }
bool TScanner::Scan(const TPageHandler&, const TProgressHandler&, const std::atomic<bool>&, int) {
  return false;
}

#endif

// Reads the present value from the device. Arrays are joined with commas, as in "0,128,255";
// buttons, headings and numbers that cannot be read back give an empty text.
std::string TScanner::ValueText(const TScanOption& Option) const {
  if (Option.Type == sotString) return GetString(Option);
  if (Option.Type == sotButton || Option.Type == sotGroup || !Option.Readable) return {};
  std::string text;
  for (double v : GetValues(Option)) {
    if (!text.empty()) text += ",";
    text += Option.Type == sotBool ? (v != 0 ? "yes" : "no") : NumberText(v);
  }
  return text;
}

// Sets an option from text, checking it first so that a refused value never reaches the device.
// Returns true when other options changed as a result, and the caller then has to fetch them
// again.
bool TScanner::SetOptionText(const std::string& Name, const std::string& Text) {
  std::unique_ptr<TScanOption> o = FindOption(Name);
  if (!o) throw EScanError(FmtLoadStr(sScanUnknownOption, name_.c_str(), Name.c_str()));
  if (!o->Settable || !o->Active) throw EScanError(FmtLoadStr(sScanOptionFixed, Name.c_str()));
  // Describes the accepted values; it is prepared here for the error message that bad() builds.
  std::string takes;
  switch (o->Type) {
    case sotBool:
      takes = LoadStr(sScanYesNo);
      break;
    case sotString: {
      std::string list;
      for (const std::string& s : o->Strings) list += (list.empty() ? "" : ", ") + s;
      takes = list.empty() ? Name : FmtLoadStr(sScanOneOf, list.c_str());
      break;
    }
    default:
      if (o->Constraint == sctRange) {
        takes = FmtLoadStr(sScanRange, NumberText(o->Min).c_str(), NumberText(o->Max).c_str());
      } else if (o->Constraint == sctWordList) {
        std::string list;
        for (double w : o->Words) list += (list.empty() ? "" : ", ") + NumberText(w);
        takes = FmtLoadStr(sScanOneOf, list.c_str());
      } else {
        takes = LoadStr(sScanAnyNumber);
      }
  }
  auto bad = [&] {
    return EScanError(FmtLoadStr(sScanBadOptionValue, Text.c_str(), Name.c_str(), takes.c_str()));
  };
  switch (o->Type) {
    case sotButton:
      return Press(*o);
    case sotBool: {
      const std::string t = Lower(Text);
      if (t == "yes" || t == "true" || t == "1" || t == "on") return SetValue(*o, 1);
      if (t == "no" || t == "false" || t == "0" || t == "off") return SetValue(*o, 0);
      throw bad();
    }
    case sotString: {
      if (o->Constraint == sctStringList) {
        // Users need not match the device's capitals ("color" for "Color").
        auto it = std::find_if(o->Strings.begin(), o->Strings.end(),
                               [&](const std::string& s) { return Lower(s) == Lower(Text); });
        if (it == o->Strings.end()) throw bad();
        // Sends the device's own spelling, not the user's.
        return SetString(*o, *it);
      }
      return SetString(*o, Text);
    }
    default: {
      char* end = nullptr;
      const double v = std::strtod(Text.c_str(), &end);
      // The whole text must be a number: "300dpi" stops at the "d" and is refused, and so are
      // "inf" and "nan", which strtod would accept.
      if (Text.empty() || *end != '\0' || !std::isfinite(v)) throw bad();
      if (o->Constraint == sctRange && (v < o->Min || v > o->Max)) throw bad();
      if (o->Constraint == sctWordList &&
          std::none_of(o->Words.begin(), o->Words.end(),
                       [&](double w) { return std::fabs(w - v) < 1e-9; }))
        throw bad();
      return SetValue(*o, v);
    }
  }
}

}  // namespace tweenix

#if TWEENIX_HAVE_SANE
// Scanner backends switch their reader threads to asynchronous cancellation and cancel
// them at the end of a page or when a scan is cancelled. A thread ended that way inside
// malloc or the dynamic loader dies holding their lock, and the next thread that needs it
// (the next page's reader, the library's unload) waits for ever. The program itself never
// asks for asynchronous cancellation; keeping every request deferred lets such threads end
// at their next blocking call (a read, a write, a sleep) instead, where no lock is held.
// The executables export this definition so that the backends, loaded later, bind to it.
extern "C" __attribute__((visibility("default"))) int pthread_setcanceltype(int type,
                                                                           int* oldtype) {
  using Real = int (*)(int, int*);
  // RTLD_NEXT finds the definition after this one, the system's own; calling the function by its
  // name would come back here without end. The lookup is done once and kept.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  if (!real) return ENOSYS;
  // Other types pass through unchanged, so invalid ones still get the system's error code.
  return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldtype);
}
#endif
