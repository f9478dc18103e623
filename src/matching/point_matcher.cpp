#include "matching/point_matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <string>

#include "project/triangulation.h"

namespace tweenix {

namespace {

// Grey levels of the rectangle (X, Y, W, H) of Picture, clipped to it; pixels outside the
// picture repeat its edge so that patches near the border keep their size.
cv::Mat GrayRegion(const TLinearBitmap& Picture, int X, int Y, int W, int H) {
  cv::Mat out(H, W, CV_8U);
  std::array<uint8_t, 256> lut{};
  if (Picture.PixelFormat == pf8bit) {
    for (int i = 0; i < 256; ++i) {
      const TPaletteEntry& e = Picture.Palette ? (*Picture.Palette)[i] : GrayPal[i];
      lut[i] = GrayLevel(e[2], e[1], e[0]);
    }
  }
  const int ps = Picture.PixelSize;
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      const int sy = std::clamp(Y + r, 0, Picture.Height - 1);
      const uint8_t* line = Picture.ScanLine(sy);
      uint8_t* dst = out.ptr<uint8_t>(r);
      for (int c = 0; c < W; ++c) {
        const int sx = std::clamp(X + c, 0, Picture.Width - 1);
        const uint8_t* p = line + static_cast<ptrdiff_t>(sx) * ps;
        switch (Picture.PixelFormat) {
          case pf8bit:
            dst[c] = lut[p[0]];
            break;
          case pf16bit:
            dst[c] = p[1];
            break;
          default:
            dst[c] = GrayLevel(p[2], p[1], p[0]);
        }
      }
    }
  });
  return out;
}

bool Usable(const TLinearBitmap& Picture) {
  return Picture.Present && Picture.Map && Picture.Width > 0 && Picture.Height > 0 &&
         (Picture.PixelFormat == pf8bit || Picture.PixelFormat == pf16bit ||
          Picture.PixelFormat == pf24bit || Picture.PixelFormat == pf32bit);
}

// The whole picture in grey, reduced so that its longer side is at most Side; Scale is
// full-size pixels per reduced pixel.
cv::Mat AnalysisCopy(const TLinearBitmap& Picture, int Side, double& Scale) {
  cv::Mat full = GrayRegion(Picture, 0, 0, Picture.Width, Picture.Height);
  const int longer = std::max(Picture.Width, Picture.Height);
  Scale = 1;
  if (longer <= Side) return full;
  Scale = static_cast<double>(longer) / Side;
  cv::Mat reduced;
  cv::resize(full, reduced,
             cv::Size(std::max(1, static_cast<int>(std::lround(Picture.Width / Scale))),
                      std::max(1, static_cast<int>(std::lround(Picture.Height / Scale)))),
             0, 0, cv::INTER_AREA);
  Scale = static_cast<double>(Picture.Width) / reduced.cols;
  return reduced;
}

struct TFeatures {
  std::vector<cv::KeyPoint> Points;
  cv::Mat Descriptors;
};

TFeatures Detect(const cv::Mat& Gray) {
  TFeatures f;
  // Enough features that a ratio test and two geometric checks still leave a few hundred.
  auto sift = cv::SIFT::create(4000, 3, 0.02);
  sift->detectAndCompute(Gray, cv::noArray(), f.Points, f.Descriptors);
  return f;
}

struct TCandidate {
  cv::Point2d P1, P2;  // reduced coordinates at first, full size after refinement
  cv::Matx23d Local;   // local affine model from image 1 to image 2 (reduced)
  double Score = 0;
};

// Matches agreeing with a robust global model (loose: a bending shape strays from it)
// and with an affine model of their neighbours (tight), so that a turning face keeps its
// good matches while a stray one that only resembles its partner goes.
std::vector<TCandidate> ConsistentMatches(const std::vector<cv::Point2f>& A,
                                          const std::vector<cv::Point2f>& B, double Diagonal) {
  std::vector<TCandidate> out;
  if (A.size() < 8) return out;
  std::vector<uchar> inlier;
  cv::Mat H = cv::findHomography(A, B, cv::USAC_MAGSAC, 0.04 * Diagonal, inlier, 5000, 0.995);
  std::vector<int> kept;
  for (size_t i = 0; i < A.size(); ++i)
    if (H.empty() || inlier[i]) kept.push_back(static_cast<int>(i));
  if (kept.size() < 8) return out;
  const int neighbours = 10;
  const double tight = std::max(2.0, 0.004 * Diagonal);
  std::vector<std::pair<double, int>> near;
  std::vector<cv::Point2f> na, nb;
  for (int i : kept) {
    near.clear();
    for (int j : kept) {
      if (j == i) continue;
      const cv::Point2f d = A[j] - A[i];
      near.push_back({d.dot(d), j});
    }
    const size_t k = std::min<size_t>(neighbours, near.size());
    std::partial_sort(near.begin(), near.begin() + static_cast<ptrdiff_t>(k), near.end());
    na.clear();
    nb.clear();
    for (size_t n = 0; n < k; ++n) {
      na.push_back(A[near[n].second]);
      nb.push_back(B[near[n].second]);
    }
    std::vector<uchar> localInlier;
    cv::Mat M = cv::estimateAffine2D(na, nb, localInlier, cv::RANSAC, tight, 200, 0.99, 5);
    if (M.empty()) continue;
    int support = 0;
    for (uchar v : localInlier) support += v;
    if (support < 4) continue;
    cv::Matx23d L(M);
    const cv::Point2d p(A[i].x, A[i].y);
    const cv::Point2d predicted(L(0, 0) * p.x + L(0, 1) * p.y + L(0, 2),
                                L(1, 0) * p.x + L(1, 1) * p.y + L(1, 2));
    const cv::Point2d actual(B[i].x, B[i].y);
    if (cv::norm(predicted - actual) > tight) continue;
    out.push_back({p, actual, L, 0});
  }
  return out;
}

