/*
 * Times the basic bitmap operations on a 1024 x 768 picture: conversion between 24 and 8 bits,
 * filling, enlarging the canvas and building a DIB. Operations that change the format or size of
 * their bitmap get a new copy of a prepared source in each pass, made while the clock is stopped.
 * Filling and DIB building reuse a single bitmap.
 */
#include <benchmark/benchmark.h>

#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

TLinearBitmap MakePicture(TPixelFormat format) {
  TLinearBitmap bmp(1024, 768, format);
  // Steps of 13 visit all 256 byte values, and the shifted term adds one after each 1024 bytes so
  // that the blocks differ: byte 0 is 0 and byte 1024 is 1.
  for (int i = 0; i < bmp.Size; ++i) bmp.Map[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
  return bmp;
}

void BM_SetPixelFormat24To8(benchmark::State& state) {
  const TLinearBitmap source = MakePicture(pf24bit);
  for (auto _ : state) {
    state.PauseTiming();
    TLinearBitmap bmp(source);
    state.ResumeTiming();
    bmp.SetPixelFormat(pf8bit);
    benchmark::DoNotOptimize(bmp.Map.get());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_SetPixelFormat24To8);

void BM_SetPixelFormat8To24(benchmark::State& state) {
  // Not const, because the palette is filled in before the copies are made; each copy then
  // converts through the same grey table.
  TLinearBitmap source = MakePicture(pf8bit);
  *source.Palette = GrayPal;
  for (auto _ : state) {
    state.PauseTiming();
    TLinearBitmap bmp(source);
    state.ResumeTiming();
    bmp.SetPixelFormat(pf24bit);
    benchmark::DoNotOptimize(bmp.Map.get());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_SetPixelFormat8To24);

void BM_Clear24(benchmark::State& state) {
  TLinearBitmap bmp(1024, 768, pf24bit);
  for (auto _ : state) {
    bmp.Clear(0x00F0F0F0);
    benchmark::DoNotOptimize(bmp.Map.get());
  }
  state.SetBytesProcessed(state.iterations() * bmp.Size);
}
BENCHMARK(BM_Clear24);

void BM_ResizeCanvas24(benchmark::State& state) {
  const TLinearBitmap source = MakePicture(pf24bit);
  for (auto _ : state) {
    state.PauseTiming();
    TLinearBitmap bmp(source);
    state.ResumeTiming();
    // Both sides grow, from 1024 to 1100 and from 768 to 800, so the pass includes filling new
    // area as well as moving the old pixels.
    bmp.ResizeCanvas(1100, 800, 30, 20, 0x00F0F0F0);
    benchmark::DoNotOptimize(bmp.Map.get());
  }
}
BENCHMARK(BM_ResizeCanvas24);

void BM_GetDIB8(benchmark::State& state) {
  TLinearBitmap bmp = MakePicture(pf8bit);
  *bmp.Palette = GrayPal;
  // The returned DIB is a temporary, so its release is timed along with its creation.
  for (auto _ : state) benchmark::DoNotOptimize(bmp.GetDIB());
}
BENCHMARK(BM_GetDIB8);

}  // namespace
}  // namespace tweenix
