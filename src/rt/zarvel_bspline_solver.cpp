#include "rt/zarvel_bspline_solver.h"

#include "rt/zarvel_curve.h"
#include "rt/zarvel_curve_basis.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace zarvel
{

// Inside the solver time is measured in samples: sample s lies at time s, and the knots are
// multiplied by dT only on output.
struct BSplineSolver
{
    int32_t MaxDegree;
    int32_t MaxSampleCount;
    int32_t Capacity; // knots (and controls) each buffer holds
    int32_t MaxKnots; // the fit stops refining once it has this many knots
    float* Knots;     // the current knot vector, in samples
    float* NewKnots;  // the vector a refinement pass builds
    float* Controls;  // Capacity x MaximumCurveDimension: the current fit, as written out
    double* Band;     // Capacity x (MaxDegree + 1): row j holds A(j, j - d) at d = 0 ... MaxDegree
    double* Values;   // Capacity x MaximumCurveDimension: right-hand sides, then the solution
};

namespace
{

// Weight of the difference penalty that ties each control to its neighbours, relative to the
// largest diagonal entry of the normal equations. A control that no sample determines (fewer
// samples than controls in an interval, as at coincident forced knots or with fewer samples than
// Degree + 1) takes its neighbours' values instead of a zero pivot, so the solve never divides
// by zero. The bias the penalty gives the controls that the samples do determine is removed by
// correction steps after the solve (SolveControls).
constexpr double TieWeight = 1e-9;
// Steps of iterative refinement that remove the bias of the penalty; each multiplies it by about
// TieWeight times the ratio of the largest diagonal entry to a control's own.
constexpr int32_t CorrectionSteps = 2;
// A pivot at or below this fraction of its diagonal entry counts as zero.
constexpr double PivotFloor = 1e-13;

struct FitProblem
{
    int32_t SampleCount;
    const float* Samples;
    uint32_t Flags;
    int32_t Dimension;
    int32_t Degree;
    bool Normalize; // evaluate as the reader will: renormalised quaternions
};

float ToFiniteFloat(double Value)
{
    // Least-squares controls can overshoot the samples; one that a float cannot hold is kept
    // at the largest float rather than written as an infinity.
    if (Value > double(FLT_MAX))
    {
        return FLT_MAX;
    }
    if (Value < -double(FLT_MAX))
    {
        return -FLT_MAX;
    }
    return static_cast<float>(Value);
}

inline const float* SampleAt(const FitProblem& Problem, int32_t Sample)
{
    return Problem.Samples + int64_t(Sample) * Problem.Dimension;
}

// Degree 0: each control is the mean of the samples whose first knot at or after them is its
// knot (a diagonal system). A control without samples repeats the one before it.
void SolveStepControls(const FitProblem& Problem, BSplineSolver& Solver, int32_t KnotCount)
{
    const int32_t Dimension = Problem.Dimension;
    double* Sums = Solver.Values;
    double* Counts = Solver.Band;
    for (int64_t Index = 0; Index < int64_t(KnotCount) * Dimension; ++Index)
    {
        Sums[Index] = 0.0;
    }
    for (int32_t Knot = 0; Knot < KnotCount; ++Knot)
    {
        Counts[Knot] = 0.0;
    }
    int32_t Knot = 0;
    for (int32_t Sample = 0; Sample < Problem.SampleCount; ++Sample)
    {
        const float Time = static_cast<float>(Sample);
        while (Knot < KnotCount - 1 && Solver.Knots[Knot] < Time)
        {
            ++Knot;
        }
        const float* Value = SampleAt(Problem, Sample);
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Sums[int64_t(Knot) * Dimension + Component] += Value[Component];
        }
        Counts[Knot] += 1.0;
    }
    for (int32_t Index = 0; Index < KnotCount; ++Index)
    {
        float* Control = Solver.Controls + int64_t(Index) * Dimension;
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Control[Component] = Counts[Index] > 0.0
                                     ? ToFiniteFloat(Sums[int64_t(Index) * Dimension + Component] / Counts[Index])
                                     : (Index > 0 ? Control[Component - Dimension] : SampleAt(Problem, 0)[Component]);
        }
    }
    if ((Problem.Flags & FitPinEnds) != 0)
    {
        const float* Last = SampleAt(Problem, Problem.SampleCount - 1);
        float* Control = Solver.Controls + int64_t(KnotCount - 1) * Dimension;
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Control[Component] = Last[Component];
        }
    }
}