// Peak of the normalised correlation of Template (side 2 * Half + 1, centred on a source
// point) against Target around C, where the source's offsets map to Target's through A:
// Target is sampled through A into the source's frame, so that a turned or scaled
// neighbourhood still correlates. Offset is the sub-pixel peak in the source's frame
// (0 = C), Second the strongest correlation at least Apart pixels away from the peak.
struct TPeak {
  double Best = -1;
  double Second = -1;
  double Sharpness = 0;  // least fall of the correlation 2 pixels from the peak
  cv::Point2d Target;    // C moved by the peak's offset through A
  cv::Point2d Offset;    // the peak's offset in the source's frame
};

// The rectangle (X, Y, W, H) of Picture, its edge repeated outside it.
cv::Mat GrayRegion(const cv::Mat& Picture, int X, int Y, int W, int H) {
  const cv::Rect inside = cv::Rect(X, Y, W, H) & cv::Rect(0, 0, Picture.cols, Picture.rows);
  if (inside.empty()) {
    const int x = std::clamp(X, 0, Picture.cols - 1), y = std::clamp(Y, 0, Picture.rows - 1);
    return cv::Mat(H, W, Picture.type(), cv::Scalar(Picture.at<uint8_t>(y, x)));
  }
  cv::Mat out;
  cv::copyMakeBorder(Picture(inside), out, inside.y - Y, Y + H - inside.y - inside.height,
                     inside.x - X, X + W - inside.x - inside.width, cv::BORDER_REPLICATE);
  return out;
}

