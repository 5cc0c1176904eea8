#include "gui/controls/EqCurveEditor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gui/controls/ControlFonts.h"
#include "gui/controls/PaintHelpers.h"

namespace dsptuner {

namespace {

constexpr int kWheelNotch = 120;
constexpr QRgb kBackground = 0xFF141414;
constexpr QRgb kGridLine = 0xFF404040;
constexpr QRgb kGridText = 0xFF808080;
constexpr QRgb kSumColor = 0xFF00C8FF;

constexpr QRgb kBandColors[] = {
    0xFA64B4, 0xFF50FF, 0x5050FF, 0x50FF64, 0xFFFF64, 0xFF6464, 0xFFB414, 0xFF64B4, 0xB464FF,
    0x8CB4FF, 0x14B4FF, 0x50FFFF, 0x28FFA0, 0x145AFA, 0x50FFFF, 0xFFFF14, 0x5064FF, 0x14FF50,
    0x50FF28, 0xB4FF14, 0xFF50FF, 0x5078FA, 0xFAFAFA, 0xFA647B, 0x7B50FF, 0x50507B, 0x7BFF64,
    0xFF7B64, 0x7B6464, 0xFA647B, 0x7B50FF, 0x50507B, 0x7BFF64, 0xFF7B64, 0x7B6464};

struct SetInfo {
    const char* titleZh;
    const char* titleEn;
    int bands;
    const double* frequencies;
};

constexpr double kMicFrequencies[] = {25,   40,   63,   100,  160,  250,   400,  630,
                                      1000, 1600, 2500, 4000, 6300, 10000, 16000};
constexpr double kEffectFrequencies[] = {50, 100, 200, 400, 800, 1600, 3200};
constexpr double kMusicFrequencies[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr double kChannelFrequencies[] = {31,   62,   125,   250,   500,   1000, 2000,
                                          4000, 8000, 16000, 16000, 16000, 16000};
constexpr double kRecordFrequencies[] = {50, 100, 200, 400, 800};

const SetInfo kSets[EqCurveEditor::kSetCount] = {
    {"话筒A均衡", "Mic A EQ", 15, kMicFrequencies},
    {"话筒B均衡", "Mic B EQ", 15, kMicFrequencies},
    {"回声A均衡", "Echo A EQ", 7, kEffectFrequencies},
    {"回声B均衡", "Echo B EQ", 7, kEffectFrequencies},
    {"混响A均衡", "Reverb A EQ", 7, kEffectFrequencies},
    {"混响B均衡", "Reverb B EQ", 7, kEffectFrequencies},
    {"音乐均衡", "Music EQ", 10, kMusicFrequencies},
    {"通道1均衡", "CH1 EQ", 13, kChannelFrequencies},
    {"通道2均衡", "CH2 EQ", 13, kChannelFrequencies},
    {"通道3均衡", "CH3 EQ", 13, kChannelFrequencies},
    {"通道4均衡", "CH4 EQ", 13, kChannelFrequencies},
    {"通道5均衡", "CH5 EQ", 13, kChannelFrequencies},
    {"通道6均衡", "CH6 EQ", 13, kChannelFrequencies},
    {"通道7均衡", "CH7 EQ", 13, kChannelFrequencies},
    {"通道8均衡", "CH8 EQ", 13, kChannelFrequencies},
    {"录音均衡", "Record EQ", 5, kRecordFrequencies},
};

constexpr double kGridDb[] = {-15, -12, -9, -6, -3, -0.0, 3, 6, 9, 12, 15};
constexpr double kGridHz[] = {18,   20,   30,   40,   50,   60,   70,   80,    90,    100,
                              200,  300,  400,  500,  600,  700,  800,  900,   1000,  2000,
                              3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000, 23000};
struct HzLabel {
    double hz;
    const char* text;
};
constexpr HzLabel kHzLabels[] = {{20, "20Hz"},     {50, "50Hz"},    {100, "100Hz"}, {200, "200Hz"},
                                 {500, "500Hz"},   {1000, "1kHz"},  {2000, "2kHz"}, {5000, "5kHz"},
                                 {10000, "10kHz"}, {20000, "20kHz"}};

const char* const kTypeMenuZh[] = {"参量(PEQ)", "低通(LP)", "高通(HP)", "低架(LS)", "高架(HS)"};
const char* const kTypeMenuEn[] = {"PEQ", "LP", "HP", "LS", "HS"};

QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

// ---- axis -------------------------------------------------------------------------------------

double EqAxis::xAtHz(double hz) const {
    return plot.left() + plot.width() * std::log10(hz / minHz) / std::log10(maxHz / minHz);
}

double EqAxis::hzAtX(double x) const {
    if (plot.width() <= 0) {
        return minHz;
    }
    return minHz * std::pow(maxHz / minHz, (x - plot.left()) / plot.width());
}

double EqAxis::yAtDb(double db) const {
    return plot.top() + (maxDb - db) * plot.height() / (maxDb - minDb);
}

double EqAxis::dbAtY(double y) const {
    if (plot.height() <= 0) {
        return 0;
    }
    return maxDb - (y - plot.top()) / plot.height() * (maxDb - minDb);
}

// ---- set tables -------------------------------------------------------------------------------

int EqCurveEditor::BandCount(int set) {
    return set >= 0 && set < kSetCount ? kSets[set].bands : 0;
}

QString EqCurveEditor::SetTitle(int set, int language) {
    if (set < 0 || set >= kSetCount) {
        return {};
    }
    return QString::fromUtf8(language == 0 ? kSets[set].titleZh : kSets[set].titleEn);
}

double EqCurveEditor::DefaultFrequency(int set, int band) {
    if (set < 0 || set >= kSetCount || band < 0 || band >= kSets[set].bands) {
        return 1000;
    }
    return kSets[set].frequencies[band];
}

QColor EqCurveEditor::BandColor(int index) {
    constexpr int n = static_cast<int>(std::size(kBandColors));
    return QColor::fromRgb(kBandColors[((index % n) + n) % n]);
}

// ---- construction and operations ---------------------------------------------------------------

EqCurveEditor::EqCurveEditor(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    for (int i = 0; i < kMaxBands; ++i) {
        m_bands[i].index = i;
    }
    layoutPlot();
    SelectEqSet(0);
}

EqCurveEditor::~EqCurveEditor() = default;

void EqCurveEditor::layoutPlot() {
    const QRect r = rect();
    m_axis.plot = QRectF(kInsetLeft, kInsetTop, std::max(1, r.width() - kInsetLeft - kInsetRight),
                         std::max(1, r.height() - kInsetTop - kInsetBottom));
}

void EqCurveEditor::SelectEqSet(int set) {
    if (set < 0 || set >= kSetCount) {
        return;
    }
    m_set = set;
    m_count = BandCount(set);
    m_selected = -1;
    m_hover = -1;
    for (int i = 0; i < m_count; ++i) {
        EqBand& b = at(i);
        b.type = 1;
        b.gainDb = 0;
        b.q = 1.41;
        b.frequencyHz = DefaultFrequency(set, i);
        b.visible = true;
        b.linkCount = 0;
        b.links = {-1, -1, -1};
        b.lowPassSide = true;
    }
    if (IsChannelSet(set)) {
        EqBand& carrier = at(kCrossoverBand);
        carrier.linkCount = 3;
        carrier.links = {kCrossoverBand + 1, kCrossoverBand + 2, kCrossoverBand + 3};
        for (int link : carrier.links) {
            at(link).visible = false;
        }
    }
    for (int i = 0; i < m_count; ++i) {
        RecomputeBand(i);
    }
    m_grid = QPixmap();
    update();
}

void EqCurveEditor::clampBand(EqBand& b) const {
    b.gainDb = std::clamp(b.gainDb, b.gainMin, b.gainMax);
    b.frequencyHz = std::clamp(b.frequencyHz, b.frequencyMin, b.frequencyMax);
}

void EqCurveEditor::SetBandGain(int index, double gainDb) {
    if (!validBand(index)) {
        return;
    }
    EqBand& b = at(index);
    b.gainDb = IsPassType(b.type) ? 0.0 : std::clamp(gainDb, m_gainClampMin, m_gainClampMax);
    RecomputeBand(index);
    update();
}

void EqCurveEditor::SetBandQ(int index, double q) {
    if (!validBand(index) || std::fabs(q) < 1e-7) {
        return;
    }
    EqBand& b = at(index);
    b.q = std::clamp(q, 0.1, b.type == 1 ? 30.0 : 2.0);
    RecomputeBand(index);
    update();
}

void EqCurveEditor::SetBandType(int index, int type) {
    if (!validBand(index)) {
        return;
    }
    EqBand& b = at(index);
    b.type = type;
    if (type == 1) {
        b.q = 1.41;
    } else if (type >= 2 && type <= 5) {
        b.gainDb = 0;
        b.q = 0.7;
    }
    RecomputeBand(index);
    update();
}

void EqCurveEditor::SetBandFrequency(int index, double frequencyHz) {
    if (!validBand(index)) {
        return;
    }
    EqBand& b = at(index);
    b.frequencyHz = std::clamp(frequencyHz, b.frequencyMin, b.frequencyMax);
    RecomputeBand(index);
    update();
}

void EqCurveEditor::RecomputeBand(int index) {
    if (!validBand(index)) {
        return;
    }
    EqBand& b = at(index);
    if (IsPassType(b.type)) {
        b.lowPassSide = b.type == 2 || b.type % 2 == 0;
    }
    if (b.linkCount > 0) {
        for (int i = 0; i < b.linkCount; ++i) {
            if (validBand(b.links[i])) {
                EqBand& link = at(b.links[i]);
                link.frequencyHz = b.frequencyHz;
                link.curve =
                    eqmath::ComputeBandCurve({link.type, link.gainDb, link.frequencyHz, link.q},
                                             m_axis.minHz, m_axis.maxHz, m_axis.plot.width());
            }
        }
    }
    b.curve = eqmath::ComputeBandCurve({b.type, b.gainDb, b.frequencyHz, b.q}, m_axis.minHz,
                                       m_axis.maxHz, m_axis.plot.width());
    b.markerX = m_axis.xAtHz(b.frequencyHz) - m_axis.plot.left();
    b.markerY = m_axis.yAtDb(b.gainDb) - m_axis.plot.top();
}

std::array<int, 4> EqCurveEditor::sectionTypes(int index) const {
    std::array<int, 4> types{0, 0, 0, 0};
    if (!validBand(index)) {
        return types;
    }
    const EqBand& b = band(index);
    types[0] = b.type;
    for (int i = 0; i < 3; ++i) {
        types[i + 1] = i < b.linkCount && validBand(b.links[i]) ? band(b.links[i]).type : 0;
    }
    return types;
}

int EqCurveEditor::menuType(int index, int fallback) const {
    if (!validBand(index)) {
        return fallback;
    }
    const EqBand& b = band(index);
    if (b.linkCount == 0) {
        return b.type;
    }
    const eqmath::SectionIdentity id = eqmath::IdentifySectionTypes(sectionTypes(index));
    return id.matched ? id.menuType : fallback;
}

void EqCurveEditor::ApplyMenuType(int index, int type) {
    if (!validBand(index) || type < 1 || type > 5) {
        return;
    }
    EqBand& b = at(index);
    if (b.linkCount == 0) {
        SetBandType(index, type);
        return;
    }
    const std::array<int, 4> types = eqmath::LinkedBandSectionTypes(type);
    b.gainDb = 0;
    b.type = types[0];
    for (int i = 0; i < b.linkCount; ++i) {
        if (validBand(b.links[i])) {
            at(b.links[i]).type = types[i + 1];
        }
    }
    RecomputeBand(index);
    update();
}

void EqCurveEditor::ApplyCrossoverFamily(int index, int family) {
    if (!validBand(index) || band(index).linkCount == 0) {
        return;
    }
    EqBand& b = at(index);
    // The slope follows the band's current side; a band that is peaking or shelving at the moment
    // keeps the side it last had rather than flipping to high-pass by the parity of type 1.
    const bool lowPass = IsPassType(b.type) ? (b.type == 2 || b.type % 2 == 0) : b.lowPassSide;
    const std::array<int, 4> types = eqmath::CrossoverSectionTypes(family, lowPass);
    b.gainDb = 0;
    b.type = types[0];
    for (int i = 0; i < b.linkCount; ++i) {
        if (validBand(b.links[i])) {
            at(b.links[i]).type = types[i + 1];
        }
    }
    RecomputeBand(index);
    b.lowPassSide = lowPass;
    update();
}

void EqCurveEditor::setSelectedBand(int index) {
    m_selected = validBand(index) ? index : -1;
    update();
}

void EqCurveEditor::setBypass(bool bypass) {
    if (bypass != m_bypass) {
        m_bypass = bypass;
        update();
    }
}

void EqCurveEditor::setLanguage(int language) {
    if (language != m_language) {
        m_language = language;
        m_grid = QPixmap();
        update();
    }
}

QPointF EqCurveEditor::markerPosition(int index) const {
    if (!validBand(index)) {
        return {};
    }
    const EqBand& b = band(index);
    return {m_axis.xAtHz(b.frequencyHz), m_axis.yAtDb(b.gainDb)};
}

eqmath::BandCurve EqCurveEditor::sumCurve() const {
    eqmath::BandCurve sum{};
    for (int i = 0; i < m_count; ++i) {
        const EqBand& b = band(i);
        if (b.type == 0) {
            continue;
        }
        for (int k = 0; k < eqmath::kCurvePoints; ++k) {
            sum[k] += b.curve[k];
        }
    }
    return sum;
}

// ---- hit tests --------------------------------------------------------------------------------

int EqCurveEditor::hitLimit() const {
    return IsChannelSet(m_set) ? std::min(m_count, kCrossoverBand + 1) : m_count;
}

int EqCurveEditor::hitTest(const QPointF& position, double radius, bool visibleOnly,
                           bool lastMatch) const {
    const QPointF rel = position - m_axis.plot.topLeft();
    int found = -1;
    for (int i = 0; i < hitLimit(); ++i) {
        const EqBand& b = band(i);
        if (b.type == 0 || (visibleOnly && !b.visible)) {
            continue;  // no marker is drawn, so there is nothing to hit
        }
        if (std::fabs(rel.x() - b.markerX) < radius && std::fabs(rel.y() - b.markerY) < radius) {
            found = i;
            if (!lastMatch) {
                break;
            }
        }
    }
    return found;
}

// ---- mouse, wheel, keys -------------------------------------------------------------------------

QAction* EqCurveEditor::runMenu(QMenu& menu, const QPoint& globalPosition) {
    return menu.exec(globalPosition);
}

void EqCurveEditor::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (event->button() == Qt::LeftButton) {
        if (m_readOnly || m_rightDrag) {
            return;
        }
        setFocus(Qt::MouseFocusReason);
        m_press = pos;
        m_leftDrag = true;
        m_moved = false;
        m_selected = hitTest(pos, kPickRadius, true, false);
        if (m_selected >= 0) {
            m_dragOffset = pos - markerPosition(m_selected);
            emit EqBandPicked(m_selected);
        } else if (m_rangePicking && m_axis.plot.contains(pos)) {
            m_rangeDrag = true;
            m_rangeAnchorHz = std::clamp(m_axis.hzAtX(pos.x()), 20.0, 20000.0);
        }
        update();
    } else if (event->button() == Qt::RightButton) {
        if (m_readOnly || m_leftDrag) {
            return;
        }
        m_press = pos;
        m_rightDrag = true;
        m_moved = false;
        m_selected = hitTest(pos, kHoverRadius, false, false);
        if (m_selected >= 0) {
            m_qDragX = pos.x();
            emit EqBandChanged(m_selected);
        }
        update();
    }
}

void EqCurveEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is not a press: it selects nothing and starts no drag,
    // and because no drag is active its release does nothing either.
    event->accept();
}

void EqCurveEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (event->buttons() == Qt::NoButton) {
        const int hover = hitTest(pos, kHoverRadius, true, true);
        if (hover != m_hover) {
            m_hover = hover;
            update();
        }
        return;
    }
    if (m_rangeDrag && m_leftDrag) {
        if (std::fabs(pos.x() - m_press.x()) > 2) {
            m_moved = true;
            const double hz = std::clamp(m_axis.hzAtX(pos.x()), 20.0, 20000.0);
            m_fitRange = {std::round(std::min(hz, m_rangeAnchorHz)),
                          std::round(std::max(hz, m_rangeAnchorHz))};
            update();
            emit fitRangeDragged(m_fitRange.first, m_fitRange.second);
        }
        return;
    }
    if (m_selected < 0) {
        return;
    }
    if (!m_moved && (m_leftDrag || m_rightDrag)) {
        if (std::fabs(pos.x() - m_press.x()) > 1 || std::fabs(pos.y() - m_press.y()) > 1) {
            m_moved = true;
        }
    }
    if (!m_moved) {
        return;
    }
    EqBand& b = at(m_selected);
    if (m_leftDrag) {
        b.frequencyHz = m_axis.hzAtX(pos.x());
        b.gainDb =
            HasGain(b.type) ? eqmath::RoundToTenth(m_axis.dbAtY(pos.y() - m_dragOffset.y())) : 0.0;
        clampBand(b);
        RecomputeBand(m_selected);
        update();
        emit EqBandChanged(m_selected);
    } else if (m_rightDrag) {
        const bool narrow = b.type >= 2 && b.type <= 5;
        const double k = narrow ? 80.0 : 12.0;
        b.q = std::clamp(b.q + (pos.x() - m_qDragX) / k, 0.1, narrow ? 2.0 : 30.0);
        m_qDragX = pos.x();
        RecomputeBand(m_selected);
        update();
        emit EqBandChanged(m_selected);
    }
}

void EqCurveEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_leftDrag) {
        m_leftDrag = false;
        if (m_rangeDrag) {
            m_rangeDrag = false;
            // A range narrower than the fit accepts (10 %) is a click, not a pick.
            if (m_moved && m_fitRange.first * 1.1 < m_fitRange.second) {
                emit fitRangePicked(m_fitRange.first, m_fitRange.second);
                return;
            }
        }
        if (m_selected < 0) {
            emit EqBlankClicked();
        } else if (m_moved) {
            emit EqBandChanged(m_selected);
        }
    } else if (event->button() == Qt::RightButton && m_rightDrag) {
        m_rightDrag = false;
        const QPoint global = event->globalPosition().toPoint();
        if (m_selected < 0) {
            showCopyPasteMenu(global);
        } else {
            emit EqBandChanged(m_selected);
            if (!m_moved) {
                showTypeMenu(global);
            }
        }
    }
}

void EqCurveEditor::showTypeMenu(const QPoint& globalPosition) {
    QMenu menu(this);
    for (int i = 0; i < 5; ++i) {
        QAction* action =
            menu.addAction(QString::fromUtf8(m_language == 0 ? kTypeMenuZh[i] : kTypeMenuEn[i]));
        action->setData(i + 1);
    }
    const int band = m_selected;
    QAction* chosen = runMenu(menu, globalPosition);
    if (chosen && validBand(band)) {
        ApplyMenuType(band, chosen->data().toInt());
        emit EqBandChanged(band);
    }
}

