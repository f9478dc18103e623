#include "project/triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tweenix {

namespace {

// The search never takes a pair at this squared distance or more.
constexpr int64_t kNoPair = 2147000000;

// Coordinates up to this magnitude keep every product of the crossing test inside 64 bits,
// which the indexed search relies on; larger ones take the plain search.
constexpr int32_t kIndexedLimit = 1 << 16;

struct Pt {
  int32_t x, y;
};

struct Edge {
  int a, b;  // 0-based, a < b
};

// Wrapping 64-bit arithmetic: same results as the plain products for sane coordinates and
// defined behaviour for absurd ones.
inline int64_t Mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t Sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Div(int64_t n, int64_t d) {
  if (d == -1) return Sub(0, n);  // INT64_MIN / -1 would trap
  return n / d;                   // C++ truncates toward zero
}

// Squared distance over both pictures, saturated: anything that large is never chosen.
int64_t Distance(const TPointPair& p, const TPointPair& q) {
  uint64_t sum = 0;
  const int64_t diffs[4] = {static_cast<int64_t>(p.X1) - q.X1, static_cast<int64_t>(p.Y1) - q.Y1,
                            static_cast<int64_t>(p.X2) - q.X2, static_cast<int64_t>(p.Y2) - q.Y2};
  for (int64_t d : diffs) {
    if (d > 65536 || d < -65536) return kNoPair;
    sum += static_cast<uint64_t>(d * d);
  }
  return sum >= static_cast<uint64_t>(kNoPair) ? kNoPair : static_cast<int64_t>(sum);
}

inline bool Within(int64_t v, int64_t a, int64_t b) {
  return v >= std::min(a, b) && v <= std::max(a, b);
}

// Segment (pi, pj) against (pu, pv) in one picture, lines meeting at truncated quotients.
bool Crosses(Pt pi, Pt pj, Pt pu, Pt pv) {
  const int64_t A1 = Sub(pi.y, pj.y), B1 = Sub(pj.x, pi.x);
  const int64_t C1 = Add(Mul(A1, pi.x), Mul(B1, pi.y));
  const int64_t A2 = Sub(pu.y, pv.y), B2 = Sub(pv.x, pu.x);
  const int64_t C2 = Add(Mul(A2, pu.x), Mul(B2, pu.y));
  const int64_t D = Sub(Mul(A1, B2), Mul(A2, B1));
  if (D == 0) return false;
  const int64_t X = Div(Sub(Mul(B2, C1), Mul(B1, C2)), D);
  const int64_t Y = Div(Sub(Mul(A1, C2), Mul(A2, C1)), D);
  return Within(X, pi.x, pj.x) && Within(X, pu.x, pv.x) && Within(Y, pi.y, pj.y) &&
         Within(Y, pu.y, pv.y);
}

inline Pt P1(const TPointPair& p) { return {p.X1, p.Y1}; }
inline Pt P2(const TPointPair& p) { return {p.X2, p.Y2}; }

bool EdgeCrosses(const TPointPair* pts, int i, int j, const Edge& e) {
  if (e.a == i || e.a == j || e.b == i || e.b == j) return false;
  return Crosses(P1(pts[i]), P1(pts[j]), P1(pts[e.a]), P1(pts[e.b])) ||
         Crosses(P2(pts[i]), P2(pts[j]), P2(pts[e.a]), P2(pts[e.b]));
}

// p inside triangle (a, b, c) of one picture, edges included.
bool Inside(Pt a, Pt b, Pt c, Pt p) {
  const int64_t sab = Add(Mul(Sub(a.x, p.x), Sub(a.y, b.y)), Mul(Sub(a.y, p.y), Sub(b.x, a.x)));
  const int64_t sbc = Add(Mul(Sub(b.x, p.x), Sub(b.y, c.y)), Mul(Sub(b.y, p.y), Sub(c.x, b.x)));
  const int64_t sca = Add(Mul(Sub(c.x, p.x), Sub(c.y, a.y)), Mul(Sub(c.y, p.y), Sub(a.x, c.x)));
  return (sab <= 0 && sbc <= 0 && sca <= 0) || (sab >= 0 && sbc >= 0 && sca >= 0);
}

bool Empty(const TPointPair* pts, int n, int a, int b, int c) {
  for (int p = 0; p < n; ++p) {
    if (p == a || p == b || p == c) continue;
    if (Inside(P1(pts[a]), P1(pts[b]), P1(pts[c]), P1(pts[p])) ||
        Inside(P2(pts[a]), P2(pts[b]), P2(pts[c]), P2(pts[p])))
      return false;
  }
  return true;
}

// The greedy edge search with every candidate re-scanned for each edge; only for
// coordinates too large for the indexed search.
std::vector<Edge> TakeEdgesPlain(const TPointPair* pts, int n) {
  std::vector<Edge> edges;
  std::vector<uint8_t> state(static_cast<size_t>(n) * n, 0);
  for (;;) {
    int64_t best = kNoPair;
    int bi = -1, bj = -1;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        if (state[static_cast<size_t>(i) * n + j]) continue;
        const int64_t d = Distance(pts[i], pts[j]);
        if (d >= best) continue;
        bool crossing = false;
        for (const Edge& e : edges)
          if (EdgeCrosses(pts, i, j, e)) {
            crossing = true;
            break;
          }
        if (crossing) {
          state[static_cast<size_t>(i) * n + j] = state[static_cast<size_t>(j) * n + i] = 1;
        } else {
          best = d;
          bi = i;
          bj = j;
        }
      }
    if (bi < 0 || static_cast<int>(edges.size()) >= MaxTriangulationEdges) break;
    edges.push_back({bi, bj});
    state[static_cast<size_t>(bi) * n + bj] = state[static_cast<size_t>(bj) * n + bi] = 1;
  }
  return edges;
}