template <typename TTarget>
bool MatchWarped(const cv::Mat& Template, int Half, const TTarget& Target, cv::Point2d C,
                 const cv::Matx22d& A, int Search, int Apart, TPeak& Peak) {
  const int half = Half + Search;
  const int side = 2 * half + 1;
  const double reach =
      (std::abs(A(0, 0)) + std::abs(A(0, 1)) + std::abs(A(1, 0)) + std::abs(A(1, 1))) * half + 2;
  if (!(reach < 4 * side + 64)) return false;  // a wildly scaling model: not a match to trust
  const int rx = static_cast<int>(std::floor(C.x - reach));
  const int ry = static_cast<int>(std::floor(C.y - reach));
  const int rw = static_cast<int>(std::ceil(2 * reach)) + 2;
  const cv::Mat region = GrayRegion(Target, rx, ry, rw, rw);
  cv::Mat window;
  const bool identity = A(0, 0) == 1 && A(1, 1) == 1 && A(0, 1) == 0 && A(1, 0) == 0 &&
                        C.x == std::floor(C.x) && C.y == std::floor(C.y);
  if (identity) {
    window = region(
        cv::Rect(static_cast<int>(C.x) - half - rx, static_cast<int>(C.y) - half - ry, side, side));
  } else {
    // Window pixel (u, v) is the source offset (u - half, v - half) mapped into Target.
    const cv::Matx23d W(A(0, 0), A(0, 1), C.x - rx - (A(0, 0) + A(0, 1)) * half,  //
                        A(1, 0), A(1, 1), C.y - ry - (A(1, 0) + A(1, 1)) * half);
    cv::warpAffine(region, window, cv::Mat(W), cv::Size(side, side),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  }
  cv::Mat response;
  cv::matchTemplate(window, Template, response, cv::TM_CCOEFF_NORMED);
  cv::Point at;
  cv::minMaxLoc(response, nullptr, &Peak.Best, nullptr, &at);
  auto vertex = [](float l, float m, float r) {
    const double d = l - 2.0 * m + r;
    return d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
  };
  double ox = at.x, oy = at.y;
  if (at.x > 0 && at.x < response.cols - 1)
    ox += vertex(response.at<float>(at.y, at.x - 1), response.at<float>(at.y, at.x),
                 response.at<float>(at.y, at.x + 1));
  if (at.y > 0 && at.y < response.rows - 1)
    oy += vertex(response.at<float>(at.y - 1, at.x), response.at<float>(at.y, at.x),
                 response.at<float>(at.y + 1, at.x));
  Peak.Sharpness = 1;
  for (int dy = -2; dy <= 2; dy += 2)
    for (int dx = -2; dx <= 2; dx += 2) {
      const int u = at.x + dx, v = at.y + dy;
      if ((dx || dy) && u >= 0 && v >= 0 && u < response.cols && v < response.rows)
        Peak.Sharpness = std::min(Peak.Sharpness, Peak.Best - response.at<float>(v, u));
    }
  const cv::Point2d d(ox - Search, oy - Search);
  Peak.Offset = d;
  Peak.Target = C + cv::Point2d(A(0, 0) * d.x + A(0, 1) * d.y, A(1, 0) * d.x + A(1, 1) * d.y);
  if (Apart > 0) {
    cv::circle(response, at, Apart, cv::Scalar(-1), cv::FILLED);
    cv::minMaxLoc(response, nullptr, &Peak.Second);
  }
  return true;
}

// How many of the nearest pairs show the local turn and scale for a snap.
constexpr size_t NearbyPairs = 8;
// Least spread in pixels, across their main direction, of the pairs that show it.
constexpr double MinSpread = 10;

// How far in full-size pixels a refined pair may stray from its refined neighbours' model.
constexpr double FullSizeTolerance = 2.5;
// Farthest neighbour, as a share of picture 1's diagonal, whose model still judges a
// refined pair.
constexpr double NearbyReach = 0.08;

// Guided suggestions: spots of picture 1 tried, half size of their neighbourhoods at the
// analysis' scale, reach of the search as a share of picture 2's diagonal, least score.
constexpr int GuidedSpots = 1500;
constexpr int GuidedHalf = 12;
constexpr double GuidedReach = 0.025;
constexpr double GuidedMinScore = 0.8;
// Without pairs, faces guide when fewer features than this survive; they are looked for on
// a copy whose longer side is at most FaceSide.
constexpr size_t FaceGuideBelow = 8;
constexpr int FaceSide = 640;

// Half size of the neighbourhoods compared at full size.
constexpr int RefineHalf = 10;
// Reach of the search at full size per reduced pixel of the analysis.
constexpr int RefineSearch = 4;

// Moves C.P2 to where the neighbourhood of the whole pixel P1 matches best, both at full
// size: image 2 is sampled through the local model into image 1's frame so that a turned
// or scaled neighbourhood still correlates. False when the match is weak.
bool Refine(TCandidate& C, const TLinearBitmap& Image1, const TLinearBitmap& Image2, double S1,
            double S2) {
  const cv::Point p1(static_cast<int>(std::lround(C.P1.x * S1)),
                     static_cast<int>(std::lround(C.P1.y * S1)));
  if (p1.x < 0 || p1.y < 0 || p1.x >= Image1.Width || p1.y >= Image1.Height) return false;
  const cv::Mat templ = GrayRegion(Image1, p1.x - RefineHalf, p1.y - RefineHalf, 2 * RefineHalf + 1,
                                   2 * RefineHalf + 1);
  cv::Scalar mean, dev;
  cv::meanStdDev(templ, mean, dev);
  if (dev[0] < 3) return false;
  // L maps reduced image 1 coordinates to reduced image 2 coordinates.
  const cv::Matx22d L(C.Local(0, 0), C.Local(0, 1), C.Local(1, 0), C.Local(1, 1));
  const cv::Matx22d A = L * (S2 / S1);  // full-size image 1 offsets to full-size image 2 offsets
  const cv::Point2d q = cv::Point2d(p1) / S1;
  const cv::Point2d c2 = cv::Point2d(C.Local(0, 0) * q.x + C.Local(0, 1) * q.y + C.Local(0, 2),
                                     C.Local(1, 0) * q.x + C.Local(1, 1) * q.y + C.Local(1, 2)) *
                         S2;
  // The analysis found the pair on the reduced copies, so its error grows with their scale.
  const int search = static_cast<int>(std::ceil(RefineSearch * std::max(1.0, S1)));
  TPeak peak;
  if (!MatchWarped(templ, RefineHalf, Image2, c2, A, search, 0, peak) || !(peak.Best >= 0.7))
    return false;
  // A peak on the window's edge only shows that the best spot lies further out: along an
  // edge or a stripe the neighbourhood slides, and a spot a few pixels off would pass.
  if (std::max(std::abs(peak.Offset.x), std::abs(peak.Offset.y)) > search - 0.5) return false;
  const cv::Point2d p2 = peak.Target;
  const double best = peak.Best;
  if (p2.x < -0.5 || p2.y < -0.5 || p2.x > Image2.Width - 0.5 || p2.y > Image2.Height - 0.5)
    return false;
  C.P1 = cv::Point2d(p1);
  C.P2 = p2;
  C.Score = best;
  return true;
}

// Refined pairs that agree with an affine model of their refined neighbours at full size:
// the analysis' tolerance is in reduced pixels, so on a large picture a refinement that
// slid along an edge can still lie several full-size pixels off.
std::vector<TCandidate> AgreeingAtFullSize(const std::vector<TCandidate>& Refined, double Tolerance,
                                           double Reach) {
  if (Refined.size() < 8) return Refined;
  std::vector<TCandidate> out;
  std::vector<std::pair<double, size_t>> near;
  std::vector<cv::Point2f> na, nb;
  for (size_t i = 0; i < Refined.size(); ++i) {
    near.clear();
    for (size_t j = 0; j < Refined.size(); ++j) {
      if (j == i) continue;
      const cv::Point2d d = Refined[j].P1 - Refined[i].P1;
      near.push_back({d.dot(d), j});
    }
    const size_t k = std::min<size_t>(NearbyPairs, near.size());
    std::partial_sort(near.begin(), near.begin() + static_cast<ptrdiff_t>(k), near.end());
    na.clear();
    nb.clear();
    for (size_t n = 0; n < k; ++n) {
      const TCandidate& c = Refined[near[n].second];
      na.emplace_back(static_cast<float>(c.P1.x), static_cast<float>(c.P1.y));
      nb.emplace_back(static_cast<float>(c.P2.x), static_cast<float>(c.P2.y));
    }
    // Far neighbours see more of a bend than an affine model follows: they say nothing.
    if (near[k - 1].first > Reach * Reach) {
      out.push_back(Refined[i]);
      continue;
    }
    const double tolerance = Tolerance;
    std::vector<uchar> inlier;
    const cv::Mat M = cv::estimateAffine2D(na, nb, inlier, cv::RANSAC, tolerance, 200, 0.99, 5);
    // Neighbours that agree on no model say nothing against this pair.
    if (M.empty() || std::count(inlier.begin(), inlier.end(), 1) < 4) {
      out.push_back(Refined[i]);
      continue;
    }
    const cv::Matx23d L(M);
    const cv::Point2d p = Refined[i].P1;
    const cv::Point2d predicted(L(0, 0) * p.x + L(0, 1) * p.y + L(0, 2),
                                L(1, 0) * p.x + L(1, 1) * p.y + L(1, 2));
    if (cv::norm(predicted - Refined[i].P2) <= tolerance) out.push_back(Refined[i]);
  }
  return out;
}

// The strength of the grey edges: two different subjects (a face and a cat's face) share
// where their outlines run, not their colours, nor which side of an edge is the brighter.
cv::Mat EdgeStrength(const cv::Mat& Gray) {
  cv::Mat smooth, dx, dy, magnitude, out;
  cv::GaussianBlur(Gray, smooth, cv::Size(0, 0), 1.2);
  cv::Sobel(smooth, dx, CV_32F, 1, 0);
  cv::Sobel(smooth, dy, CV_32F, 0, 1);
  cv::magnitude(dx, dy, magnitude);
  cv::GaussianBlur(magnitude, magnitude, cv::Size(0, 0), 1.0);
  cv::normalize(magnitude, out, 0, 255, cv::NORM_MINMAX, CV_8U);
  return out;
}

// Pairs found through the user's own, for pictures whose features match nothing by
// themselves: distinctive spots of picture 1 are taken through the mesh of AnimDef's pairs
// into picture 2 and moved there to where their edges correlate best, kept only where that
// is strong, sharp and unique. Works on the analysis copies (Scale: full-size pixels per
// reduced pixel); Within, when not empty, limits the spots to that part of Gray1.
std::vector<TCandidate> GuidedCandidates(const TAnimDef& AnimDef, const cv::Mat& Gray1, double S1,
                                         const cv::Mat& Gray2, double S2, int MinDistance,
                                         const std::vector<cv::Point2d>& Taken,
                                         cv::Rect Within = {}) {
  std::vector<TCandidate> out;
  if (AnimDef.PointCount < 3) return out;
  auto mesh = std::make_unique<TAnimDef>(AnimDef);
  if (Triangulate(*mesh) != 0) return out;
  std::vector<cv::Point2f> spots;
  cv::Mat mask(Gray1.size(), CV_8U, cv::Scalar(Within.empty() ? 255 : 0));
  if (!Within.empty()) mask(Within & cv::Rect(0, 0, Gray1.cols, Gray1.rows)).setTo(255);
  // Spots beside a pair or a better-founded suggestion would not be kept: not searched.
  const int apart = static_cast<int>(MinDistance / S1);
  if (apart > 0)
    for (const cv::Point2d& t : Taken)
      cv::circle(mask, cv::Point(static_cast<int>(t.x / S1), static_cast<int>(t.y / S1)), apart,
                 cv::Scalar(0), cv::FILLED);
  cv::goodFeaturesToTrack(Gray1, spots, GuidedSpots, 0.01, std::max(3.0, 0.5 * MinDistance / S1),
                          mask, 5);
  const cv::Mat edges1 = EdgeStrength(Gray1), edges2 = EdgeStrength(Gray2);
  const int w1 = static_cast<int>(std::lround(Gray1.cols * S1));
  const int h1 = static_cast<int>(std::lround(Gray1.rows * S1));
  const int w2 = static_cast<int>(std::lround(Gray2.cols * S2));
  const int h2 = static_cast<int>(std::lround(Gray2.rows * S2));
  const int search =
      static_cast<int>(std::ceil(std::max(6.0, GuidedReach * std::hypot(Gray2.cols, Gray2.rows))));
  std::vector<TCandidate> found(spots.size());
  std::vector<char> ok(spots.size(), 0);
  cv::parallel_for_(cv::Range(0, static_cast<int>(spots.size())), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i) {
      const int x = static_cast<int>(std::lround(spots[i].x));
      const int y = static_cast<int>(std::lround(spots[i].y));
      const cv::Mat templ = GrayRegion(edges1, x - GuidedHalf, y - GuidedHalf, 2 * GuidedHalf + 1,
                                       2 * GuidedHalf + 1);
      cv::Scalar mean, dev;
      cv::meanStdDev(templ, mean, dev);
      if (dev[0] < 8) continue;
      // The mesh holds full-size pixels.
      const int x1 = std::clamp(static_cast<int>(std::lround(x * S1)), 0, w1 - 1);
      const int y1 = std::clamp(static_cast<int>(std::lround(y * S1)), 0, h1 - 1);
      TLocalMap local;
      int x2, y2;
      MapThroughPairs(*mesh, 1, x1, y1, w1, h1, w2, h2, 0, x2, y2, &local);
      const cv::Matx22d A = cv::Matx22d(local.A[0], local.A[1], local.A[2], local.A[3]) * (S1 / S2);
      const double det = cv::determinant(A);
      if (!(det > 0.05 && det < 20)) continue;
      // The search reaches as far in picture 2 whatever the local scale.
      const int reach = std::max(2, static_cast<int>(std::ceil(search / std::sqrt(det))));
      TPeak peak;
      if (!MatchWarped(templ, GuidedHalf, edges2, cv::Point2d(x2 / S2, y2 / S2), A, reach, 3, peak))
        continue;
      if (!(peak.Best >= GuidedMinScore) || peak.Second > peak.Best - 0.05 ||
          peak.Sharpness < 0.01 ||
          std::max(std::abs(peak.Offset.x), std::abs(peak.Offset.y)) > reach - 0.5)
        continue;
      const cv::Point2d p2 = peak.Target * S2;
      if (p2.x < -0.5 || p2.y < -0.5 || p2.x > w2 - 0.5 || p2.y > h2 - 0.5) continue;
      found[i] = {cv::Point2d(x1, y1), p2, cv::Matx23d(), peak.Best};
      ok[i] = 1;
    }
  });
  for (size_t i = 0; i < spots.size(); ++i)
    if (ok[i]) out.push_back(found[i]);
  return out;
}

