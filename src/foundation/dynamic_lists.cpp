/*
 * Implements an array of fixed-size items in one raw memory block, and a vector of 32-bit integers
 * on top of it. Changes of the allocated size go through SetCapacity, which moves the items,
 * updates Data and passes the new address to the owner's typed pointer; SetCount, Grow, Assign and
 * loading build on it. Addresses of items taken earlier are therefore invalid after a
 * reallocation. Saved lists consist of a count followed by the raw item bytes.
 */
#include "foundation/dynamic_lists.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/matrix_math.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Items read from a stream arrive in steps of at most this many bytes, so that a damaged
// count cannot make us allocate far more than the stream really holds.
constexpr int64_t kLoadChunkBytes = 1 << 20;

void ReadExactly(TBaseStream& Stream, void* Buffer, int32_t Count) {
  // A short read becomes an error here even when the stream itself is allowed to return fewer
  // bytes.
  if (Count > 0 && Stream.Read(Buffer, Count) != Count)
    throw EInOutError(LoadStr(sReadLessThanExpected));
}

}  // namespace

TDynamicList::TDynamicList(int32_t ItemSize, TDataRef DataRef)
    : ItemSize(ItemSize), data_ref_(std::move(DataRef)) {}

TDynamicList::~TDynamicList() = default;

void TDynamicList::SetCapacity(int32_t n) {
  if (n == Capacity) return;
  // Multiplied in 64 bits, since the product could overflow 32. The limit lets other methods
  // compute byte counts as int32_t.
  if (n < 0 || static_cast<int64_t>(n) * ItemSize > INT32_MAX)
    throw EOutOfMemory(FmtLoadStr(sListItemCount, n));
  // The new block is allocated and filled before the old one is released, so a failed allocation
  // leaves the list unchanged.
  std::unique_ptr<char[]> block;
  if (n > 0) {
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(ItemSize);
    block.reset(new (std::nothrow) char[bytes]);
    if (!block) throw EOutOfMemory(FmtLoadStr(sListItemCount, n));
    const int32_t keep = std::min(n, Count);
    if (keep > 0) std::memcpy(block.get(), storage_.get(), static_cast<size_t>(keep) * ItemSize);
  }
  storage_ = std::move(block);
  Data = storage_.get();
  Capacity = n;
  if (data_ref_) data_ref_(Data);
  if (Count > n) Count = n;
}

void TDynamicList::SetCount(int32_t n) {
  if (n < 0) throw EOutOfMemory(FmtLoadStr(sListItemCount, n));
  if (n > Capacity) SetCapacity(n);
  // Shrinking keeps the memory. Items gained by growing are not initialised; the caller has to
  // fill them.
  Count = n;
}

void TDynamicList::Grow() {
  if (Count >= Capacity) {
    // From an empty list with Delta 0 the capacities run 16, 32, 64; with Delta 10 a capacity of
    // 16 becomes 26.
    int64_t next;
    if (Capacity == 0 && Delta == 0)
      next = 16;
    else if (Delta < 1)
      next = static_cast<int64_t>(Capacity) * 2;
    else
      next = static_cast<int64_t>(Capacity) + Delta;
    SetCapacity(static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX)));
  }
  ++Count;
}

void TDynamicList::Delete(int32_t i) {
  if (i < 0 || i >= Count) throw Exception(LoadStr(sIndexOutOfRange));
  char* base = static_cast<char*>(Data);
  // The ranges overlap, which memmove allows and memcpy does not. With 5 items, deleting item 1
  // moves items 2 to 4 down by one.
  std::memmove(base + static_cast<size_t>(i) * ItemSize, base + static_cast<size_t>(i + 1) * ItemSize,
               static_cast<size_t>(Count - i - 1) * ItemSize);
  --Count;
}

void TDynamicList::Assign(const TAssignObject& Source) {
  if (auto* list = dynamic_cast<const TDynamicList*>(&Source)) {
    if (list == this) return;
    // Different item sizes would read past the end of the source block.
    if (list->ItemSize != ItemSize)
      throw Exception(FmtLoadStr(sListItemSizeMismatch, list->ItemSize, ItemSize));
    // Dropping the old items first spares SetCapacity from copying them into the new block.
    Clear();
    SetCapacity(list->Count);
    Count = list->Count;
    if (Count > 0) std::memcpy(Data, list->Data, static_cast<size_t>(Count) * ItemSize);
    return;
  }
  TStreamClass::Assign(Source);
}

void TDynamicList::SaveToStream(TBaseStream& Stream) {
  const uint32_t n = static_cast<uint32_t>(Count);
  // Shifting fixes the byte order of the count on any machine; the items themselves are written as
  // they lie in memory.
  const uint8_t le[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                         static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  if (Stream.Write(le, 4) != 4) throw EInOutError(LoadStr(sWriteError));
  const int32_t bytes = Count * ItemSize;
  if (bytes > 0 && Stream.Write(Data, bytes) != bytes) throw EInOutError(LoadStr(sWriteError));
}

void TDynamicList::LoadFromStream(TBaseStream& Stream) {
  // The former items are gone from here on, so a failed load does not bring them back.
  SetCapacity(0);
  uint8_t le[4];
  ReadExactly(Stream, le, 4);
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(le[0]) | (static_cast<uint32_t>(le[1]) << 8) |
                                         (static_cast<uint32_t>(le[2]) << 16) |
                                         (static_cast<uint32_t>(le[3]) << 24));
  if (n < 0 || (ItemSize > 0 && n > INT32_MAX / ItemSize))
    throw EInOutError(FmtLoadStr(sListItemCount, n));
  // Grow with the data actually read instead of trusting the count up front.
  const int32_t step = ItemSize > 0 ? static_cast<int32_t>(std::max<int64_t>(1, kLoadChunkBytes / ItemSize)) : n;
  int32_t loaded = 0;
  while (loaded < n) {
    // With 4-byte items a step is 262144 items. A count of 1000000 then gives capacities of
    // 262144, 524288 and 1000000, the doubling being cut to the final count.
    const int32_t part = std::min(step, n - loaded);
    if (loaded + part > Capacity)
      SetCapacity(static_cast<int32_t>(
          std::min<int64_t>(n, std::max<int64_t>(loaded + part, static_cast<int64_t>(Capacity) * 2))));
    SetCount(loaded + part);
    ReadExactly(Stream, static_cast<char*>(Data) + static_cast<size_t>(loaded) * ItemSize, part * ItemSize);
    loaded += part;
  }
  SetCount(n);
}

void TDynamicList::Clear() { SetCapacity(0); }

// SetCount must run in the body: the initialiser of Items follows the base constructor and would
// reset to null an address stored earlier.
TIntVector::TIntVector(int32_t InitialCount) : TDynamicList(4, &Items) { SetCount(InitialCount); }

void TIntVector::AssignTo(TAssignObject& Dest) const {
  if (auto* m = dynamic_cast<TMatrix*>(&Dest)) {
    m->SetSize(Count, 1);
    for (int32_t i = 0; i < Count; ++i) m->Data[i] = Items[i];
    return;
  }
  TDynamicList::AssignTo(Dest);
}

}  // namespace tweenix
