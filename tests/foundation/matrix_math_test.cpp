/*
 * Checks dense matrix arithmetic, the linear solvers built on LU factoring, and small fixed-size
 * transforms, mostly by multiplying results back and comparing with the input. Matrices and
 * vectors come from two literal builders and are indexed from one through Get and Put, while the
 * 3x3 and affine types are plain zero-based arrays. Several operations write over their argument,
 * so a test that needs the input afterwards works on a copy. Integer-valued results are mostly
 * compared exactly; results of elimination or trigonometry mostly get a tolerance.
 */
#include "foundation/matrix_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace tweenix {
namespace {

// The first row fixes the column count, so there must be at least one row, and the rows are meant
// to be equally long. Put takes one-based positions, hence both counters start at 1.
TMatrix MakeMatrix(std::initializer_list<std::initializer_list<double>> rows) {
  const int32_t r = static_cast<int32_t>(rows.size());
  const int32_t c = static_cast<int32_t>(rows.begin()->size());
  TMatrix m(r, c);
  int32_t i = 1;
  for (const auto& row : rows) {
    int32_t j = 1;
    for (double v : row) m.Put(i, j++, v);
    ++i;
  }
  return m;
}

TVector MakeVector(std::initializer_list<double> values) {
  TVector v(static_cast<int32_t>(values.size()));
  int32_t i = 1;
  for (double x : values) v.Put(i++, x);
  return v;
}

// Returns the message of the exception Solve raises, or an empty string when it succeeds. The
// right side is filled with ones because these cases depend on the matrix alone. An exception not
// derived from Exception passes through.
std::string SolveError(TMatrix A) {
  TVector X;
  TVector B(A.Rows());
  B.Fill(1);
  try {
    Solve(A, X, B, false);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(MatrixTest, ElementsAreRowMajorAndOneBased) {
  TMatrix m = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(m.Rows(), 2);
  EXPECT_EQ(m.Columns(), 3);
  EXPECT_EQ(m.Width, 3);
  // Data is zero-based: element (2,3) of a three-column matrix sits at (2 - 1) * 3 + (3 - 1) = 5.
  EXPECT_EQ(m.Data[5], 6);
  EXPECT_EQ(m.Data[1], 2);
  EXPECT_EQ(m.Get(2, 1), 4);
  TVector v = MakeVector({7, 8});
  EXPECT_EQ(v.Columns(), 1);
  EXPECT_EQ(v.Data[1], 8);
  EXPECT_EQ(v.Get(1), 7);
}

TEST(MatrixTest, MultiplyGivesTheProductAndChecksSizes) {
  TMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
  const TMatrix b = MakeMatrix({{7, 8}, {9, 10}, {11, 12}});
  // The product replaces a, which shrinks from 2x3 to 2x2. Its first element is 1*7 + 2*9 + 3*11 =
  // 58.
  a.Multiply(b);
  ASSERT_EQ(a.Rows(), 2);
  ASSERT_EQ(a.Columns(), 2);
  EXPECT_EQ(a.Get(1, 1), 58);
  EXPECT_EQ(a.Get(1, 2), 64);
  EXPECT_EQ(a.Get(2, 1), 139);
  EXPECT_EQ(a.Get(2, 2), 154);

  TMatrix c = MakeMatrix({{1, 2}});
  // Two columns on the left against one row on the right: the inner sizes differ.
  EXPECT_THROW(c.Multiply(MakeMatrix({{1, 2}})), EMatrixError);
  TMatrix sq = MakeMatrix({{1, 1}, {0, 1}});
  sq.Multiply(sq);  // with itself
  EXPECT_EQ(sq.Get(1, 2), 2);
}

TEST(MatrixTest, TransposeScaleSumClamp) {
  TMatrix t;
  t.Transpose(MakeMatrix({{1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(t.Rows(), 3);
  ASSERT_EQ(t.Columns(), 2);
  EXPECT_EQ(t.Get(3, 1), 3);
  EXPECT_EQ(t.Get(1, 2), 4);
  // Source and destination are the same object here, so the result must not depend on elements
  // already overwritten; the 3x2 matrix becomes 2x3 again.
  t.Transpose(t);
  EXPECT_EQ(t.Rows(), 2);
  EXPECT_EQ(t.Get(2, 3), 6);
  t.Scale(2);
  EXPECT_EQ(t.Sum(), 42);
  // After doubling, the elements are 2, 4, 6, 8, 10, 12; the limits raise 2 to 3 and lower 10 and
  // 12 to 9.
  t.Clamp(3, 9);
  EXPECT_EQ(t.Get(1, 1), 3);
  EXPECT_EQ(t.Get(1, 3), 6);
  EXPECT_EQ(t.Get(2, 3), 9);
}

TEST(MatrixTest, SolvePivotsOnAZeroDiagonal) {
  // The first diagonal element is zero, so elimination cannot start without exchanging rows. The
  // equations read x2 = 2 and x1 = 3.
  TMatrix a = MakeMatrix({{0, 1}, {1, 0}});
  TVector x;
  Solve(a, x, MakeVector({2, 3}), false);
  ASSERT_EQ(x.Length(), 2);
  EXPECT_DOUBLE_EQ(x.Get(1), 3);
  EXPECT_DOUBLE_EQ(x.Get(2), 2);
  EXPECT_EQ(a.Get(1, 2), 1);  // A untouched without Invert
}

TEST(MatrixTest, SolveThreeByThreeSatisfiesTheSystem) {
  TMatrix a = MakeMatrix({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}});
  TVector x;
  Solve(a, x, MakeVector({8, -11, -3}), false);
  EXPECT_NEAR(x.Get(1), 2, 1e-12);
  EXPECT_NEAR(x.Get(2), 3, 1e-12);
  EXPECT_NEAR(x.Get(3), -1, 1e-12);
}

TEST(MatrixTest, LUDecompRecordsPivotsAndFactorsThePermutedMatrix) {
  const TMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  TMatrix lu(a);
  TIntVector index;
  // Both factors come back in lu: U on and above the diagonal, L below it with its diagonal of
  // ones implied.
  LUDecomp(lu, index);
  ASSERT_EQ(index.Count, 3);
  // Rebuild P*A from L (unit lower) and U and compare to the rows swapped as recorded.
  TMatrix pa(a);
  // The exchanges are replayed in ascending order because each recorded row number refers to the
  // matrix as the earlier exchanges left it. A pivot is taken from row j or below, so p is never
  // less than j.
  for (int32_t j = 1; j <= 3; ++j) {
    const int32_t p = index.Get(j);
    ASSERT_GE(p, j);
    for (int32_t k = 1; k <= 3; ++k) {
      const double t = pa.Get(j, k);
      pa.Put(j, k, pa.Get(p, k));
      pa.Put(p, k, t);
    }
  }
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t k = 1; k <= 3; ++k) {
      double sum = 0;
      // L is zero above its diagonal and U below its own, so terms past min(i, k) vanish. At m ==
      // i the factor is L's implied one, since lu holds U's element there.
      for (int32_t m = 1; m <= std::min(i, k); ++m)
        sum += (m == i ? 1.0 : lu.Get(i, m)) * lu.Get(m, k);
      EXPECT_NEAR(sum, pa.Get(i, k), 1e-12) << i << "," << k;
    }
  // Each candidate is divided by the largest element of its row: 1/3, 4/6 and 7/10, so row 3 wins.
  EXPECT_EQ(index.Get(1), 3);  // largest scaled pivot of column 1 is row 3
}

TEST(MatrixTest, SingularMatricesRaiseTheirMessages) {
  // No row is zero at the start, but the rows are proportional, so elimination leaves 4 - 2*2 = 0
  // as the second pivot. A row that is zero from the outset gets the other message.
  EXPECT_EQ(SolveError(MakeMatrix({{1, 2}, {2, 4}})),
            "LUDecomp: Singular Matrix, pivot value is zero");
  EXPECT_EQ(SolveError(MakeMatrix({{1, 2}, {0, 0}})),
            "LUDecomp: Singular matrix in LUDecomp, found row of zeros");
  EXPECT_EQ(SolveError(MakeMatrix({{0, 0, 0}, {1, 2, 3}, {4, 5, 6}})),
            "LUDecomp: Singular matrix in LUDecomp, found row of zeros");
  EXPECT_EQ(SolveError(MakeMatrix({{1, 1, 1}, {1, 2, 3}, {2, 4, 6}})),
            "LUDecomp: Singular Matrix, pivot value is zero");
}

TEST(MatrixTest, SolveRejectsMismatchedSizes) {
  TMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
  TVector x;
  EXPECT_THROW(Solve(a, x, MakeVector({1, 2}), false), EMatrixError);
  TMatrix sq = MakeMatrix({{1, 0}, {0, 1}});
  EXPECT_THROW(Solve(sq, x, MakeVector({1, 2, 3}), false), EMatrixError);
}

TEST(MatrixTest, InvertReplacesAByItsInverse) {
  const TMatrix original = MakeMatrix({{4, 7, 2, 0}, {3, 6, 1, 5}, {2, 5, 3, 1}, {1, 0, 2, 8}});
  TMatrix inv(original);
  TVector x;
  Solve(inv, x, MakeVector({1, 2, 3, 4}), true);
  TMatrix product(original);
  product.Multiply(inv);
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j)
      EXPECT_NEAR(product.Get(i, j), i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
  // X still solves the original system.
  TMatrix check(original);
  // The vector acts as a 4x1 matrix, so the product is a single column that should equal the right
  // side 1, 2, 3, 4.
  check.Multiply(x);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_NEAR(check.Get(i, 1), i, 1e-12);
}

TEST(MatrixTest, InvertOfASingularMatrixFailsAndLeavesAAlone) {
  TMatrix a = MakeMatrix({{1, 2}, {2, 4}});
  TVector x;
  EXPECT_THROW(Solve(a, x, MakeVector({1, 1}), true), Exception);
  // Factoring in place would have left a zero in this position, so the 4 shows that the failure
  // came before a was overwritten.
  EXPECT_EQ(a.Get(2, 2), 4);
}

TEST(MatrixTest, LeastSquaresWithoutLambdaEqualsSolveOfNormalEquations) {
  const TMatrix a = MakeMatrix({{2, 1}, {1, 3}});
  const TVector b = MakeVector({3, 5});
  TVector x;
  LeastSquares(a, b, x, 0);
  // Square regular A: the exact solution of A x = b.
  EXPECT_NEAR(x.Get(1), 0.8, 1e-12);
  EXPECT_NEAR(x.Get(2), 1.4, 1e-12);
}

TEST(MatrixTest, LeastSquaresFitsALineThroughNoisyPoints) {
  // y = 1 + 2 t with symmetric noise that cancels in the normal equations.
  const std::vector<double> t = {0, 1, 2, 3, 4};
  const std::vector<double> noise = {0.1, -0.2, 0.2, -0.2, 0.1};
  TMatrix a(5, 2);
  TVector b(5);
  // The column of ones makes x(1) the intercept, and the column of t values makes x(2) the slope.
  // The noise sums to zero both plainly and weighted by t (-0.2 + 0.4 - 0.6 + 0.4), so the fit
  // returns exactly 1 and 2 up to rounding.
  for (int32_t i = 1; i <= 5; ++i) {
    a.Put(i, 1, 1);
    a.Put(i, 2, t[i - 1]);
    b.Put(i, 1 + 2 * t[i - 1] + noise[i - 1]);
  }
  TVector x;
  LeastSquares(a, b, x, 0);
  ASSERT_EQ(x.Length(), 2);
  EXPECT_NEAR(x.Get(1), 1.0, 1e-12);
  EXPECT_NEAR(x.Get(2), 2.0, 1e-12);
}

TEST(MatrixTest, LeastSquaresAddsLambdaToTheDiagonal) {
  // A = I: (I + lambda I) x = b gives x = b / (1 + lambda).
  const TMatrix a = MakeMatrix({{1, 0}, {0, 1}});
  TVector x;
  LeastSquares(a, MakeVector({2, 4}), x, 1);
  EXPECT_NEAR(x.Get(1), 1, 1e-12);
  EXPECT_NEAR(x.Get(2), 2, 1e-12);
  // A rank-deficient system becomes solvable only through lambda.
  const TMatrix dup = MakeMatrix({{1, 1}, {1, 1}, {1, 1}});
  // The normal matrix is {{3, 3}, {3, 3}}, which is singular until lambda is added to its
  // diagonal.
  EXPECT_THROW(LeastSquares(dup, MakeVector({1, 2, 3}), x, 0), Exception);
  LeastSquares(dup, MakeVector({1, 2, 3}), x, 0.5);
  // (3+l) x1 + 3 x2 = 6 and symmetric: x1 = x2 = 6 / (6 + l).
  EXPECT_NEAR(x.Get(1), 6 / 6.5, 1e-12);
  EXPECT_NEAR(x.Get(2), 6 / 6.5, 1e-12);
  EXPECT_THROW(LeastSquares(dup, MakeVector({1, 2}), x, 0.5), EMatrixError);
}

TEST(TransformTest, BuildTransformRotatesScalesAndMoves) {
  TMatrix3x3 m;
  // The angle is in radians. A quarter turn takes (1, 0) to (0, 1), and the move is applied
  // afterwards, giving (10, 21).
  BuildTransform(m, std::numbers::pi / 2, 1, 1, 10, 20);
  double x, y;
  TransformPoint(m, 1, 0, x, y);
  EXPECT_NEAR(x, 10, 1e-12);
  EXPECT_NEAR(y, 21, 1e-12);
  BuildTransform(m, 0, 2, 3, 0, 0);
  TransformPoint(m, 1, 1, x, y);
  EXPECT_DOUBLE_EQ(x, 2);
  EXPECT_DOUBLE_EQ(y, 3);
}

TEST(TransformTest, Invert3x3UndoesATransform) {
  TMatrix3x3 m;
  BuildTransform(m, 0.3, 1.5, 0.75, -4, 9);
  TMatrix3x3 inv = m;
  Invert3x3(inv);
  for (auto [px, py] : {std::pair{3.0, 4.0}, std::pair{-7.5, 0.25}}) {
    double x, y, bx, by;
    TransformPoint(m, px, py, x, y);
    TransformPoint(inv, x, y, bx, by);
    EXPECT_NEAR(bx, px, 1e-12);
    EXPECT_NEAR(by, py, 1e-12);
  }
  // The last row is not 0, 0, 1, so this exercises the full inverse rather than just the affine
  // case. The determinant is 2*3 + 1*1 = 7.
  TMatrix3x3 general = {2, 0, 1, 1, 3, 0, 0, 1, 1};
  TMatrix3x3 g = general;
  Invert3x3(g);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += general[r * 3 + k] * g[k * 3 + c];
      EXPECT_NEAR(s, r == c ? 1 : 0, 1e-12);
    }
}

TEST(TransformTest, Invert3x3OfASingularMatrixRaises) {
  // Row 2 is twice row 1, so the determinant is zero; the matrix must come out of the failed call
  // unchanged.
  TMatrix3x3 m = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  const TMatrix3x3 before = m;
  EXPECT_THROW(Invert3x3(m), EZeroDivide);
  EXPECT_EQ(m, before);
}

TEST(TransformTest, InvertAffineGivesTheInverseMapping) {
  const TAffineMatrix a = {{{0.299, 0.587, 0.114, 0},
                            {-0.168736, -0.331264, 0.5, 127.5},
                            {0.5, -0.418688, -0.081312, 127.5}}};
  TAffineMatrix4 r;
  InvertAffine(a, r);
  // The input has three rows, the fourth column being the offset; the result gains a fixed last
  // row that makes it a square 4x4 mapping.
  EXPECT_EQ(r[3], (std::array<double, 4>{0, 0, 0, 1}));
  const double in[3] = {200, 30, 90};
  double mid[3], out[3];
  // Sends a point forward through a and then back through r, adding the offset column each time;
  // the round trip should return the starting point.
  for (int i = 0; i < 3; ++i) mid[i] = a[i][0] * in[0] + a[i][1] * in[1] + a[i][2] * in[2] + a[i][3];
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * mid[0] + r[i][1] * mid[1] + r[i][2] * mid[2] + r[i][3];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], in[i], 1e-9);
}

}  // namespace
}  // namespace tweenix