// The largest face in Gray that the cascade File finds, on a copy of at most FaceSide
// pixels; empty when the file is missing or finds none.
cv::Rect FindFace(const cv::Mat& Gray, const std::string& File) {
  const double scale =
      std::max(1.0, static_cast<double>(std::max(Gray.cols, Gray.rows)) / FaceSide);
  cv::Mat small = Gray;
  if (scale > 1)
    cv::resize(Gray, small,
               cv::Size(std::max(1, static_cast<int>(Gray.cols / scale)),
                        std::max(1, static_cast<int>(Gray.rows / scale))),
               0, 0, cv::INTER_AREA);
  std::error_code error;
  if (!std::filesystem::is_regular_file(File, error)) return {};  // OpenCV would log the miss
  try {
    cv::CascadeClassifier cascade;
    if (!cascade.load(File)) return {};
    std::vector<cv::Rect> faces;
    const int least = std::max(24, std::min(small.cols, small.rows) / 6);
    cascade.detectMultiScale(small, faces, 1.05, 2, 0, cv::Size(least, least));
    if (faces.empty()) return {};
    const cv::Rect f = *std::max_element(
        faces.begin(), faces.end(), [](cv::Rect a, cv::Rect b) { return a.area() < b.area(); });
    return cv::Rect(
        cv::Point(static_cast<int>(f.x * scale), static_cast<int>(f.y * scale)),
        cv::Size(static_cast<int>(f.width * scale), static_cast<int>(f.height * scale)));
  } catch (const cv::Exception&) {
    return {};  // a damaged cascade file finds nothing
  }
}

