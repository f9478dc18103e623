#include "formats/bitmap_loaders.h"

#include <algorithm>
#include <cctype>

#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

[[noreturn]] void RaiseUnsupported(const std::string& upperExt) {
  throw EUnsupportedFileFormat(LoadStr(sUnsupportedFileFormat) + ": " + upperExt);
}

// Cuts a filter text into "description|patterns" entries: each entry runs up to the second
// bar after its start.
void AddEntries(const std::string& filter, std::vector<std::string>& entries) {
  // "A|*.a|B|*.b" yields "A|*.a" and "B|*.b". A trailing bar leaves start at the end of the text,
  // so no empty entry is added.
  size_t start = 0;
  while (start < filter.size()) {
    size_t bar = filter.find('|', start);
    size_t end = bar == std::string::npos ? std::string::npos : filter.find('|', bar + 1);
    if (end == std::string::npos) {
      entries.push_back(filter.substr(start));
      return;
    }
    entries.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string SortedJoin(std::vector<std::string> entries) {
  // Stable, so entries that differ only in case keep their registration order.
  std::stable_sort(entries.begin(), entries.end(), LessNoCase);
  std::string r;
  for (const auto& e : entries) {
    if (!r.empty() && r.back() != '|') r += '|';
    r += e;
  }
  return r;
}

bool IsExtChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The description of the entry of a filter whose patterns list "*.EXT" (upper-case Ext),
// cut before its "(*." pattern list; empty when no entry lists it.
std::string EntryDescription(const std::string& filter, const std::string& upperExt) {
  std::vector<std::string> entries;
  AddEntries(filter, entries);
  const std::string wanted = "*." + upperExt;
  for (const std::string& entry : entries) {
    const size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    const std::string patterns = Upper(entry.substr(bar + 1));
    bool listed = false;
    for (size_t p = 0; p <= patterns.size() && !listed;) {
      size_t end = patterns.find(';', p);
      if (end == std::string::npos) end = patterns.size();
      size_t from = p, to = end;
      while (from < to && patterns[from] == ' ') ++from;
      while (to > from && patterns[to - 1] == ' ') --to;
      listed = patterns.compare(from, to - from, wanted) == 0;
      p = end + 1;
    }
    if (!listed) continue;
    std::string description = entry.substr(0, bar);
    if (const size_t open = description.find("(*."); open != std::string::npos)
      description.erase(open);
    while (!description.empty() && description.back() == ' ') description.pop_back();
    return description;
  }
  return {};
}

}  // namespace

void TBitmapLoaders::RegisterLoader(TBitmapLoader* Loader) {
  std::lock_guard<std::mutex> guard(lock_);
  loaders_.push_back(Loader);
}

TBitmapLoader& TBitmapLoaders::FindLoader(const std::string& Ext) const {
  // Handlers expect upper case. The first match wins, so a handler registered later for the same
  // extension is not reached through this lookup.
  const std::string ext = Upper(Ext);
  for (TBitmapLoader* l : Loaders())
    if (l->CanLoad(ext)) return *l;
  RaiseUnsupported(ext);
}

TBitmapLoader& TBitmapLoaders::FindSaver(const std::string& Ext) const {
  const std::string ext = Upper(Ext);
  for (TBitmapLoader* l : Loaders())
    if (l->CanSave(ext)) return *l;
  RaiseUnsupported(ext);
}

std::string TBitmapLoaders::LoadFilterList(const std::string& Title) const {
  std::vector<std::string> entries;
  for (TBitmapLoader* l : Loaders()) AddEntries(l->GetLoadFilter(), entries);
  std::string r = SortedJoin(std::move(entries));
  if (!r.empty() && r.back() != '|') r += '|';

  std::string patterns;
  // The scan covers descriptions as well as patterns, so "Bitmap (*.bmp)|*.bmp" yields the same
  // extension twice.
  for (size_t p = r.find("*."); p != std::string::npos; p = r.find("*.", p + 2)) {
    size_t e = p + 2;
    while (e < r.size() && IsExtChar(r[e])) ++e;
    const std::string pattern = "*." + Lower(r.substr(p + 2, e - p - 2)) + ";";
    // The closing semicolon is part of the search, so "*.tif;" is not mistaken for a piece of
    // "*.tiff;".
    if (patterns.find(pattern) == std::string::npos) patterns += pattern;
  }
  if (!patterns.empty()) patterns.pop_back();
  // With Title "All" and the single entry "Bitmap (*.bmp)|*.bmp" this gives "All
  // (*.bmp)|*.bmp|Bitmap (*.bmp)|*.bmp|".
  return Title + " (" + patterns + ")|" + patterns + "|" + r;
}

std::string TBitmapLoaders::SaveFilterList() const {
  std::vector<std::string> entries;
  for (TBitmapLoader* l : Loaders()) AddEntries(l->GetSaveFilter(), entries);
  return SortedJoin(std::move(entries));
}

std::string TBitmapLoaders::FormatDescription(const std::string& Ext) const {
  const std::string ext = Upper(Ext);
  if (ext.empty()) return {};
  const std::vector<TBitmapLoader*> loaders = Loaders();
  for (TBitmapLoader* l : loaders)
    if (l->CanSave(ext))
      if (std::string d = EntryDescription(l->GetSaveFilter(), ext); !d.empty()) return d;
  for (TBitmapLoader* l : loaders)
    if (l->CanLoad(ext))
      if (std::string d = EntryDescription(l->GetLoadFilter(), ext); !d.empty()) return d;
  return {};
}

int TBitmapLoaders::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(loaders_.size());
}

std::vector<TBitmapLoader*> TBitmapLoaders::Loaders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return loaders_;
}

TBitmapLoaders& BitmapLoaders() {
  // Built on the first call, so handlers can register from static initialisers in whatever order
  // those run.
  static TBitmapLoaders registry;
  return registry;
}

void RegisterLoader(TBitmapLoader* Loader) { BitmapLoaders().RegisterLoader(Loader); }
TBitmapLoader& FindLoader(const std::string& Ext) { return BitmapLoaders().FindLoader(Ext); }
TBitmapLoader& FindSaver(const std::string& Ext) { return BitmapLoaders().FindSaver(Ext); }
std::string LoadFilterList(const std::string& Title) {
  return BitmapLoaders().LoadFilterList(Title);
}
std::string SaveFilterList() { return BitmapLoaders().SaveFilterList(); }
std::string FormatDescription(const std::string& Ext) {
  return BitmapLoaders().FormatDescription(Ext);
}

std::string UpperFileExt(const std::string& FileName) { return BitmapFileExt(FileName); }

}  // namespace tweenix
