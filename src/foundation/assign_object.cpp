#include "foundation/assign_object.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Copies handed between the two base operations, as (source, destination). Meeting the
// same pair again means neither class knows the other: without this the two base
// operations would call each other for ever.
using Handoff = std::pair<const TAssignObject*, const TAssignObject*>;
thread_local std::vector<Handoff> activeHandoffs;

class HandoffGuard {
 public:
  HandoffGuard(const TAssignObject& source, const TAssignObject& dest) {
    const Handoff h{&source, &dest};
    if (std::find(activeHandoffs.begin(), activeHandoffs.end(), h) != activeHandoffs.end())
      AssignError(source.ClassName(), dest.ClassName());
    activeHandoffs.push_back(h);
  }
  ~HandoffGuard() { activeHandoffs.pop_back(); }
  HandoffGuard(const HandoffGuard&) = delete;
  HandoffGuard& operator=(const HandoffGuard&) = delete;
};

}  // namespace

void AssignError(const std::string& SourceClass, const std::string& DestClass) {
  throw Exception(FmtLoadStr(sCannotAssign, SourceClass.c_str(), DestClass.c_str()));
}

void TAssignObject::Assign(const TAssignObject& Source) {
  HandoffGuard guard(Source, *this);
  Source.AssignTo(*this);
}

void TAssignObject::AssignTo(TAssignObject& Dest) const {
  HandoffGuard guard(*this, Dest);
  Dest.Assign(*this);
}

std::string TAssignObject::ClassName() const { return "TAssignObject"; }

}  // namespace tweenix