// A guide for GuidedCandidates when the project has no pairs yet and both pictures show a
// face: the face's box in picture 1 maps to the one in picture 2 and the picture corners to
// the picture corners, as a user's first pairs would. Box1 is picture 1's face, enlarged a
// little, in the analysis copy.
std::unique_ptr<TAnimDef> FaceGuide(const cv::Mat& Gray1, double S1, const cv::Mat& Gray2,
                                    double S2, const std::string& Folder, cv::Rect& Box1) {
  // A person's face, else a cat's (a drawing of either will do): one cascade for both
  // pictures, so that both boxes frame a face alike.
  cv::Rect f1, f2;
  for (const char* name : {"haarcascade_frontalface_alt2.xml", "haarcascade_frontalcatface.xml"}) {
    f1 = FindFace(Gray1, Folder + "/" + name);
    if (f1.empty()) continue;
    f2 = FindFace(Gray2, Folder + "/" + name);
    if (!f2.empty()) break;
  }
  if (f1.empty() || f2.empty()) return nullptr;
  auto guide = std::make_unique<TAnimDef>();
  const double w1 = Gray1.cols * S1 - 1, h1 = Gray1.rows * S1 - 1;
  const double w2 = Gray2.cols * S2 - 1, h2 = Gray2.rows * S2 - 1;
  auto add = [&](double x1, double y1, double x2, double y2) {
    const int i =
        guide->AddPoint(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)));
    guide->SetPoint(i, 2, static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)));
  };
  for (const auto& c :
       {cv::Point2d(0, 0), cv::Point2d(1, 0), cv::Point2d(0, 1), cv::Point2d(1, 1)}) {
    add(c.x * w1, c.y * h1, c.x * w2, c.y * h2);
    add((f1.x + c.x * f1.width) * S1, (f1.y + c.y * f1.height) * S1, (f2.x + c.x * f2.width) * S2,
        (f2.y + c.y * f2.height) * S2);
  }
  const int grow = f1.width / 10;
  Box1 = cv::Rect(f1.x - grow, f1.y - grow, f1.width + 2 * grow, f1.height + 2 * grow);
  return guide;
}