// Uniform grid over one picture. An edge is filed in every cell its segment comes within
// kReach of (Chebyshev). Two segments the crossing test reports meet at a truncated point
// lying in both boxes, which is less than 2 pixels from each segment, so a candidate only
// has to look in the cells of its own widened segment.
class EdgeGrid {
 public:
  static constexpr double kReach = 3.0;

  EdgeGrid(const std::vector<Pt>& pts) {
    int32_t minx = pts[0].x, maxx = minx, miny = pts[0].y, maxy = miny;
    for (const Pt& p : pts) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
    const int per_axis = std::clamp(static_cast<int>(std::sqrt(pts.size())), 1, 64);
    ox_ = minx - 4.0;
    oy_ = miny - 4.0;
    cw_ = std::max(4.0, (maxx - minx + 9.0) / per_axis);
    ch_ = std::max(4.0, (maxy - miny + 9.0) / per_axis);
    nx_ = static_cast<int>((maxx - minx + 9.0) / cw_) + 1;
    ny_ = static_cast<int>((maxy - miny + 9.0) / ch_) + 1;
    cells_.resize(static_cast<size_t>(nx_) * ny_);
  }

  void Add(Pt p, Pt q, int edge) {
    Walk(p, q, [&](std::vector<int>& cell) {
      cell.push_back(edge);
      return false;
    });
  }

  // Calls visit(cell) for the cells near segment p -> q, starting at p, until it
  // returns true; the result says whether it did.
  template <typename Visit>
  bool Walk(Pt p, Pt q, Visit&& visit) {
    const double px = p.x, py = p.y, dx = q.x - px, dy = q.y - py;
    const int r0 = Row(std::min(p.y, q.y) - kReach), r1 = Row(std::max(p.y, q.y) + kReach);
    const bool down = q.y >= p.y;
    for (int k = 0; k <= r1 - r0; ++k) {
      const int r = down ? r0 + k : r1 - k;
      double t0 = 0, t1 = 1;
      if (dy != 0) {
        const double ylo = oy_ + r * ch_ - kReach, yhi = oy_ + (r + 1) * ch_ + kReach;
        double ta = (ylo - py) / dy, tb = (yhi - py) / dy;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(0.0, ta);
        t1 = std::min(1.0, tb);
        if (t0 > t1) continue;
      }
      const double xa = px + dx * t0, xb = px + dx * t1;
      const int c0 = Col(std::min(xa, xb) - kReach), c1 = Col(std::max(xa, xb) + kReach);
      const bool right = dx >= 0;
      for (int m = 0; m <= c1 - c0; ++m) {
        const int c = right ? c0 + m : c1 - m;
        if (visit(cells_[static_cast<size_t>(r) * nx_ + c])) return true;
      }
    }
    return false;
  }

