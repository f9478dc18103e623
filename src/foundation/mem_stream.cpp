/*
 * Keeps bytes in a chain of heap blocks with one cursor, held both as a stream position and as a
 * block with an offset; Write, Read and Seek move the two together. Blocks fill in chain order
 * without gaps, so a walk from the first block can find any position. After a transfer the cursor
 * may rest at the end of a full block, and the next call that needs more moves on to the following
 * one.
 */
#include "foundation/mem_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/texts.h"

namespace tweenix {

namespace {
constexpr const char* kClassName = "TMemStream";
}  // namespace

TMemStream::Block::Block(int32_t capacity)
    : Capacity(capacity),
      Data(capacity > 0 ? std::make_unique<uint8_t[]>(static_cast<size_t>(capacity)) : nullptr) {}

TMemStream::TMemStream() : current_(nullptr) {
  CanRead = true;
  CanWrite = true;
  Clear();
}

TMemStream::~TMemStream() { Clear(); }

void TMemStream::FreeBlocksAfter(Block* block) {
  // Iterative, so that a long chain cannot exhaust the stack through recursive destructors.
  if (!block->Next) return;  // the shared empty block is never written
  // Taking Next away first makes block the end of the chain.
  std::unique_ptr<Block> next = std::move(block->Next);
  while (next) next = std::move(next->Next);
}

void TMemStream::Clear() {
  while (first_) first_ = std::move(first_->Next);
  // An empty stream points at this shared block without room, so that the first write
  // always allocates. It is never written.
  static Block empty(0);
  current_ = &empty;
  blockPos_ = 0;
  size_ = 0;
  position_ = 0;
}

int32_t TMemStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  // Tested before anything is copied, and in 64 bits because the int32_t sum could overflow.
  if (static_cast<int64_t>(position_) + count > INT32_MAX)
    throw EInOutError(FmtLoadStr(sErrorWritingStream, kClassName));
  const auto* src = static_cast<const uint8_t*>(buffer);
  int32_t remaining = count;
  while (remaining > 0) {
    // After a Seek back, blocks already in the chain are overwritten. A new one is needed only at
    // the end, and is made large enough for the whole rest of this write.
    if (blockPos_ == current_->Capacity) {
      if (current_->Next) {
        current_ = current_->Next.get();
      } else {
        auto block = std::make_unique<Block>(std::max(MemBlockSize, remaining));
        Block* raw = block.get();
        if (!first_)
          first_ = std::move(block);
        else
          current_->Next = std::move(block);
        current_ = raw;
      }
      blockPos_ = 0;
    }
    const int32_t n = std::min(remaining, current_->Capacity - blockPos_);
    std::memcpy(current_->Data.get() + blockPos_, src, static_cast<size_t>(n));
    src += n;
    blockPos_ += n;
    remaining -= n;
  }
  position_ += count;
  if (position_ > size_) size_ = position_;
  return count;
}

int32_t TMemStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* dest = static_cast<uint8_t*>(buffer);
  int32_t wanted = count;
  while (wanted > 0 && position_ < size_) {
    if (blockPos_ == current_->Capacity) {
      if (!current_->Next) break;
      current_ = current_->Next.get();
      blockPos_ = 0;
    }
    // The last block may have room beyond size_, so the size limits the copy as well as the
    // capacity.
    const int32_t n = std::min({wanted, size_ - position_, current_->Capacity - blockPos_});
    std::memcpy(dest, current_->Data.get() + blockPos_, static_cast<size_t>(n));
    dest += n;
    blockPos_ += n;
    position_ += n;
    wanted -= n;
  }
  // Thrown after the available bytes were delivered, so the position has already moved.
  if (ExactTransfer && wanted > 0)
    throw EInOutError(FmtLoadStr(sErrorReadingStream, kClassName));
  return count - wanted;
}

int32_t TMemStream::Available() { return size_ - position_; }

int32_t TMemStream::Position() { return position_; }

int32_t TMemStream::Size() { return size_; }

// Blocks link only forward, so a move back restarts at the first block. With two blocks of 100
// bytes, going from 0 to 150 steps 100 in the first and 50 in the second. A target outside 0 to
// size_ throws with the cursor unmoved.
void TMemStream::Seek(int32_t newPosition) {
  if (newPosition == position_) return;
  if (newPosition < 0 || newPosition > size_)
    throw EInOutError(LoadStr(sErrorMovingStreamPointer));
  if (newPosition < position_) {
    current_ = first_.get();
    blockPos_ = 0;
    position_ = 0;
  }
  if (blockPos_ == current_->Capacity) {
    if (!current_->Next) throw Exception(LoadStr(sMemStreamSeekError));
    current_ = current_->Next.get();
    blockPos_ = 0;
  }
  int32_t step = std::min(newPosition - position_, current_->Capacity - blockPos_);
  blockPos_ += step;
  position_ += step;
  while (position_ < newPosition) {
    if (!current_->Next) throw Exception(LoadStr(sMemStreamSeekError2));
    current_ = current_->Next.get();
    step = std::min(newPosition - position_, current_->Capacity);
    blockPos_ = step;
    position_ += step;
  }
}

// The current block keeps its full capacity; only the blocks after it are freed.
void TMemStream::Truncate() {
  FreeBlocksAfter(current_);
  size_ = position_;
}

std::vector<int32_t> TMemStream::BlockCapacities() const {
  std::vector<int32_t> result;
  for (const Block* b = first_.get(); b; b = b->Next.get()) result.push_back(b->Capacity);
  return result;
}

// Blocks are taken whole except the one where size_ falls, which is cut: with blocks of 100 bytes,
// size 150 takes 100 and then 50.
std::vector<uint8_t> TMemStream::ToBytes() const {
  std::vector<uint8_t> result;
  result.reserve(static_cast<size_t>(size_));
  for (const Block* b = first_.get(); b && static_cast<int32_t>(result.size()) < size_;
       b = b->Next.get()) {
    const int32_t n = std::min(b->Capacity, size_ - static_cast<int32_t>(result.size()));
    result.insert(result.end(), b->Data.get(), b->Data.get() + n);
  }
  return result;
}

}  // namespace tweenix
