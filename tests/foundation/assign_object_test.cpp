/*
 * Checks how a copy is negotiated between two objects that may not know each other. Assign on a
 * destination that cannot handle the source turns to the source's AssignTo, and when neither side
 * knows the other the attempt ends in an exception naming source, then destination. Small local
 * classes play the strangers and the one-way pair, and a real bitmap shows that the same rules
 * hold for it.
 */
#include "foundation/assign_object.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

// Two classes that know nothing of each other.
class TApple : public TAssignObject {
 public:
  std::string ClassName() const override { return "TApple"; }
};
class TPear : public TAssignObject {
 public:
  std::string ClassName() const override { return "TPear"; }
};

// A class that can copy itself into TValue without TValue knowing it.
class TValue : public TAssignObject {
 public:
  int value = 0;
  std::string ClassName() const override { return "TValue"; }
};
class TValueSource : public TAssignObject {
 public:
  int value = 0;
  // Handles a TValue and leaves every other destination to the base class, which raises the error.
  void AssignTo(TAssignObject& Dest) const override {
    if (auto* v = dynamic_cast<TValue*>(&Dest)) {
      v->value = value;
      return;
    }
    TAssignObject::AssignTo(Dest);
  }
  std::string ClassName() const override { return "TValueSource"; }
};

// Runs the copy and compares the whole message. An exception of another type is not caught here
// and fails the calling test.
void ExpectCannotAssign(const std::function<void()>& copy, const std::string& message) {
  try {
    copy();
    FAIL() << "no error for: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(AssignObject, UnrelatedClassesEndInCannotAssignBothWays) {
  TApple apple;
  TPear pear;
  ExpectCannotAssign([&] { apple.Assign(pear); }, "Cannot assign TPear to TApple");
  ExpectCannotAssign([&] { apple.AssignTo(pear); }, "Cannot assign TApple to TPear");
  // The loop guard must not stay armed after an error.
  ExpectCannotAssign([&] { pear.Assign(apple); }, "Cannot assign TApple to TPear");
}

TEST(AssignObject, SourceThatKnowsTheDestinationIsReachedFromAssign) {
  TValueSource source;
  source.value = 42;
  TValue dest;
  dest.Assign(source);  // TValue does not know TValueSource: the base hands over
  EXPECT_EQ(dest.value, 42);
  source.value = 7;
  source.AssignTo(dest);
  EXPECT_EQ(dest.value, 7);
  // Knowledge runs one way: TValue has no AssignTo of its own, so the reverse copy finds no taker.
  ExpectCannotAssign([&] { source.Assign(dest); }, "Cannot assign TValue to TValueSource");
}

TEST(AssignObject, BitmapAndForeignClass) {
  TLinearBitmap bitmap(2, 2, pf24bit);
  TApple apple;
  ExpectCannotAssign([&] { bitmap.Assign(apple); }, "Cannot assign TApple to TLinearBitmap");
  ExpectCannotAssign([&] { bitmap.AssignTo(apple); }, "Cannot assign TLinearBitmap to TApple");
  // The refused copies must not have cost the bitmap its picture.
  EXPECT_TRUE(bitmap.Present);
}

}  // namespace
}  // namespace tweenix
