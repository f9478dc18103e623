/*
 * Tests Triangulate, which joins point pairs into one triangle mesh that has to fit both pictures.
 * LiteralTriangulate is a slow reference for it: it takes the shortest edges that cross nothing in
 * either picture, reads triangles off the edge list, and reports the first point left over. Small
 * sets have their expected triangles written out, while ExpectLiteral and the random test compare
 * results with the reference. Order counts throughout, because edge order decides the sequence of
 * the triangles and of their corners.
 */
#include "project/triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tweenix {
namespace {

// The mesh search written out step by step, slow on purpose: every round re-scans every
// pair, tests crossings edge by edge in list order, and reads triangles off with three
// nested loops. The fast search must agree with it exactly.
struct LiteralResult {
  // Code 0 means that the points were all used. Otherwise it is a point number counted from 1, or
  // 1 for a bad number of points. A count of -1 means the search ended before reading off
  // triangles.
  int code = 0;
  int32_t count = -1;
  std::vector<TTriangle> triangles;
};

LiteralResult LiteralTriangulate(const std::vector<TPointPair>& pts) {
  LiteralResult r;
  const int n = static_cast<int>(pts.size());
  if (n < 3 || n > 800) {
    r.code = 1;
    return r;
  }
  // The outer index is the lower one of the two, so the first hit names the lower point. A match
  // in either picture is enough.
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if ((pts[i].X1 == pts[j].X1 && pts[i].Y1 == pts[j].Y1) ||
          (pts[i].X2 == pts[j].X2 && pts[i].Y2 == pts[j].Y2)) {
        r.code = i + 1;
        return r;
      }
  // A 1 marks a pair that is already an edge or was found to cross one. Such a pair is not looked
  // at again.
  std::vector<std::vector<char>> state(n, std::vector<char>(n, 0));
  std::vector<std::pair<int, int>> edges;
  // Writes both edges as lines A*x + B*y = C and solves for their meeting point. Parallel lines
  // have D = 0 and count as not crossing, even when the edges overlap on one line.
  auto cross1 = [](int64_t xi, int64_t yi, int64_t xj, int64_t yj, int64_t xu, int64_t yu,
                   int64_t xv, int64_t yv) {
    int64_t A1 = yi - yj, B1 = xj - xi, C1 = A1 * xi + B1 * yi;
    int64_t A2 = yu - yv, B2 = xv - xu, C2 = A2 * xu + B2 * yu;
    int64_t D = A1 * B2 - A2 * B1;
    if (D == 0) return false;
    // The division drops the fraction. For (10, 0)-(10, 10) and (0, 10)-(20, 10), D is -200 and X
    // and Y both come to 10. The bounds include the ends, so this touch at an edge's end is a
    // crossing.
    int64_t X = (B2 * C1 - B1 * C2) / D, Y = (A1 * C2 - A2 * C1) / D;
    return X >= std::min(xi, xj) && X <= std::max(xi, xj) && X >= std::min(xu, xv) &&
           X <= std::max(xu, xv) && Y >= std::min(yi, yj) && Y <= std::max(yi, yj) &&
           Y >= std::min(yu, yv) && Y <= std::max(yu, yv);
  };
  auto sq = [](int64_t v) { return v * v; };
  for (;;) {
    // The start value is also an upper limit: a pair whose summed squared length reaches it never
    // becomes an edge.
    int64_t best = 2147000000;
    int bi = -1, bj = -1;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        if (state[i][j] == 1) continue;
        const TPointPair &p = pts[i], &q = pts[j];
        // Squared lengths from both pictures are added, so an edge has to be short in the two
        // together.
        int64_t d = sq(p.X1 - q.X1) + sq(p.Y1 - q.Y1) + sq(p.X2 - q.X2) + sq(p.Y2 - q.Y2);
        // Equal lengths are skipped, so the pair with the lower indices wins a tie. The pair stays
        // unmarked and can be chosen in a later round.
        if (d >= best) continue;
        bool crossing = false;
        for (int pic = 1; pic <= 2 && !crossing; ++pic)
          for (auto [u, v] : edges) {
            // Edges that share a point always meet there, and the inclusive bounds would report
            // that as a crossing.
            if (u == i || u == j || v == i || v == j) continue;
            const TPointPair &a = pts[u], &b = pts[v];
            bool c = pic == 1 ? cross1(p.X1, p.Y1, q.X1, q.Y1, a.X1, a.Y1, b.X1, b.Y1)
                              : cross1(p.X2, p.Y2, q.X2, q.Y2, a.X2, a.Y2, b.X2, b.Y2);
            if (c) {
              crossing = true;
              break;
            }
          }
        if (crossing) {
          // The mark can be permanent because edges are never removed, so the crossing cannot go
          // away.
          state[i][j] = state[j][i] = 1;
        } else {
          best = d;
          bi = i;
          bj = j;
        }
      }
    if (bi < 0 || edges.size() >= 2000) break;
    edges.emplace_back(bi, bj);
    state[bi][bj] = state[bj][bi] = 1;
  }
  auto inside = [](int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t xc, int64_t yc,
                   int64_t xp, int64_t yp) {
    int64_t sab = (xa - xp) * (ya - yb) + (ya - yp) * (xb - xa);
    int64_t sbc = (xb - xp) * (yb - yc) + (yb - yp) * (xc - xb);
    int64_t sca = (xc - xp) * (yc - ya) + (yc - yp) * (xa - xc);
    // Points on the border count as inside. When the corners and the point lie on one line, the
    // three values are 0, so the point counts as inside wherever it is on that line.
    return (sab <= 0 && sbc <= 0 && sca <= 0) || (sab >= 0 && sbc >= 0 && sca >= 0);
  };
  auto empty = [&](int a, int b, int c) {
    for (int p = 0; p < n; ++p) {
      if (p == a || p == b || p == c) continue;
      const TPointPair &A = pts[a], &B = pts[b], &C = pts[c], &P = pts[p];
      if (inside(A.X1, A.Y1, B.X1, B.Y1, C.X1, C.Y1, P.X1, P.Y1)) return false;
      if (inside(A.X2, A.Y2, B.X2, B.Y2, C.X2, C.Y2, P.X2, P.Y2)) return false;
    }
    return true;
  };
  const int E = static_cast<int>(edges.size());
  r.count = 0;
  // Edge i is the earliest edge of the triangle and supplies a and b. A later edge j must contain
  // a and gives c, and a third edge k must join b to c. This finds each triangle once and fixes
  // its corner order.
  for (int i = 0; i < E; ++i)
    for (int j = i + 1; j < E; ++j) {
      int a = edges[i].first, b = edges[i].second;
      if (edges[j].first != a && edges[j].second != a) continue;
      int c = edges[j].first != a ? edges[j].first : edges[j].second;
      // The search starts after i and not after j, because the closing edge may have been accepted
      // before edge j.
      for (int k = i + 1; k < E; ++k) {
        if (k == j) continue;
        bool joins = (edges[k].first == b && edges[k].second == c) ||
                     (edges[k].first == c && edges[k].second == b);
        if (!joins) continue;
        if (empty(a, b, c)) {
          // At 4000 the count stops growing, and further triangles overwrite the last entry.
          if (r.count < 4000) {
            ++r.count;
            r.triangles.resize(r.count);
          }
          r.triangles[r.count - 1] = TTriangle{a + 1, b + 1, c + 1};
          break;
        }
      }
    }
  std::vector<bool> used(n, false);
  for (const TTriangle& t : r.triangles) used[t.A - 1] = used[t.B - 1] = used[t.C - 1] = true;
  r.code = 0;
  // The lowest unused point decides the code, even if others are left out too.
  for (int p = 0; p < n; ++p)
    if (!used[p]) {
      r.code = p + 1;
      break;
    }
  return r;
}

