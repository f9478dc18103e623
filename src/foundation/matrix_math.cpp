/*
 * Does matrix arithmetic on row-major values, and small fixed transforms on plain arrays. LUDecomp
 * factors a matrix and records its row swaps, LUBackSub replays them to solve for one right-hand
 * side, Solve joins the two, and LeastSquares reduces its problem to a Solve call. Matrix sums run
 * in long double and are rounded when stored. Size mismatches throw before any output is touched.
 */
#include "foundation/matrix_math.h"

#include <cassert>
#include <cmath>
#include <utility>

#include "foundation/texts.h"

namespace tweenix {

namespace {

[[noreturn]] void SizeMismatch() { throw EMatrixError(LoadStr(sMatrixSizeMismatch)); }

}  // namespace

TMatrix::TMatrix(int32_t Rows, int32_t Columns) { SetSize(Rows, Columns); }

TMatrix::TMatrix(const TAssignObject& Source) { Assign(Source); }

double TMatrix::Get(int32_t r, int32_t c) const {
  assert(r >= 1 && r <= Height && c >= 1 && c <= Width);
  return Data[(c - 1) + static_cast<int64_t>(r - 1) * Width];
}

void TMatrix::Put(int32_t r, int32_t c, double Value) {
  assert(r >= 1 && r <= Height && c >= 1 && c <= Width);
  Data[(c - 1) + static_cast<int64_t>(r - 1) * Width] = Value;
}

// The product is built aside because each row of Data is read again for every column of B, and B
// may be this very matrix. A 2 x 3 matrix times a 3 x 4 one becomes 2 x 4.
void TMatrix::Multiply(const TMatrix& B) {
  if (Width != B.Height) SizeMismatch();
  const int32_t rows = Height, inner = Width, cols = B.Width;
  TFloatMap product;
  product.SetSize(cols, rows);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      long double sum = 0;
      for (int32_t k = 0; k < inner; ++k)
        sum += static_cast<long double>(Data[k + r * inner]) * B.Data[c + k * cols];
      product.Data[c + r * cols] = static_cast<double>(sum);
    }
  TakeOver(product);
}

void TMatrix::Transpose(const TMatrix& B) {
  // Resizing leaves the contents undefined, so transposing a matrix into itself needs a copy to
  // read from.
  if (&B == this) {
    const TMatrix copy(B);
    Transpose(copy);
    return;
  }
  SetSize(B.Width, B.Height);
  for (int32_t r = 0; r < B.Height; ++r)
    for (int32_t c = 0; c < B.Width; ++c) Data[r + c * Width] = B.Data[c + r * B.Width];
}

void TMatrix::Scale(double s) {
  for (int32_t k = 0; k < Count; ++k) Data[k] *= s;
}

double TMatrix::Sum() const {
  long double sum = 0;
  for (int32_t k = 0; k < Count; ++k) sum += Data[k];
  return static_cast<double>(sum);
}

void TMatrix::Clamp(double Min, double Max) {
  for (int32_t k = 0; k < Count; ++k) {
    if (Data[k] > Max)
      Data[k] = Max;
    else if (Data[k] < Min)
      Data[k] = Min;
  }
}

TVector::TVector(const TAssignObject& Source) : TMatrix(0, 1) { Assign(Source); }

double TVector::Get(int32_t i) const {
  assert(i >= 1 && i <= Count);
  return Data[i - 1];
}

void TVector::Put(int32_t i, double Value) {
  assert(i >= 1 && i <= Count);
  Data[i - 1] = Value;
}

