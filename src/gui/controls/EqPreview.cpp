/*
 * Draws the small EQ picture and reports its activation by mouse, keyboard or screen reader
 * through the one signal clicked(). Setting a band recomputes the summed response at once and
 * schedules a repaint, so painting only maps stored values to pixels. The grid is cached in a
 * pixmap that a resize discards and the next paint rebuilds. Grid, curve and response share one
 * scale of 3.4 decades across and 30 dB from top to bottom, which must be changed in all of them
 * together.
 */
#include "gui/controls/EqPreview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "gui/controls/ControlFonts.h"
#include "gui/controls/EqMath.h"

namespace dsptuner {

namespace {
constexpr double kDecades = 3.4;  // 10 Hz .. about 25 kHz
constexpr double kInitialHz[EqPreview::kBands] = {31, 62, 125, 250, 500, 1000, 2000};

double hzAt(double t) {
    // Maps a position from 0 to 1 to whole hertz: t = 0.5 gives 10 * 10^1.7 = 501.19, cut to 501.
    return std::trunc(10.0 * std::pow(10.0, kDecades * t));
}
// To a screen reader (and the keyboard) the preview is what it is to the mouse: a button that
// opens the full EQ page.
class EqPreviewAccessible : public QAccessibleWidget {
public:
    explicit EqPreviewAccessible(EqPreview* preview)
        : QAccessibleWidget(preview, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // A disabled preview does not emit, but the press action still counts as handled and
            // is not passed to the base class.
            if (widget()->isEnabled()) {
                emit static_cast<EqPreview*>(widget())->clicked();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Qt offers each factory the class name of an object that needs an accessibility interface. The
// name includes the namespace, and a null result leaves the object to other factories.
QAccessibleInterface* EqPreviewAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("dsptuner::EqPreview") && object != nullptr &&
        object->isWidgetType()) {
        return new EqPreviewAccessible(static_cast<EqPreview*>(object));
    }
    return nullptr;
}

}  // namespace

EqPreview::EqPreview(QWidget* parent)
    : QWidget(parent), m_curveColor(QColor::fromRgba(0xFF00C8FF)) {
    // The static initialiser runs once per process, so further previews do not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(EqPreviewAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < kBands; ++i) {
        m_bands[i].frequencyHz = kInitialHz[i];
    }
    recompute();
}

void EqPreview::setBand(int index, int type, double frequencyHz, double gainDb, double q) {
    // An index outside 0..6 is ignored. Frequency and gain are limited to 20..20000 Hz and -12..12
    // dB, while q is stored as given.
    if (index < 0 || index >= kBands) {
        return;
    }
    Band& b = m_bands[index];
    b.type = type;
    b.frequencyHz = std::clamp(frequencyHz, 20.0, 20000.0);
    b.gainDb = std::clamp(gainDb, -12.0, 12.0);
    b.q = q;
    recompute();
    update();
}

void EqPreview::setCurveColor(const QColor& color) {
    m_curveColor = color;
    update();
}

void EqPreview::setBypass(bool bypass) {
    m_bypass = bypass;
    update();
}

QRectF EqPreview::plotRect() const {
    return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void EqPreview::recompute() {
    for (int k = 0; k < kPoints; ++k) {
        // The position is k / 56, the same fraction paintEvent uses for x, so each value is drawn
        // at the frequency it was computed for.
        const double f = hzAt(static_cast<double>(k) / kPoints);
        double sum = 0;
        for (const Band& b : m_bands) {
            // Types outside 1..5 add nothing to the sum.
            if (b.type < 1 || b.type > 5) {
                continue;
            }
            const Biquad bq = eqmath::ComputeBiquad(b.type, b.gainDb, b.frequencyHz, b.q);
            // Each band is rounded to a tenth before adding, so 2.34 and 1.13 dB give 2.3 + 1.1 =
            // 3.4 dB, not 3.5.
            sum += RoundToTenth(bq.magnitudeDb(f));
        }
        m_sumDb[k] = sum;
    }
}

void EqPreview::rebuildGrid() {
    const qreal dpr = devicePixelRatioF();
    m_grid = QPixmap(size() * dpr);
    m_grid.setDevicePixelRatio(dpr);
    m_grid.fill(QColor::fromRgba(0xFF171717));
    QPainter p(&m_grid);
    const QRectF plot = plotRect();
    for (int db = -12; db <= 12; db += 6) {
        // The plot height stands for 30 dB with 0 dB in the middle. At a height of 90 px, 6 dB is
        // 18 px, subtracted because y grows downwards.
        const double y = std::round(plot.center().y() - db * plot.height() / 30.0) + 0.5;
        p.setPen(QColor::fromRgba(db == 0 ? 0xFF808080 : 0xFF404040));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const QFont font = ArialFont(9, true);
    p.setFont(font);
    struct Mark {
        double hz;
        const char* text;
    };
    const Mark marks[] = {{20, nullptr},  {50, nullptr},   {100, "100"},    {200, nullptr},
                          {500, nullptr}, {1000, "1k"},    {2000, nullptr}, {5000, nullptr},
                          {10000, "10k"}, {20000, nullptr}};
    for (const Mark& m : marks) {
        // The inverse of hzAt without its truncation: 1000 Hz gives 2 / 3.4, about 0.588 of the
        // width.
        const double t = std::log10(m.hz / 10.0) / kDecades;
        const double x = std::round(plot.left() + t * plot.width()) + 0.5;
        p.setPen(QColor::fromRgba(0xFF404040));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if (m.text) {
            p.setPen(QColor(128, 128, 128));
            p.drawText(QPointF(x + 2, plot.bottom() - 2), QString::fromLatin1(m.text));
        }
    }
}

void EqPreview::resizeEvent(QResizeEvent*) {
    m_grid = QPixmap();
}

void EqPreview::paintEvent(QPaintEvent*) {
    if (m_grid.isNull()) {
        rebuildGrid();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_grid);
    // The veil goes over the grid but under the curve, which keeps its full colour while hovered.
    if (m_hover) {
        p.fillRect(rect(), QColor::fromRgba(0x65606060));
    }
    const QRectF plot = plotRect();
    QPolygonF line;
    line.reserve(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        const double x = plot.left() + k * plot.width() / kPoints;
        line.append({x, plot.center().y() - m_sumDb[k] * (plot.height() / 30.0)});
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Sums beyond 15 dB leave the plot and are cut off here. The clip is lifted again for the text
    // and the focus frame, which use the whole widget.
    p.setClipRect(plot);
    p.setPen(QPen(m_curveColor, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
    p.setClipping(false);
    if (m_bypass) {
        p.setFont(HeiFont(32));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("PASS"));
    }
    if (hasFocus()) {
        p.setPen(QPen(m_curveColor, 1, Qt::DotLine));
        // The half-pixel inset keeps the one-pixel frame inside the widget.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void EqPreview::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Holding a key down gives a single click; the repeats are accepted without effect, so
            // they do not reach the parent.
            if (!event->isAutoRepeat()) {
                emit clicked();
            }
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void EqPreview::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void EqPreview::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void EqPreview::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void EqPreview::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void EqPreview::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the widget cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

}  // namespace dsptuner
