/*
 * Predicts how two outputs add up around their crossover and picks the delay and polarity that
 * lose the least. AlignPair multiplies each measurement by its chain's response on a grid around
 * the crossover, estimates the arrival offset, scores the settable delays in both polarities, and
 * reduces the local minima to a choice and perhaps a runner-up. Changes are scored relative to the
 * present settings, because the chain responses already contain those. AlignSystem runs AlignPair
 * junction by junction in the order FindJunctions gives, writing each result into its own copy of
 * the outputs before the next step reads them.
 */
#include "core/measure/Alignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/common/SampleRate.h"
#include "core/measure/Decibels.h"

namespace dsptuner {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRunnerUpDb = 0.5;        // a different solution this close is reported
constexpr double kPreferEstimateDb = 0.1;  // a solution at the estimate wins when this close
constexpr double kFlatnessTieDb = 0.05;    // below this loss difference the flatter sum wins

// The values are passed as doubles, so the format may hold only floating-point conversions, at
// most three; surplus values are ignored. Text beyond 255 bytes is cut off.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Channels count from 0 inside and from 1 in messages: channel 0 reads "CH 1".
std::string ChannelName(int channel) {
    return "CH " + std::to_string(channel + 1);
}
std::string ChannelNameZh(int channel) {
    return "通道" + std::to_string(channel + 1);
}

// The two outputs' predicted responses on the search grid, and what the scoring needs.
struct Problem {
    // The vectors f, a, b and junction run in parallel: index k is the same frequency in each.
    std::vector<double> f;  // Hz, fc/2..2fc, where both are measured
    std::vector<Complex> a, b;
    std::vector<bool> junction;  // within a third of an octave of fc
    int junctionPoints = 0;
    // Neither delay nor polarity changes this sum, so it is built once and shared by every LossOf
    // call.
    double powerTerm = 0.0;  // sum over the junction of the power sum in dB
    Complex aAtFc, bAtFc;
};

// Delays of first and second relative to their present delays, in samples, and whether the
// second's polarity is flipped relative to its present switch.
struct Move {
    // A positive value adds delay, a negative one takes some of the present delay away.
    int deltaFirst = 0;
    int deltaSecond = 0;
    bool flip = false;
};

// Mean level over the junction by which the complex sum falls short of the power sum. Two equal
// outputs in phase give 10·log10(4/2), so the loss is about -3 dB: negative is good, and 0 means
// no gain over adding powers. Needs junctionPoints above zero, which AlignPair checks before any
// call.
double LossOf(const Problem& p, const Move& m) {
    double complexTerm = 0.0;
    const double s = m.flip ? -1.0 : 1.0;
    for (size_t k = 0; k < p.f.size(); ++k) {
        if (!p.junction[k]) {
            continue;
        }
        // Radians per sample at this frequency; a delay of n samples turns the phase by -w·n. At
        // 1000 Hz and 48 kHz, 12 samples make 90 degrees.
        const double w = 2.0 * kPi * p.f[k] / kSampleRateHz;
        const Complex sum = p.a[k] * std::polar(1.0, -w * m.deltaFirst) +
                            s * p.b[k] * std::polar(1.0, -w * m.deltaSecond);
        complexTerm += PowerToDb(std::norm(sum));
    }
    return (p.powerTerm - complexTerm) / p.junctionPoints;
}

// Spread (standard deviation) of complex sum minus power sum in dB over the whole grid.
double FlatnessOf(const Problem& p, const Move& m) {
    double sum = 0.0, sumSq = 0.0;
    const double s = m.flip ? -1.0 : 1.0;
    for (size_t k = 0; k < p.f.size(); ++k) {
        const double w = 2.0 * kPi * p.f[k] / kSampleRateHz;
        const Complex total = p.a[k] * std::polar(1.0, -w * m.deltaFirst) +
                              s * p.b[k] * std::polar(1.0, -w * m.deltaSecond);
        const double d =
            PowerToDb(std::norm(total)) - PowerToDb(std::norm(p.a[k]) + std::norm(p.b[k]));
        sum += d;
        sumSq += d * d;
    }
    const double n = static_cast<double>(p.f.size());
    // The mean is subtracted, so a constant gain or loss counts as perfectly flat. Rounding can
    // push the variance of a nearly constant curve just below zero, and the clamp keeps the square
    // root from returning NaN.
    return std::sqrt(std::max(0.0, sumSq / n - (sum / n) * (sum / n)));
}

double PhaseDifferenceOf(const Problem& p, const Move& m, double fc) {
    const double w = 2.0 * kPi * fc / kSampleRateHz;
    const Complex a = p.aAtFc * std::polar(1.0, -w * m.deltaFirst);
    const Complex b = (m.flip ? -1.0 : 1.0) * p.bAtFc * std::polar(1.0, -w * m.deltaSecond);
    // Each argument lies within ±180 degrees, so the difference can reach ±360 and has to be
    // wrapped: 170 minus -170 is 340, which is the same as -20.
    return WrapDegrees((std::arg(b) - std::arg(a)) * 180.0 / kPi);
}

// The arrival of the second minus the first, in samples: the peak of the envelope of their
// cross-spectrum's transform over the band (phase-transform weighted, so each point counts once).
double EstimateOffsetSamples(const Problem& p, double fc) {
    std::vector<Complex> u;
    std::vector<double> w;
    for (size_t k = 0; k < p.f.size(); ++k) {
        // If the second arrives t samples later, this product has the phase -w·t. Turning each
        // point by +w·tau lines them all up at tau = t, which is where the envelope peaks.
        const Complex c = p.b[k] * std::conj(p.a[k]);
        // A point where either response is zero has no phase, and normalising it would divide by
        // zero.
        if (std::abs(c) > 0.0) {
            u.push_back(c / std::abs(c));
            w.push_back(2.0 * kPi * p.f[k] / kSampleRateHz);
        }
    }
    if (u.empty()) {
        return 0.0;
    }
    // A 32nd of a crossover period per step, so the scan cannot jump over the envelope's peak: 15
    // samples at 100 Hz. Above 1500 Hz the quotient falls below one and the step stays at a single
    // sample.
    const int step = std::max(1, static_cast<int>(kSampleRateHz / (fc * 32.0)));
    // Relative arrivals beyond the longest delay cannot be joined anyway.
    const int range = kMaxDelaySamples + static_cast<int>(2.0 * kSampleRateHz / fc);
    auto envelope = [&](double tau) {
        Complex sum(0.0, 0.0);
        for (size_t k = 0; k < u.size(); ++k) {
            sum += u[k] * std::polar(1.0, w[k] * tau);
        }
        return std::abs(sum);
    };
    // The coarse scan steps every point's rotation instead of evaluating a sine for each lag.
    std::vector<Complex> rotation(u.size()), advance(u.size());
    for (size_t k = 0; k < u.size(); ++k) {
        // Starts every point at the scan's first lag, -range. The loop below must sum before it
        // advances, so that the value belongs to the current tau.
        rotation[k] = u[k] * std::polar(1.0, -w[k] * range);
        advance[k] = std::polar(1.0, w[k] * step);
    }
    double best = 0.0, bestValue = -1.0;
    for (int tau = -range; tau <= range; tau += step) {
        Complex sum(0.0, 0.0);
        for (size_t k = 0; k < u.size(); ++k) {
            sum += rotation[k];
            rotation[k] *= advance[k];
        }
        const double v = std::abs(sum);
        if (v > bestValue) {
            bestValue = v;
            best = tau;
        }
    }
    // Refine to a sample around the coarse peak.
    const double coarse = best;
    // Covers one coarse step to either side, evaluated directly. A lag replaces the coarse peak
    // only when it is strictly higher.
    for (int tau = static_cast<int>(coarse) - step; tau <= static_cast<int>(coarse) + step; ++tau) {
        const double v = envelope(tau);
        if (v > bestValue) {
            bestValue = v;
            best = tau;
        }
    }
    return best;
}

struct Candidate {
    bool delayFirst = false;
    int delaySamples = 0;  // new total delay of the delayed output
    bool flip = false;
    Move move;
    double loss = 0.0;
    double flatness = 0.0;
    // Delaying the first and advancing the second by the same amount give the same value, so
    // solutions from both search passes can be compared here.
    double relative = 0.0;  // deltaFirst - deltaSecond, samples
    double periods = 0.0;   // from the estimate
};

// At 1000 Hz a period is 48 samples, so two candidates of equal polarity less than 24 samples
// apart count as one solution. Opposite polarities stay distinct however close their delays are.
bool SameSolution(const Candidate& x, const Candidate& y, double periodSamples) {
    return x.flip == y.flip && std::fabs(x.relative - y.relative) < 0.5 * periodSamples;
}

}  // namespace

