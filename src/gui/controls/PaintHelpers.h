#pragma once

// Small drawing helpers shared by the drawn controls.

#include <QPainterPath>
#include <QPointF>
#include <QVector>
#include <algorithm>

namespace dsptuner {

// A cardinal spline through the points as a path of cubic segments. Tension 0 gives straight
// lines; 0.5 is the usual smooth curve. A closed spline also joins the last point to the first.
QPainterPath CardinalSpline(const QVector<QPointF>& points, double tension, bool closed);

}  // namespace dsptuner