struct Mesh {
  int code;
  int32_t count;
  std::vector<TTriangle> triangles;
};

Mesh MeshOf(const std::vector<TPointPair>& pts, int32_t initial_count = -7) {
  std::vector<TTriangle> tri(MaxTriangles);
  int32_t count = initial_count;
  int code = Triangulate(pts, static_cast<int>(pts.size()), tri, count);
  // Triangulate fills a list of full size, which is cut here to the triangles found. An early
  // return leaves the count at its start value, and a negative one gives an empty list.
  tri.resize(count > 0 ? count : 0);
  return {code, count, tri};
}

// The fast search's mesh equals the literal one: code, count and every triangle.
void ExpectLiteral(const Mesh& m, const std::vector<TPointPair>& pts) {
  // Suits only sets that get past the first checks. After an early return the counts would differ,
  // -7 from MeshOf against -1 here.
  const LiteralResult lit = LiteralTriangulate(pts);
  EXPECT_EQ(m.code, lit.code);
  EXPECT_EQ(m.count, lit.count);
  EXPECT_EQ(m.triangles, lit.triangles);
}

std::vector<TPointPair> Same(std::initializer_list<std::pair<int, int>> xy) {
  std::vector<TPointPair> v;
  for (auto [x, y] : xy) v.push_back({x, y, x, y});
  return v;
}

