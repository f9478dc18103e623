#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

// Every failure of scanning; the message is what the user sees.
TWEENIX_DECLARE_EXCEPTION(EScanError, Exception);

// The library file the scanner interface comes from, named in its load failure.
extern const char* const ScanLibraryName;

// Whether this build can scan at all.
bool ScanningAvailable();

struct TScanDevice {
  std::string Name;  // what opens it
  std::string Vendor;
  std::string Model;
  std::string Type;
};

enum TScanOptionType { sotBool, sotInt, sotFixed, sotString, sotButton, sotGroup };
enum TScanConstraint { sctNone, sctRange, sctWordList, sctStringList };
// The units a device gives its numbers in.
enum TScanUnit { suNone, suPixel, suBit, suMM, suDPI, suPercent, suMicrosecond };

struct TScanOption {
  int Index = 0;
  std::string Name;  // the device's well-known name ("resolution"), may be empty
  std::string Title;
  std::string Description;
  std::string Group;  // title of the group the option lies in
  TScanOptionType Type = sotInt;
  TScanUnit Unit = suNone;
  int Count = 1;  // values of a numeric option (more than one: an array)
  bool Active = true;
  bool Settable = true;  // by this program (not only by a button on the device)
  bool Readable = true;
  bool Advanced = false;  // the device calls it an option for experts
  TScanConstraint Constraint = sctNone;
  double Min = 0, Max = 0, Quant = 0;  // sctRange
  std::vector<double> Words;           // sctWordList
  std::vector<std::string> Strings;    // sctStringList
};

// The scanner library, ready for the lifetime of this object. Several may exist at once;
// the library is started by the first and stopped with the last.
class TScanSession {
 public:
  TScanSession();  // EScanError when the library cannot start
  ~TScanSession();
  TScanSession(const TScanSession&) = delete;
  TScanSession& operator=(const TScanSession&) = delete;

  // Every device the library finds now.
  std::vector<TScanDevice> Devices() const;
};

// One opened device: its options and the scan itself. Options are set on one thread; Scan
// may then run on another while nothing else touches the device.
class TScanner {
 public:
  // Pages as they are complete (8-bit grey with the grey palette, or 24-bit).
  using TPageHandler = std::function<void(TLinearBitmap& Page)>;
  // Percent of the page being read, or -1 when the device does not know its length.
  using TProgressHandler = std::function<void(int Percent)>;

  // Opens the device named, or the first one found when Name is empty.
  TScanner(const TScanSession& Session, const std::string& Name);
  ~TScanner();
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;

  const std::string& DeviceName() const { return name_; }

  // The options as the device describes them now (they change with each other's values).
  std::vector<TScanOption> Options() const;
  // The option of that well-known name, or none.
  std::unique_ptr<TScanOption> FindOption(const std::string& Name) const;

  std::string GetString(const TScanOption& Option) const;
  std::vector<double> GetValues(const TScanOption& Option) const;  // booleans as 0 and 1
  // Each setter answers whether the other options must be described again. A value the
  // device cannot take exactly is rounded by it; read it back.
  bool SetString(const TScanOption& Option, const std::string& Value);
  bool SetValues(const TScanOption& Option, const std::vector<double>& Values);
  bool SetValue(const TScanOption& Option, double Value);  // every element of an array
  bool Press(const TScanOption& Option);
  // Sets an option from text as a user types it ("300", "yes", "Color"), by its name;
  // the message of a failure names the option and the values it takes.
  bool SetOptionText(const std::string& Name, const std::string& Text);
  // The option's value as text, the way SetOptionText takes it.
  std::string ValueText(const TScanOption& Option) const;

  // The source in use is a document feeder, which delivers pages until it is empty.
  bool UsesFeeder() const;

  // Scans one page, or every page a document feeder holds (at most MaxPages when above
  // 0), handing each complete page to OnPage. Cancel is watched between reads. Returns
  // false when the scan was cancelled (the page under way is dropped). A device error
  // raises EScanError with the device's own words; pages delivered before it stay.
  bool Scan(const TPageHandler& OnPage, const TProgressHandler& OnProgress,
            const std::atomic<bool>& Cancel, int MaxPages = 0);

 private:
  struct TFrameReader;
  void Control(const TScanOption& Option, int Action, void* Value, bool* Reload) const;
  bool ReadPage(const TPageHandler& OnPage, const TProgressHandler& OnProgress,
                const std::atomic<bool>& Cancel, int Page);

  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace tweenix
