// Fitting EQ bands to a measured response. Kept as one file past the usual size: the optimiser's
// objective and gradient, the greedy band placement, the rounding to stored values and the
// public entry points share the private polynomial form of |H|² and the band representation;
// split apart they would need a private header that only this code could use.

#include "core/measure/FitEq.h"

#include <nlopt.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "core/dsp/FilterMath.h"
#include "core/model/DeviceImage.h"

namespace dsptuner {
namespace {

constexpr double kDbPerNeper = 4.342944819032518;  // 10/ln(10): power ratio to dB
constexpr double kPi = 3.14159265358979323846;

// |H|² of a biquad as two polynomials in x2 = sin²(w/2), the form the curve editor evaluates:
// N = n0 + x2·(n1 + x2·n2), D = d0 + x2·(d1 + x2·d2).
struct Poly {
    std::array<double, 6> c{};  // n0 n1 n2 d0 d1 d2
};

Poly PolyOf(const Biquad& b) {
    Poly p;
    p.c[0] = (b.b0 + b.b1 + b.b2) * (b.b0 + b.b1 + b.b2);
    p.c[1] = -4.0 * (4.0 * b.b0 * b.b2 + b.b0 * b.b1 + b.b1 * b.b2);
    p.c[2] = 16.0 * b.b0 * b.b2;
    p.c[3] = (1.0 + b.a1 + b.a2) * (1.0 + b.a1 + b.a2);
    p.c[4] = -4.0 * (4.0 * b.a2 + b.a1 + b.a1 * b.a2);
    p.c[5] = 16.0 * b.a2;
    return p;
}

Poly PolyOf(const EqBand& band) {
    return PolyOf(ComputeBiquad(static_cast<FilterType>(band.type), band.gainDb, band.frequencyHz,
                                band.q, 0.0, kSampleRateHz));
}

double SinSquared(double frequencyHz) {
    const double s = std::sin(kPi * frequencyHz / kSampleRateHz);
    return s * s;
}

// One band the optimiser moves: type and (log frequency, gain, log Q).
struct FreeBand {
    int type = 1;
    double logF = 0.0;
    double gainDb = 0.0;
    double logQ = 0.0;
};

struct Bounds {
    double logFMin, logFMax;
    double gainMin, gainMax;
    double logQMin, logQMaxPeak, logQMaxShelf;
};

Poly PolyOfFree(int type, double logF, double gain, double logQ) {
    return PolyOf(ComputeBiquad(static_cast<FilterType>(type), gain, std::exp(logF), std::exp(logQ),
                                0.0, kSampleRateHz));
}

// The least-squares problem: minimise the mean of (base_i + Σ bands_i)² over the points.
struct Problem {
    std::span<const double> x2;    // sin² per point
    std::span<const double> base;  // the error each point has without the free bands
    std::vector<int> types;        // of the free bands, in the order of the parameter vector
    const std::atomic<bool>* cancel = nullptr;
    int evaluations = 0;
};

double Objective(unsigned n, const double* x, double* grad, void* data) {
    auto& p = *static_cast<Problem*>(data);
    ++p.evaluations;
    if (p.cancel != nullptr && p.cancel->load(std::memory_order_relaxed)) {
        throw nlopt::forced_stop();
    }
    const size_t bands = std::min<size_t>(n / 3, 40);
    const size_t points = p.x2.size();
    std::vector<Poly> polys(bands);
    std::vector<std::array<Poly, 3>> derivatives(grad != nullptr ? bands : 0);
    // Forward differences of the six polynomial coefficients: cheap (three designs per band)
    // and, with the analytic chain rule per point below, as good as an exact gradient here.
    constexpr std::array<double, 3> kStep = {1e-7, 1e-6, 1e-7};
    for (size_t b = 0; b < bands; ++b) {
        const double* v = x + 3 * b;
        polys[b] = PolyOfFree(p.types[b], v[0], v[1], v[2]);
        if (grad != nullptr) {
            for (size_t j = 0; j < 3; ++j) {
                double w[3] = {v[0], v[1], v[2]};
                w[j] += kStep[j];
                const Poly moved = PolyOfFree(p.types[b], w[0], w[1], w[2]);
                for (size_t k = 0; k < 6; ++k) {
                    derivatives[b][j].c[k] = (moved.c[k] - polys[b].c[k]) / kStep[j];
                }
            }
        }
    }
    if (grad != nullptr) {
        std::fill(grad, grad + n, 0.0);
    }
    // Per point: each band's N and D once, their product for the level, their reciprocals for
    // the chain rule d(dB)/dθ = 10/ln10 · (N'/N − D'/D). N' and D' are linear in the six
    // coefficients' derivatives, so the points only accumulate, per band, the weights of the
    // coefficients (1, x, x² over N and over D); the derivatives are applied once at the end.
    std::array<double, size_t{2} * 40> inverse{};
    std::array<std::array<double, 6>, 40> weight{};
    double sum = 0.0;
    for (size_t i = 0; i < points; ++i) {
        const double x2 = p.x2[i];
        double product = 1.0;
        for (size_t b = 0; b < bands; ++b) {
            const auto& c = polys[b].c;
            const double num = c[0] + x2 * (c[1] + x2 * c[2]);
            const double den = c[3] + x2 * (c[4] + x2 * c[5]);
            product *= num / den;
            inverse[2 * b] = 1.0 / num;
            inverse[2 * b + 1] = 1.0 / den;
        }
        const double r = p.base[i] + kDbPerNeper * std::log(product);
        sum += r * r;
        if (grad != nullptr) {
            const double scale = 2.0 * r * kDbPerNeper / static_cast<double>(points);
            const double x4 = x2 * x2;
            for (size_t b = 0; b < bands; ++b) {
                const double sn = scale * inverse[2 * b];
                const double sd = scale * inverse[2 * b + 1];
                auto& w = weight[b];
                w[0] += sn;
                w[1] += sn * x2;
                w[2] += sn * x4;
                w[3] -= sd;
                w[4] -= sd * x2;
                w[5] -= sd * x4;
            }
        }
    }
    if (grad != nullptr) {
        for (size_t b = 0; b < bands; ++b) {
            for (size_t j = 0; j < 3; ++j) {
                double g = 0.0;
                for (size_t k = 0; k < 6; ++k) {
                    g += weight[b][k] * derivatives[b][j].c[k];
                }
                grad[3 * b + j] = g;
            }
        }
    }
    return sum / static_cast<double>(points);
}

// Runs the local optimiser on `bands` against `base`; returns the mean square reached.
double Optimise(std::vector<FreeBand>& bands, std::span<const double> x2,
                std::span<const double> base, const Bounds& bounds, int maxEvaluations,
                const std::atomic<bool>* cancel, bool& cancelled) {
    const unsigned n = static_cast<unsigned>(3 * bands.size());
    if (n == 0) {
        return 0.0;
    }
    Problem problem{x2, base, {}, cancel, 0};
    std::vector<double> x(n), lower(n), upper(n);
    for (size_t b = 0; b < bands.size(); ++b) {
        problem.types.push_back(bands[b].type);
        const bool shelf = bands[b].type != 1;
        lower[3 * b] = bounds.logFMin;
        upper[3 * b] = bounds.logFMax;
        lower[3 * b + 1] = bounds.gainMin;
        upper[3 * b + 1] = bounds.gainMax;
        lower[3 * b + 2] = bounds.logQMin;
        upper[3 * b + 2] = shelf ? bounds.logQMaxShelf : bounds.logQMaxPeak;
        x[3 * b] = std::clamp(bands[b].logF, lower[3 * b], upper[3 * b]);
        x[3 * b + 1] = std::clamp(bands[b].gainDb, lower[3 * b + 1], upper[3 * b + 1]);
        x[3 * b + 2] = std::clamp(bands[b].logQ, lower[3 * b + 2], upper[3 * b + 2]);
    }
    // L-BFGS with bounds: the problem is a smooth sum of squares with cheap exact gradients,
    // where a quasi-Newton method converges in far fewer evaluations than derivative-free ones.
    nlopt::opt opt(nlopt::LD_LBFGS, n);
    opt.set_lower_bounds(lower);
    opt.set_upper_bounds(upper);
    opt.set_min_objective(
        [](unsigned k, const double* v, double* g, void* d) { return Objective(k, v, g, d); },
        &problem);
    opt.set_maxeval(maxEvaluations);
    opt.set_ftol_rel(1e-7);
    opt.set_xtol_rel(1e-6);
    double value = 0.0;
    try {
        opt.optimize(x, value);
    } catch (const nlopt::forced_stop&) {
        cancelled = true;
    } catch (const std::exception&) {
        // A round-off failure near the optimum still leaves x at the best point found. Its value
        // is taken with the same objective, which stops like every other evaluation when the fit
        // was cancelled meanwhile; uncaught here, that would end the program from a worker thread.
        try {
            value = Objective(n, x.data(), nullptr, &problem);
        } catch (const nlopt::forced_stop&) {
            cancelled = true;
        }
    }
    for (size_t b = 0; b < bands.size(); ++b) {
        bands[b].logF = x[3 * b];
        bands[b].gainDb = x[3 * b + 1];
        bands[b].logQ = x[3 * b + 2];
    }
    return value;
}

// The mean cost of `bands` against `base` (no gradient).
double Cost(const std::vector<FreeBand>& bands, std::span<const double> x2,
            std::span<const double> base) {
    Problem problem{x2, base, {}, nullptr, 0};
    std::vector<double> x;
    for (const FreeBand& b : bands) {
        problem.types.push_back(b.type);
        x.insert(x.end(), {b.logF, b.gainDb, b.logQ});
    }
    return Objective(static_cast<unsigned>(x.size()), x.data(), nullptr, &problem);
}

std::vector<double> FreeResponse(const std::vector<FreeBand>& bands, std::span<const double> x2) {
    std::vector<double> out(x2.size(), 0.0);
    for (const FreeBand& b : bands) {
        const Poly p = PolyOfFree(b.type, b.logF, b.gainDb, b.logQ);
        for (size_t i = 0; i < x2.size(); ++i) {
            const auto& c = p.c;
            out[i] += kDbPerNeper * std::log((c[0] + x2[i] * (c[1] + x2[i] * c[2])) /
                                             (c[3] + x2[i] * (c[4] + x2[i] * c[5])));
        }
    }
    return out;
}

// A same-signed stretch of the residual: a candidate for one band.
struct Run {
    size_t first = 0, last = 0;  // inclusive
    size_t extreme = 0;
    double area = 0.0;  // |dB| x octaves
};

std::vector<Run> Runs(std::span<const double> residual, std::span<const double> log2F) {
    std::vector<Run> runs;
    size_t i = 0;
    while (i < residual.size()) {
        const bool positive = residual[i] > 0.0;
        Run run{i, i, i, 0.0};
        while (i < residual.size() && (residual[i] > 0.0) == positive) {
            const double lo = i > 0 ? log2F[i - 1] : log2F[i];
            const double hi = i + 1 < residual.size() ? log2F[i + 1] : log2F[i];
            run.area += std::fabs(residual[i]) * (hi - lo) / 2.0;
            if (std::fabs(residual[i]) > std::fabs(residual[run.extreme])) {
                run.extreme = i;
            }
            run.last = i;
            ++i;
        }
        runs.push_back(run);
    }
    return runs;
}

std::string Format(const char* format, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

struct Attempt {
    std::vector<FreeBand> bands;
    double meanSquare = 0.0;
};

// Every `step`-th point: the early stages of the fit only need the shape of the error.
struct Thinned {
    std::vector<double> x2, base;
};
Thinned Thin(std::span<const double> x2, std::span<const double> base, size_t step) {
    Thinned t;
    for (size_t i = 0; i < x2.size(); i += step) {
        t.x2.push_back(x2[i]);
        t.base.push_back(base[i]);
    }
    return t;
}

// Greedy placement on the largest error areas, each new band first tried at a few widths and
// then every band placed so far refined together; last, all bands refined on every point.
// With `shelves`, a low and a high shelf at the range's ends come first.
Attempt Fit(std::span<const double> x2, std::span<const double> log2F,
            std::span<const double> error, const Bounds& bounds, const FitConstraints& limits,
            int bandCount, bool shelves, const std::atomic<bool>* cancel, bool& cancelled) {
    Attempt attempt;
    const size_t points = error.size();
    const size_t step = points > 300 ? 2 : 1;
    const Thinned thin = Thin(x2, error, step);
    std::vector<double> residual(error.begin(), error.end());
    auto refresh = [&] {
        const std::vector<double> r = FreeResponse(attempt.bands, x2);
        for (size_t i = 0; i < points; ++i) {
            residual[i] = error[i] + r[i];
        }
    };
    auto addBand = [&](FreeBand band) {
        attempt.bands.push_back(band);
        Optimise(attempt.bands, thin.x2, thin.base, bounds,
                 20 + 2 * static_cast<int>(attempt.bands.size()), cancel, cancelled);
        refresh();
    };
    auto meanOver = [&](double loOct, double hiOct) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < points; ++i) {
            if (log2F[i] >= loOct && log2F[i] <= hiOct) {
                sum += residual[i];
                ++count;
            }
        }
        return count > 0 ? sum / count : 0.0;
    };
    if (shelves && bandCount >= 3) {
        const double lo = log2F.front();
        const double hi = log2F.back();
        const double lowMean = meanOver(lo, lo + 0.5);
        const double highMean = meanOver(hi - 0.5, hi);
        const double logShelfQ = std::log(std::min(0.707, limits.maxShelfQ));
        if (std::fabs(lowMean) > 1.0) {
            addBand({4, (lo + 0.5) * std::log(2.0), -lowMean, logShelfQ});
        }
        if (std::fabs(highMean) > 1.0 && static_cast<int>(attempt.bands.size()) < bandCount) {
            addBand({5, (hi - 0.5) * std::log(2.0), -highMean, logShelfQ});
        }
    }
    // The next band: at the largest same-signed stretch of the residual, with the width of a
    // few tried that removes most of it. nullopt when nothing worth a band is left.
    // `rank` 0 is the largest stretch, 1 the next, ...
    auto propose = [&](size_t rank = 0) -> std::optional<FreeBand> {
        std::vector<Run> runs = Runs(residual, log2F);
        std::vector<const Run*> order;
        for (const Run& run : runs) {
            const bool tooLoud = residual[run.extreme] > 0.0;
            if (limits.cutsOnly && !tooLoud) {
                continue;
            }
            order.push_back(&run);
        }
        std::sort(order.begin(), order.end(),
                  [](const Run* a, const Run* b) { return a->area > b->area; });
        const Run* best = rank < order.size() ? order[rank] : nullptr;
        // A stretch too small to matter is not worth a band: it stays free for the user.
        if (best == nullptr || best->area < 0.02 || std::fabs(residual[best->extreme]) < 0.3) {
            return std::nullopt;
        }
        const double logF = log2F[best->extreme] * std::log(2.0);
        const double gain = std::clamp(-residual[best->extreme], bounds.gainMin, bounds.gainMax);
        double bestQ = 1.0;
        double bestSum = INFINITY;
        for (const double q : {0.5, 1.0, 2.0, 4.0, 8.0}) {
            const double clamped = std::clamp(q, limits.minQ, limits.maxQ);
            const std::vector<double> r =
                FreeResponse({FreeBand{1, logF, gain, std::log(clamped)}}, x2);
            double sum = 0.0;
            for (size_t i = 0; i < points; ++i) {
                sum += (residual[i] + r[i]) * (residual[i] + r[i]);
            }
            if (sum < bestSum) {
                bestSum = sum;
                bestQ = clamped;
            }
        }
        return FreeBand{1, logF, gain, std::log(bestQ)};
    };
    while (static_cast<int>(attempt.bands.size()) < bandCount && !cancelled) {
        const std::optional<FreeBand> band = propose();
        if (!band) {
            break;
        }
        addBand(*band);
    }
    // Most of the joint refinement on the thinned points, the last steps on every point.
    Optimise(attempt.bands, thin.x2, thin.base, bounds, 150, cancel, cancelled);
    // Exchange: greedy placement commits early (a band placed for an early error may do little
    // once its neighbours have moved), so the bands that do least are taken out one at a time,
    // a new band is placed on the largest error left and all are refined together; the change
    // is kept when the whole does better. The weakest band first, the next on a failure.
    constexpr int kExchangeRounds = 3;
    constexpr int kExchangeEvals = 80;
    constexpr int kPlaces = 3;  // the largest stretches of error left, each tried
    double now = Cost(attempt.bands, thin.x2, thin.base);
    int failures = 0;
    for (int round = 0;
         round < kExchangeRounds && failures < 3 && !cancelled && attempt.bands.size() >= 2;
         ++round) {
        std::vector<std::pair<double, size_t>> removal;
        for (size_t b = 0; b < attempt.bands.size(); ++b) {
            std::vector<FreeBand> without = attempt.bands;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(b));
            removal.emplace_back(Cost(without, thin.x2, thin.base), b);
        }
        std::sort(removal.begin(), removal.end());
        const size_t out = removal[static_cast<size_t>(failures) % removal.size()].second;
        const std::vector<FreeBand> saved = attempt.bands;
        attempt.bands.erase(attempt.bands.begin() + static_cast<std::ptrdiff_t>(out));
        refresh();
        std::vector<FreeBand> bestTrial;
        double bestCost = INFINITY;
        for (int place = 0; place < kPlaces; ++place) {
            const std::optional<FreeBand> band = propose(static_cast<size_t>(place));
            if (!band) {
                break;
            }
            std::vector<FreeBand> trial = attempt.bands;
            trial.push_back(*band);
            Optimise(trial, thin.x2, thin.base, bounds, kExchangeEvals, cancel, cancelled);
            const double cost = Cost(trial, thin.x2, thin.base);
            if (cost < bestCost) {
                bestCost = cost;
                bestTrial = std::move(trial);
            }
        }
        if (bestCost < now * (1.0 - 1e-4)) {
            now = bestCost;
            attempt.bands = std::move(bestTrial);
            failures = 0;
        } else {
            attempt.bands = saved;
            ++failures;
        }
        refresh();
    }
    // The last refinement on every point runs to convergence (L-BFGS stops on its tolerances
    // well before this cap); stopping it early left rta_w_L in a visibly worse place.
    attempt.meanSquare = Optimise(attempt.bands, x2, error, bounds, 400, cancel, cancelled);
    return attempt;
}

