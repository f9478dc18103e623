#pragma once

#include <array>
#include <cstdint>

#include "foundation/dynamic_lists.h"
#include "foundation/exceptions.h"
#include "foundation/float_map.h"

namespace tweenix {

// A float map read as rows x columns: Height rows, Width columns, 1-based access.
class TMatrix : public TFloatMap {
 public:
  TMatrix() = default;
  TMatrix(int32_t Rows, int32_t Columns);
  explicit TMatrix(const TAssignObject& Source);

  std::string ClassName() const override { return "TMatrix"; }

  int32_t Rows() const { return Height; }
  int32_t Columns() const { return Width; }
  // Contents are undefined after a size change.
  void SetSize(int32_t Rows, int32_t Columns) { TFloatMap::SetSize(Columns, Rows); }

  double Get(int32_t r, int32_t c) const;
  void Put(int32_t r, int32_t c, double Value);

  // this := this x B; raises EMatrixError when the inner sizes differ.
  void Multiply(const TMatrix& B);
  // this := B transposed.
  void Transpose(const TMatrix& B);
  void Scale(double s);
  double Sum() const;
  void Clamp(double Min, double Max);
};

// A matrix with one column; element i is Data[i - 1].
class TVector : public TMatrix {
 public:
  TVector() : TMatrix(0, 1) {}
  explicit TVector(int32_t Rows) : TMatrix(Rows, 1) {}
  explicit TVector(const TAssignObject& Source);

  std::string ClassName() const override { return "TVector"; }

  int32_t Length() const { return Height; }
  void SetSize(int32_t Rows) { TMatrix::SetSize(Rows, 1); }
  using TMatrix::Get;
  using TMatrix::Put;
  double Get(int32_t i) const;
  void Put(int32_t i, double Value);
};

// Size mismatches between matrices handed to the routines below.
TWEENIX_DECLARE_EXCEPTION(EMatrixError, Exception);
// Division by zero in the fixed 3 x 3 routines.
TWEENIX_DECLARE_EXCEPTION(EZeroDivide, Exception);

// Crout LU decomposition in place with implicit scaling and partial pivoting; Index(j)
// receives the pivot row of column j (1-based). A singular matrix raises Exception with
// the LUDecomp message; LU is then left half done.
void LUDecomp(TMatrix& LU, TIntVector& Index);
// Solves with a decomposition from LUDecomp; B is overwritten by the solution.
void LUBackSub(const TMatrix& LU, const TIntVector& Index, TVector& B);

// Solves A * X = B for a square A. With Invert, A is replaced by its inverse.
void Solve(TMatrix& A, TVector& X, const TVector& B, bool Invert);
// X := solution of (A'A + Lambda I) X = A'B; A is N x K, B has N rows.
void LeastSquares(const TMatrix& A, const TVector& B, TVector& X, double Lambda);

// Fixed 3 x 3 transforms: row-major (m0 m1 m2 / m3 m4 m5 / m6 m7 m8).
using TMatrix3x3 = std::array<double, 9>;
// An affine colour matrix: 3 rows of a 3 x 3 part and a translation column.
using TAffineMatrix = std::array<std::array<double, 4>, 3>;
// The affine matrix extended by the row (0, 0, 0, 1).
using TAffineMatrix4 = std::array<std::array<double, 4>, 4>;

// Rotation by Angle (radians), then a scale per output axis, then a translation.
void BuildTransform(TMatrix3x3& M, double Angle, double ScaleX, double ScaleY, double TX,
                    double TY);
void TransformPoint(const TMatrix3x3& M, double X, double Y, double& OutX, double& OutY);
// In place; a zero determinant raises EZeroDivide and leaves M unchanged.
void Invert3x3(TMatrix3x3& M);
void InvertAffine(const TAffineMatrix& A, TAffineMatrix4& R);

}  // namespace tweenix