// The corners may differ by a factor below the square root of two, and the result is their
// geometric mean: a 2000 Hz low-pass and a 2500 Hz high-pass give about 2236 Hz. A corner of zero
// or less matches nothing. When both directions match, the first's low-pass with the second's
// high-pass wins.
double SharedCrossoverHz(const OutputChain& a, const OutputChain& b) {
    auto near = [](double lp, double hp) {
        if (lp <= 0.0 || hp <= 0.0) {
            return 0.0;
        }
        const double ratio = lp / hp;
        return ratio > 1.0 / std::sqrt(2.0) && ratio < std::sqrt(2.0) ? std::sqrt(lp * hp) : 0.0;
    };
    const double ab = near(a.lowPassHz, b.highPassHz);
    return ab > 0.0 ? ab : near(b.lowPassHz, a.highPassHz);
}

PairAlignment AlignPair(const AlignmentOutput& first, const AlignmentOutput& second,
                        const PairOptions& options) {
    PairAlignment r;
    // Set before any check, so a failed result still names its pair.
    r.first = first.channel;
    r.second = second.channel;
    for (const AlignmentOutput* o : {&first, &second}) {
        if (o->measurement == nullptr || o->measurement->empty()) {
            r.error = ChannelName(o->channel) + " has no measurement";
            r.errorZh = ChannelNameZh(o->channel) + " 没有测量";
            return r;
        }
        if (!o->measurement->hasPhase()) {
            r.error = NoPhaseMessage(ChannelName(o->channel));
            r.errorZh = NoPhaseMessage(ChannelNameZh(o->channel), true);
            return r;
        }
    }
    // A given frequency overrides the chains; zero or less means not given.
    const double fc = options.crossoverHz > 0.0 ? options.crossoverHz
                                                : SharedCrossoverHz(first.chain, second.chain);
    // Also catches the 0 that SharedCrossoverHz returns when the chains have nothing in common,
    // hence the two different messages.
    if (!(fc >= 20.0 && fc <= 20000.0)) {
        r.error = options.crossoverHz > 0.0
                      ? "the crossover frequency must lie within 20..20000 Hz"
                      : ChannelName(first.channel) + " and " + ChannelName(second.channel) +
                            " share no crossover: give its frequency";
        r.errorZh = options.crossoverHz > 0.0
                        ? "分频点必须在 20..20000 Hz 之内"
                        : ChannelNameZh(first.channel) + " 与 " + ChannelNameZh(second.channel) +
                              " 没有共同的分频点：请给出分频频率";
        return r;
    }
    if (first.chain.muted || second.chain.muted) {
        r.error = "a muted output cannot be aligned: unmute it first";
        r.errorZh = "静音的输出无法对齐：请先取消静音";
        return r;
    }
    r.crossoverHz = fc;

    Problem p;
    {
        const std::vector<double> grid = LogGrid(fc / 2.0, fc * 2.0);
        const std::vector<Complex> ma = MeasurementOnGrid(*first.measurement, grid);
        const std::vector<Complex> mb = MeasurementOnGrid(*second.measurement, grid);
        const std::vector<Complex> ca = ChainResponse(first.chain, grid);
        const std::vector<Complex> cb = ChainResponse(second.chain, grid);
        // For a 1000 Hz crossover the band runs from about 794 to 1260 Hz, while the grid spans
        // 500 to 2000 Hz. The loss is scored on the narrow band, the flatness and the arrival
        // estimate on the whole grid.
        const double lo = fc * std::pow(2.0, -1.0 / 3.0);
        const double hi = fc * std::pow(2.0, 1.0 / 3.0);
        for (size_t k = 0; k < grid.size(); ++k) {
            // A point missing from either measurement is left out of every vector, which keeps
            // them parallel.
            if (!std::isfinite(ma[k].real()) || !std::isfinite(mb[k].real())) {
                continue;
            }
            p.f.push_back(grid[k]);
            p.a.push_back(ma[k] * ca[k]);
            p.b.push_back(mb[k] * cb[k]);
            const bool in = grid[k] >= lo && grid[k] <= hi;
            p.junction.push_back(in);
            if (in) {
                ++p.junctionPoints;
                p.powerTerm += PowerToDb(std::norm(p.a.back()) + std::norm(p.b.back()));
            }
        }
        // The crossover need not fall on a grid point, so its phase is evaluated separately.
        const std::array<double, 1> at = {fc};
        p.aAtFc = MeasurementOnGrid(*first.measurement, at)[0] * ChainResponse(first.chain, at)[0];
        p.bAtFc =
            MeasurementOnGrid(*second.measurement, at)[0] * ChainResponse(second.chain, at)[0];
    }
    // Besides demanding enough points to score, this keeps the later divisions by junctionPoints
    // away from zero.
    if (p.junctionPoints < 3 || !std::isfinite(p.aAtFc.real()) || !std::isfinite(p.bAtFc.real())) {
        r.error = Format("the two measurements do not both cover the junction around %.0f Hz", fc);
        r.errorZh = Format("两个测量没有同时覆盖 %.0f Hz 附近的分频区", fc);
        r.ok = false;
        return r;
    }

    const double periodSamples = kSampleRateHz / fc;
    const double estimate = EstimateOffsetSamples(p, fc);
    r.estimatedOffsetMs = estimate / 48.0;

    // Every delay the processor can hold for the moved output, both polarities of the second.
    std::vector<Candidate> minima;
    // The search scores the junction's points only: the rotation of the moved output is stepped
    // one sample at a time and the logarithms are taken of products of eight power ratios.
    std::vector<Complex> ja, jb, step, rotated;
    std::vector<double> jw, power;
    for (size_t k = 0; k < p.f.size(); ++k) {
        if (p.junction[k]) {
            jw.push_back(2.0 * kPi * p.f[k] / kSampleRateHz);
            ja.push_back(p.a[k]);
            jb.push_back(p.b[k]);
            step.push_back(std::polar(1.0, -jw.back()));
            power.push_back(std::norm(p.a[k]) + std::norm(p.b[k]));
        }
    }
    rotated.resize(jw.size());
    // Zero means the delay is off. The next entry is the smallest delay the processor can hold, so
    // the list has a gap after its first element.
    std::vector<int> delays = {0};
    for (int d = kMinDelaySamples; d <= kMaxDelaySamples; ++d) {
        delays.push_back(d);
    }
    // Each pass moves one output and leaves the other at its present delay. The delta may be
    // negative, since the moved output can also give up delay it already has.
    for (const bool delayFirst : {true, false}) {
        if (delayFirst ? !options.mayDelayFirst : !options.mayDelaySecond) {
            continue;
        }
        const int present = delayFirst ? first.chain.delaySamples : second.chain.delaySamples;
        for (const bool flip : {false, true}) {
            if (flip && !options.mayInvertSecond) {
                continue;
            }
            const double s = flip ? -1.0 : 1.0;
            std::vector<Candidate> series;
            bool haveRotation = false;
            int rotatedDelta = 0;
            for (size_t i = 0; i < delays.size(); ++i) {
                const int d = delays[i];
                const int delta = d - present;
                // The group shifts by the same delta as the first output, so one member leaving
                // the settable range rules the delay out. When the second is delayed the group
                // stays put and needs no check.
                if (delayFirst) {
                    bool groupOk = true;
                    for (const AlignmentOutput& g : options.group) {
                        groupOk = groupOk && IsSettableDelay(g.chain.delaySamples + delta);
                    }
                    if (!groupOk) {
                        continue;
                    }
                }
                // Stepping is valid only from the delay directly before. The first delay, the jump
                // over the gap after zero and any delay skipped for the group need the rotation
                // computed afresh.
                if (haveRotation && delta == rotatedDelta + 1) {
                    for (size_t k = 0; k < jw.size(); ++k) {
                        rotated[k] *= step[k];
                    }
                } else {
                    for (size_t k = 0; k < jw.size(); ++k) {
                        rotated[k] = std::polar(1.0, -jw[k] * delta);
                    }
                }
                haveRotation = true;
                rotatedDelta = delta;
                double logSum = 0.0;
                double product = 1.0;
                for (size_t k = 0; k < jw.size(); ++k) {
                    const Complex sum = delayFirst ? ja[k] * rotated[k] + s * jb[k]
                                                   : ja[k] + s * jb[k] * rotated[k];
                    // The floor holds a complete cancellation away from log10(0), and eight
                    // factors of 1e-30 make 1e-240, still within a double's range. A point without
                    // power in either output counts as 0 dB.
                    product *= power[k] > 0.0 ? std::max(std::norm(sum) / power[k], 1e-30) : 1.0;
                    if (k % 8 == 7) {
                        logSum += std::log10(product);
                        product = 1.0;
                    }
                }
                // Takes in the last, incomplete group of eight. When the count is a multiple of
                // eight the product is 1 and adds nothing.
                logSum += std::log10(product);
                Candidate c;
                c.delayFirst = delayFirst;
                c.delaySamples = d;
                c.flip = flip;
                c.move = delayFirst ? Move{delta, 0, flip} : Move{0, delta, flip};
                // The same quantity as LossOf, since a mean of level ratios equals the difference
                // of the mean levels. The two must stay in step, because lossBeforeDb comes from
                // LossOf and lossAfterDb from here.
                c.loss = -10.0 * logSum / p.junctionPoints;
                c.relative = delayFirst ? delta : -delta;
                c.periods = (c.relative - estimate) / periodSamples;
                series.push_back(c);
            }
            // Neighbours are neighbours in the list, so delay zero is compared with the smallest
            // nonzero delay. The ends need only one good side, which lets a best value at the
            // limit of the range count as a minimum. Equal neighbours may all enter and are merged
            // later by SameSolution.
            for (size_t i = 0; i < series.size(); ++i) {
                const bool leftOk = i == 0 || series[i].loss <= series[i - 1].loss;
                const bool rightOk = i + 1 == series.size() || series[i].loss <= series[i + 1].loss;
                if (leftOk && rightOk) {
                    minima.push_back(series[i]);
                }
            }
        }
    }
    // Reached when neither output may be delayed, or when only the first may and no delay suits
    // the whole group.
    if (minima.empty()) {
        r.error = "no delay the processor can hold keeps the aligned outputs within 0..100 ms";
        r.errorZh = "处理器可设的延时中没有能让已对齐的输出保持在 0..100 ms 之内的";
        return r;
    }
    for (Candidate& c : minima) {
        c.flatness = FlatnessOf(p, c.move);
    }
    std::sort(minima.begin(), minima.end(), [](const Candidate& x, const Candidate& y) {
        if (std::fabs(x.loss - y.loss) < kFlatnessTieDb) {
            return x.flatness < y.flatness;
        }
        return x.loss < y.loss;
    });
    // Keep the best of each distinct solution.
    std::vector<Candidate> distinct;
    for (const Candidate& c : minima) {
        bool seen = false;
        for (const Candidate& d : distinct) {
            seen = seen || SameSolution(c, d, periodSamples);
        }
        if (!seen) {
            distinct.push_back(c);
        }
    }
    size_t chosen = 0;
    // Below half a period the front solution already agrees with the arrival estimate. Otherwise
    // another one that does agree is taken if it costs at most 0.1 dB more, as a small gain in
    // level does not justify being a whole cycle off.
    if (std::fabs(distinct[0].periods) >= 0.5) {
        for (size_t i = 1; i < distinct.size(); ++i) {
            if (distinct[i].loss - distinct[0].loss > kPreferEstimateDb) {
                break;
            }
            if (std::fabs(distinct[i].periods) < 0.5) {
                chosen = i;
                break;
            }
        }
    }

    const Move none{};
    auto describe = [&](const Candidate& c) {
        AlignmentChoice choice;
        choice.delayedChannel = c.delayFirst ? first.channel : second.channel;
        choice.delaySamples = c.delaySamples;
        choice.invertedChannel = second.channel;
        // A flip is relative to the present switch, so the new position is the exclusive or of
        // both: an inverted output that is flipped ends up not inverted.
        choice.inverted = second.chain.inverted != c.flip;
        choice.lossBeforeDb = LossOf(p, none);
        choice.lossAfterDb = c.loss;
        choice.phaseBeforeDeg = PhaseDifferenceOf(p, none, fc);
        choice.phaseAfterDeg = PhaseDifferenceOf(p, c.move, fc);
        choice.flatnessDb = c.flatness;
        // Distances under half a period round to zero, which matches the limit used for the choice
        // above. A rounded -0.0 also compares equal to 0.0, so it raises no note.
        choice.periodsFromEstimate = std::round(c.periods);
        return choice;
    };
    const Candidate& best = distinct[chosen];
    r.best = describe(best);
    for (size_t i = 0; i < distinct.size(); ++i) {
        // The difference can be negative when the solution at the estimate was preferred over one
        // with slightly less loss; that one still qualifies as runner-up.
        if (i != chosen && distinct[i].loss - best.loss <= kRunnerUpDb) {
            r.runnerUp = describe(distinct[i]);
            break;
        }
    }
    if (r.best.periodsFromEstimate != 0.0) {
        const double n = std::fabs(r.best.periodsFromEstimate);
        r.notes.push_back(Format(
            "The chosen delay lies %.0f period(s) of %.0f Hz (%.2f ms) away from the arrival-time "
            "estimate; check it by ear or with a measurement of the sum",
            n, fc, n * 1000.0 / fc));
        r.notesZh.push_back(Format(
            "所选延时与到达时间估计相差 %.0f 个 %.0f Hz 周期（%.2f ms）；请试听或测量求和结果确认",
            n, fc, n * 1000.0 / fc));
    }
    if (r.runnerUp && r.runnerUp->periodsFromEstimate != 0.0 && r.best.periodsFromEstimate == 0.0) {
        r.notes.push_back(Format(
            "The runner-up lies %.0f period(s) away from the arrival-time estimate: a delay a "
            "whole period off sums almost as well at %.0f Hz",
            std::fabs(r.runnerUp->periodsFromEstimate), fc));
        r.notesZh.push_back(
            Format("次优方案与到达时间估计相差 %.0f 个周期：在 %.0f Hz 相差整周期的延时几乎同样好",
                   std::fabs(r.runnerUp->periodsFromEstimate), fc));
    }
    // The estimate asks for a relative delay the processor cannot make with one output's delay.
    const double needed = estimate;  // first must be delayed by this relative to second
    // With both delays at zero and the second arriving 30 samples late, the first would need 30
    // samples, below the 1.5 ms minimum, and the second -30, so neither can be set. With 72
    // samples on both, the first would go to 102, which can.
    const int neededFirst = first.chain.delaySamples + static_cast<int>(std::lround(needed));
    const int neededSecond = second.chain.delaySamples - static_cast<int>(std::lround(needed));
    if (!(options.mayDelayFirst && IsSettableDelay(neededFirst)) &&
        !(options.mayDelaySecond && IsSettableDelay(neededSecond)) &&
        std::fabs(needed) * fc / kSampleRateHz > 0.05) {
        r.notes.push_back(Format(
            "The outputs arrive %.2f ms apart, but a delay is either off or 1.5..100 ms: set a "
            "delay of 1.5 ms or more on both outputs first for a finer choice",
            std::fabs(needed) / 48.0));
        r.notesZh.push_back(
            Format("两个输出到达时间相差 %.2f ms，但延时只能关闭或在 1.5..100 ms "
                   "之间：请先给两个输出都设 1.5 ms "
                   "以上的延时再对齐",
                   std::fabs(needed) / 48.0));
    }
    r.ok = true;
    return r;
}

