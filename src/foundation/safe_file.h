#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/file_stream.h"

namespace tweenix {

// A failed safe write. The message names the file the user asked for; Reason is the why
// alone ("No space left on device"), for messages that name the file their own way.
class ESafeWrite : public EInOutError {
 public:
  ESafeWrite(const std::string& Message, std::string Why)
      : EInOutError(Message), Reason(std::move(Why)) {}
  std::string Reason;
};

// Writes a file so that the old one is replaced only by a complete new one. The data goes
// to a new file in the target's folder: an unnamed one where the file system has
// O_TMPFILE (nothing is left behind even when the process is killed), else an exclusive
// ".tweenix-XXXXXXXXXX.tmp" that the next write into its folder removes once nobody
// holds it. Commit puts the
// file in place; without Commit the disk keeps what it had. Every message names the file
// the user asked for, never the temporary one.
class TSafeFile {
 public:
  // Refuses a directory, a read-only file and anything but a regular file; a symbolic
  // link is written through, so the link stays.
  explicit TSafeFile(const std::string& Target);
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  const std::string& Target() const { return Target_; }
  int Handle() const;
  // The new file as a stream; its write errors name the target.
  TFileStream& Stream() { return *Stream_; }
  // Flushes to the disk, gives the new file the old one's owner and permissions and puts
  // it in place of the target.
  void Commit();

  // "Error writing "Target" - reason": the system's text for Error, or "Read-only file"
  // when Error is negative.
  [[noreturn]] void RaiseWriteError(int Error) const;

  // Tests: use named temporary files only, as on file systems without O_TMPFILE.
  static void SetAnonymousFiles(bool Allowed);
  // Tests: where the random part of temporary names comes from (empty: the default).
  static void SetNameSource(std::function<std::string()> Source);

 private:
  void CreateNamed();
  std::string Target_;  // as the user gave it, for messages
  std::string Path_;    // where it lands: the target with a symbolic link resolved
  std::string Folder_;
  std::string TempName_;  // empty for an unnamed file
  std::unique_ptr<TFileStream> Stream_;
  bool Committed_ = false;
};

// A named scratch file for code that needs a path (picture libraries): exclusive, locked
// while it exists, removed when this object goes. Errors name ErrorName.
class TScratchFile {
 public:
  TScratchFile(const std::string& Folder, const std::string& Ext, const std::string& ErrorName);
  ~TScratchFile();
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  const std::string& Name() const { return Name_; }
  // A new descriptor of the file for a TFileStream, which closes it.
  int NewHandle() const;

 private:
  int Lock_ = -1;
  std::string Name_;
};

// Removes this program's temporary files in Folder that no running process holds, however
// new they are: a live writer holds a lock on its file until it ends. Returns how many went.
int RemoveStaleTempFiles(const std::string& Folder);

// The folder part of a path with its final "/" ("./" for a bare name).
std::string FolderOfPath(const std::string& Path);

}  // namespace tweenix
