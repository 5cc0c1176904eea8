#pragma once

// EqCurveEditor: the graphical parametric-EQ editor of every EQ page. A dark plot of gain against
// logarithmic frequency shows each band of one EQ set as a numbered marker, the selected band's own
// response as a tinted area and the sum of all bands as a light-blue curve. The user drags markers
// with the left button (frequency and gain), drags sideways with the right button (Q), steps with
// the wheel and the keyboard, and picks the band type or copies/pastes the set from context menus.
//
// The editor owns only its in-memory bands; it never talks to the device. Every user change is
// reported through the four notifications and the owning page writes the band. Band curves come
// from the shared filter math only (EqMath.h), computed once per change and summed when painted.

#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "core/model/EqSets.h"
#include "gui/controls/EqMath.h"

class QMenu;

namespace dsptuner {

// The x <-> Hz and y <-> dB mapping of one plot rectangle. Paint and hit tests use the same one.
struct EqAxis {
    QRectF plot;
    double minHz = eqmath::kAxisMinHz;
    double maxHz = eqmath::kAxisMaxHz;
    double minDb = -15.0;
    double maxDb = 15.0;

    double xAtHz(double hz) const;
    double hzAtX(double x) const;
    double yAtDb(double db) const;
    double dbAtY(double y) const;
};

class EqCurveEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBands = 40;
    static constexpr int kSetCount = static_cast<int>(kEqSetCount);
    static constexpr int kInsetLeft = 36;
    static constexpr int kInsetTop = 18;
    static constexpr int kInsetRight = 6;
    static constexpr int kInsetBottom = 20;
    static constexpr int kPickRadius = 10;    // strictly less, in x and in y
    static constexpr int kHoverRadius = 16;   // hover and right press
    static constexpr int kCrossoverBand = 9;  // carries the crossover sections in channel sets

    struct EqBand {
        double markerX = 0;  // relative to the plot origin; written by paint, used by hit tests
        double markerY = 0;
        int index = 0;
        int type = 1;
        double frequencyHz = 1000;
        double gainDb = 0;
        double q = 1.41;
        eqmath::BandCurve curve{};
        double frequencyMin = 20, frequencyMax = 20000;
        double gainMin = -15, gainMax = 15;
        int linkCount = 0;
        bool visible = true;
        std::array<int, 3> links{-1, -1, -1};
        // Direction of the last low-/high-pass slope the band had, so a crossover family picked
        // while it is a peaking or shelving band keeps the side it was on.
        bool lowPassSide = true;
    };

    explicit EqCurveEditor(QWidget* parent = nullptr);
    ~EqCurveEditor() override;

    // Set tables shared with the band area.
    static int BandCount(int set);
    static QString SetTitle(int set, int language);
    static double DefaultFrequency(int set, int band);
    static bool IsChannelSet(int set) { return set >= 7 && set <= 14; }
    static QColor BandColor(int index);
    static bool IsPassType(int type) { return type == 2 || type == 3 || type > 5; }
    static bool HasGain(int type) { return type == 1 || type == 4 || type == 5; }

    // Operations the pages call.
    void SelectEqSet(int set);
    void SetBandGain(int index, double gainDb);
    void SetBandQ(int index, double q);
    void SetBandType(int index, int type);
    void SetBandFrequency(int index, double frequencyHz);  // stores and recomputes
    void RecomputeBand(int index);
    void ApplyMenuType(int index, int type);
    void ApplyCrossoverFamily(int index, int family);

    int eqSet() const { return m_set; }
    int bandCount() const { return m_count; }
    const EqBand& band(int index) const { return m_bands.at(static_cast<size_t>(index)); }
    // The four section types of a band that carries links (its own type, then its links).
    std::array<int, 4> sectionTypes(int index) const;
    // The menu type (1..5) of a band, or for a band with links the one its sections read as;
    // fallback when they match no known slope.
    int menuType(int index, int fallback) const;

    int selectedBand() const { return m_selected; }
    void setSelectedBand(int index);
    int hoveredBand() const { return m_hover; }

    void setBypass(bool bypass);
    bool bypass() const { return m_bypass; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }
    void setLanguage(int language);
    int language() const { return m_language; }

    EqAxis axis() const { return m_axis; }
    // Where a band's marker is drawn, in widget coordinates.
    QPointF markerPosition(int index) const;
    // The sum of every used band (hidden linked sections included), 512 points.
    eqmath::BandCurve sumCurve() const;