// Fixes control Index at Value: its column moves to the right-hand sides of the rows it
// couples with, and its own row becomes the identity.
void FixControl(double* Band, double* Values, int32_t Width, int32_t Dimension, int32_t KnotCount, int32_t Index,
                const float* Value)
{
    for (int32_t Row = Index + 1; Row < KnotCount && Row - Index < Width; ++Row)
    {
        double& Entry = Band[int64_t(Row) * Width + (Row - Index)];
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Values[int64_t(Row) * Dimension + Component] -= Entry * Value[Component];
        }
        Entry = 0.0;
    }
    for (int32_t Distance = 1; Distance < Width && Index - Distance >= 0; ++Distance)
    {
        double& Entry = Band[int64_t(Index) * Width + Distance];
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Values[int64_t(Index - Distance) * Dimension + Component] -= Entry * Value[Component];
        }
        Entry = 0.0;
    }
    Band[int64_t(Index) * Width] = 1.0;
    for (int32_t Component = 0; Component < Dimension; ++Component)
    {
        Values[int64_t(Index) * Dimension + Component] = Value[Component];
    }
}

// Sample row of the least-squares matrix at Time, whose knot index is Knot: the evaluator's
// weights (ComputeCurveWeights) with those of the controls before the first folded into control
// 0, as evaluation repeats it. Returns the number of distinct columns written.
int32_t SampleRow(int32_t Degree, int32_t KnotCount, const float* Knots, int32_t Knot, float Time,
                  int32_t Columns[MaximumCurveDegree + 1], double Row[MaximumCurveDegree + 1])
{
    float Weights[MaximumCurveDegree + 1];
    ComputeCurveWeights(Degree, KnotCount, Knots, Knot, Time, Weights);
    int32_t Used = 0;
    for (int32_t Slot = 0; Slot <= Degree; ++Slot)
    {
        const int32_t Column = Knot - Degree + Slot < 0 ? 0 : Knot - Degree + Slot;
        if (Used > 0 && Columns[Used - 1] == Column)
        {
            Row[Used - 1] += Weights[Slot];
        }
        else
        {
            Columns[Used] = Column;
            Row[Used] = Weights[Slot];
            ++Used;
        }
    }
    return Used;
}

// Solves L L^T X = Values in place with the banded factor in Band (row j holds L(j, j - d) at
// d); a row whose diagonal is 0 was left out of the factorisation and its unknown stays 0.
void SubstituteFactor(const double* Band, double* Values, int32_t Degree, int32_t Dimension, int32_t KnotCount)
{
    const int32_t Width = Degree + 1;
    for (int32_t Component = 0; Component < Dimension; ++Component)
    {
        for (int32_t Row = 0; Row < KnotCount; ++Row)
        {
            const double* RowEntries = Band + int64_t(Row) * Width;
            double& Value = Values[int64_t(Row) * Dimension + Component];
            if (RowEntries[0] == 0.0)
            {
                Value = 0.0;
                continue;
            }
            for (int32_t Column = Row - Degree < 0 ? 0 : Row - Degree; Column < Row; ++Column)
            {
                Value -= RowEntries[Row - Column] * Values[int64_t(Column) * Dimension + Component];
            }
            Value /= RowEntries[0];
        }
        for (int32_t Row = KnotCount - 1; Row >= 0; --Row)
        {
            const double Diagonal = Band[int64_t(Row) * Width];
            double& Value = Values[int64_t(Row) * Dimension + Component];
            if (Diagonal == 0.0)
            {
                continue;
            }
            for (int32_t Later = Row + 1; Later < KnotCount && Later - Row < Width; ++Later)
            {
                Value -= Band[int64_t(Later) * Width + (Later - Row)] * Values[int64_t(Later) * Dimension + Component];
            }
            Value /= Diagonal;
        }
    }
}

