// The colour mapper evaluates a user's map function once per grey level, and solvers
// evaluate their expression up to 10001 times: both re-read the text at each use.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "expressions/expression_builtins.h"
#include "expressions/expression_eval.h"

namespace {

using namespace tweenix;

void BM_ColorMapFunction(benchmark::State& state) {
  TSymbolTable table;
  AddBuiltinSymbols(table);
  Evaluate(":curve(v)=255*(v/255)^(1/2.2)+0.5*sin(v/40); 0", &table);
  auto level = std::make_shared<TSymbolValue>(0);
  table.Define("x", level);
  for (auto _ : state) {
    TExtended sum = 0;
    for (int v = 0; v < 256; ++v) {
      level->Value = v;
      sum += Evaluate("round(curve(x))", &table);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ColorMapFunction);

void BM_Solver(benchmark::State& state) {
  TSymbolTable table;
  AddBuiltinSymbols(table);
  for (auto _ : state) benchmark::DoNotOptimize(Evaluate("num.root(x*x*x-2*x-5, x)", &table));
}
BENCHMARK(BM_Solver);

void BM_LongSum(benchmark::State& state) {
  std::string text = "0";
  for (int i = 0; i < state.range(0); ++i) text += "+1.5*2";
  for (auto _ : state) benchmark::DoNotOptimize(Evaluate(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LongSum)->Arg(1000)->Arg(100000);

}  // namespace