double Distance2(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Whether the project's pairs plus Pairs build a mesh, or the project's pairs alone fail
// already (then the suggestions are not to blame).
int MeshResult(const TAnimDef& AnimDef, const std::vector<TSuggestedPair>& Pairs, size_t Count,
               std::vector<TPointPair>& Points, std::vector<TTriangle>& Triangles) {
  Points.assign(AnimDef.Points.begin(), AnimDef.Points.begin() + AnimDef.PointCount);
  for (size_t i = 0; i < Count; ++i)
    Points.push_back({Pairs[i].X1, Pairs[i].Y1, Pairs[i].X2, Pairs[i].Y2});
  Triangles.resize(MaxTriangles);
  int32_t count = 0;
  const int n = static_cast<int>(Points.size());
  if (n < 3) return 0;
  Points.resize(std::max<size_t>(Points.size(), MaxPoints));
  return Triangulate(Points, n, Triangles, count);
}

// The turn and scale around Q as the nearest pairs show them together: one triangle's map
// magnifies the pairs' whole-pixel rounding (a thin triangle turns it into a false shear),
// and outside the mesh there is no triangle at all. Local stays as it is when the nearby
// pairs give no trustworthy model.
void NearbyLocalMap(const TAnimDef& AnimDef, int FromImage, cv::Point2d Q, int Skip,
                    TLocalMap& Local) {
  std::vector<std::pair<double, int>> near;
  for (int i = 1; i <= AnimDef.PointCount; ++i) {
    if (i == Skip) continue;
    const TPointPair& p = AnimDef.Point(i);
    const cv::Point2d d = (FromImage == 1 ? cv::Point2d(p.X1, p.Y1) : cv::Point2d(p.X2, p.Y2)) - Q;
    near.push_back({d.dot(d), i});
  }
  if (near.size() < 4) return;
  std::sort(near.begin(), near.end());
  std::vector<cv::Point2f> from, to;
  // Pairs along a line fix no turn across it, and whole pixels over a short span make a
  // false one: more pairs are taken until they spread both ways.
  for (size_t n = 0; n < near.size() && n < 4 * NearbyPairs; ++n) {
    const TPointPair& p = AnimDef.Point(near[n].second);
    const cv::Point2f a(static_cast<float>(p.X1), static_cast<float>(p.Y1));
    const cv::Point2f b(static_cast<float>(p.X2), static_cast<float>(p.Y2));
    from.push_back(FromImage == 1 ? a : b);
    to.push_back(FromImage == 1 ? b : a);
    if (from.size() < NearbyPairs) continue;
    cv::PCA pca(cv::Mat(from).reshape(1), cv::noArray(), cv::PCA::DATA_AS_ROW);
    if (pca.eigenvalues.at<float>(1) >= MinSpread * MinSpread) break;
  }
  std::vector<uchar> inlier;
  const cv::Mat M = cv::estimateAffine2D(from, to, inlier, cv::RANSAC, 3, 500, 0.99, 10);
  if (M.empty() || std::count(inlier.begin(), inlier.end(), 1) < 4) return;
  const cv::Matx23d L(M);
  const double det = L(0, 0) * L(1, 1) - L(0, 1) * L(1, 0);
  if (!(det > 0.05 && det < 20)) return;
  Local.A[0] = L(0, 0);
  Local.A[1] = L(0, 1);
  Local.A[2] = L(1, 0);
  Local.A[3] = L(1, 1);
}

}  // namespace

void DropMeshBreakingPairs(const TAnimDef& AnimDef, std::vector<TSuggestedPair>& Pairs) {
  std::vector<TPointPair> points;
  std::vector<TTriangle> triangles;
  const int existing = AnimDef.PointCount;
  const bool existingFail = existing >= 3 && MeshResult(AnimDef, Pairs, 0, points, triangles) != 0;
  if (existingFail) return;
  // The first pair whose addition breaks the mesh goes, found by halving the list.
  for (int round = 0; round < 64 && !Pairs.empty(); ++round) {
    if (MeshResult(AnimDef, Pairs, Pairs.size(), points, triangles) == 0) return;
    size_t lo = 0, hi = Pairs.size();  // prefix lo builds, prefix hi does not
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (MeshResult(AnimDef, Pairs, mid, points, triangles) == 0)
        lo = mid;
      else
        hi = mid;
    }
    Pairs.erase(Pairs.begin() + static_cast<ptrdiff_t>(hi - 1));
  }
  // Still failing after many rounds: keep only the largest prefix that builds.
  size_t lo = 0, hi = Pairs.size();
  if (MeshResult(AnimDef, Pairs, hi, points, triangles) == 0) return;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (MeshResult(AnimDef, Pairs, mid, points, triangles) == 0)
      lo = mid;
    else
      hi = mid;
  }
  Pairs.resize(lo);
}