// Degrees 1 to 3: the least-squares controls for the current knots. Sample s's row holds the
// evaluator's own weights at time s (ComputeCurveWeights: control i's basis starts at knot
// i - 1, and the window repeats the first knot and control), with the weights of the controls
// before the first folded into control 0 as evaluation repeats it. The normal equations
// (B^T B) C = B^T X are banded with half-bandwidth Degree and solved by a banded Cholesky
// factorisation in double precision.
void SolveControls(const FitProblem& Problem, BSplineSolver& Solver, int32_t KnotCount)
{
    const int32_t Degree = Problem.Degree;
    const int32_t Dimension = Problem.Dimension;
    const int32_t Width = Degree + 1;
    double* Band = Solver.Band;
    double* Values = Solver.Values;
    const float* Knots = Solver.Knots;
    for (int64_t Index = 0; Index < int64_t(KnotCount) * Width; ++Index)
    {
        Band[Index] = 0.0;
    }
    for (int64_t Index = 0; Index < int64_t(KnotCount) * Dimension; ++Index)
    {
        Values[Index] = 0.0;
    }

    // Each sample's interval by a moving index: the first knot at or after the sample's time,
    // as FindKnot would give it.
    int32_t Knot = 0;
    for (int32_t Sample = 0; Sample < Problem.SampleCount; ++Sample)
    {
        const float Time = static_cast<float>(Sample);
        while (Knot < KnotCount - 1 && Knots[Knot] < Time)
        {
            ++Knot;
        }
        int32_t Columns[MaximumCurveDegree + 1];
        double Row[MaximumCurveDegree + 1];
        const int32_t Used = SampleRow(Degree, KnotCount, Knots, Knot, Time, Columns, Row);
        const float* Value = SampleAt(Problem, Sample);
        for (int32_t First = 0; First < Used; ++First)
        {
            double* BandRow = Band + int64_t(Columns[First]) * Width;
            for (int32_t Second = 0; Second <= First; ++Second)
            {
                BandRow[Columns[First] - Columns[Second]] += Row[First] * Row[Second];
            }
            double* Right = Values + int64_t(Columns[First]) * Dimension;
            for (int32_t Component = 0; Component < Dimension; ++Component)
            {
                Right[Component] += Row[First] * Value[Component];
            }
        }
    }

    double LargestDiagonal = 0.0;
    for (int32_t Index = 0; Index < KnotCount; ++Index)
    {
        LargestDiagonal = std::fmax(LargestDiagonal, Band[int64_t(Index) * Width]);
    }
    const double Tie = TieWeight * LargestDiagonal;
    for (int32_t Index = 1; Index < KnotCount; ++Index)
    {
        Band[int64_t(Index) * Width] += Tie;
        Band[int64_t(Index - 1) * Width] += Tie;
        Band[int64_t(Index) * Width + 1] -= Tie;
    }

    if ((Problem.Flags & FitPinEnds) != 0)
    {
        // The pinned ends are fixed before the solve, so the inner controls fit around them and
        // the errors that refinement measures are those of the curve written out.
        FixControl(Band, Values, Width, Dimension, KnotCount, 0, SampleAt(Problem, 0));
        FixControl(Band, Values, Width, Dimension, KnotCount, KnotCount - 1,
                   SampleAt(Problem, Problem.SampleCount - 1));
    }

    // Banded Cholesky, L in place of A. A pivot that is (numerically) zero leaves its control
    // out of the solve (L(j, j) = 0 marks it); it repeats the control before it afterwards.
    for (int32_t Row = 0; Row < KnotCount; ++Row)
    {
        double* RowEntries = Band + int64_t(Row) * Width;
        const int32_t FirstColumn = Row - Degree < 0 ? 0 : Row - Degree;
        for (int32_t Column = FirstColumn; Column < Row; ++Column)
        {
            const double* ColumnEntries = Band + int64_t(Column) * Width;
            double Sum = RowEntries[Row - Column];
            for (int32_t Inner = FirstColumn; Inner < Column; ++Inner)
            {
                Sum -= RowEntries[Row - Inner] * ColumnEntries[Column - Inner];
            }
            RowEntries[Row - Column] = ColumnEntries[0] == 0.0 ? 0.0 : Sum / ColumnEntries[0];
        }
        double Pivot = RowEntries[0];
        const double Diagonal = Pivot;
        for (int32_t Inner = FirstColumn; Inner < Row; ++Inner)
        {
            Pivot -= RowEntries[Row - Inner] * RowEntries[Row - Inner];
        }
        if (Pivot > PivotFloor * Diagonal && Pivot > 0.0 && std::isfinite(Pivot))
        {
            RowEntries[0] = std::sqrt(Pivot);
        }
        else
        {
            for (int32_t Distance = 0; Distance < Width; ++Distance)
            {
                RowEntries[Distance] = 0.0;
            }
        }
    }
    SubstituteFactor(Band, Values, Degree, Dimension, KnotCount);

    // The difference penalty biases the solution by about TieWeight times the ratio of the
    // largest diagonal entry to a control's own, which grows with the length of the channel (a
    // control of a short interval next to a long one). Iterative refinement with the same
    // factor removes that bias. The solve gave (A + Tie P) C = B^T X, with A = B^T B and P the
    // difference matrix, so the residual of the equations without the penalty is Tie P C, and
    // each further step's residual is Tie P times the last correction: no walk over the samples
    // is needed. A step never amplifies an error (its iteration matrix has eigenvalues in
    // [0, 1]), so controls that the samples do not determine keep the values the penalty gave
    // them. Pinned controls are exact and take no correction. A factor with a row left out is
    // not one of these equations, and its solution is kept as it is.
    bool AnyLeftOut = false;
    for (int32_t Index = 0; Index < KnotCount; ++Index)
    {
        AnyLeftOut = AnyLeftOut || Band[int64_t(Index) * Width] == 0.0;
    }
    float* Controls = Solver.Controls;
    if (AnyLeftOut || !(Tie > 0.0))
    {
        for (int32_t Index = 0; Index < KnotCount; ++Index)
        {
            float* Control = Controls + int64_t(Index) * Dimension;
            const bool LeftOut = Band[int64_t(Index) * Width] == 0.0;
            for (int32_t Component = 0; Component < Dimension; ++Component)
            {
                Control[Component] = !LeftOut ? ToFiniteFloat(Values[int64_t(Index) * Dimension + Component])
                                     : Index > 0 ? Control[Component - Dimension]
                                                 : SampleAt(Problem, 0)[Component];
            }
        }
        return;
    }
    const bool Pinned = (Problem.Flags & FitPinEnds) != 0;
    const int64_t Floats = int64_t(KnotCount) * Dimension;
    for (int32_t Pass = 0; Pass <= CorrectionSteps; ++Pass)
    {
        // Values holds C on the first pass and the last correction after it; the controls take
        // their sum.
        for (int64_t Index = 0; Index < Floats; ++Index)
        {
            Controls[Index] = ToFiniteFloat(Pass == 0 ? Values[Index] : double(Controls[Index]) + Values[Index]);
        }
        if (Pass == CorrectionSteps)
        {
            break;
        }
        // Values becomes Tie P Values, in place, zero on the pinned rows; then the correction.
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            double Before = 0.0; // the value of the row above, as it was
            for (int32_t Index = 0; Index < KnotCount; ++Index)
            {
                double& Value = Values[int64_t(Index) * Dimension + Component];
                const double Here = Value;
                double Difference = 0.0;
                if (Index > 0)
                {
                    Difference += Here - Before;
                }
                if (Index + 1 < KnotCount)
                {
                    Difference += Here - Values[int64_t(Index + 1) * Dimension + Component];
                }
                Before = Here;
                Value = Pinned && (Index == 0 || Index == KnotCount - 1) ? 0.0 : Tie * Difference;
            }
        }
        SubstituteFactor(Band, Values, Degree, Dimension, KnotCount);
    }
}

