#include "gui/controls/PaintHelpers.h"

namespace dsptuner {

QPainterPath CardinalSpline(const QVector<QPointF>& points, double tension, bool closed) {
    QPainterPath path;
    const qsizetype n = points.size();
    if (n == 0) {
        return path;
    }
    path.moveTo(points[0]);
    if (n < 3 || tension == 0.0) {
        for (qsizetype i = 1; i < n; ++i) {
            path.lineTo(points[i]);
        }
        if (closed) {
            path.closeSubpath();
        }
        return path;
    }
    // Each segment's control points lie along the chord of its neighbours, scaled by the tension
    // (the common 0.3 factor makes tension 0.5 match the familiar drawing-library curve).
    const double k = tension * 0.3;
    auto point = [&](qsizetype i) {
        if (closed) {
            return points[(i % n + n) % n];
        }
        return points[std::clamp<qsizetype>(i, 0, n - 1)];
    };
    const qsizetype segments = closed ? n : n - 1;
    for (qsizetype i = 0; i < segments; ++i) {
        const QPointF p0 = point(i - 1);
        const QPointF p1 = point(i);
        const QPointF p2 = point(i + 1);
        const QPointF p3 = point(i + 2);
        path.cubicTo(p1 + (p2 - p0) * k, p2 - (p3 - p1) * k, p2);
    }
    if (closed) {
        path.closeSubpath();
    }
    return path;
}

}  // namespace dsptuner
