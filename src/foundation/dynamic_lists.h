#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/assign_object.h"
#include "foundation/streams.h"

namespace tweenix {

// A growable array of fixed-size items. After every reallocation the owner's typed
// pointer (DataRef) is rewritten, so a descendant can read items without calls.
class TDynamicList : public TStreamClass {
 public:
  // Receives the new Data after every reallocation.
  using TDataRef = std::function<void(void*)>;

  TDynamicList(int32_t ItemSize, TDataRef DataRef = {});
  // Keeps Field equal to Data.
  template <typename T>
  TDynamicList(int32_t ItemSize, T** Field)
      : TDynamicList(ItemSize, [Field](void* p) { *Field = static_cast<T*>(p); }) {}
  TDynamicList(const TDynamicList&) = delete;
  TDynamicList& operator=(const TDynamicList&) = delete;
  ~TDynamicList() override;

  std::string ClassName() const override { return "TDynamicList"; }

  int32_t Capacity = 0;  // items allocated
  int32_t ItemSize;      // bytes per item
  void* Data = nullptr;  // Capacity * ItemSize bytes
  int32_t Count = 0;     // items in use
  int32_t Delta = 0;     // growth step; 0 or less doubles

  // Reallocates keeping the first items; Count is cut to n when larger.
  void SetCapacity(int32_t n);
  void SetCount(int32_t n);
  // Room for one more item; Count grows by 1.
  void Grow();
  // Removes item i (0-based).
  void Delete(int32_t i);
  void* Item(int32_t i) { return static_cast<char*>(Data) + static_cast<int64_t>(i) * ItemSize; }

  // From a TDynamicList of the same item size.
  void Assign(const TAssignObject& Source) override;
  // Count (little-endian int32), then the items.
  void SaveToStream(TBaseStream& Stream) override;
  void LoadFromStream(TBaseStream& Stream) override;
  virtual void Clear();

 private:
  TDataRef data_ref_;
  std::unique_ptr<char[]> storage_;
};

// 32-bit signed integers with 1-based access.
class TIntVector : public TDynamicList {
 public:
  explicit TIntVector(int32_t InitialCount = 0);
  std::string ClassName() const override { return "TIntVector"; }

  int32_t* Items = nullptr;

  int32_t Get(int32_t i) const { return Items[i - 1]; }
  void Put(int32_t i, int32_t Value) { Items[i - 1] = Value; }
  // To a TMatrix: Count x 1, element i = item i.
  void AssignTo(TAssignObject& Dest) const override;
};

}  // namespace tweenix