SystemAlignment AlignSystem(std::span<const AlignmentOutput> outputs) {
    SystemAlignment result;
    result.outputs.assign(outputs.begin(), outputs.end());
    std::vector<SystemOutput> view;
    for (const AlignmentOutput& o : outputs) {
        SystemOutput s;
        s.channel = o.channel;
        s.measurement = o.measurement;
        s.chain = o.chain;
        view.push_back(s);
    }
    const std::vector<Junction> junctions = FindJunctions(view);
    if (junctions.empty()) {
        result.error = "the outputs share no crossover: nothing to align";
        result.errorZh = "这些输出没有共同的分频点：无需对齐";
        return result;
    }
    // Returns a pointer into result.outputs, so that vector must not grow or shrink while the
    // junctions are processed.
    auto find = [&](int channel) -> AlignmentOutput* {
        for (AlignmentOutput& o : result.outputs) {
            if (o.channel == channel) {
                return &o;
            }
        }
        return nullptr;
    };
    std::set<int> decided;
    for (const Junction& j : junctions) {
        AlignmentOutput* lower = find(j.lower);
        AlignmentOutput* upper = find(j.upper);
        const bool lowerSet = decided.contains(j.lower);
        const bool upperSet = decided.contains(j.upper);
        if (lowerSet && upperSet) {
            continue;  // both fixed by earlier junctions: keep those decisions
        }
        // The output already aligned (if any) goes first and takes the aligned group with it.
        AlignmentOutput* fixed = upperSet ? upper : lower;
        AlignmentOutput* moving = upperSet ? lower : upper;
        PairOptions options;
        options.crossoverHz = j.frequencyHz;
        // The fixed output is left out because AlignPair already checks its delay as the first
        // output. The copies carry the delays set by earlier steps.
        for (const int c : decided) {
            if (c != fixed->channel) {
                options.group.push_back(*find(c));
            }
        }
        PairAlignment step = AlignPair(*fixed, *moving, options);
        // The failed step is kept as the last entry, and outputs retains what the earlier steps
        // applied.
        if (!step.ok) {
            result.error = step.error;
            result.errorZh = step.errorZh;
            result.steps.push_back(std::move(step));
            return result;
        }
        // Refers into step, so it must not be used after step is moved into the result below.
        const AlignmentChoice& c = step.best;
        if (c.delayedChannel == fixed->channel) {
            // The choice holds a total delay, while the group needs the change, so this has to be
            // worked out before the fixed delay is overwritten. Going from 72 to 172 adds 100
            // samples to every other aligned output and keeps their relative timing.
            const int delta = c.delaySamples - fixed->chain.delaySamples;
            for (const int d : decided) {
                if (d != fixed->channel) {
                    find(d)->chain.delaySamples += delta;
                }
            }
            fixed->chain.delaySamples = c.delaySamples;
        } else {
            moving->chain.delaySamples = c.delaySamples;
        }
        moving->chain.inverted = c.inverted;
        // Recorded only after the delays are applied: a newcomer already in the set would be
        // shifted with the group, cancelling the alignment just found.
        decided.insert(fixed->channel);
        decided.insert(moving->channel);
        result.steps.push_back(std::move(step));
    }
    result.ok = true;
    return result;
}

}  // namespace dsptuner