void Solve(const FitProblem& Problem, BSplineSolver& Solver, int32_t KnotCount)
{
    if (Problem.Degree == 0)
    {
        SolveStepControls(Problem, Solver, KnotCount);
    }
    else
    {
        SolveControls(Problem, Solver, KnotCount);
    }
}

// The error of one sample against the current curve: |1 - q . c| for quaternions, otherwise
// the squared distance.
double SampleError(const FitProblem& Problem, const float* Sample, const float* Value)
{
    double Sum = 0.0;
    for (int32_t Component = 0; Component < Problem.Dimension; ++Component)
    {
        if ((Problem.Flags & FitQuaternion) != 0)
        {
            Sum += double(Sample[Component]) * Value[Component];
        }
        else
        {
            const double Difference = double(Sample[Component]) - Value[Component];
            Sum += Difference * Difference;
        }
    }
    return (Problem.Flags & FitQuaternion) != 0 ? std::fabs(1.0 - Sum) : Sum;
}

// One refinement pass: walks the samples in time order with a moving knot index, building the
// new knot vector by appending (linear in samples and knots). At most one knot goes into each
// interval whose worst sample exceeds the tolerance; an interval may be split only when its
// knots lie at least 3 samples apart (6 for the first interval or one whose left knot is
// repeated). The new knot goes at the middle of the interval or, with FitKnotAtWorstSample, at
// its worst sample, which is never the interval's right knot.
//
// A sample that lies on the interval's right knot and misses the tolerance also makes the
// interval take a knot (at its worst inner sample when there is one, else at the middle).
// Otherwise such a sample could never be mended: with FitKnotAtWorstSample every inserted
// knot lies on the sample it was meant to fix, and refinement would stop with errors in
// intervals wide enough to split.
//
// Returns the new knot count, equal to KnotCount when no knot was inserted. Limit bounds the
// new count.
int32_t Refine(const FitProblem& Problem, BSplineSolver& Solver, int32_t KnotCount, double Tolerance, int32_t Limit)
{
    const float* Knots = Solver.Knots;
    float* NewKnots = Solver.NewKnots;
    const bool AtWorst = (Problem.Flags & FitKnotAtWorstSample) != 0;
    int32_t NewCount = 0;
    int32_t Inserted = 0;
    double Worst = 0.0;
    int32_t WorstSample = -1; // the worst inner sample above the tolerance
    bool NeedsKnot = false;
    NewKnots[NewCount++] = Knots[0];
    int32_t Knot = 1; // the interval [Knots[Knot - 1], Knots[Knot]]
    const auto LeaveInterval = [&]() {
        if (NeedsKnot && KnotCount + Inserted < Limit)
        {
            NewKnots[NewCount++] = AtWorst && WorstSample >= 0 ? static_cast<float>(WorstSample)
                                                               : (Knots[Knot - 1] + Knots[Knot]) * 0.5f;
            ++Inserted;
        }
        NewKnots[NewCount++] = Knots[Knot];
        ++Knot;
        Worst = 0.0;
        WorstSample = -1;
        NeedsKnot = false;
    };
    float Value[MaximumCurveDimension];
    for (int32_t Sample = 1; Sample < Problem.SampleCount; ++Sample)
    {
        const float Time = static_cast<float>(Sample);
        while (Knot < KnotCount - 1 && Knots[Knot] < Time)
        {
            LeaveInterval();
        }
        EvaluateCurveAtKnot(Problem.Dimension, Problem.Normalize, Problem.Degree, KnotCount, Knots, Solver.Controls,
                            Knot, Time, Value);
        const double Error = SampleError(Problem, SampleAt(Problem, Sample), Value);
        const float Left = Knots[Knot - 1];
        const bool RepeatedLeft = Knot >= 2 && Knots[Knot - 2] == Left;
        const float Narrowest = Knot == 1 || RepeatedLeft ? 6.0f : 3.0f;
        if (Error > Tolerance && Knots[Knot] - Left >= Narrowest)
        {
            NeedsKnot = true;
            if (Error > Worst && Time != Knots[Knot])
            {
                Worst = Error;
                WorstSample = Sample;
            }
        }
    }
    while (Knot < KnotCount)
    {
        LeaveInterval();
    }
    return NewCount;
}

} // namespace

