#pragma once

#include <cstdint>
#include <memory>

#include "foundation/assign_object.h"
#include "foundation/streams.h"

namespace tweenix {

// A two-dimensional block of doubles, row after row; element (x, y) is Data[x + y * Width].
// The numeric fields are read-only for users: change them through SetSize, Clear and
// TakeOver so that they always describe Data.
class TBaseFloatMap : public TStreamClass {
 public:
  int32_t DataSize = 0;      // Count * 8
  int32_t Width = 0;         // columns
  int32_t Height = 0;        // rows
  int32_t BytesPerLine = 0;  // Width * 8
  int32_t Count = 0;         // Width * Height
  double* Data = nullptr;    // owned by the map

  virtual void Clear() = 0;
};

class TFloatMap : public TBaseFloatMap {
 public:
  TFloatMap() = default;
  // A copy of Source (another float map or an 8-bit picture).
  explicit TFloatMap(const TAssignObject& Source);
  TFloatMap(const TFloatMap& Other);
  TFloatMap& operator=(const TFloatMap& Other);
  ~TFloatMap() override;

  std::string ClassName() const override { return "TFloatMap"; }

  // Keeps the contents when the size is unchanged; otherwise the new elements are undefined.
  // Raises EOutOfMemory for negative sizes or more than 2 GB of elements.
  void SetSize(int32_t NewWidth, int32_t NewHeight);

  double* ScanLine(int32_t y) { return Data + static_cast<int64_t>(y) * Width; }
  const double* ScanLine(int32_t y) const { return Data + static_cast<int64_t>(y) * Width; }
  double* Element(int32_t x, int32_t y) { return ScanLine(y) + x; }
  const double* Element(int32_t x, int32_t y) const { return ScanLine(y) + x; }

  // From a TFloatMap (size and elements) or a TLinearBitmap (byte k becomes element k).
  void Assign(const TAssignObject& Source) override;
  // To a TLinearBitmap: an 8-bit picture, elements rounded half to even and clamped to 0..255.
  void AssignTo(TAssignObject& Dest) const override;

  void Fill(double Value);
  void Zero();
  // Min starts at the largest double and Max at its negative; an empty map returns them.
  void MinMax(double& Min, double& Max) const;
  // Takes Other's block without copying; Other is left empty.
  void TakeOver(TFloatMap& Other);

  void Clear() override;

 private:
  std::unique_ptr<double[]> storage_;
};

}  // namespace tweenix
