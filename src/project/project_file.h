#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "project/anim_def.h"

namespace tweenix {

// Longest picture name a project file may hold.
inline constexpr int32_t MaxProjectNameLength = 5000;

// The picture names a project file names, resolved to the files to open ("" = none).
struct TProjectImages {
  std::string Name1;
  std::string Name2;
  // As stored in the file.
  std::string StoredName1;
  std::string StoredName2;
};

// Opens picture Image (1 or 2) from a resolved name while a project loads. It is called
// for image 1 before image 2's name is read, so its failure stops the load there.
using TOpenProjectImage = std::function<void(int Image, const std::string& FileName)>;

// Writes a project file (signature "TWX", version 1, LZ77 body; version 2 when a timing
// curve is not linear: the same body, then the quality byte and both curves). The file is written
// beside the old one and renamed over it once complete, so a failed save leaves the
// previous project intact. Name1 and Name2 are the picture file names ("" = none).
void SaveAnimDef(const TAnimDef& AnimDef, const std::string& FileName, const std::string& Name1,
                 const std::string& Name2);

// A damaged project file: the message is the reader's short text ("Error reading file",
// "Read less than expected"); Reason says what is wrong, for messages that name the file.
class EProjectDamaged : public EInOutError {
 public:
  EProjectDamaged(const std::string& Message, std::string Why)
      : EInOutError(Message), Reason(std::move(Why)) {}
  std::string Reason;
};

// Reads a project file (versions 0, 1 and 2) into AnimDef, which is re-initialised first.
// Damaged files raise EInOutError ("Error reading file", "Read less than expected"),
// mostly as EProjectDamaged.
TProjectImages LoadAnimDef(TAnimDef& AnimDef, const std::string& FileName,
                           const TOpenProjectImage& OpenImage = {});

// The same on streams: Write puts the signature and the compressed body on Stream;
// Read takes a readable, non-writable Stream positioned at the file's start.
// ProjectFileName serves the name resolution only.
void WriteAnimDef(TBaseStream& Stream, const TAnimDef& AnimDef, const std::string& Name1,
                  const std::string& Name2);
TProjectImages ReadAnimDef(TBaseStream& Stream, TAnimDef& AnimDef,
                           const std::string& ProjectFileName,
                           const TOpenProjectImage& OpenImage = {});

// The folder of a project file ("" for a bare file name).
std::string ProjectFolder(const std::string& ProjectFileName);

// A stored picture name as the file to open: a bare name (no "/" or "\") lies in the
// project's folder; a name that names no existing file is tried as the project's folder
// plus its last component, where "\", ":" and "/" all separate components. When neither
// exists, the stored place is kept, so that the error names where the picture was expected.
std::string ResolveImageName(const std::string& StoredName, const std::string& ProjectFolder);

}  // namespace tweenix