// The multipliers of L end up below the diagonal, its ones left out, and U on and above it. For
// the rows (1 2) and (3 4) the scales are 1/2 and 1/4, so 3/4 beats 1/2 and row 2 becomes the
// first pivot; the result is (3 4), (1/3 2/3) with Index (2, 2).
void LUDecomp(TMatrix& LU, TIntVector& Index) {
  const int32_t n = LU.Rows();
  if (LU.Columns() != n) SizeMismatch();
  Index.SetCount(n);
  TVector vv(n);
  for (int32_t i = 1; i <= n; ++i) {
    double big = 0;
    for (int32_t j = 1; j <= n; ++j) {
      const double temp = std::fabs(LU.Get(i, j));
      if (temp > big) big = temp;
    }
    if (big == 0) throw Exception(LoadStr(sLUZeroRow));
    vv.Put(i, 1.0 / big);
  }
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i < j; ++i) {
      long double sum = LU.Get(i, j);
      for (int32_t k = 1; k < i; ++k) sum -= static_cast<long double>(LU.Get(i, k)) * LU.Get(k, j);
      LU.Put(i, j, static_cast<double>(sum));
    }
    double big = 0;
    int32_t imax = j;
    for (int32_t i = j; i <= n; ++i) {
      long double sum = LU.Get(i, j);
      for (int32_t k = 1; k < j; ++k) sum -= static_cast<long double>(LU.Get(i, k)) * LU.Get(k, j);
      LU.Put(i, j, static_cast<double>(sum));
      const double dum = vv.Get(i) * std::fabs(static_cast<double>(sum));
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      for (int32_t k = 1; k <= n; ++k) {
        const double t = LU.Get(imax, k);
        LU.Put(imax, k, LU.Get(j, k));
        LU.Put(j, k, t);
      }
      // Row j is finished, so only the scale of the row moved down to imax is still needed.
      vv.Put(imax, vv.Get(j));
    }
    Index.Put(j, imax);
    if (LU.Get(j, j) == 0) throw Exception(LoadStr(sLUZeroPivot));
    if (j != n) {
      const double dum = 1.0 / LU.Get(j, j);
      for (int32_t i = j + 1; i <= n; ++i) LU.Put(i, j, LU.Get(i, j) * dum);
    }
  }
}

// With the factors of (1 2), (3 4) and B = (5, 11), the swap gives (11, 5) and forward
// substitution (11, 4/3). Back substitution yields (4/3) / (2/3) = 2, then (11 - 4 * 2) / 3 = 1,
// so B ends as (1, 2).
void LUBackSub(const TMatrix& LU, const TIntVector& Index, TVector& B) {
  const int32_t n = LU.Rows();
  if (LU.Columns() != n || Index.Count != n || B.Length() != n) SizeMismatch();
  for (int32_t i = 1; i <= n; ++i)
    if (Index.Get(i) < 1 || Index.Get(i) > n) SizeMismatch();
  // ii becomes the first row whose value is not zero; the sums start there, which saves work for
  // the unit vectors that Solve passes.
  int32_t ii = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t ip = Index.Get(i);
    long double sum = B.Get(ip);
    B.Put(ip, B.Get(i));
    if (ii != 0) {
      for (int32_t j = ii; j < i; ++j) sum -= static_cast<long double>(LU.Get(i, j)) * B.Get(j);
    } else if (sum != 0) {
      ii = i;
    }
    B.Put(i, static_cast<double>(sum));
  }
  for (int32_t i = n; i >= 1; --i) {
    long double sum = B.Get(i);
    for (int32_t j = i + 1; j <= n; ++j) sum -= static_cast<long double>(LU.Get(i, j)) * B.Get(j);
    B.Put(i, static_cast<double>(sum / LU.Get(i, i)));
  }
}

// Factors a copy, so A stays intact when LUDecomp throws; X already holds B by then.
void Solve(TMatrix& A, TVector& X, const TVector& B, bool Invert) {
  const int32_t n = A.Rows();
  if (A.Columns() != n || B.Length() != n || B.Columns() != 1) SizeMismatch();
  X.Assign(B);
  TMatrix LU(A);
  TIntVector Index;
  LUDecomp(LU, Index);
  LUBackSub(LU, Index, X);
  if (Invert) {
    TVector unit(n);
    // Solving for unit vector i yields column i of the inverse.
    for (int32_t i = 1; i <= n; ++i) {
      unit.Zero();
      unit.Put(i, 1.0);
      LUBackSub(LU, Index, unit);
      for (int32_t r = 1; r <= n; ++r) A.Put(r, i, unit.Get(r));
    }
  }
}