 private:
  int Row(double y) const { return std::clamp(static_cast<int>(std::floor((y - oy_) / ch_)), 0, ny_ - 1); }
  int Col(double x) const { return std::clamp(static_cast<int>(std::floor((x - ox_) / cw_)), 0, nx_ - 1); }

  double ox_, oy_, cw_, ch_;
  int nx_, ny_;
  std::vector<std::vector<int>> cells_;
};

// The same edges as the plain search. The plain search takes, each round, the first pair
// in (distance, index) order that crosses no taken edge; a pair that crosses once crosses
// forever, since edges are only added. So one pass over the pairs in that order, keeping
// those that cross nothing, takes the same edges in the same order.
std::vector<Edge> TakeEdgesIndexed(const TPointPair* pts, int n) {
  // Pairs in index order, then stably sorted by distance (two 16-bit radix passes).
  std::vector<uint32_t> pairs, sorted;
  std::vector<uint32_t> dist, dist_sorted;
  pairs.reserve(static_cast<size_t>(n) * (n - 1) / 2);
  dist.reserve(pairs.capacity());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const int64_t d = Distance(pts[i], pts[j]);
      if (d >= kNoPair) continue;
      pairs.push_back(static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(j));
      dist.push_back(static_cast<uint32_t>(d));
    }
  sorted.resize(pairs.size());
  dist_sorted.resize(pairs.size());
  for (int shift = 0; shift < 32; shift += 16) {
    std::vector<size_t> count(65537, 0);
    for (uint32_t d : dist) ++count[((d >> shift) & 0xFFFF) + 1];
    for (size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
    for (size_t k = 0; k < dist.size(); ++k) {
      const size_t at = count[(dist[k] >> shift) & 0xFFFF]++;
      sorted[at] = pairs[k];
      dist_sorted[at] = dist[k];
    }
    pairs.swap(sorted);
    dist.swap(dist_sorted);
  }

  std::vector<Pt> pts1(static_cast<size_t>(n)), pts2(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    pts1[static_cast<size_t>(k)] = P1(pts[k]);
    pts2[static_cast<size_t>(k)] = P2(pts[k]);
  }
  EdgeGrid grid1(pts1), grid2(pts2);
  std::vector<Edge> edges;
  std::vector<uint32_t> seen;  // per edge: the last query that tested it
  uint32_t query = 0;

  for (uint32_t pr : pairs) {
    if (static_cast<int>(edges.size()) >= MaxTriangulationEdges) break;
    const int i = static_cast<int>(pr >> 16), j = static_cast<int>(pr & 0xFFFF);
    bool crossing = false;
    for (int pic = 1; pic <= 2 && !crossing; ++pic) {
      const std::vector<Pt>& P = pic == 1 ? pts1 : pts2;
      EdgeGrid& grid = pic == 1 ? grid1 : grid2;
      ++query;
      const Pt pi = P[static_cast<size_t>(i)], pj = P[static_cast<size_t>(j)];
      crossing = grid.Walk(pi, pj, [&](const std::vector<int>& cell) {
        for (int id : cell) {
          if (seen[static_cast<size_t>(id)] == query) continue;
          seen[static_cast<size_t>(id)] = query;
          const Edge& e = edges[static_cast<size_t>(id)];
          if (e.a == i || e.a == j || e.b == i || e.b == j) continue;
          if (Crosses(pi, pj, P[static_cast<size_t>(e.a)], P[static_cast<size_t>(e.b)])) return true;
        }
        return false;
      });
    }
    if (crossing) continue;
    const int id = static_cast<int>(edges.size());
    edges.push_back({i, j});
    seen.push_back(0);
    grid1.Add(pts1[static_cast<size_t>(i)], pts1[static_cast<size_t>(j)], id);
    grid2.Add(pts2[static_cast<size_t>(i)], pts2[static_cast<size_t>(j)], id);
  }
  return edges;
}