TEST(Triangulate, CornerPointsGiveTwoTrianglesWithTheFirstDiagonal) {
  Mesh m = MeshOf(Same({{0, 0}, {99, 0}, {0, 49}, {99, 49}}));
  EXPECT_EQ(m.code, 0);
  ASSERT_EQ(m.count, 2);
  // Sides 1-3 and 2-4 (length 49) come first, then 1-2 and 3-4, then the diagonal 1-4.
  EXPECT_EQ(m.triangles[0], (TTriangle{1, 3, 4}));
  // Edge 2-4 supplies the first two corners. Edge 1-2 then gives corner 1, and the diagonal 1-4
  // closes the triangle.
  EXPECT_EQ(m.triangles[1], (TTriangle{2, 4, 1}));
}

TEST(Triangulate, RightTriangleStartsAtShortestEdge) {
  Mesh m = MeshOf(Same({{0, 0}, {10, 0}, {0, 10}}));
  EXPECT_EQ(m.code, 0);
  ASSERT_EQ(m.count, 1);
  // Edges 1-2 and 1-3 tie at 200 over both pictures. The lower indices put 1-2 first, so it
  // supplies corners 1 and 2.
  EXPECT_EQ(m.triangles[0], (TTriangle{1, 2, 3}));
}

TEST(Triangulate, CollinearPoints) {
  Mesh five = MeshOf(Same({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}));
  // A triangle of three of these points has the other two on its line, where they count as inside,
  // so none is kept. With three points there is no other point to reject the triangle.
  EXPECT_EQ(five.code, 1);
  EXPECT_EQ(five.count, 0);
  Mesh three = MeshOf(Same({{0, 0}, {10, 10}, {20, 20}}));
  EXPECT_EQ(three.code, 0);
  ASSERT_EQ(three.count, 1);
  EXPECT_EQ(three.triangles[0], (TTriangle{1, 2, 3}));
}

TEST(Triangulate, PointInsideTriangleGivesThree) {
  Mesh m = MeshOf(Same({{0, 0}, {100, 0}, {50, 90}, {50, 30}}));
  EXPECT_EQ(m.code, 0);
  ASSERT_EQ(m.count, 3);
  for (const TTriangle& t : m.triangles) {
    // Every triangle uses the inner point; the outer one is never recorded.
    EXPECT_TRUE(t.A == 4 || t.B == 4 || t.C == 4);
  }
}