void EqCurveEditor::showCopyPasteMenu(const QPoint& globalPosition) {
    QMenu menu(this);
    QAction* copy =
        menu.addAction(m_language == 0 ? QStringLiteral("复制均衡") : QStringLiteral("Copy EQ"));
    copy->setData(0);
    QAction* paste =
        menu.addAction(m_language == 0 ? QStringLiteral("粘贴均衡") : QStringLiteral("Paste EQ"));
    paste->setData(1);
    QAction* chosen = runMenu(menu, globalPosition);
    if (chosen) {
        emit EqCopyPaste(chosen->data().toInt(), m_set);
    }
}

void EqCurveEditor::leaveEvent(QEvent*) {
    if (m_hover != -1) {
        m_hover = -1;
        update();
    }
}

void EqCurveEditor::wheelEvent(QWheelEvent* event) {
    if (!validBand(m_selected)) {
        event->accept();
        return;
    }
    EqBand& b = at(m_selected);
    if (!HasGain(b.type)) {
        event->ignore();  // the page may use it
        return;
    }
    event->accept();
    // One 0.1 dB step per notch; fractions of a notch from fine-grained wheels add up.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= steps * kWheelNotch;
    for (int i = 0; i < std::abs(steps); ++i) {
        b.gainDb = eqmath::RoundToTenth(b.gainDb + (steps > 0 ? 0.1 : -0.1));
        clampBand(b);
        RecomputeBand(m_selected);
        update();
        emit EqBandChanged(m_selected);
    }
}

