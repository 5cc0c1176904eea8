#include "gui/controls/EqMath.h"

#include <cmath>

namespace dsptuner::eqmath {

namespace {

constexpr double kTwoPi = 6.283185307179586;

bool isLowPassSection(int type) {
    return type == 2 || type == 8 || type == 12 || type == 14 || type == 16 || type == 18 ||
           type == 20;
}

bool isHighPassSection(int type) {
    return type == 3 || type == 9 || type == 13 || type == 15 || type == 17 || type == 19 ||
           type == 21;
}

double fixedQ(int type, double q) {
    switch (type) {
        case 8:
        case 9:
            return 1.0 / std::sqrt(3.0);
        case 12:
        case 13:
            return 1.0 / std::sqrt(2.0);
        case 14:
        case 15:
            return 1.0 / (2.0 * std::sin(kTwoPi / 12.0));
        case 16:
        case 17:
            return 0.5;
        case 18:
        case 19:
            return 1.0 / (2.0 * std::sin(kTwoPi / 16.0));
        case 20:
        case 21:
            return 1.0 / (2.0 * std::sin(3.0 * kTwoPi / 16.0));
        default:
            return q;
    }
}

}  // namespace

Biquad ComputeBiquad(int type, double gainDb, double frequencyHz, double q, double levelDb,
                     double sampleRate) {
    const double w0 = kTwoPi * frequencyHz / sampleRate;
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    const double alpha = s / (2.0 * fixedQ(type, q));
    const double g = std::pow(10.0, gainDb / 20.0);
    Biquad r;
    if (type == 1) {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double v = std::pow(10.0, levelDb / 20.0);
        const double d = 1 + alpha / a;
        r = {-2 * c / d, (1 - alpha / a) / d, (1 + alpha * a) * v / d, -2 * c * v / d,
             (1 - alpha * a) * v / d};
    } else if (type == 10 || type == 11) {
        const double d = 1 + c + s;
        r.a1 = (s - c - 1) / d;
        r.a2 = 0;
        r.b2 = 0;
        if (type == 10) {
            r.b0 = r.b1 = g * s / d;
        } else {
            r.b0 = g * (1 + c) / d;
            r.b1 = -r.b0;
        }
    } else if (type == 6 || type == 7) {
        const double eps = std::sqrt(std::pow(10.0, 0.01) - 1.0);
        const double m = 1.0 / std::sqrt(1.0 + eps * eps);
        const double lambda = std::asinh(1.0 / eps) / 2.0;
        const double angle = 3.0 * kTwoPi / 8.0;
        const double k = type == 6 ? std::tan(w0 / 2) : 1.0 / std::tan(w0 / 2);
        const double t = k * std::sinh(lambda);
        const double o = 2 * t * std::cos(angle);
        const double u = t * t;
        const double vv = std::pow(k * std::cosh(lambda) * std::sin(angle), 2);
        const double d = 1 - o + u + vv;
        r.a1 = (type == 6 ? 2 : -2) * (u + vv - 1) / d;
        r.a2 = (1 + o + u + vv) / d;
        r.b0 = r.b2 = g * m * (u + vv) / d;
        r.b1 = (type == 6 ? 2 : -2) * r.b0;
    } else if (isLowPassSection(type) || isHighPassSection(type)) {
        const double d = 1 + alpha;
        r.a1 = -2 * c / d;
        r.a2 = (1 - alpha) / d;
        if (isLowPassSection(type)) {
            r.b0 = r.b2 = g * (1 - c) / (2 * d);
            r.b1 = g * (1 - c) / d;
        } else {
            r.b0 = r.b2 = g * (1 + c) / (2 * d);
            r.b1 = -g * (1 + c) / d;
        }
    } else if (type == 4 || type == 5) {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double beta = std::sqrt(a) * s / q;
        if (type == 4) {
            const double d = (a + 1) + (a - 1) * c + beta;
            r.a1 = -2 * ((a - 1) + (a + 1) * c) / d;
            r.a2 = ((a + 1) + (a - 1) * c - beta) / d;
            r.b0 = a * ((a + 1) - (a - 1) * c + beta) / d;
            r.b1 = 2 * a * ((a - 1) - (a + 1) * c) / d;
            r.b2 = a * ((a + 1) - (a - 1) * c - beta) / d;
        } else {
            const double d = (a + 1) - (a - 1) * c + beta;
            r.a1 = 2 * ((a - 1) - (a + 1) * c) / d;
            r.a2 = ((a + 1) - (a - 1) * c - beta) / d;
            r.b0 = a * ((a + 1) + (a - 1) * c + beta) / d;
            r.b1 = -2 * a * ((a - 1) + (a + 1) * c) / d;
            r.b2 = a * ((a + 1) + (a - 1) * c - beta) / d;
        }
    } else {
        const double a = std::pow(10.0, levelDb / 40.0);
        const double d = 1 + alpha;
        r = {-2 * c / d, (1 - alpha) / d, (1 - alpha) * a / d, -2 * c * a / d, (1 + alpha) * a / d};
    }
    return r;
}

double MagnitudeDb(const Biquad& b, double frequencyHz) {
    const double x = std::sin(frequencyHz * kTwoPi / kSampleRate * 0.5);
    const double x2 = x * x;
    const double n = std::pow(b.b0 + b.b1 + b.b2, 2) -
                     4 * (4 * b.b0 * b.b2 + b.b0 * b.b1 + b.b1 * b.b2) * x2 +
                     16 * b.b0 * b.b2 * x2 * x2;
    const double d = std::pow(1 + b.a1 + b.a2, 2) - 4 * (4 * b.a2 + b.a1 + b.a1 * b.a2) * x2 +
                     16 * b.a2 * x2 * x2;
    return 10 * std::log10(n) - 10 * std::log10(d);
}

BandCurve ComputeBandCurve(const BandParams& band, double axisMinHz, double axisMaxHz,
                           double plotWidth) {
    const Biquad b =
        ComputeBiquad(band.type, band.gainDb, band.frequencyHz, band.q, 0, kSampleRate);
    BandCurve curve{};
    const double decades = std::log10(axisMaxHz / axisMinHz);
    const float dx = static_cast<float>(plotWidth) / kCurvePoints;
    for (int i = 0; i < kCurvePoints; ++i) {
        const float f =
            static_cast<float>(axisMinHz * std::pow(10.0, (i * dx / plotWidth) * decades));
        curve[i] = static_cast<float>(MagnitudeDb(b, f));
    }
    if (band.type == 1 && dx > 0 && band.frequencyHz > 0) {
        const int k = static_cast<int>(std::trunc(
            std::trunc(std::log10(band.frequencyHz / axisMinHz) / decades * plotWidth) / dx));
        if (k >= 0 && k < kCurvePoints) {
            curve[k] = static_cast<float>(band.gainDb);
        }
    }
    return curve;
}

std::array<int, 4> CrossoverSectionTypes(int family, bool lowPassFamily) {
    // Each cell: the low-pass code; the high-pass code is one more (code 1 stays 1).
    static constexpr int kTable[12][4] = {{10, 10, 1, 1},   {12, 12, 1, 1}, {14, 10, 14, 10},
                                          {18, 20, 18, 20}, {8, 1, 1, 1},   {8, 10, 1, 1},
                                          {8, 8, 1, 1},     {12, 1, 1, 1},  {14, 10, 1, 1},
                                          {18, 20, 1, 1},   {6, 1, 1, 1},   {1, 1, 1, 1}};
    if (family < 0 || family > 11) {
        family = 0;
    }
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const int code = kTable[family][i];
        out[i] = (code == 1 || lowPassFamily) ? code : code + 1;
    }
    return out;
}

