#pragma once

#include <cstdint>
#include <string>

namespace tweenix {

// The version information of one program file. Versions are four 16-bit numbers
// major.minor.release.build, packed two to a 32-bit half as the fixed file information has
// them.
struct TVersionInfo {
  std::string CompanyName;
  std::string FileDescription;
  uint32_t FileVersionMS = 0;  // major << 16 | minor
  uint32_t FileVersionLS = 0;  // release << 16 | build
  std::string InternalName;
  std::string LegalCopyright;
  std::string OriginalFilename;
  std::string ProductName;
  uint32_t ProductVersionMS = 0;
  uint32_t ProductVersionLS = 0;
};

// This program's version, from the build's project version (the one place it is set).
const TVersionInfo& ProgramVersion();
// The project version exactly as the build states it ("0.3.0"), for --version and the
// about box.
const char* ProgramVersionString();
// The git commit the program was built from (a short hash), or empty when it was not built
// from a git checkout.
const char* ProgramRevision();
// The product version as "%d.%d.%d (build %d)": major, minor, release, build.
std::string ProgramVersionText();
// A version in the classic about-box form: major, the minor number in at least two digits
// with ".build" when the build is not 0, five blanks and the release (" 1.55     2004",
// " 1.05.3     2004"). The about box itself names the version as it is written
// (ProgramVersionString), which reads right for numbers like 0.3.0.
std::string AboutVersionNumbers(uint32_t VersionMS, uint32_t VersionLS);

// The maker's web page, the help pages, the support page and the mail address, as the
// build was configured.
const char* WebAddress();
const char* HelpAddress();
const char* SupportAddress();
const char* MailAddress();

}  // namespace tweenix