BSplineSolver* NewSolver(int32_t MaxDegree, int32_t MaxSampleCount)
{
    if (MaxDegree < 0 || MaxDegree > MaximumCurveDegree || MaxSampleCount < 1)
    {
        return nullptr;
    }
    // Room for every knot vector a fit can build ((MaxDegree + 1) x MaxSampleCount bounds it),
    // with the extra 1 + 2 (MaxDegree + 1) entries of the classic layout. Sizes are formed in 64
    // bits and refused when one allocation cannot hold them.
    const int64_t Width = int64_t(MaxDegree) + 1;
    const int64_t Capacity = Width * MaxSampleCount + 1 + 2 * Width;
    const uint64_t KnotBytes = uint64_t(Capacity) * sizeof(float);
    const uint64_t ControlBytes = uint64_t(Capacity) * MaximumCurveDimension * sizeof(float);
    const uint64_t BandBytes = uint64_t(Capacity) * uint64_t(Width) * sizeof(double);
    const uint64_t ValueBytes = uint64_t(Capacity) * MaximumCurveDimension * sizeof(double);
    const uint64_t Total = sizeof(BSplineSolver) + 2 * KnotBytes + ControlBytes + BandBytes + ValueBytes + 64;
    if (Capacity > INT32_MAX || Total > UINT32_MAX)
    {
        return nullptr;
    }
    BSplineSolver* Solver = nullptr;
    float* Knots = nullptr;
    float* NewKnots = nullptr;
    float* Controls = nullptr;
    double* Band = nullptr;
    double* Values = nullptr;
    AggregateAddPointer(&Solver, sizeof(BSplineSolver));
    AggregateAddPointer(&Band, static_cast<uint32_t>(BandBytes));
    AggregateAddPointer(&Values, static_cast<uint32_t>(ValueBytes));
    AggregateAddPointer(&Knots, static_cast<uint32_t>(KnotBytes));
    AggregateAddPointer(&NewKnots, static_cast<uint32_t>(KnotBytes));
    AggregateAddPointer(&Controls, static_cast<uint32_t>(ControlBytes));
    if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
    {
        return nullptr;
    }
    *Solver = {MaxDegree, MaxSampleCount, static_cast<int32_t>(Capacity), INT32_MAX, Knots, NewKnots, Controls,
               Band, Values};
    return Solver;
}