std::array<int, 4> LinkedBandSectionTypes(int menuType) {
    switch (menuType) {
        case 2:
            return {18, 20, 1, 1};
        case 3:
            return {19, 21, 1, 1};
        case 4:
            return {4, 1, 1, 1};
        case 5:
            return {5, 1, 1, 1};
        default:
            return {1, 1, 1, 1};
    }
}

SectionIdentity IdentifySectionTypes(const std::array<int, 4>& t) {
    struct Row {
        std::array<int, 4> types;
        int family;
        int menuType;
    };
    static const Row kRows[] = {
        {{10, 10, 1, 1}, 0, 2},   {{11, 11, 1, 1}, 0, 3},   {{12, 12, 1, 1}, 1, 2},
        {{13, 13, 1, 1}, 1, 3},   {{14, 10, 14, 10}, 2, 2}, {{15, 11, 15, 11}, 2, 3},
        {{18, 20, 18, 20}, 3, 2}, {{19, 21, 19, 21}, 3, 3}, {{8, 1, 1, 1}, 4, 2},
        {{9, 1, 1, 1}, 4, 3},     {{8, 10, 1, 1}, 5, 2},    {{9, 11, 1, 1}, 5, 3},
        {{8, 8, 1, 1}, 6, 2},     {{9, 9, 1, 1}, 6, 3},     {{12, 1, 1, 1}, 7, 2},
        {{13, 1, 1, 1}, 7, 3},    {{14, 10, 1, 1}, 8, 2},   {{15, 11, 1, 1}, 8, 3},
        {{18, 20, 1, 1}, 9, 2},   {{19, 21, 1, 1}, 9, 3},   {{6, 1, 1, 1}, 10, 2},
        {{7, 1, 1, 1}, 10, 3},    {{1, 1, 1, 1}, 11, 1},    {{4, 1, 1, 1}, 12, 4},
        {{5, 1, 1, 1}, 13, 5},
    };
    for (const Row& row : kRows) {
        if (row.types == t) {
            return {row.family, row.menuType, true};
        }
    }
    return {};
}

double RoundToTenth(double x) {
    return x > 0 ? std::trunc(10 * (x + 0.05)) / 10 : std::trunc(10 * (x - 0.05)) / 10;
}

}  // namespace dsptuner::eqmath