TEST(Triangulate, TooFewOrTooManyPointsLeaveCountUnchanged) {
  Mesh two = MeshOf(Same({{0, 0}, {5, 5}}), 17);
  EXPECT_EQ(two.code, 1);
  EXPECT_EQ(two.count, 17);
  std::vector<TPointPair> many(801);
  for (int k = 0; k < 801; ++k) many[k] = {k, k % 7, k, k % 7};
  std::vector<TTriangle> tri(MaxTriangles);
  int32_t count = 5;
  EXPECT_EQ(Triangulate(many, 801, tri, count), 1);
  EXPECT_EQ(count, 5);
}

TEST(Triangulate, CoincidentPointsNameTheLowerIndex) {
  std::vector<TPointPair> pts;
  for (int k = 0; k < 8; ++k) pts.push_back({k * 10, k * 7 % 30, k * 11, k * 5 % 40});
  pts[6].X2 = pts[2].X2;  // pairs 3 and 7 at the same image-2 position only
  pts[6].Y2 = pts[2].Y2;
  Mesh m = MeshOf(pts, 42);
  EXPECT_EQ(m.code, 3);
  EXPECT_EQ(m.count, 42);
  // Same in image 1 counts too.
  pts = Same({{0, 0}, {10, 0}, {20, 5}, {10, 0}});
  // Pairs 2 and 4 now differ in image 2 and share only their image 1 position.
  pts[3].X2 = 33;
  EXPECT_EQ(MeshOf(pts).code, 2);
}

TEST(Triangulate, PointsSwappedBetweenPicturesLeaveOneOut) {
  // A 3 x 3 grid meshes fully; with pairs 1 and 2 trading places in image 2, the edges
  // of image 1 around point 2 fold over in image 2 and point 2 is left out.
  std::vector<TPointPair> pts;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) pts.push_back({c * 50, r * 50, c * 50, r * 50});
  Mesh plain = MeshOf(pts);
  EXPECT_EQ(plain.code, 0);
  // Four squares with two triangles each.
  EXPECT_EQ(plain.count, 8);
  std::swap(pts[0].X2, pts[1].X2);
  std::swap(pts[0].Y2, pts[1].Y2);
  Mesh m = MeshOf(pts);
  EXPECT_EQ(m.code, 2);
  ExpectLiteral(m, pts);
  for (const TTriangle& t : m.triangles) EXPECT_TRUE(t.A != 2 && t.B != 2 && t.C != 2);
}

TEST(Triangulate, EdgeThroughAnotherEdgesEndCounts) {
  // 1-2 is taken first; 3-4 passes exactly through point 2 (an end of 1-2): it crosses.
  std::vector<TPointPair> pts = Same({{10, 0}, {10, 10}, {0, 10}, {20, 10}});
  // Edge 3-4 has a summed squared length of 800 against 200 for 1-2, so 1-2 is already there when
  // the crossing at (10, 10) is tested.
  Mesh m = MeshOf(pts);
  ExpectLiteral(m, pts);
  for (const TTriangle& t : m.triangles) {
    // The triangle 3-4-x would need edge 3-4.
    bool has3 = t.A == 3 || t.B == 3 || t.C == 3, has4 = t.A == 4 || t.B == 4 || t.C == 4;
    EXPECT_FALSE(has3 && has4);
  }
}

TEST(Triangulate, EdgeCapLeavesGridPartlyMeshed) {
  // 40 x 20 grid, identical pictures: 1540 unit edges, then the down-right diagonals in
  // index order until 2000 edges are reached (460 diagonals = 11 rows and 31 squares).
  std::vector<TPointPair> pts;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 40; ++c) pts.push_back({c * 10, r * 10, c * 10, r * 10});
  Mesh m = MeshOf(pts);
  // Each of the 460 diagonals completes two triangles. The 31 squares in the twelfth row use
  // columns 0 to 31 of point row 12, so column 32 there is the first unused point, number 513.
  EXPECT_EQ(m.count, 920);
  EXPECT_EQ(m.code, 12 * 40 + 32 + 1);
}

