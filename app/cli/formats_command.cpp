// tweenix-cli formats: the picture formats the registry knows, who reads and writes each,
// and where plug-ins were looked for.

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_command.h"
#include "formats/bitmap_loaders.h"
#include "formats/builtin_loaders.h"
#include "formats/image_dll_loader.h"
#include "foundation/texts.h"

namespace tweenix::cli {

namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsExtChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Every "*.ext" of a filter, upper case.
std::vector<std::string> FilterExts(const std::string& filter) {
  std::vector<std::string> exts;
  // For "*.bmp;*.dib" this collects BMP and DIB. Each search resumes just after the last "*."
  // found.
  for (size_t p = filter.find("*."); p != std::string::npos; p = filter.find("*.", p + 2)) {
    size_t e = p + 2;
    while (e < filter.size() && IsExtChar(filter[e])) ++e;
    // Skips a pattern without a name: in "*.*" the second star is no extension character, so e
    // stays at p + 2.
    if (e > p + 2) exts.push_back(Upper(filter.substr(p + 2, e - p - 2)));
  }
  return exts;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Who serves Ext for reading or writing: "built-in", "plug-in NAME" or "-".
std::string ServedBy(const std::string& ext, bool saving) {
  TBitmapLoader* handler = nullptr;
  for (TBitmapLoader* l : BitmapLoaders().Loaders())
    if (saving ? l->CanSave(ext) : l->CanLoad(ext)) {
      handler = l;
      break;
    }
  if (!handler) return "-";
  if (handler != &ImageDLLLoader()) return LoadStr(sFormatsBuiltIn);
  const TImageDLLInfo* plugin = ImageDLLLoader().PluginFor(ext, saving);
  return FmtLoadStr(sFormatsPlugin, plugin ? FileNameOf(plugin->FileName).c_str() : "?");
}

int RunFormats(const std::vector<std::string>& args) {
  Args a(args, {}, {});
  a.RequirePositional(0, 0);
  RegisterBuiltinLoaders();
  LoadImagePlugins();

  std::set<std::string> exts;
  for (TBitmapLoader* l : BitmapLoaders().Loaders())
    for (const std::string& f : {l->GetLoadFilter(), l->GetSaveFilter()})
      for (const auto& e : FilterExts(f)) exts.insert(e);

  std::vector<std::vector<std::string>> rows;
  {
    std::vector<std::string> head;
    std::string titles = LoadStr(sFormatsHeading) + "|";
    for (size_t p = 0, bar; (bar = titles.find('|', p)) != std::string::npos; p = bar + 1)
      head.push_back(titles.substr(p, bar - p));
    head.resize(4);
    rows.push_back(head);
  }
  for (const auto& ext : exts) {
    // Named as every other list names the format.
    rows.push_back({ext, ServedBy(ext, false), ServedBy(ext, true), FormatDescription(ext)});
  }
  size_t width[3] = {};
  for (const auto& r : rows)
    for (int c = 0; c < 3; ++c) width[c] = std::max(width[c], r[c].size());
  for (const auto& r : rows) {
    std::string line;
    for (int c = 0; c < 3; ++c) line += r[c] + std::string(width[c] - r[c].size() + 2, ' ');
    line += r[3];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }

  std::printf("\n%s\n", LoadStr(sFormatsFolders).c_str());
  const auto folders = ImageDLLLoader().Folders();
  if (folders.empty()) std::printf("%s\n", LoadStr(sFormatsNone).c_str());
  for (const auto& f : folders) {
    if (f.Status.empty())
      std::printf(
          "%s\n",
          FmtLoadStr(sFormatsFolderFound, f.Path.c_str(), f.Source.c_str(), f.Accepted).c_str());
    else
      std::printf("%s\n", FmtLoadStr(sFormatsFolderSkipped, f.Path.c_str(), f.Source.c_str(),
                                     f.Status.c_str())
                              .c_str());
  }

  std::printf("\n%s\n", LoadStr(sFormatsPlugins).c_str());
  const auto plugins = ImageDLLLoader().Plugins();
  if (plugins.empty()) std::printf("%s\n", LoadStr(sFormatsNone).c_str());
  for (const auto& p : plugins) {
    std::printf("  %s\n", p.FileName.c_str());
    if (p.Loads && !p.LoadFilter.empty())
      std::printf("%s\n", FmtLoadStr(sFormatsOpenFilter, p.LoadFilter.c_str()).c_str());
    if (p.Saves && !p.SaveFilter.empty())
      std::printf("%s\n", FmtLoadStr(sFormatsSaveFilter, p.SaveFilter.c_str()).c_str());
  }

  const auto refused = ImageDLLLoader().Refused();
  if (!refused.empty()) {
    std::printf("\n%s\n", LoadStr(sFormatsRefused).c_str());
    for (const auto& r : refused)
      std::printf("%s\n",
                  FmtLoadStr(sFormatsRefusedLine, r.FileName.c_str(), r.Reason.c_str()).c_str());
  }
  return 0;
}

const CommandRegistration kFormats(
    {"formats", "",
     "List the picture formats: which are read and written, by the program or by which "
     "plug-in, and the plug-in folders searched (TWEENIX_PLUGIN_PATH adds folders)",
     RunFormats});

}  // namespace

}  // namespace tweenix::cli
