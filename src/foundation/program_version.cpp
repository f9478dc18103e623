#include "foundation/program_version.h"

#include <cstdio>

#include "build_settings.h"
#include "foundation/texts.h"
#include "git_revision.h"

namespace tweenix {

namespace {
// Each part keeps its low 16 bits, so Pack(1, 5) gives 0x00010005.
constexpr uint32_t Pack(unsigned high, unsigned low) {
  return (static_cast<uint32_t>(high & 0xFFFF) << 16) | (low & 0xFFFF);
}
}  // namespace

const TVersionInfo& ProgramVersion() {
  // Built on the first call and kept, so the title stays as LoadStr gave it then.
  static const TVersionInfo info = [] {
    TVersionInfo v;
    v.CompanyName = "Orrelwick";
    v.FileDescription = LoadStr(sApplicationTitle);
    v.InternalName = "tweenix";
    v.OriginalFilename = "tweenix";
    v.ProductName = LoadStr(sApplicationTitle);
    v.FileVersionMS = v.ProductVersionMS = Pack(TWEENIX_VERSION_MAJOR, TWEENIX_VERSION_MINOR);
    v.FileVersionLS = v.ProductVersionLS = Pack(TWEENIX_VERSION_RELEASE, TWEENIX_VERSION_BUILD);
    return v;
  }();
  return info;
}

const char* ProgramVersionString() { return TWEENIX_VERSION_STRING; }

const char* ProgramRevision() { return TWEENIX_GIT_REVISION; }

std::string ProgramVersionText() {
  const TVersionInfo& v = ProgramVersion();
  return FmtLoadStr(sProgramVersionFormat, static_cast<int>(v.ProductVersionMS >> 16),
                    static_cast<int>(v.ProductVersionMS & 0xFFFF),
                    static_cast<int>(v.ProductVersionLS >> 16),
                    static_cast<int>(v.ProductVersionLS & 0xFFFF));
}

std::string AboutVersionNumbers(uint32_t VersionMS, uint32_t VersionLS) {
  const unsigned minor = VersionMS & 0xFFFF, build = VersionLS & 0xFFFF;
  char middle[16];
  if (build != 0)
    std::snprintf(middle, sizeof middle, "%02u.%u", minor, build);
  else
    std::snprintf(middle, sizeof middle, "%02u", minor);
  char text[64];
  std::snprintf(text, sizeof text, " %u.%s     %u", static_cast<unsigned>(VersionMS >> 16), middle,
                static_cast<unsigned>(VersionLS >> 16));
  return text;
}

const char* WebAddress() { return TWEENIX_WEB_ADDRESS; }
const char* HelpAddress() { return TWEENIX_HELP_ADDRESS; }
const char* SupportAddress() { return TWEENIX_SUPPORT_ADDRESS; }
const char* MailAddress() { return TWEENIX_MAIL_ADDRESS; }

}  // namespace tweenix
