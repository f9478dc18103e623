#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/streams.h"

namespace tweenix {

// A stream in memory that grows by chaining blocks and never moves data already written.
class TMemStream : public TSeekableStream {
 public:
  TMemStream();
  ~TMemStream() override;

  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Available() override;
  int32_t Position() override;
  int32_t Size() override;
  void Seek(int32_t newPosition) override;
  void Truncate() override;
  // Frees every block and returns to the empty state.
  void Clear();

  // The capacities of the blocks in chain order (for tests and diagnostics).
  std::vector<int32_t> BlockCapacities() const;
  // The whole content, independent of the position.
  std::vector<uint8_t> ToBytes() const;

 private:
  struct Block {
    explicit Block(int32_t capacity);
    int32_t Capacity;
    std::unique_ptr<Block> Next;
    std::unique_ptr<uint8_t[]> Data;
  };
  void FreeBlocksAfter(Block* block);

  std::unique_ptr<Block> first_;
  Block* current_;
  int32_t blockPos_ = 0;
  int32_t size_ = 0;
  int32_t position_ = 0;
};

}  // namespace tweenix