void EqCurveEditor::keyPressEvent(QKeyEvent* event) {
    event->accept();  // the editor keeps every key while it has the focus
    if (!validBand(m_selected)) {
        return;
    }
    EqBand& b = at(m_selected);
    const bool fine = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const double f = b.frequencyHz;
            double step = f > 10000 ? 100 : f > 1000 ? 10 : f > 100 ? 5 : 2;
            if (fine) {
                step += 1;
            }
            b.frequencyHz += event->key() == Qt::Key_Right ? step : -step;
            break;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (HasGain(b.type)) {
                const double step = fine ? 0.1 : 0.2;
                b.gainDb =
                    eqmath::RoundToTenth(b.gainDb + (event->key() == Qt::Key_Up ? step : -step));
            }
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            b.q += fine ? 0.01 : 0.1;
            break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            b.q -= fine ? 0.01 : 0.1;
            break;
        default:
            return;
    }
    clampBand(b);
    b.q = std::clamp(b.q, 0.1, (b.type >= 2 && b.type <= 5) ? 2.0 : 30.0);
    RecomputeBand(m_selected);
    update();
    emit EqBandChanged(m_selected);
}

// ---- geometry and painting ----------------------------------------------------------------------

void EqCurveEditor::resizeEvent(QResizeEvent*) {
    layoutPlot();
    m_grid = QPixmap();
    for (int i = 0; i < m_count; ++i) {
        RecomputeBand(i);  // the curve's forced centre point depends on the plot width
    }
}