TEST(Triangulate, RecordFormFillsTheRecord) {
  TAnimDef def;
  def.AddPoint(0, 0);
  def.AddPoint(99, 0);
  def.AddPoint(0, 49);
  def.AddPoint(99, 49);
  EXPECT_EQ(Triangulate(def), 0);
  EXPECT_EQ(def.TriangleCount, 2);
  EXPECT_EQ(def.Triangle(2), (TTriangle{2, 4, 1}));
}

// Point sets of many shapes: wide spread, tight clusters with many ties and collinear
// triples, and pictures that differ a little or a lot.
std::vector<TPointPair> RandomSet(std::mt19937& rng, int n, int range, int jitter, bool shuffle2) {
  std::uniform_int_distribution<int> coord(0, range - 1), jit(-jitter, jitter);
  std::vector<TPointPair> pts;
  int attempts = 0;
  // The limit on attempts ends the loop when a small range has too few free positions, so the set
  // may hold fewer than n pairs.
  while (static_cast<int>(pts.size()) < n && attempts++ < 100000) {
    TPointPair p;
    p.X1 = coord(rng);
    p.Y1 = coord(rng);
    p.X2 = std::clamp(p.X1 + jit(rng), 0, range - 1);
    p.Y2 = std::clamp(p.Y1 + jit(rng), 0, range - 1);
    if (shuffle2) {
      p.X2 = coord(rng);
      p.Y2 = coord(rng);
    }
    // A shared position in either picture would end the triangulation at once, so such a candidate
    // is dropped.
    bool clash = false;
    for (const TPointPair& q : pts)
      clash |= (q.X1 == p.X1 && q.Y1 == p.Y1) || (q.X2 == p.X2 && q.Y2 == p.Y2);
    if (!clash) pts.push_back(p);
  }
  return pts;
}

TEST(Triangulate, AgreesWithLiteralSearchOnRandomSets) {
  std::mt19937 rng(12345);
  int compared = 0, succeeded = 0;
  for (int round = 0; round < 250; ++round) {
    const int shape = round % 5;
    const int n = 3 + static_cast<int>(rng() % (shape == 4 ? 120 : 40));
    std::vector<TPointPair> pts;
    switch (shape) {
      case 0: pts = RandomSet(rng, n, 1000, 20, false); break;
      case 1: pts = RandomSet(rng, n, 12, 2, false); break;   // ties and collinear runs
      case 2: pts = RandomSet(rng, n, 200, 60, false); break;
      case 3: pts = RandomSet(rng, n, 50, 0, true); break;    // unrelated pictures
      default: pts = RandomSet(rng, n, 1000, 10, false); break;
    }
    // About one set in eight gets its last pair replaced by a copy of pair 2, which tests the
    // early return with code 2.
    if (rng() % 8 == 0 && pts.size() > 4) pts[pts.size() - 1] = pts[1];  // a coincidence
    Mesh m = MeshOf(pts);
    LiteralResult lit = LiteralTriangulate(pts);
    ASSERT_EQ(m.code, lit.code) << "round " << round;
    // After an early return the reference count is -1 while MeshOf still holds its start value, so
    // only the codes can be compared.
    if (lit.count >= 0) {
      ASSERT_EQ(m.count, lit.count) << "round " << round;
      ASSERT_EQ(m.triangles, lit.triangles) << "round " << round;
    }
    ++compared;
    succeeded += lit.code == 0;
  }
  EXPECT_EQ(compared, 250);
  EXPECT_GT(succeeded, 50);  // the sets must exercise full meshes, not only failures
}

TEST(Triangulate, HugeCoordinatesTakeThePlainSearchAndStillAgree) {
  // Points 2 and 3 lie about 200000 from the rest, which sums to some 80000000000 over both
  // pictures and exceeds the reference's limit of 2147000000. It therefore joins only points 1, 4
  // and 5 and returns code 2.
  std::vector<TPointPair> pts = Same({{0, 0}, {200000, 0}, {0, 200000}, {30, 40}, {50, 10}});
  Mesh m = MeshOf(pts);
  ExpectLiteral(m, pts);
}

}  // namespace
}  // namespace tweenix
