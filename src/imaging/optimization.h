#pragma once

#include <functional>

namespace tweenix {

// Cost of a parameter point; Context is passed through unchanged from Optimize.
using TCostFunction = std::function<double(const double* Params, int Context)>;

// Hooke-Jeeves pattern search minimising CostFunction over the N parameters in Params.
// One step length serves every parameter; it halves whenever exploration finds nothing
// better. Stops when the evaluation budget is spent, the step falls below MinStep or the
// best cost reaches TargetCost. Params receives the best point; the result is its cost.
double Optimize(double* Params, int Context, int N, const TCostFunction& CostFunction,
                double Step, int MaxEvaluations, double MinStep, double TargetCost);

}  // namespace tweenix