// X is written only by the final Solve, so it may be the same vector as B. With Lambda 0, linearly
// dependent columns in A can make the system singular, and LUDecomp then throws.
void LeastSquares(const TMatrix& A, const TVector& B, TVector& X, double Lambda) {
  const int32_t rows = A.Rows(), k = A.Columns();
  if (B.Length() != rows || B.Columns() != 1) SizeMismatch();
  TMatrix ata(k, k);
  TVector atb(k);
  for (int32_t i = 1; i <= k; ++i) {
    for (int32_t j = 1; j <= k; ++j) {
      long double sum = 0;
      for (int32_t r = 1; r <= rows; ++r) sum += static_cast<long double>(A.Get(r, i)) * A.Get(r, j);
      ata.Put(i, j, static_cast<double>(sum));
    }
    long double sum = 0;
    for (int32_t r = 1; r <= rows; ++r) sum += static_cast<long double>(A.Get(r, i)) * B.Get(r);
    atb.Put(i, static_cast<double>(sum));
  }
  if (Lambda != 0)
    for (int32_t i = 1; i <= k; ++i) ata.Put(i, i, ata.Get(i, i) + Lambda);
  Solve(ata, X, atb, false);
}

// A quarter turn with scales 2 and 3 and translation (10, 20) takes the point (1, 0) to (10, 23).
void BuildTransform(TMatrix3x3& M, double Angle, double ScaleX, double ScaleY, double TX,
                    double TY) {
  const double c = std::cos(Angle), s = std::sin(Angle);
  M = {ScaleX * c, -ScaleX * s, TX, ScaleY * s, ScaleY * c, TY, 0, 0, 1};
}

void TransformPoint(const TMatrix3x3& M, double X, double Y, double& OutX, double& OutY) {
  // The last row set by BuildTransform makes this 1; other matrices get their perspective division
  // here.
  const double w = 1 / (X * M[6] + Y * M[7] + M[8]);
  OutX = (X * M[0] + Y * M[1] + M[2]) * w;
  OutY = (X * M[3] + Y * M[4] + M[5]) * w;
}

// c0 to c8 are the cofactors in row order. They are stored transposed, and all are computed before
// M is overwritten. The test for zero is exact, so a nearly singular matrix is still inverted.
void Invert3x3(TMatrix3x3& M) {
  const double c0 = M[4] * M[8] - M[5] * M[7], c1 = M[6] * M[5] - M[3] * M[8],
               c2 = M[3] * M[7] - M[6] * M[4], c3 = M[7] * M[2] - M[1] * M[8],
               c4 = M[0] * M[8] - M[6] * M[2], c5 = M[6] * M[1] - M[0] * M[7],
               c6 = M[1] * M[5] - M[4] * M[2], c7 = M[3] * M[2] - M[0] * M[5],
               c8 = M[0] * M[4] - M[3] * M[1];
  const double det = M[0] * c0 + M[1] * c1 + M[2] * c2;
  // A singular matrix would otherwise fill M with infinities and NaNs without a word.
  if (det == 0) throw EZeroDivide(LoadStr(sFloatDivisionByZero));
  const double d = 1 / det;
  M = {c0 * d, c3 * d, c6 * d, c1 * d, c4 * d, c7 * d, c2 * d, c5 * d, c8 * d};
}

void InvertAffine(const TAffineMatrix& A, TAffineMatrix4& R) {
  TMatrix3x3 m = {A[0][0], A[0][1], A[0][2], A[1][0], A[1][1],
                  A[1][2], A[2][0], A[2][1], A[2][2]};
  Invert3x3(m);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[r][c] = m[r * 3 + c];
    // The inverse shifts by minus the inverted 3 x 3 part times the old translation: scale 2 with
    // shift 4 becomes scale 0.5 with shift -2.
    R[r][3] = -(m[r * 3] * A[0][3] + m[r * 3 + 1] * A[1][3] + m[r * 3 + 2] * A[2][3]);
  }
  R[3] = {0, 0, 0, 1};
}

}  // namespace tweenix
