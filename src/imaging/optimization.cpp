/*
 * Searches for a parameter point of low cost by alternating small trial moves with longer jumps
 * along the direction that last helped. P is the working point with cost f, while base and fBase
 * hold the best point confirmed so far, to which a failed jump returns.
 */
#include "imaging/optimization.h"

#include <vector>

namespace tweenix {

namespace {

// One exploratory move per parameter around P: the better of P[i] + h and P[i] - h, if
// either beats f. Costs 2 * N evaluations.
void Explore(double* P, int N, double h, double& f, int Context, const TCostFunction& F,
             int& Budget) {
  for (int i = 0; i < N; ++i) {
    const double v = P[i];
    P[i] = v + h;
    const double fPlus = F(P, Context);
    P[i] = v - h;
    const double fMinus = F(P, Context);
    if (fPlus < f) {
      // P[i] still holds v - h here, so only the other outcomes write it back.
      if (fMinus < fPlus) {
        f = fMinus;
      } else {
        f = fPlus;
        P[i] = v + h;
      }
    } else if (fMinus < f) {
      f = fMinus;
    } else {
      P[i] = v;
    }
  }
  Budget -= 2 * N;
}

}  // namespace

double Optimize(double* Params, int Context, int N, const TCostFunction& CostFunction,
                double Step, int MaxEvaluations, double MinStep, double TargetCost) {
  if (N <= 0) return CostFunction(Params, Context);
  double* P = Params;
  int budget = MaxEvaluations;
  double h = Step;
  double f = CostFunction(P, Context);
  --budget;
  double fBase = f;
  std::vector<double> base(P, P + N);
  Explore(P, N, h, f, Context, CostFunction, budget);
  for (;;) {
    if (f < fBase) {
      fBase = f;
      for (int i = 0; i < N; ++i) {
        const double old = P[i];
        // The jump repeats the last gain: from base 1 and best 3 it tries 5, and 3 becomes the new
        // base.
        P[i] = 2 * P[i] - base[i];
        base[i] = old;
      }
      f = CostFunction(P, Context);
      --budget;
    } else {
      f = fBase;
      for (int i = 0; i < N; ++i) P[i] = base[i];
      h /= 2;
    }
    Explore(P, N, h, f, Context, CostFunction, budget);
    // The first test comes after two explorations, so even a tiny budget pays for both.
    if (budget <= 0 || h < MinStep || fBase <= TargetCost) break;
  }
  if (fBase < f) {
    f = fBase;
    for (int i = 0; i < N; ++i) P[i] = base[i];
  }
  return f;
}

}  // namespace tweenix