    // A measured response drawn beneath the bands: the measurement (thin, muted), the predicted
    // response (the measurement plus the set's bands, following every drag) and the target
    // (dashed), with a legend. The band scale is kept; the measurement is drawn around its own
    // mean over `f0..f1` on the same dB scale, so 0 dB on the grid is the measurement's mean.
    struct Overlay {
        QString name;
        std::vector<double> frequencyHz;  // rising
        std::vector<double> measuredDb;   // one per frequency
        std::vector<double> targetDb;     // empty, or one per frequency
        double f0 = 20.0;
        double f1 = 20000.0;
    };
    enum OverlayLayer { MeasuredLayer = 1, PredictedLayer = 2, TargetLayer = 4 };
    void setOverlay(const Overlay& overlay);
    void clearOverlay();
    bool hasOverlay() const { return m_hasOverlay; }
    const Overlay& overlay() const { return m_overlay; }
    void setOverlayLayers(int layers);
    int overlayLayers() const { return m_overlayLayers; }
    // The overlay on the 512 axis points, relative to its mean (NaN outside the measured range):
    // what is drawn, for tests and the export of the predicted response.
    const eqmath::BandCurve& overlayMeasured() const { return m_overlayMeasured; }
    const eqmath::BandCurve& overlayTarget() const { return m_overlayTarget; }

    // The fitting range: while picking is on (the Auto EQ dialog is open), a left drag that
    // starts off every marker selects the range instead of doing nothing, and the range is shown
    // as a shaded band. Markers keep their own drags.
    void setRangePicking(bool on);
    bool rangePicking() const { return m_rangePicking; }
    void setFitRange(double f0, double f1);
    std::pair<double, double> fitRange() const { return m_fitRange; }

    QSize sizeHint() const override { return {720, 300}; }
    QSize minimumSizeHint() const override { return {240, 120}; }
    // The frequency labels under the plot and where they are drawn, left to right: only those
    // that fit without touching a neighbour (the decades first).
    std::vector<std::pair<QString, QRectF>> hzLabelPlaces(const QFontMetricsF& fm) const;

signals:
    void EqBandChanged(int index);
    void EqBandPicked(int index);
    void EqBlankClicked();
    void EqCopyPaste(int operation, int set);  // operation 0 = copy, 1 = paste
    // A file was dropped on the editor (to be loaded as a measurement by the owner).
    void measurementDropped(const QString& path);
    // The range being dragged (each move) and the range picked (on release), Hz, rising.
    void fitRangeDragged(double f0, double f1);
    void fitRangePicked(double f0, double f1);

protected:
    // Runs a popup menu at a global position and returns the chosen action (tests replace it).
    virtual QAction* runMenu(QMenu& menu, const QPoint& globalPosition);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    EqBand& at(int index) { return m_bands.at(static_cast<size_t>(index)); }
    bool validBand(int index) const { return index >= 0 && index < m_count; }
    int hitLimit() const;
    int hitTest(const QPointF& position, double radius, bool visibleOnly, bool lastMatch) const;
    void layoutPlot();
    void updateMarkers();
    void clampBand(EqBand& band) const;
    void rebuildGrid();
    void showTypeMenu(const QPoint& globalPosition);
    void showCopyPasteMenu(const QPoint& globalPosition);
    void paintMarkers(QPainter& p);
    void paintLabels(QPainter& p, const EqBand& band);
    void paintStatus(QPainter& p, const EqBand& band);
    void paintOverlay(QPainter& p, const eqmath::BandCurve& sum);

    std::array<EqBand, kMaxBands> m_bands{};
    int m_set = 0;
    int m_count = 0;
    int m_selected = -1;
    int m_hover = -1;
    bool m_readOnly = false;
    bool m_leftDrag = false;
    bool m_rightDrag = false;
    bool m_moved = false;
    bool m_bypass = false;
    int m_language = 0;
    double m_gainClampMin = -15.0;
    double m_gainClampMax = 15.0;
    QPointF m_dragOffset;
    QPointF m_press;
    double m_qDragX = 0;
    int m_wheelRemainder = 0;
    EqAxis m_axis;
    QPixmap m_grid;
    Overlay m_overlay;
    bool m_hasOverlay = false;
    int m_overlayLayers = MeasuredLayer | PredictedLayer | TargetLayer;
    eqmath::BandCurve m_overlayMeasured{};
    eqmath::BandCurve m_overlayTarget{};
    bool m_rangePicking = false;
    bool m_rangeDrag = false;
    double m_rangeAnchorHz = 0.0;
    std::pair<double, double> m_fitRange{0.0, 0.0};
};

}  // namespace dsptuner