void EqCurveEditor::rebuildGrid() {
    const qreal dpr = devicePixelRatioF();
    m_grid = QPixmap(size() * dpr);
    m_grid.setDevicePixelRatio(dpr);
    m_grid.fill(QColor::fromRgba(kBackground));
    QPainter p(&m_grid);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF plot = m_axis.plot;

    // Title, right-aligned, its baseline just above the plot.
    p.setFont(SongFont(13));
    p.setPen(QColor(255, 230, 0));
    const QString title = SetTitle(m_set, m_language);
    const QFontMetricsF titleMetrics(p.font());
    p.drawText(QPointF(plot.right() - 2 - titleMetrics.horizontalAdvance(title), plot.top() - 1),
               title);

    const QFont labelFont = GridFont(8.4);
    p.setFont(labelFont);
    const QFontMetricsF fm(labelFont);
    const QPen gridPen(QColor::fromRgba(kGridLine), 1);
    for (double db : kGridDb) {
        const double y = std::round(m_axis.yAtDb(db)) + 0.5;
        p.setPen(gridPen);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        // The zero line carries negative zero, so its label reads "-0dB" like the others' signs.
        const QString text = QString::asprintf("%+-.0fdB", db);
        p.setPen(QColor::fromRgba(kGridText));
        p.drawText(QRectF(0, y - fm.height() / 2, plot.left() - 3, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
    for (double hz : kGridHz) {
        const double x = std::round(m_axis.xAtHz(hz)) + 0.5;
        p.setPen(gridPen);
        p.drawLine(QPointF(x, plot.top() + 1), QPointF(x, plot.bottom()));
    }
    p.setPen(QColor::fromRgba(kGridText));
    for (const auto& [text, rect] : hzLabelPlaces(fm)) {
        p.drawText(rect, Qt::AlignCenter, text);
    }
}

std::vector<std::pair<QString, QRectF>> EqCurveEditor::hzLabelPlaces(
    const QFontMetricsF& fm) const {
    // A narrow editor has no room for every label: the decades are placed first, the others
    // only where they keep a gap to their neighbours, so no two ever run into each other.
    constexpr double kLabelGap = 6;
    std::vector<std::pair<QString, QRectF>> places;
    const auto place = [&](const HzLabel& label) {
        const double x = m_axis.xAtHz(label.hz);
        const QString text = QString::fromLatin1(label.text);
        const double w = fm.horizontalAdvance(text);
        const double left = x - w / 2;
        const double right = x + w / 2;
        if (left < 0 || right > width()) {
            return;
        }
        for (const auto& [other, rect] : places) {
            if (left < rect.right() - 2 + kLabelGap && right > rect.left() + 2 - kLabelGap) {
                return;
            }
        }
        places.emplace_back(text, QRectF(left - 2, m_axis.plot.bottom() + 4, w + 4, fm.height()));
    };
    const auto isDecade = [](const HzLabel& label) {
        return label.hz == 100 || label.hz == 1000 || label.hz == 10000;
    };
    for (const HzLabel& label : kHzLabels) {
        if (isDecade(label)) {
            place(label);
        }
    }
    for (const HzLabel& label : kHzLabels) {
        if (!isDecade(label)) {
            place(label);
        }
    }
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
    return places;
}

void EqCurveEditor::updateMarkers() {
    for (int i = 0; i < m_count; ++i) {
        EqBand& b = at(i);
        b.markerX = m_axis.xAtHz(b.frequencyHz) - m_axis.plot.left();
        b.markerY = m_axis.yAtDb(b.gainDb) - m_axis.plot.top();
    }
}

void EqCurveEditor::paintEvent(QPaintEvent*) {
    if (m_grid.isNull() || m_grid.size() != size() * devicePixelRatioF()) {
        rebuildGrid();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_grid);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    updateMarkers();

    const QRectF plot = m_axis.plot;
    const double step = plot.width() / eqmath::kCurvePoints;

    p.save();
    p.setClipRect(plot.adjusted(0, 0, 1, 1));
    if (validBand(m_selected)) {
        const EqBand& b = band(m_selected);
        eqmath::BandCurve area = b.curve;
        for (int i = 0; i < b.linkCount; ++i) {
            if (validBand(b.links[i]) && band(b.links[i]).type != 0) {
                const EqBand& link = band(b.links[i]);
                for (int k = 0; k < eqmath::kCurvePoints; ++k) {
                    area[k] += link.curve[k];
                }
            }
        }
        // Deep stop bands lie far below the plot; holding them just under its edge keeps the
        // spline's tangents (and the fill) sane without changing anything visible.
        const double floorY = plot.bottom() + 20;
        QVector<QPointF> points;
        points.reserve(eqmath::kCurvePoints);
        for (int j = 1; j <= eqmath::kCurvePoints; ++j) {
            points.append({plot.left() + j * step, std::min(floorY, m_axis.yAtDb(area[j - 1]))});
        }
        QPointF first(plot.left(), m_axis.yAtDb(0));
        QPointF last(plot.left() + plot.width(), m_axis.yAtDb(0));
        if (IsPassType(b.type)) {
            first = {points.first().x(), floorY};
            last = {points.last().x(), floorY};
        }
        QPainterPath areaPath = CardinalSpline(points, 0.5, false);
        areaPath.lineTo(last);
        areaPath.lineTo(first);
        areaPath.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(BandColor(m_selected), 0x20));
        p.drawPath(areaPath);
    }

    if (m_rangePicking && m_fitRange.first > 0.0 && m_fitRange.second > m_fitRange.first) {
        const double x0 = std::clamp(m_axis.xAtHz(m_fitRange.first), plot.left(), plot.right());
        const double x1 = std::clamp(m_axis.xAtHz(m_fitRange.second), plot.left(), plot.right());
        const QRectF band(QPointF(x0, plot.top()), QPointF(x1, plot.bottom()));
        p.fillRect(band, QColor(120, 170, 255, 28));
        p.setPen(QPen(QColor(120, 170, 255, 140), 1, Qt::DotLine));
        p.drawLine(band.topLeft(), band.bottomLeft());
        p.drawLine(band.topRight(), band.bottomRight());
    }
    const eqmath::BandCurve sum = sumCurve();
    if (m_hasOverlay) {
        paintOverlay(p, sum);
    }
    QVector<QPointF> sumPoints;
    sumPoints.reserve(eqmath::kCurvePoints);
    for (int i = 0; i < eqmath::kCurvePoints; ++i) {
        sumPoints.append({plot.left() + i * step,
                          std::clamp(m_axis.yAtDb(sum[i]), plot.top() - 20, plot.bottom() + 20)});
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(kSumColor), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(CardinalSpline(sumPoints, 0.1, false));
    p.restore();

    paintMarkers(p);

    if (validBand(m_hover) && band(m_hover).visible) {
        paintLabels(p, band(m_hover));
    } else if (validBand(m_selected)) {
        paintLabels(p, band(m_selected));
        paintStatus(p, band(m_selected));
    }

    if (m_bypass) {
        p.setFont(HeiFont(72));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("BYPASS"));
    }
}

void EqCurveEditor::paintMarkers(QPainter& p) {
    const QRectF plot = m_axis.plot;
    const QFont numberFont = ArialFont(8);
    for (int i = 0; i < m_count; ++i) {
        const EqBand& b = band(i);
        if (b.type == 0 || !b.visible) {
            continue;
        }
        const QPointF c(plot.left() + b.markerX, plot.top() + b.markerY);
        const QColor color = BandColor(i);
        const bool selected = i == m_selected;
        const int fillAlpha = selected ? 0x50 : 0x25;
        if (b.type == 1) {
            p.setPen(QPen(withAlpha(color, 0x7F), 2));
            p.setBrush(Qt::NoBrush);
            const QRectF ring(c.x() - 9, c.y() - 9, 18, 18);
            p.drawArc(ring, 15 * 16, 150 * 16);
            p.drawArc(ring, 195 * 16, 150 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(color, fillAlpha));
            p.drawEllipse(c, 7, 7);
        } else {
            QPen pen(withAlpha(color, 0x7F), 1.5, Qt::DashLine);
            p.setPen(pen);
            p.setBrush(withAlpha(color, fillAlpha));
            p.drawRect(QRectF(c.x() - 7, c.y() - 7, 14, 14));
            if (selected) {
                p.setPen(QPen(QColor(255, 40, 40), 1.5, Qt::DashLine));
                p.drawLine(QPointF(c.x(), plot.top()), QPointF(c.x(), plot.bottom()));
            }
        }
        p.setFont(numberFont);
        p.setPen(color);
        p.drawText(QRectF(c.x() - 10, c.y() - 8, 20, 16), Qt::AlignCenter, QString::number(i + 1));
    }
}

void EqCurveEditor::paintLabels(QPainter& p, const EqBand& b) {
    const QPointF c(m_axis.plot.left() + b.markerX, m_axis.plot.top() + b.markerY);
    if (b.index == m_hover) {
        // The hovered band's number is drawn again on top, bright, so it reads over other markers.
        p.setFont(ArialFont(8, false, QFont::Bold));
        p.setPen(Qt::white);
        p.drawText(QRectF(c.x() - 10, c.y() - 8, 20, 16), Qt::AlignCenter,
                   QString::number(b.index + 1));
    }
    const QString values[3] = {QString::asprintf("%.0fHz", b.frequencyHz),
                               QString::asprintf("%+-.1fdB", b.gainDb),
                               QString::asprintf("%.2f", b.q)};
    const char* const names[3] = {"F:", "G:", "Q:"};
    const bool above = b.gainDb < -0.01;
    const double offsets[3] = {above ? -46.0 : 17.0, above ? -35.0 : 28.0, above ? -24.0 : 39.0};
    const QFont font = ArialFont(10, true);
    const QFontMetricsF fm(font);
    p.setFont(font);
    double widest = 0;
    for (const QString& v : values) {
        widest = std::max(widest, fm.horizontalAdvance(v));
    }
    // A dark plate behind the three lines keeps them readable over curves and grid.
    const double left = c.x() - (widest + 13) / 2;
    const QRectF plate(left - 4, c.y() + offsets[0] - 2, widest + 13 + 8, 3 * 11 + 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 10, 10, 0xB0));
    p.drawRoundedRect(plate, 3, 3);
    for (int i = 0; i < 3; ++i) {
        const double y = c.y() + offsets[i];
        p.setPen(QColor(180, 180, 180));
        p.drawText(QRectF(left, y, 13, 11), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(names[i]));
        p.setPen(QColor(16, 255, 16));
        p.drawText(QRectF(left + 13, y, widest + 4, 11), Qt::AlignLeft | Qt::AlignVCenter,
                   values[i]);
    }
}

void EqCurveEditor::paintStatus(QPainter& p, const EqBand& b) {
    const QString head =
        m_language == 0
            ? QString::asprintf("EQ号=%d    频率=%.0fHz    Q值=%.2f     增益=", b.index + 1,
                                b.frequencyHz, b.q)
            : QString::asprintf("Index=%d     Frequency=%.0fHz    Q=%.2f     Gain=", b.index + 1,
                                b.frequencyHz, b.q);
    const QString gain = QString::asprintf("%+-.1fdB ", b.gainDb);
    const double magnitude = std::fabs(b.gainDb);
    const QColor gainColor = magnitude <= 6.0   ? QColor(16, 255, 16)
                             : magnitude < 10.1 ? QColor(255, 230, 0)
                                                : QColor(255, 50, 50);
    const QFont font = SongFont(12);
    const QFontMetricsF fm(font);
    p.setFont(font);
    const double baseline = 3 + fm.ascent();
    p.setPen(QColor(16, 255, 16));
    p.drawText(QPointF(kInsetLeft, baseline), head);
    p.setPen(gainColor);
    p.drawText(QPointF(kInsetLeft + fm.horizontalAdvance(head), baseline), gain);
}

// ---- Measurement overlay ---------------------------------------------------------------------

void EqCurveEditor::setOverlay(const Overlay& overlay) {
    m_overlay = overlay;
    const size_t n = std::min(overlay.frequencyHz.size(), overlay.measuredDb.size());
    m_hasOverlay = n >= 2;
    const bool hasTarget = overlay.targetDb.size() >= n && n >= 2;
    // The mean over the fitting range: the measurement is drawn around it.
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (overlay.frequencyHz[i] >= overlay.f0 && overlay.frequencyHz[i] <= overlay.f1 &&
            std::isfinite(overlay.measuredDb[i])) {
            sum += overlay.measuredDb[i];
            ++count;
        }
    }
    const double mean = count > 0 ? sum / count : 0.0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < eqmath::kCurvePoints; ++k) {
        const double f =
            eqmath::kAxisMinHz * std::pow(eqmath::kAxisMaxHz / eqmath::kAxisMinHz,
                                          static_cast<double>(k) / eqmath::kCurvePoints);
        m_overlayMeasured[k] = nan;
        m_overlayTarget[k] = nan;
        if (!m_hasOverlay || f < overlay.frequencyHz.front() || f > overlay.frequencyHz[n - 1]) {
            continue;
        }
        const auto it =
            std::upper_bound(overlay.frequencyHz.begin(), overlay.frequencyHz.begin() + n, f);
        const size_t j = std::min(static_cast<size_t>(it - overlay.frequencyHz.begin()), n - 1);
        const size_t i = j - 1;
        const double t = std::log(f / overlay.frequencyHz[i]) /
                         std::log(overlay.frequencyHz[j] / overlay.frequencyHz[i]);
        m_overlayMeasured[k] = static_cast<float>(
            overlay.measuredDb[i] + (overlay.measuredDb[j] - overlay.measuredDb[i]) * t - mean);
        if (hasTarget) {
            m_overlayTarget[k] = static_cast<float>(
                overlay.targetDb[i] + (overlay.targetDb[j] - overlay.targetDb[i]) * t - mean);
        }
    }
    update();
}

