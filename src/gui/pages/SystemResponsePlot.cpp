// The system response window's plot: the channels' magnitude (and phase) curves, the sum
// and the power average on a logarithmic frequency axis.

#include "gui/pages/SystemResponseWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "core/model/EditHistory.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/pages/EqArea.h"

namespace dsptuner {
namespace {

// Both ends of the frequency axis. The horizontal mapping is logarithmic and draw skips points
// outside this range, so the two must stay positive and in rising order.
constexpr double kPlotMinHz = 20.0;
constexpr double kPlotMaxHz = 20000.0;

}  // namespace

// ---- Plot --------------------------------------------------------------------------------------

SystemPlot::SystemPlot(QWidget* parent) : QWidget(parent) {
    // The default accessible name stands until an owner sets its own, as AlignDialog and
    // SystemResponseWindow both do.
    setMinimumSize(520, 320);
    setAccessibleName(QStringLiteral("System response plot"));
    setObjectName(QStringLiteral("systemPlot"));
}

// Takes the three lists by value and moves them into members, so the plot owns all it paints. The
// values of a curve pair up by index with frequencyHz. The marker texts are joined into the
// accessible description, which gives a screen reader the figures that are otherwise only drawn.
void SystemPlot::setCurves(std::vector<double> frequencyHz, std::vector<Curve> curves,
                           std::vector<Marker> markers) {
    m_frequencyHz = std::move(frequencyHz);
    m_curves = std::move(curves);
    m_markers = std::move(markers);
    QStringList description;
    for (const Marker& m : m_markers) {
        description << m.text;
    }
    setAccessibleDescription(description.join(QStringLiteral("; ")));
    update();
}

// The phase values stay stored in the curves either way, so switching needs a repaint but no new
// calculation.
void SystemPlot::setShowPhase(bool show) {
    m_showPhase = show;
    update();
}

void SystemPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x17, 0x17, 0x17));
    // The margins leave room for the level and degree labels on the left and the frequency labels
    // below.
    const QRectF area = QRectF(rect()).adjusted(44, 8, -8, -20);
    const double magHeight = m_showPhase ? area.height() * 0.64 : area.height();
    const QRectF mag(area.left(), area.top(), area.width(), magHeight);
    // Meaningful only while the phase is shown. In a widget 320 high the area is 292, the
    // magnitude part gets about 187 and the phase about 93 after the gap of 12. With the phase
    // hidden the height is -12, and nothing is drawn there.
    const QRectF phase(area.left(), mag.bottom() + 12, area.width(),
                       area.height() - magHeight - 12);
    const double logSpan = std::log10(kPlotMaxHz / kPlotMinHz);
    auto xAt = [&](double f) {
        return area.left() + area.width() * std::log10(f / kPlotMinHz) / logSpan;
    };

    // The level range: 50 dB below the highest visible point, in 10 dB steps.
    double top = -1e9;
    // Only finite levels count, as an infinite one would leave no usable scale.
    for (const Curve& c : m_curves) {
        for (const double v : c.magnitudeDb) {
            if (std::isfinite(v)) {
                top = std::max(top, v);
            }
        }
    }
    // Rounding up after adding 3 dB leaves at least that much headroom. A peak of 4.2 dB gives a
    // top of 10 and a bottom of -50; a peak of 8 dB gives 20 and -40. Without any finite level the
    // top is 10.
    top = top > -1e8 ? std::ceil((top + 3.0) / 10.0) * 10.0 : 10.0;
    const double bottom = top - 60.0;
    // Levels under the range are pinned to the bottom edge, so a deep notch runs along the floor
    // instead of leaving the plot.
    auto yMag = [&](double db) {
        return mag.top() + mag.height() * (top - std::clamp(db, bottom, top)) / (top - bottom);
    };
    auto yPhase = [&](double deg) { return phase.top() + phase.height() * (180.0 - deg) / 360.0; };

    p.setFont(QFont(QStringLiteral("Arial"), 8));
    const QPen grid(QColor(0x40, 0x40, 0x40));
    for (const double f :
         {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        p.setPen(grid);
        const double x = xAt(f);
        p.drawLine(QPointF(x, mag.top()), QPointF(x, mag.bottom()));
        if (m_showPhase) {
            p.drawLine(QPointF(x, phase.top()), QPointF(x, phase.bottom()));
        }
        p.setPen(QColor(0xb0, 0xb0, 0xb0));
        const QString label =
            f >= 1000.0 ? QStringLiteral("%1k").arg(f / 1000.0) : QString::number(f);
        p.drawText(QPointF(x - 10, area.bottom() + 14), label);
    }
    // The margin of 0.1 keeps the top line in the loop despite rounding, which makes seven lines
    // for 60 dB.
    for (double db = bottom; db <= top + 0.1; db += 10.0) {
        p.setPen(grid);
        p.drawLine(QPointF(mag.left(), yMag(db)), QPointF(mag.right(), yMag(db)));
        p.setPen(QColor(0xb0, 0xb0, 0xb0));
        p.drawText(QPointF(2, yMag(db) + 4), QStringLiteral("%1dB").arg(db));
    }
    if (m_showPhase) {
        for (const double deg : {-180.0, -90.0, 0.0, 90.0, 180.0}) {
            p.setPen(grid);
            p.drawLine(QPointF(phase.left(), yPhase(deg)), QPointF(phase.right(), yPhase(deg)));
            p.setPen(QColor(0xb0, 0xb0, 0xb0));
            p.drawText(QPointF(2, yPhase(deg) + 4), QStringLiteral("%1°").arg(deg));
        }
    }

    // Strokes one curve with the current pen. A non-finite value or a frequency off the axis ends
    // the line, and the next usable point starts a new one, so gaps are not bridged. Lists of
    // unequal length are read up to the shorter.
    auto draw = [&](const std::vector<double>& values, auto y, const QRectF& clip, bool wrap) {
        QPainterPath path;
        bool open = false;
        double last = 0.0;
        for (size_t i = 0; i < m_frequencyHz.size() && i < values.size(); ++i) {
            const double f = m_frequencyHz[i];
            if (!std::isfinite(values[i]) || f < kPlotMinHz || f > kPlotMaxHz) {
                open = false;
                continue;
            }
            // A phase that wraps round is not joined across the plot.
            const QPointF point(xAt(f), y(values[i]));
            // From 175° to -175° the values differ by 350, so the line restarts there.
            if (!open || (wrap && std::fabs(values[i] - last) > 180.0)) {
                path.moveTo(point);
                open = true;
            } else {
                path.lineTo(point);
            }
            last = values[i];
        }
        p.save();
        p.setClipRect(clip);
        p.drawPath(path);
        p.restore();
    };
    for (const Curve& c : m_curves) {
        QPen pen(c.color, c.bold ? 2.4 : 1.4);
        if (c.dashed) {
            pen.setStyle(Qt::DashLine);
        }
        p.setPen(pen);
        draw(c.magnitudeDb, yMag, mag, false);
        // A curve without phase values, such as the power sum, appears in the upper part only.
        if (m_showPhase && !c.phaseDeg.empty()) {
            draw(c.phaseDeg, yPhase, phase, true);
        }
    }

    // Junctions: a dashed line and the loss.
    for (const Marker& m : m_markers) {
        QPen pen(QColor(0xff, 0xd7, 0x00), 1.0, Qt::DashLine);
        p.setPen(pen);
        const double x = xAt(m.frequencyHz);
        p.drawLine(QPointF(x, mag.top()), QPointF(x, mag.bottom()));
        // The address difference is the marker's index, so this loop must go by reference over the
        // vector itself. Each label sits 12 pixels below the one before, which keeps close
        // junctions readable.
        p.drawText(QPointF(x + 3, mag.top() + 12 + 12 * (&m - m_markers.data())), m.text);
    }

    // Legend, top right.
    const QFontMetrics metrics(p.font());
    // One legend line for each curve in drawing order, with the same pen as the curve,
    // right-aligned by the width of its name.
    double y = mag.top() + 4;
    for (const Curve& c : m_curves) {
        const double width = metrics.horizontalAdvance(c.name);
        const double x = mag.right() - width - 30;
        QPen pen(c.color, c.bold ? 2.4 : 1.4);
        if (c.dashed) {
            pen.setStyle(Qt::DashLine);
        }
        p.setPen(pen);
        p.drawLine(QPointF(x, y + 6), QPointF(x + 20, y + 6));
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawText(QPointF(x + 24, y + 10), c.name);
        y += 13;
    }
}

}  // namespace dsptuner