void FreeSolver(BSplineSolver* Solver)
{
    if (Solver != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Solver);
    }
}

int32_t MaximumFittedKnots(int32_t Degree, int32_t SampleCount)
{
    if (SampleCount < 1 || Degree < 0 || Degree > MaximumCurveDegree)
    {
        return 0;
    }
    // Forced knots give at most Degree + 1 per inner sample, and refinement splits only
    // intervals at least 3 samples wide, so the intervals it makes (nearly) all hold a sample:
    // real fits stay far below (Degree + 1) x SampleCount. A single sample gets
    // max(Degree + 1, 2) knots. FitCurve never writes more than this, whatever the samples: a
    // refinement pass stops inserting at the bound.
    const int64_t Bound = (int64_t(Degree) + 1) * SampleCount;
    return static_cast<int32_t>(Bound < 2 ? 2 : (Bound > INT32_MAX ? INT32_MAX : Bound));
}

int32_t FitCurve(BSplineSolver* Solver, float dT, int32_t SampleCount, const float* Samples, uint32_t Flags,
                 float MaxError, float JumpThreshold, float CreaseThreshold, int32_t Dimension, int32_t Degree,
                 float* Knots, float* Controls)
{
    if (Solver == nullptr || SampleCount < 1 || SampleCount > Solver->MaxSampleCount || Samples == nullptr ||
        Knots == nullptr || Controls == nullptr)
    {
        return 0;
    }
    const bool Normalize = (Flags & FitQuaternion) != 0 && Dimension == 4;
    if (!CheckCurveEvaluator(Dimension, Normalize, Degree) || Degree > Solver->MaxDegree)
    {
        return 0;
    }
    const FitProblem Problem = {SampleCount, Samples, Flags, Dimension, Degree, Normalize};
    const int32_t Limit = MaximumFittedKnots(Degree, SampleCount) < Solver->Capacity
                              ? MaximumFittedKnots(Degree, SampleCount)
                              : Solver->Capacity;
    const float LastTime = static_cast<float>(SampleCount - 1);

    // The initial knot vector, built in time order: the first knot, the start knots, the
    // forced knots of the inner samples, the last knot.
    float* Vector = Solver->Knots;
    int32_t KnotCount = 0;
    Vector[KnotCount++] = 0.0f;
    if ((Flags & FitStartKnots) != 0 && 0.1f * float(Degree - 1) < LastTime)
    {
        for (int32_t Extra = 1; Extra < Degree; ++Extra)
        {
            Vector[KnotCount++] = 0.1f * float(Extra);
        }
    }
    const double JumpSquared = double(JumpThreshold) * JumpThreshold;
    const double CreaseSquared = double(CreaseThreshold) * CreaseThreshold;
    for (int32_t Sample = 1; Sample + 1 < SampleCount && (Flags & (FitJumpKnots | FitCreaseKnots)) != 0; ++Sample)
    {
        const float* Before = SampleAt(Problem, Sample - 1);
        const float* Here = SampleAt(Problem, Sample);
        const float* After = SampleAt(Problem, Sample + 1);
        double StepIn = 0.0;
        double StepOut = 0.0;
        double Bend = 0.0;
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            const double In = double(Here[Component]) - Before[Component];
            const double Out = double(After[Component]) - Here[Component];
            StepIn += In * In;
            StepOut += Out * Out;
            Bend += (Out - In) * (Out - In);
        }
        int32_t Multiplicity = 0;
        if ((Flags & FitCreaseKnots) != 0 && Bend > CreaseSquared)
        {
            Multiplicity = Degree;
        }
        if ((Flags & FitJumpKnots) != 0 && (StepIn > StepOut ? StepIn : StepOut) > JumpSquared)
        {
            Multiplicity = Degree + 1;
        }
        for (int32_t Copy = 0; Copy < Multiplicity && KnotCount < Limit - 1; ++Copy)
        {
            Vector[KnotCount++] = static_cast<float>(Sample);
        }
    }
    Vector[KnotCount++] = LastTime;
    if (KnotCount == 2)
    {
        KnotCount = Degree + 1 > 2 ? Degree + 1 : 2;
        for (int32_t Index = 0; Index < KnotCount; ++Index)
        {
            Vector[Index] = float(Index) * LastTime / float(KnotCount - 1);
        }
        Vector[KnotCount - 1] = LastTime;
    }

    const double Tolerance = double(MaxError) * MaxError;
    for (;;)
    {
        Solve(Problem, *Solver, KnotCount);
        if (KnotCount >= Solver->MaxKnots)
        {
            break;
        }
        const int32_t Refined = Refine(Problem, *Solver, KnotCount, Tolerance, Limit);
        if (Refined == KnotCount)
        {
            break;
        }
        float* Previous = Solver->Knots;
        Solver->Knots = Solver->NewKnots;
        Solver->NewKnots = Previous;
        KnotCount = Refined;
    }

    for (int32_t Index = 0; Index < KnotCount; ++Index)
    {
        Knots[Index] = Solver->Knots[Index] * dT;
    }
    for (int64_t Index = 0; Index < int64_t(KnotCount) * Dimension; ++Index)
    {
        Controls[Index] = Solver->Controls[Index];
    }
    return KnotCount;
}