// The stored form of a fitted band: what the band record encodes, decoded.
EqBand StoredBand(int type, double frequencyHz, double gainDb, double q) {
    EqBand band;
    band.type = static_cast<uint8_t>(type);
    band.frequencyHz = static_cast<int>(std::clamp(std::lround(frequencyHz), 20L, 20000L));
    band.gainDb = gainDb;
    band.q = q;
    return DecodeEqBand(EncodeEqBand(band).data());
}

// The dB response of one stored band at each point.
void StoredResponse(const EqBand& band, std::span<const double> x2, std::span<double> out) {
    const auto c = PolyOf(band).c;
    for (size_t i = 0; i < x2.size(); ++i) {
        const double x = x2[i];
        out[i] =
            kDbPerNeper * std::log((c[0] + x * (c[1] + x * c[2])) / (c[3] + x * (c[4] + x * c[5])));
    }
}

// Rounding to what the record stores moves each band a little (at 22 Hz one hertz is a
// twelfth of an octave); a few rounds of trying each band's neighbours on the stored grid, one
// field at a time, win back what the rounding cost. Every candidate is a stored value, so the
// result needs no further rounding.
void PolishStored(std::vector<EqBand>& bands, std::span<const double> x2,
                  std::span<const double> base, const Bounds& bounds,
                  const std::atomic<bool>* cancel) {
    const size_t points = x2.size();
    const size_t count = bands.size();
    std::vector<double> contribution(count * points), total(points, 0.0), trial(points);
    for (size_t b = 0; b < count; ++b) {
        StoredResponse(bands[b], x2, std::span(contribution).subspan(b * points, points));
        for (size_t i = 0; i < points; ++i) {
            total[i] += contribution[b * points + i];
        }
    }
    auto costWith = [&](size_t b, std::span<const double> replacement) {
        double sum = 0.0;
        for (size_t i = 0; i < points; ++i) {
            const double r = base[i] + total[i] - contribution[b * points + i] + replacement[i];
            sum += r * r;
        }
        return sum;
    };
    const double fMin = std::exp(bounds.logFMin), fMax = std::exp(bounds.logFMax);
    const double qMin = std::exp(bounds.logQMin);
    for (int round = 0; round < 4; ++round) {
        bool improved = false;
        for (size_t b = 0; b < count; ++b) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                return;
            }
            const EqBand now = bands[b];
            const double qMax = std::exp(now.type == 1 ? bounds.logQMaxPeak : bounds.logQMaxShelf);
            const int fStep = std::max(1, static_cast<int>(std::lround(now.frequencyHz * 0.004)));
            const double qStep = std::max(0.001, now.q * 0.01);
            const EqBand candidates[] = {
                StoredBand(now.type, now.frequencyHz - fStep, now.gainDb, now.q),
                StoredBand(now.type, now.frequencyHz + fStep, now.gainDb, now.q),
                StoredBand(now.type, now.frequencyHz, now.gainDb - 0.1, now.q),
                StoredBand(now.type, now.frequencyHz, now.gainDb + 0.1, now.q),
                StoredBand(now.type, now.frequencyHz, now.gainDb, now.q - qStep),
                StoredBand(now.type, now.frequencyHz, now.gainDb, now.q + qStep),
            };
            double bestCost = costWith(b, std::span(contribution).subspan(b * points, points));
            std::optional<EqBand> bestBand;
            for (const EqBand& c : candidates) {
                if (c == now || c.frequencyHz < fMin - 0.5 || c.frequencyHz > fMax + 0.5 ||
                    c.gainDb < bounds.gainMin - 1e-9 || c.gainDb > bounds.gainMax + 1e-9 ||
                    c.q < qMin - 1e-9 || c.q > qMax + 1e-9) {
                    continue;
                }
                StoredResponse(c, x2, trial);
                const double cost = costWith(b, trial);
                if (cost < bestCost * (1.0 - 1e-9)) {
                    bestCost = cost;
                    bestBand = c;
                }
            }
            if (bestBand) {
                bands[b] = *bestBand;
                StoredResponse(*bestBand, x2, trial);
                for (size_t i = 0; i < points; ++i) {
                    total[i] += trial[i] - contribution[b * points + i];
                    contribution[b * points + i] = trial[i];
                }
                improved = true;
            }
        }
        if (!improved) {
            break;
        }
    }
}

}  // namespace