bool FitsIndexedSearch(const TPointPair* pts, int n) {
  for (int k = 0; k < n; ++k) {
    const TPointPair& p = pts[k];
    for (int32_t v : {p.X1, p.Y1, p.X2, p.Y2})
      if (v > kIndexedLimit || v < -kIndexedLimit) return false;
  }
  return true;
}

}  // namespace

int Triangulate(std::span<const TPointPair> Points, int PointCount, std::span<TTriangle> Triangles,
                int32_t& TriangleCount) {
  if (PointCount < 3 || PointCount > MaxPoints) return 1;
  if (Points.size() < static_cast<size_t>(PointCount) ||
      Triangles.size() < static_cast<size_t>(MaxTriangles))
    throw std::invalid_argument("Triangulate: arrays smaller than the point count or mesh");
  const TPointPair* pts = Points.data();
  const int n = PointCount;

  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if ((pts[i].X1 == pts[j].X1 && pts[i].Y1 == pts[j].Y1) ||
          (pts[i].X2 == pts[j].X2 && pts[i].Y2 == pts[j].Y2))
        return i + 1;

  const std::vector<Edge> edges =
      FitsIndexedSearch(pts, n) ? TakeEdgesIndexed(pts, n) : TakeEdgesPlain(pts, n);

  // Each triangle comes from its edge with the lowest list number, paired with the later
  // edges at that edge's first point in list order; the closing edge must come after it.
  std::vector<std::vector<int>> incident(static_cast<size_t>(n));
  std::vector<int16_t> edge_of(static_cast<size_t>(n) * n, -1);
  for (size_t k = 0; k < edges.size(); ++k) {
    incident[static_cast<size_t>(edges[k].a)].push_back(static_cast<int>(k));
    incident[static_cast<size_t>(edges[k].b)].push_back(static_cast<int>(k));
    edge_of[static_cast<size_t>(edges[k].a) * n + edges[k].b] = static_cast<int16_t>(k);
    edge_of[static_cast<size_t>(edges[k].b) * n + edges[k].a] = static_cast<int16_t>(k);
  }
  int32_t count = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    const int a = edges[i].a, b = edges[i].b;
    for (int j : incident[static_cast<size_t>(a)]) {
      if (j <= static_cast<int>(i)) continue;
      const Edge& ej = edges[static_cast<size_t>(j)];
      const int c = ej.a != a ? ej.a : ej.b;
      const int k = edge_of[static_cast<size_t>(b) * n + c];
      if (k <= static_cast<int>(i) || !Empty(pts, n, a, b, c)) continue;
      if (count < MaxTriangles) ++count;
      Triangles[static_cast<size_t>(count - 1)] = TTriangle{a + 1, b + 1, c + 1};
    }
  }

  std::vector<bool> used(static_cast<size_t>(n), false);
  for (int t = 0; t < count; ++t) {
    const TTriangle& tr = Triangles[static_cast<size_t>(t)];
    used[static_cast<size_t>(tr.A - 1)] = used[static_cast<size_t>(tr.B - 1)] =
        used[static_cast<size_t>(tr.C - 1)] = true;
  }
  TriangleCount = count;
  for (int p = 0; p < n; ++p)
    if (!used[static_cast<size_t>(p)]) return p + 1;
  return 0;
}

int Triangulate(TAnimDef& AnimDef) {
  return Triangulate(AnimDef.Points, AnimDef.PointCount, AnimDef.Triangles, AnimDef.TriangleCount);
}

}  // namespace tweenix
