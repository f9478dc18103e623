/*
 * Counts the colours each frame really uses, chooses the most frequent ones as a single global map
 * and rewrites the pixels to match. Count gathers one histogram per colour map, Plan turns them
 * into the new map and an old-to-new index table per histogram, Translate applies those tables,
 * and Finish installs the map. Plan needs the counts of all frames, so no frame can be translated
 * before it.
 */
#include "formats/gif/gif_color_map_optimizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>

#include "foundation/texts.h"

namespace tweenix {

namespace {

struct TColorEntry {
  TGIFColor Color;
  uint64_t Count = 0;
  int Histogram = 0;
  int Index = 0;
  int Representative = -1;  // position in the merged list of the entry this one joined
  int NewIndex = -1;
};

bool ColorLess(const TGIFColor& a, const TGIFColor& b) {
  return std::tie(a.Red, a.Green, a.Blue) < std::tie(b.Red, b.Green, b.Blue);
}

}  // namespace

void TColorMapOptimizer::Optimize() {
  const size_t frames = image_.Images.size();
  for (size_t f = 0; f < frames; ++f) Count(f);
  Plan();
  for (size_t f = 0; f < frames; ++f) Translate(f);
  Finish();
}

void TColorMapOptimizer::Count(size_t f) {
  if (histograms_.empty()) {
    // Histogram 0 belongs to the global map and is shared by all frames without a map of their
    // own.
    histograms_.resize(1);
    histograms_[0].Map = &image_.Header.ColorMap;
  }
  if (frameHistogram_.size() <= f) frameHistogram_.resize(f + 1, -1);
  // 1. Pixel counts per colour map.
  TGIFSubImage& frame = *image_.Images[f];
  // An empty frame keeps -1 in frameHistogram_, by which Translate knows to skip its pixels.
  if (frame.Empty()) return;
  int h = 0;
  if (!frame.ColorMap.Empty()) {
    histograms_.emplace_back();
    histograms_.back().Map = &frame.ColorMap;
    h = static_cast<int>(histograms_.size()) - 1;
  }
  frameHistogram_[f] = h;
  // Taken only after emplace_back, which may move the histograms.
  THistogramSet& hist = histograms_[static_cast<size_t>(h)];
  const int count = hist.Map->Count();
  TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
  const bool transparent = gce && gce->Transparent();
  // -1 matches no pixel, since those are 0 to 255.
  const int ti = transparent ? gce->TransparentColorIndex : -1;
  bool usedTransparent = false;
  bool warned = false;
  for (uint8_t& p : frame.Data) {
    // Tested before the range check, so a transparent index beyond the colour table is accepted
    // and never counted as a colour.
    if (p == ti) {
      usedTransparent = true;
      continue;
    }
    if (p >= count) {
      if (!warned) image_.Warning(sGIFColorNotInTable);
      warned = true;
      // Pixels outside the table become colour 0 and are counted as such, with one warning per
      // frame. With an empty table there is no colour to count.
      p = 0;
      if (count == 0) continue;
    }
    hist.Counts[p]++;
  }
  if (usedTransparent) {
    needTransparency_ = true;
  } else if (transparent) {
    // A transparent colour that no pixel uses is dropped, which can save the reserved entry and
    // leave all 256 for real colours.
    gce->SetTransparent(false);
    gce->TransparentColorIndex = 0;
  }
}

void TColorMapOptimizer::Plan() {
  if (histograms_.empty()) {
    histograms_.resize(1);
    histograms_[0].Map = &image_.Header.ColorMap;
  }
  auto& histograms = histograms_;
  // 2, 3. All used colours, equal colours merged.
  std::vector<TColorEntry> entries;
  for (size_t h = 0; h < histograms.size(); ++h)
    for (int i = 0; i < histograms[h].Map->Count(); ++i)
      if (histograms[h].Counts[i] > 0)
        entries.push_back({histograms[h].Map->Entries[i], histograms[h].Counts[i], static_cast<int>(h), i});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TColorEntry& a, const TColorEntry& b) { return ColorLess(a.Color, b.Color); });
  for (size_t i = 1; i < entries.size(); ++i) {
    // After sorting, equal colours are neighbours, and each is linked to the first of its run,
    // never to another duplicate. Three equal entries with counts 5, 2 and 1 become 8, 0 and 0,
    // the last two pointing at the first.
    const size_t head = entries[i - 1].Representative >= 0 ? static_cast<size_t>(entries[i - 1].Representative) : i - 1;
    if (entries[i].Color == entries[head].Color) {
      entries[head].Count += entries[i].Count;
      entries[i].Count = 0;
      entries[i].Representative = static_cast<int>(head);
    }
  }

  // 4. The most used colours form the new map; every other colour takes the nearest one.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return entries[a].Count > entries[b].Count; });
  const size_t limit = needTransparency_ ? 255 : 256;
  TGIFGlobalColorMap newMap;
  for (size_t i : order) {
    // Counts fall along order, so the first zero means that only merged duplicates remain.
    if (newMap.Entries.size() >= limit || entries[i].Count == 0) break;
    entries[i].NewIndex = static_cast<int>(newMap.Entries.size());
    newMap.Entries.push_back(entries[i].Color);
  }
  for (TColorEntry& e : entries) {
    // What is left are distinct colours that found no room. They take the entry with the smallest
    // sum of channel differences, the first one on ties.
    if (e.NewIndex >= 0 || e.Representative >= 0) continue;
    int best = 0;
    int bestDistance = 1 << 30;
    for (int k = 0; k < newMap.Count(); ++k) {
      const TGIFColor& c = newMap.Entries[k];
      const int d = std::abs(c.Red - e.Color.Red) + std::abs(c.Green - e.Color.Green) +
                    std::abs(c.Blue - e.Color.Blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    e.NewIndex = best;
  }
  for (TColorEntry& e : entries) {
    // Needs its own pass: duplicates copy the index of their first entry, which is final only
    // after the nearest-colour search.
    if (e.Representative >= 0) e.NewIndex = entries[e.Representative].NewIndex;
    histograms[e.Histogram].NewIndex[e.Index] = e.NewIndex;
  }

  // 5. One black entry for transparency.
  transparentIndex_ = -1;
  if (needTransparency_) {
    // Taken before the push, so it is the new entry's position, at most 255 because of the limit
    // above.
    transparentIndex_ = newMap.Count();
    newMap.Entries.push_back(TGIFColor{});
  }
  newMap_ = std::move(newMap.Entries);
}

void TColorMapOptimizer::Translate(size_t f) {
  // 6. The frame onto the new map.
  TGIFSubImage& frame = *image_.Images[f];
  TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
  const bool transparent = gce && gce->Transparent();
  const int h = f < frameHistogram_.size() ? frameHistogram_[f] : -1;
  if (h >= 0) {
    const THistogramSet& hist = histograms_[static_cast<size_t>(h)];
    const int ti = transparent ? gce->TransparentColorIndex : -1;
    for (uint8_t& p : frame.Data)
      p = static_cast<uint8_t>(p == ti ? transparentIndex_ : hist.NewIndex[p]);
  }
  // Must follow the pixel loop, which still compares with the old index.
  if (transparent) gce->TransparentColorIndex = static_cast<uint8_t>(transparentIndex_);
}

void TColorMapOptimizer::Finish() {
  // Without local maps the frames fall back on the global one, which their pixels now index.
  for (auto& frame : image_.Images) frame->ColorMap.Clear();
  image_.Header.ColorMap.Entries = newMap_;
  image_.Header.ColorMap.Sorted = true;
}

void TGIFImage::OptimizeColorMaps() { TColorMapOptimizer(*this).Optimize(); }

}  // namespace tweenix