int FitBandCount(int set) {
    if (set < 0 || set >= static_cast<int>(kEqSetCount)) {
        return 0;
    }
    return kEqSets[static_cast<size_t>(set)].editedBands;
}

bool IsKeptBandType(int type) {
    return type == 2 || type == 3 || type >= 6;
}

bool IsLinkedSection(int set, int band) {
    return set >= kFirstChannelSet && set <= kLastChannelSet && band > kLinkCarrierBand &&
           band <= kLinkCarrierBand + 3;
}

bool IsKeptBand(int set, int band, std::span<const EqBand> current) {
    const auto at = [&](int b) {
        return static_cast<size_t>(b) < current.size() ? current[static_cast<size_t>(b)]
                                                       : EqBand{0.0, 1000, 1.41, 1};
    };
    if (IsLinkedSection(set, band)) {
        return true;
    }
    if (IsKeptBandType(at(band).type)) {
        return true;
    }
    // A channel's band 10 is free only while its linked sections are flat: they follow its
    // frequency, so moving it would move a correction the fit took as fixed.
    if (band == kLinkCarrierBand && set >= kFirstChannelSet && set <= kLastChannelSet) {
        for (int link = band + 1; link <= band + 3; ++link) {
            const EqBand s = at(link);
            if (s.type != 0 && !(s.type == 1 && std::fabs(s.gainDb) < 0.05)) {
                return true;
            }
        }
    }
    return false;
}

