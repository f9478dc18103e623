#pragma once

#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

// One step of a sequence: a project and the still frames shown after its last frame.
struct TSequenceStep {
  std::string Project;  // as stored: relative to the sequence file's folder, or absolute
  int Hold = 0;
};

// A clip through many pictures: the steps' morphs one after the other at one size.
struct TSequence {
  std::vector<TSequenceStep> Steps;
  int Width = 0;  // 0 x 0: the first step's frame size
  int Height = 0;
  TColor Background = 0xF0F0F0;  // red in the low byte; around frames of another size
};

inline constexpr int SequenceVersion = 1;
inline constexpr int MaxSequenceHold = 100000;
inline constexpr int MaxSequenceSide = 32768;
// Longest sequence file read: far above any real one, and nothing huge is allocated.
inline constexpr size_t MaxSequenceFileBytes = 4 * 1024 * 1024;

// A sequence file that cannot be read as one; the message names the file and the line.
class ESequenceDamaged : public EInOutError {
 public:
  ESequenceDamaged(const std::string& Message, int At) : EInOutError(Message), Line(At) {}
  int Line;  // 0: the file as a whole
};

// The text of a sequence file:
//   TWEENIX SEQUENCE 1
//   size W H            (0 0: the first step's frame size)
//   background RRGGBB
//   step HOLD PATH      (one per step, in playing order; PATH runs to the line's end)
// Blank lines and lines starting with "#" are skipped. FileName serves the messages.
std::string FormatSequence(const TSequence& Sequence);
TSequence ParseSequence(const std::string& Text, const std::string& FileName);

// Reads and writes a sequence file; writing replaces the old file only when complete.
// Project paths are stored relative to the sequence file when they lie beside or below it.
TSequence LoadSequence(const std::string& FileName);
void SaveSequence(const TSequence& Sequence, const std::string& FileName);

// A step's project path as the file stores it, and back: relative to SequenceFile's
// folder when the project lies in it or below, otherwise absolute.
std::string StoredProjectPath(const std::string& Project, const std::string& SequenceFile);
std::string ResolvedProjectPath(const std::string& Stored, const std::string& SequenceFile);

// True for a name ending in ".twxs" in any letter case.
bool IsSequenceFileName(const std::string& FileName);

}  // namespace tweenix