void EqCurveEditor::clearOverlay() {
    m_hasOverlay = false;
    m_overlay = {};
    update();
}

void EqCurveEditor::setOverlayLayers(int layers) {
    m_overlayLayers = layers;
    update();
}

void EqCurveEditor::paintOverlay(QPainter& p, const eqmath::BandCurve& sum) {
    const QRectF plot = m_axis.plot;
    const double step = plot.width() / eqmath::kCurvePoints;
    // Runs of drawable points: the overlay is absent outside the measured range.
    auto draw = [&](auto valueAt, const QPen& pen) {
        QPainterPath path;
        bool open = false;
        for (int i = 0; i < eqmath::kCurvePoints; ++i) {
            const double v = valueAt(i);
            if (!std::isfinite(v)) {
                open = false;
                continue;
            }
            const QPointF point(plot.left() + i * step,
                                std::clamp(m_axis.yAtDb(v), plot.top() - 20, plot.bottom() + 20));
            if (open) {
                path.lineTo(point);
            } else {
                path.moveTo(point);
                open = true;
            }
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    const QColor measuredColor(150, 150, 150, 170);
    const QColor predictedColor(255, 170, 40, 230);
    const QColor targetColor(120, 220, 120, 200);
    if (m_overlayLayers & TargetLayer) {
        draw([&](int i) { return m_overlayTarget[i]; }, QPen(targetColor, 1.2, Qt::DashLine));
    }
    if (m_overlayLayers & MeasuredLayer) {
        draw([&](int i) { return m_overlayMeasured[i]; }, QPen(measuredColor, 1.0));
    }
    if (m_overlayLayers & PredictedLayer) {
        draw([&](int i) { return m_overlayMeasured[i] + sum[i]; }, QPen(predictedColor, 1.5));
    }
    // Legend, top left inside the plot, only for the layers shown.
    const bool zh = m_language == 0;
    struct Entry {
        int layer;
        QString text;
        QColor color;
        Qt::PenStyle style;
    };
    const Entry entries[] = {
        {MeasuredLayer,
         (zh ? QStringLiteral("测量: ") : QStringLiteral("Measured: ")) + m_overlay.name,
         measuredColor, Qt::SolidLine},
        {PredictedLayer, zh ? QStringLiteral("预测") : QStringLiteral("Predicted"), predictedColor,
         Qt::SolidLine},
        {TargetLayer, zh ? QStringLiteral("目标") : QStringLiteral("Target"), targetColor,
         Qt::DashLine},
    };
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    double y = plot.top() + 12;
    for (const Entry& e : entries) {
        if (!(m_overlayLayers & e.layer)) {
            continue;
        }
        p.setPen(QPen(e.color, 2, e.style));
        p.drawLine(QPointF(plot.left() + 6, y - 4), QPointF(plot.left() + 24, y - 4));
        p.setPen(QColor(200, 200, 200));
        p.drawText(QPointF(plot.left() + 28, y), e.text);
        y += 14;
    }
}

void EqCurveEditor::setRangePicking(bool on) {
    m_rangePicking = on;
    m_rangeDrag = m_rangeDrag && on;
    update();
}

void EqCurveEditor::setFitRange(double f0, double f1) {
    m_fitRange = {f0, f1};
    update();
}

void EqCurveEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1 &&
        event->mimeData()->urls().first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void EqCurveEditor::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) {
        event->acceptProposedAction();
        emit measurementDropped(urls.first().toLocalFile());
    }
}

}  // namespace dsptuner