TSuggestResult SuggestPoints(const TLinearBitmap& Image1, const TLinearBitmap& Image2,
                             const TAnimDef& AnimDef, const TSuggestOptions& Options,
                             const TMatchProgress& Progress) {
  TSuggestResult result;
  auto step = [&](int percent) {
    if (Progress && !Progress(percent)) result.Cancelled = true;
    return !result.Cancelled;
  };
  const int room = std::min(Options.MaxPairs, MaxPoints - AnimDef.PointCount);
  if (room <= 0 || !Usable(Image1) || !Usable(Image2)) return result;
  if (!step(0)) return result;
  const int side = std::max(64, Options.AnalysisSide);
  double s1 = 1, s2 = 1;
  // The two pictures are read and analysed at once.
  cv::Mat g2;
  auto second = std::async(std::launch::async, [&] {
    g2 = AnalysisCopy(Image2, side, s2);
    return Detect(g2);
  });
  cv::Mat g1 = AnalysisCopy(Image1, side, s1);
  TFeatures f1 = Detect(g1);
  TFeatures f2 = second.get();
  if (!step(50)) return result;

  std::vector<cv::Point2f> a, b;
  if (f1.Points.size() >= 8 && f2.Points.size() >= 8) {
    cv::BFMatcher matcher(cv::NORM_L2);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(f1.Descriptors, f2.Descriptors, knn, 2);
    for (const auto& m : knn) {
      if (m.size() < 2 || m[0].distance > 0.8f * m[1].distance) continue;
      a.push_back(f1.Points[m[0].queryIdx].pt);
      b.push_back(f2.Points[m[0].trainIdx].pt);
    }
  }
  if (!step(65)) return result;
  const double diagonal = std::hypot(g1.cols, g1.rows);
  std::vector<TCandidate> candidates = ConsistentMatches(a, b, diagonal);
  if (!step(75)) return result;

  std::vector<TCandidate> refined;
  refined.reserve(candidates.size());
  std::vector<char> ok(candidates.size(), 0);
  cv::parallel_for_(cv::Range(0, static_cast<int>(candidates.size())), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i) ok[i] = Refine(candidates[i], Image1, Image2, s1, s2);
  });
  for (size_t i = 0; i < candidates.size(); ++i)
    if (ok[i]) refined.push_back(candidates[i]);
  if (!step(80)) return result;
  if (Options.Guided) {
    std::vector<cv::Point2d> taken;
    for (int i = 1; i <= AnimDef.PointCount; ++i)
      taken.emplace_back(AnimDef.Point(i).X1, AnimDef.Point(i).Y1);
    for (const TCandidate& c : refined) taken.push_back(c.P1);
    std::vector<TCandidate> guided;
    if (AnimDef.PointCount >= 3) {
      guided = GuidedCandidates(AnimDef, g1, s1, g2, s2, Options.MinDistance, taken);
    } else if (refined.size() < FaceGuideBelow && !Options.FaceCascades.empty()) {
      cv::Rect box1;
      if (const auto guide = FaceGuide(g1, s1, g2, s2, Options.FaceCascades, box1))
        guided = GuidedCandidates(*guide, g1, s1, g2, s2, Options.MinDistance, taken, box1);
    }
    refined.insert(refined.end(), guided.begin(), guided.end());
  }
  refined = AgreeingAtFullSize(refined, FullSizeTolerance,
                               NearbyReach * std::hypot(Image1.Width, Image1.Height));
  if (!step(90)) return result;

  // Spread: the best candidate of each cell of a grid in turn, so that one textured patch
  // cannot take every place.
  const int grid = 6;
  std::vector<std::vector<const TCandidate*>> cells(grid * grid);
  for (const TCandidate& c : refined) {
    const int cx = std::clamp(static_cast<int>(c.P1.x * grid / Image1.Width), 0, grid - 1);
    const int cy = std::clamp(static_cast<int>(c.P1.y * grid / Image1.Height), 0, grid - 1);
    cells[cy * grid + cx].push_back(&c);
  }
  for (auto& cell : cells)
    std::sort(cell.begin(), cell.end(),
              [](const TCandidate* x, const TCandidate* y) { return x->Score > y->Score; });
  const double min2 = static_cast<double>(Options.MinDistance) * Options.MinDistance;
  auto farEnough = [&](int x1, int y1, int x2, int y2) {
    for (int i = 1; i <= AnimDef.PointCount; ++i) {
      const TPointPair& p = AnimDef.Point(i);
      if (Distance2(x1, y1, p.X1, p.Y1) < min2 || Distance2(x2, y2, p.X2, p.Y2) < min2)
        return false;
    }
    for (const TSuggestedPair& p : result.Pairs)
      if (Distance2(x1, y1, p.X1, p.Y1) < min2 || Distance2(x2, y2, p.X2, p.Y2) < min2)
        return false;
    return true;
  };
  std::vector<size_t> next(cells.size(), 0);
  // A few more than asked for, so that pairs the mesh refuses can be replaced.
  const size_t want = static_cast<size_t>(room);
  bool any = true;
  while (any && result.Pairs.size() < want) {
    any = false;
    for (size_t k = 0; k < cells.size() && result.Pairs.size() < want; ++k) {
      auto& cell = cells[k];
      while (next[k] < cell.size()) {
        const TCandidate& c = *cell[next[k]++];
        const int x1 = static_cast<int>(std::lround(c.P1.x));
        const int y1 = static_cast<int>(std::lround(c.P1.y));
        const int x2 = std::clamp(static_cast<int>(std::lround(c.P2.x)), 0, Image2.Width - 1);
        const int y2 = std::clamp(static_cast<int>(std::lround(c.P2.y)), 0, Image2.Height - 1);
        if (!farEnough(x1, y1, x2, y2)) continue;
        result.Pairs.push_back({x1, y1, x2, y2, c.Score});
        any = true;
        break;
      }
    }
  }
  DropMeshBreakingPairs(AnimDef, result.Pairs);
  std::stable_sort(
      result.Pairs.begin(), result.Pairs.end(),
      [](const TSuggestedPair& x, const TSuggestedPair& y) { return x.Score > y.Score; });
  step(100);
  return result;
}

TSnapResult SnapToMatch(const TLinearBitmap& Source, int SX, int SY, const TLinearBitmap& Target,
                        int CX, int CY, int Radius, const TLocalMap* Local) {
  TSnapResult r{false, CX, CY, 0};
  if (!Usable(Source) || !Usable(Target) || SX < 0 || SY < 0 || SX >= Source.Width ||
      SY >= Source.Height)
    return r;
  Radius = std::clamp(Radius, 1, 200);
  const int half = 12;
  const cv::Mat templ = GrayRegion(Source, SX - half, SY - half, 2 * half + 1, 2 * half + 1);
  cv::Scalar mean, dev;
  cv::meanStdDev(templ, mean, dev);
  if (dev[0] < 3) return r;  // a flat neighbourhood matches anywhere
  cv::Matx22d A = cv::Matx22d::eye();
  if (Local) A = cv::Matx22d(Local->A[0], Local->A[1], Local->A[2], Local->A[3]);
  double det = A(0, 0) * A(1, 1) - A(0, 1) * A(1, 0);
  // An untrusted model is dropped with its scale, which would otherwise size the search.
  if (!(det > 0.05 && det < 20)) {
    A = cv::Matx22d::eye();
    det = 1;
  }
  // The search reaches Radius target pixels whatever the model's scale.
  const int search = std::max(1, static_cast<int>(std::ceil(Radius / std::sqrt(det))));
  TPeak peak;
  if (!MatchWarped(templ, half, Target, cv::Point2d(CX, CY), A, search, 10, peak)) return r;
  r.Score = peak.Best;
  const int x = static_cast<int>(std::lround(peak.Target.x));
  const int y = static_cast<int>(std::lround(peak.Target.y));
  if (!(peak.Best >= MinSnapScore) || x < 0 || y < 0 || x >= Target.Width || y >= Target.Height)
    return r;
  // A second peak nearly as strong away from this one: a repeating pattern, not a match to
  // trust.
  if (peak.Second > peak.Best - 0.02 && peak.Best < 0.98) return r;
  // A broad peak (a blur, an edge along which the neighbourhood slides) fixes no place.
  if (peak.Sharpness < 0.003) return r;
  r.Found = true;
  r.X = x;
  r.Y = y;
  return r;
}