void EqResponseDb(std::span<const EqBand> bands, std::span<const double> frequencyHz,
                  std::span<double> out) {
    const size_t n = std::min(frequencyHz.size(), out.size());
    // Band by band over all points (a loop the compiler vectorises), the product of the power
    // ratios kept in `out`, then one logarithm per point.
    for (size_t i = 0; i < n; ++i) {
        out[i] = 1.0;
    }
    std::array<double, 512> x2;
    for (size_t start = 0; start < n; start += x2.size()) {
        const size_t count = std::min(x2.size(), n - start);
        for (size_t i = 0; i < count; ++i) {
            x2[i] = SinSquared(frequencyHz[start + i]);
        }
        for (const EqBand& band : bands) {
            if (band.type == 0) {
                continue;
            }
            const auto c = PolyOf(band).c;
            double* product = out.data() + start;
            for (size_t i = 0; i < count; ++i) {
                const double x = x2[i];
                product[i] *= (c[0] + x * (c[1] + x * c[2])) / (c[3] + x * (c[4] + x * c[5]));
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = out[i] > 0.0 ? std::max(kDbPerNeper * std::log(out[i]), -300.0) : -300.0;
    }
}

std::vector<double> EqResponseDb(std::span<const EqBand> bands,
                                 std::span<const double> frequencyHz) {
    std::vector<double> out(frequencyHz.size(), 0.0);
    EqResponseDb(bands, frequencyHz, out);
    return out;
}

Measurement PredictedResponse(const Measurement& measured, std::span<const EqBand> bands) {
    Measurement out = measured;
    out.source = "predicted";
    const std::vector<double> eq = EqResponseDb(bands, measured.frequencyHz);
    for (size_t i = 0; i < out.size(); ++i) {
        out.magnitudeDb[i] += eq[i];
    }
    // The phase of the bands is not added: the overlay and the export are about level.
    out.phaseDeg.clear();
    return out;
}

FitResult FitEq(const Measurement& measured, const Target& target, const FitConstraints& limits,
                const std::atomic<bool>* cancel) {
    const auto started = std::chrono::steady_clock::now();
    FitResult result;
    const int count = FitBandCount(limits.set);
    if (count == 0) {
        result.error = "EQ set " + std::to_string(limits.set) + " does not exist (0..15)";
        return result;
    }
    if (!(limits.f0 >= 10.0 && limits.f1 <= 24000.0 && limits.f0 * 1.1 < limits.f1)) {
        result.error = "the range must lie within 10..24000 Hz and span more than 10 %";
        return result;
    }
    if (!(limits.maxBoostDb >= 0.0 && limits.maxBoostDb <= 15.0 && limits.maxCutDb <= 0.0 &&
          limits.maxCutDb >= -15.0 && limits.minQ >= 0.1 && limits.maxQ >= limits.minQ &&
          limits.maxQ <= 30.0 && limits.maxShelfQ >= limits.minQ && limits.maxShelfQ <= 2.0)) {
        result.error =
            "the limits must keep boost within 0..15 dB, cut within -15..0 dB, Q "
            "within 0.1..30 (shelves 0.1..2)";
        return result;
    }

    // The set's bands: kept crossover sections, free bands the fit may use.
    std::vector<EqBand> current(static_cast<size_t>(count));
    for (int b = 0; b < count; ++b) {
        current[b] = static_cast<size_t>(b) < limits.current.size() ? limits.current[b]
                                                                    : EqBand{0.0, 1000, 1.41, 1};
    }
    std::vector<EqBand> kept;
    std::vector<int> freeSlots;
    std::vector<bool> keptSlot(static_cast<size_t>(count), false);
    for (int b = 0; b < count; ++b) {
        keptSlot[b] = IsKeptBand(limits.set, b, current);
        if (keptSlot[b]) {
            kept.push_back(current[b]);
        } else {
            freeSlots.push_back(b);
        }
    }
    const int usable = limits.maxBands < 0
                           ? static_cast<int>(freeSlots.size())
                           : std::min(limits.maxBands, static_cast<int>(freeSlots.size()));

    // The points of the range, at most 2000 of them for the fit (denser files are thinned on a
    // logarithmic grid; the report is computed on the same points).
    std::vector<double> frequencies;
    for (const double f : measured.frequencyHz) {
        if (f >= limits.f0 && f <= limits.f1) {
            frequencies.push_back(f);
        }
    }
    if (frequencies.size() > 2000) {
        const double octaves = std::log2(limits.f1 / limits.f0);
        std::vector<double> grid;
        grid.reserve(2000);
        for (int k = 0; k < 2000; ++k) {
            grid.push_back(limits.f0 * std::pow(2.0, octaves * k / 1999.0));
        }
        frequencies = std::move(grid);
    }
    if (frequencies.size() < 8) {
        result.error = "fewer than 8 measured points lie within the range";
        return result;
    }
    const size_t points = frequencies.size();
    const std::vector<double> levels = ResampleDb(measured, frequencies);
    const std::vector<double> targetDb =
        TargetCurveDb(target, measured, limits.f0, limits.f1, frequencies);
    const std::vector<double> keptDb = EqResponseDb(kept, frequencies);
    std::vector<double> error(points), x2(points), log2F(points);
    for (size_t i = 0; i < points; ++i) {
        error[i] = levels[i] + keptDb[i] - targetDb[i];
        x2[i] = SinSquared(frequencies[i]);
        log2F[i] = std::log2(frequencies[i]);
    }

    // Narrow dips: more than the allowed boost below the third-octave average and narrower than
    // the limit. No EQ fills them (they move with the listener), so the fit is asked to lift them
    // by the allowed boost at most and the report names those it left.
    std::vector<double> fitError = error;
    std::vector<std::pair<size_t, size_t>> narrowDips;
    {
        Measurement e;
        e.frequencyHz = frequencies;
        e.magnitudeDb = error;
        // Averaged in dB (not power): a dip must not pull its own surroundings down.
        std::vector<double> surround(points);
        size_t lo = 0, hi = 0;
        double sum = 0.0;
        for (size_t i = 0; i < points; ++i) {
            while (hi < points && log2F[hi] <= log2F[i] + 1.0 / 6.0) {
                sum += error[hi++];
            }
            while (log2F[lo] < log2F[i] - 1.0 / 6.0) {
                sum -= error[lo++];
            }
            surround[i] = sum / static_cast<double>(hi - lo);
        }
        size_t i = 0;
        while (i < points) {
            if (error[i] < surround[i] - limits.narrowDipBoostDb) {
                size_t j = i;
                while (j + 1 < points && error[j + 1] < surround[j + 1] - limits.narrowDipBoostDb) {
                    ++j;
                }
                const double spacing =
                    points > 1 ? (log2F.back() - log2F.front()) / static_cast<double>(points - 1)
                               : 0.0;
                if (log2F[j] - log2F[i] + spacing < limits.narrowDipOctaves) {
                    narrowDips.push_back({i, j});
                    for (size_t k = i; k <= j; ++k) {
                        fitError[k] = std::max(error[k], surround[k] - limits.narrowDipBoostDb);
                    }
                }
                i = j + 1;
            } else {
                ++i;
            }
        }
    }

    Bounds bounds;
    bounds.logFMin = std::log(std::max(20.0, limits.f0 * 0.8));
    bounds.logFMax = std::log(std::min(20000.0, limits.f1 * 1.25));
    bounds.gainMin = limits.maxCutDb;
    bounds.gainMax = limits.cutsOnly ? 0.0 : limits.maxBoostDb;
    bounds.logQMin = std::log(limits.minQ);
    bounds.logQMaxPeak = std::log(limits.maxQ);
    bounds.logQMaxShelf = std::log(limits.maxShelfQ);

    // Shelves are tried only where an end of the range sits off the target as a whole.
    auto endMean = [&](bool low) {
        double sum = 0.0;
        int n = 0;
        for (size_t i = 0; i < points; ++i) {
            const bool inside =
                low ? log2F[i] <= log2F.front() + 0.5 : log2F[i] >= log2F.back() - 0.5;
            if (inside) {
                sum += fitError[i];
                ++n;
            }
        }
        return n > 0 ? sum / n : 0.0;
    };
    const bool shelvesMayHelp = std::fabs(endMean(true)) > 1.0 || std::fabs(endMean(false)) > 1.0;
    // The two attempts (peaking bands only; shelves at the range's ends first) are independent:
    // on a machine with two cores they run side by side.
    bool cancelled = false;
    bool cancelledShelves = false;
    Attempt withShelves;
    std::thread shelvesWorker;
    if (limits.allowShelves && shelvesMayHelp) {
        shelvesWorker = std::thread([&] {
            withShelves =
                Fit(x2, log2F, fitError, bounds, limits, usable, true, cancel, cancelledShelves);
        });
    }
    Attempt best = Fit(x2, log2F, fitError, bounds, limits, usable, false, cancel, cancelled);
    if (shelvesWorker.joinable()) {
        shelvesWorker.join();
        cancelled = cancelled || cancelledShelves;
        if (!withShelves.bands.empty() && withShelves.meanSquare < best.meanSquare) {
            best = std::move(withShelves);
        }
    }
    if (cancelled) {
        result.error = "cancelled";
        return result;
    }

    // Quantise through the band record: the stored values are the result.
    std::sort(best.bands.begin(), best.bands.end(),
              [](const FreeBand& a, const FreeBand& b) { return a.logF < b.logF; });
    std::vector<EqBand> fitted;
    for (const FreeBand& f : best.bands) {
        fitted.push_back(StoredBand(f.type, std::exp(f.logF), f.gainDb, std::exp(f.logQ)));
    }
    PolishStored(fitted, x2, fitError, bounds, cancel);
    result.bands.resize(static_cast<size_t>(count));
    std::vector<EqBand> stored;
    size_t next = 0;
    for (int b = 0; b < count; ++b) {
        FitBandInfo& info = result.bands[static_cast<size_t>(b)];
        info.band = b;
        EqBand band = current[b];
        if (keptSlot[b]) {
            info.kept = true;
            const FitBandInfo* carrier =
                IsLinkedSection(limits.set, b) ? &result.bands[kLinkCarrierBand] : nullptr;
            if (carrier != nullptr && carrier->fitted) {
                // Flat sections (else the carrier would not have been fitted) follow their
                // carrier's frequency as the editor writes them: same curve, same bytes.
                band.frequencyHz = carrier->stored.frequencyHz;
            }
            info.record = EncodeEqBand(band);
            info.stored = DecodeEqBand(info.record.data());
            if (IsLinkedSection(limits.set, b)) {
                info.text =
                    Format("section of band %d's crossover, kept as it is", kLinkCarrierBand + 1);
                info.textZh = Format("频段 %d 分频器的一节，保持不变", kLinkCarrierBand + 1);
            } else {
                info.text = "crossover section kept as it is";
                info.textZh = "分频滤波器保持不变";
            }
            stored.push_back(info.stored);
            continue;
        }
        const bool isFree = std::find(freeSlots.begin(), freeSlots.end(), b) != freeSlots.end() &&
                            next < fitted.size();
        if (isFree) {
            band = fitted[next++];
            info.fitted = true;
        } else {
            band.type = 1;
            band.gainDb = 0.0;
            if (band.frequencyHz < 20 || band.frequencyHz > 20000) {
                band.frequencyHz = 1000;
            }
            if (!(band.q >= 0.1 && band.q <= 30.0)) {
                band.q = 1.41;
            }
        }
        info.record = EncodeEqBand(band);
        info.stored = DecodeEqBand(info.record.data());
        stored.push_back(info.stored);
        const EqBand& s = info.stored;
        if (!info.fitted) {
            info.text = Format("flat (0 dB at %d Hz), free for use", s.frequencyHz);
            info.textZh = Format("平直 (%d Hz 处 0 dB)，可自由使用", s.frequencyHz);
        } else if (s.type == 1) {
            info.text = Format("%s %+.1f dB at %d Hz, Q %.3f", s.gainDb < 0 ? "cut" : "boost",
                               s.gainDb, s.frequencyHz, s.q);
            info.textZh = Format("在 %d Hz %s %+.1f dB，Q %.3f", s.frequencyHz,
                                 s.gainDb < 0 ? "衰减" : "提升", s.gainDb, s.q);
        } else {
            info.text =
                Format("%s %+.1f dB from %d Hz, Q %.3f", s.type == 4 ? "low shelf" : "high shelf",
                       s.gainDb, s.frequencyHz, s.q);
            info.textZh = Format("%s %+.1f dB，自 %d Hz，Q %.3f", s.type == 4 ? "低架" : "高架",
                                 s.gainDb, s.frequencyHz, s.q);
        }
    }

    // The figures, from the stored values with the editor's filter math.
    FitReport& report = result.report;
    const std::vector<double> after = EqResponseDb(stored, frequencies);
    double sumBefore = 0.0, sumAfter = 0.0;
    for (size_t i = 0; i < points; ++i) {
        const double before = levels[i] - targetDb[i] + keptDb[i];
        const double now = levels[i] - targetDb[i] + after[i];
        sumBefore += before * before;
        sumAfter += now * now;
        report.maxBeforeDb = std::max(report.maxBeforeDb, std::fabs(before));
        report.maxAfterDb = std::max(report.maxAfterDb, std::fabs(now));
    }
    report.f0 = limits.f0;
    report.f1 = limits.f1;
    report.points = static_cast<int>(points);
    report.rmsBeforeDb = std::sqrt(sumBefore / static_cast<double>(points));
    report.rmsAfterDb = std::sqrt(sumAfter / static_cast<double>(points));
    report.bandsUsed = static_cast<int>(best.bands.size());
    for (const auto& [first, last] : narrowDips) {
        size_t deepest = first;
        for (size_t k = first; k <= last; ++k) {
            if (levels[k] - targetDb[k] + after[k] <
                levels[deepest] - targetDb[deepest] + after[deepest]) {
                deepest = k;
            }
        }
        if (levels[deepest] - targetDb[deepest] + after[deepest] < -limits.narrowDipBoostDb) {
            report.dipsLeftHz.push_back(frequencies[deepest]);
        }
    }
    report.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();

    report.lines.push_back(
        Format("range %.0f-%.0f Hz, %d points", report.f0, report.f1, report.points));
    report.linesZh.push_back(
        Format("范围 %.0f-%.0f Hz，%d 个点", report.f0, report.f1, report.points));
    report.lines.push_back(
        Format("before: RMS %.2f dB, max %.2f dB", report.rmsBeforeDb, report.maxBeforeDb));
    report.linesZh.push_back(
        Format("均衡前：均方根 %.2f dB，最大 %.2f dB", report.rmsBeforeDb, report.maxBeforeDb));
    report.lines.push_back(Format("after: RMS %.2f dB, max %.2f dB (%d bands, as stored)",
                                  report.rmsAfterDb, report.maxAfterDb, report.bandsUsed));
    report.linesZh.push_back(Format("均衡后：均方根 %.2f dB，最大 %.2f dB (%d 个频段，按存储值)",
                                    report.rmsAfterDb, report.maxAfterDb, report.bandsUsed));
    for (const FitBandInfo& info : result.bands) {
        report.lines.push_back(Format("band %d: ", info.band + 1) + info.text);
        report.linesZh.push_back(Format("频段 %d：", info.band + 1) + info.textZh);
    }
    for (const double hz : report.dipsLeftHz) {
        report.lines.push_back(Format("null at %.0f Hz, left alone", hz));
        report.linesZh.push_back(Format("%.0f Hz 处的凹陷，未作提升", hz));
    }
    report.lines.push_back(Format("fitted in %.1f ms", report.ms));
    report.linesZh.push_back(Format("拟合用时 %.1f ms", report.ms));
    result.ok = true;
    return result;
}

}  // namespace dsptuner