void MeasureDeviation(int32_t Dimension, int32_t Count, const float* Values, const float* Identity,
                      float* MaxFromIdentity, float* MaxFromFirst)
{
    float FromIdentity = 0.0f;
    float FromFirst = 0.0f;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        const float* Value = Values + int64_t(Index) * Dimension;
        float SumIdentity = 0.0f;
        float SumFirst = 0.0f;
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            SumIdentity += std::fabs(Value[Component] - Identity[Component]);
            SumFirst += std::fabs(Value[Component] - Values[Component]);
        }
        FromIdentity = SumIdentity > FromIdentity ? SumIdentity : FromIdentity;
        FromFirst = SumFirst > FromFirst ? SumFirst : FromFirst;
    }
    *MaxFromIdentity = FromIdentity;
    *MaxFromFirst = FromFirst;
}

bool ReduceCurve(int32_t Degree, int32_t Dimension, int32_t KnotCount, const float*, const float* Controls,
                 const float* Identity, float Tolerance, int32_t* DegreeOut, int32_t* KnotCountOut)
{
    float FromIdentity = 0.0f;
    float FromFirst = 0.0f;
    MeasureDeviation(Dimension, KnotCount, Controls, Identity, &FromIdentity, &FromFirst);
    *DegreeOut = Degree;
    *KnotCountOut = KnotCount;
    // Both comparisons are strict: a deviation equal to the tolerance keeps the curve.
    if (FromIdentity < Tolerance)
    {
        *DegreeOut = 0;
        *KnotCountOut = 0;
        return true;
    }
    if (FromFirst < Tolerance)
    {
        *DegreeOut = 0;
        *KnotCountOut = 1;
        return true;
    }
    return false;
}

} // namespace zarvel
