#pragma once

#include <string>

namespace tweenix {

// Base of the copyable classes. A class that can copy from some classes overrides
// Assign, handles those and calls the inherited Assign for the rest; one that can copy
// itself into other classes overrides AssignTo likewise. A copy that neither side
// handles ends in "Cannot assign <source> to <dest>" (a tweenix::Exception).
class TAssignObject {
 public:
  virtual ~TAssignObject() = default;

  // Make this object a copy of Source. Base: hand over to Source.AssignTo(*this).
  virtual void Assign(const TAssignObject& Source);
  // Make Dest a copy of this object. Base: hand over to Dest.Assign(*this).
  virtual void AssignTo(TAssignObject& Dest) const;

  // The class name shown in messages ("TLinearBitmap").
  virtual std::string ClassName() const;

 protected:
  TAssignObject() = default;
  TAssignObject(const TAssignObject&) = default;
  TAssignObject& operator=(const TAssignObject&) = default;
};

// Raises the "Cannot assign Source to Dest" error.
[[noreturn]] void AssignError(const std::string& SourceClass, const std::string& DestClass);

}  // namespace tweenix