void MapThroughPairs(const TAnimDef& AnimDef, int FromImage, int X, int Y, int FromWidth,
                     int FromHeight, int ToWidth, int ToHeight, int Skip, int& ToX, int& ToY,
                     TLocalMap* Local) {
  if (Local) {
    *Local = TLocalMap();
    if (FromWidth > 0 && FromHeight > 0) {
      Local->A[0] = static_cast<double>(ToWidth) / FromWidth;
      Local->A[3] = static_cast<double>(ToHeight) / FromHeight;
    }
  }
  auto from = [&](const TPointPair& p) {
    return FromImage == 1 ? cv::Point2d(p.X1, p.Y1) : cv::Point2d(p.X2, p.Y2);
  };
  auto to = [&](const TPointPair& p) {
    return FromImage == 1 ? cv::Point2d(p.X2, p.Y2) : cv::Point2d(p.X1, p.Y1);
  };
  const cv::Point2d q(X, Y);
  const int n = AnimDef.PointCount;
  for (int t = 1; t <= AnimDef.TriangleCount; ++t) {
    const TTriangle& tr = AnimDef.Triangle(t);
    if (tr.A == Skip || tr.B == Skip || tr.C == Skip) continue;
    if (tr.A < 1 || tr.B < 1 || tr.C < 1 || tr.A > n || tr.B > n || tr.C > n) continue;
    const cv::Point2d a = from(AnimDef.Point(tr.A)), b = from(AnimDef.Point(tr.B)),
                      c = from(AnimDef.Point(tr.C));
    const double det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    if (std::abs(det) < 1e-9) continue;
    const double l1 = ((b.y - c.y) * (q.x - c.x) + (c.x - b.x) * (q.y - c.y)) / det;
    const double l2 = ((c.y - a.y) * (q.x - c.x) + (a.x - c.x) * (q.y - c.y)) / det;
    const double l3 = 1 - l1 - l2;
    if (l1 < -1e-9 || l2 < -1e-9 || l3 < -1e-9) continue;
    const cv::Point2d m =
        l1 * to(AnimDef.Point(tr.A)) + l2 * to(AnimDef.Point(tr.B)) + l3 * to(AnimDef.Point(tr.C));
    if (Local) {
      const cv::Point2d ta = to(AnimDef.Point(tr.A)), tb = to(AnimDef.Point(tr.B)),
                        tc = to(AnimDef.Point(tr.C));
      const cv::Matx22d F(b.x - a.x, c.x - a.x, b.y - a.y, c.y - a.y);
      const cv::Matx22d T(tb.x - ta.x, tc.x - ta.x, tb.y - ta.y, tc.y - ta.y);
      const cv::Matx22d M = T * F.inv();
      for (int k = 0; k < 4; ++k) Local->A[k] = M(k / 2, k % 2);
      NearbyLocalMap(AnimDef, FromImage, q, Skip, *Local);
    }
    ToX = static_cast<int>(std::lround(m.x));
    ToY = static_cast<int>(std::lround(m.y));
    return;
  }
  if (Local) NearbyLocalMap(AnimDef, FromImage, q, Skip, *Local);
  // Outside the mesh: the mean offset of the nearest pairs.
  std::vector<std::pair<double, int>> near;
  for (int i = 1; i <= n; ++i) {
    if (i == Skip) continue;
    const cv::Point2d d = from(AnimDef.Point(i)) - q;
    near.push_back({d.dot(d), i});
  }
  if (!near.empty()) {
    const size_t k = std::min<size_t>(3, near.size());
    std::partial_sort(near.begin(), near.begin() + static_cast<ptrdiff_t>(k), near.end());
    cv::Point2d offset(0, 0);
    for (size_t i = 0; i < k; ++i)
      offset += to(AnimDef.Point(near[i].second)) - from(AnimDef.Point(near[i].second));
    offset *= 1.0 / static_cast<double>(k);
    ToX = static_cast<int>(std::lround(q.x + offset.x));
    ToY = static_cast<int>(std::lround(q.y + offset.y));
  } else {
    ToX = FromWidth > 0
              ? static_cast<int>(std::lround(static_cast<double>(X) * ToWidth / FromWidth))
              : X;
    ToY = FromHeight > 0
              ? static_cast<int>(std::lround(static_cast<double>(Y) * ToHeight / FromHeight))
              : Y;
  }
  ToX = std::clamp(ToX, 0, std::max(0, ToWidth - 1));
  ToY = std::clamp(ToY, 0, std::max(0, ToHeight - 1));
}

}  // namespace tweenix
