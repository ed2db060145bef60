#pragma once

// An evaluation of stored curves written for the tests from the documented layout alone, by the
// general Cox-de Boor recursion in double precision (not the library's closed forms):
//
// - the knot index i for a time t is the first knot at or after t (0 when t is at the first knot);
// - the knots are extended by repeating the first knot before index 0 and the last after the end,
//   the controls likewise;
// - control j's basis of degree d is N(j - 1, d) over that extended knot sequence u, with
//   N(k, 0) = 1 on the interval (u(k), u(k + 1)] that holds t (k = i - 1), and 0 / 0 = 0;
// - at or before the first knot every control of the window is control 0, so the value is
//   control 0; outside the knot range the time is taken to the nearer end;
// - quaternion controls (dimension 4) are made sign-consistent along the window, and the
//   normalised value is the blend times (3 - |q|^2) / 2 (degree 0 is a copy, as is a curve of one
//   knot).

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace curvetest
{

inline double ReferenceRatio(double Numerator, double Denominator)
{
    return Denominator == 0.0 ? 0.0 : Numerator / Denominator;
}

inline std::vector<double> ReferenceValue(int32_t Dimension, bool Normalize, int32_t Degree,
                                          const std::vector<float>& Knots, const std::vector<float>& Controls,
                                          double Time)
{
    const int32_t Count = static_cast<int32_t>(Knots.size());
    const auto Knot = [&](int32_t Index) -> double {
        return Knots[Index < 0 ? 0 : (Index >= Count ? Count - 1 : Index)];
    };
    const auto Control = [&](int32_t Index, int32_t Component) -> double {
        const int32_t Clamped = Index < 0 ? 0 : (Index >= Count ? Count - 1 : Index);
        return Controls[size_t(Clamped) * Dimension + Component];
    };
    std::vector<double> Value(Dimension, 0.0);
    if (Time < Knots.front())
    {
        Time = Knots.front();
    }
    if (Time > Knots.back())
    {
        Time = Knots.back();
    }
    int32_t I = 0;
    while (I < Count - 1 && Knots[I] < Time)
    {
        ++I;
    }
    const auto Renormalise = [&]() {
        if (Normalize && Dimension == 4 && Degree > 0)
        {
            const double Length2 =
                Value[0] * Value[0] + Value[1] * Value[1] + Value[2] * Value[2] + Value[3] * Value[3];
            for (double& Component : Value)
            {
                Component *= (3.0 - Length2) / 2.0;
            }
        }
    };
    if (Count == 1 || I == 0)
    {
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Value[Component] = Control(0, Component);
        }
        // One knot is control 0 as it is; at the first knot the window's blend of control 0 is
        // rescaled like any other.
        if (Count > 1)
        {
            Renormalise();
        }
        return Value;
    }
    // N[k] for the basis functions k = i - 1 - Degree ... i - 1, raised one degree at a time.
    std::map<int32_t, double> N;
    for (int32_t K = I - 1 - Degree; K <= I; ++K)
    {
        N[K] = K == I - 1 ? 1.0 : 0.0;
    }
    for (int32_t P = 1; P <= Degree; ++P)
    {
        std::map<int32_t, double> Raised;
        for (int32_t K = I - 1 - Degree; K <= I - 1; ++K)
        {
            Raised[K] = ReferenceRatio(Time - Knot(K), Knot(K + P) - Knot(K)) * N[K] +
                        ReferenceRatio(Knot(K + P + 1) - Time, Knot(K + P + 1) - Knot(K + 1)) * N[K + 1];
        }
        Raised[I] = 0.0;
        N = Raised;
    }
    std::vector<double> Previous;
    for (int32_t K = I - 1 - Degree; K <= I - 1; ++K)
    {
        std::vector<double> C(Dimension);
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            C[Component] = Control(K + 1, Component);
        }
        if (Dimension == 4 && !Previous.empty() &&
            C[0] * Previous[0] + C[1] * Previous[1] + C[2] * Previous[2] + C[3] * Previous[3] < 0.0)
        {
            for (double& Component : C)
            {
                Component = -Component;
            }
        }
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Value[Component] += N[K] * C[Component];
        }
        Previous = C;
    }
    Renormalise();
    return Value;
}

} // namespace curvetest
