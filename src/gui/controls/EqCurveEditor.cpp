/*
 * Turns mouse, wheel and key input into edits of one EQ set's bands, held in memory. An edit
 * changes a band's fields, brings them into range, then calls RecomputeBand, which refreshes the
 * response curve and marker position that sumCurve and hitTest read. The gesture handlers then
 * emit a signal for the owner, while the setters called from outside change the same state
 * silently. Presses set the selection and drag flags that later moves, releases, wheel steps and
 * keys depend on. The plot rectangle must be laid out before curves are computed, because its
 * width goes into them.
 */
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

#include "core/model/EqSets.h"
#include "gui/controls/ControlFonts.h"
#include "gui/controls/PaintHelpers.h"

namespace dsptuner {

namespace {

// Qt reports wheel rotation in eighths of a degree, so one 15 degree notch of an ordinary mouse
// wheel is 120.
constexpr int kWheelNotch = 120;

// Plain RGB values without alpha; QColor::fromRgb makes them opaque. BandColor wraps round the
// table's length, so entries can be added or removed freely.
constexpr QRgb kBandColors[] = {
    0xFA64B4, 0xFF50FF, 0x5050FF, 0x50FF64, 0xFFFF64, 0xFF6464, 0xFFB414, 0xFF64B4, 0xB464FF,
    0x8CB4FF, 0x14B4FF, 0x50FFFF, 0x28FFA0, 0x145AFA, 0x50FFFF, 0xFFFF14, 0x5064FF, 0x14FF50,
    0x50FF28, 0xB4FF14, 0xFF50FF, 0x5078FA, 0xFAFAFA, 0xFA647B, 0x7B50FF, 0x50507B, 0x7BFF64,
    0xFF7B64, 0x7B6464, 0xFA647B, 0x7B50FF, 0x50507B, 0x7BFF64, 0xFF7B64, 0x7B6464};

// The order is fixed: showTypeMenu gives entry i the band type i + 1, so this table and the
// English one must both list types 1 to 5 in sequence.
const char* const kTypeMenuZh[] = {"参量(PEQ)", "低通(LP)", "高通(HP)", "低架(LS)", "高架(HS)"};
const char* const kTypeMenuEn[] = {"PEQ", "LP", "HP", "LS", "HS"};

}  // namespace

// ---- axis -------------------------------------------------------------------------------------

double EqAxis::xAtHz(double hz) const {
    return plot.left() + LogAxisX(hz, plot.width(), minHz, maxHz);
}

double EqAxis::hzAtX(double x) const {
    // A default-constructed axis has an empty rectangle; the lowest frequency is returned instead
    // of dividing by a zero width.
    if (plot.width() <= 0) {
        return minHz;
    }
    return LogAxisFrequency(x - plot.left(), plot.width(), minHz, maxHz);
}

double EqAxis::yAtDb(double db) const {
    // Pixel y grows downwards, so maxDb lies at the top edge. With the -15..15 dB range and a plot
    // 300 high, +5 dB gives (15 - 5) * 300 / 30 = 100 pixels below the top.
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
    // An unknown set has no bands. For SelectEqSet the result becomes m_count, the limit validBand
    // checks, so array entries beyond it are out of reach of the editing methods.
    return IsEqSet(set) ? kEqSets[static_cast<size_t>(set)].editedBands : 0;
}

QString EqCurveEditor::SetTitle(int set, int language) {
    if (!IsEqSet(set)) {
        return {};
    }
    const EqSetInfo& info = kEqSets[static_cast<size_t>(set)];
    // Language 0 is Chinese; any other value gives the English title.
    return QString::fromUtf8(language == 0 ? info.titleZh : info.titleEn);
}

double EqCurveEditor::DefaultFrequency(int set, int band) {
    if (!IsEqSet(set) || band < 0 || band >= BandCount(set)) {
        return 1000;
    }
    return kEqSets[static_cast<size_t>(set)].resetFrequencies[static_cast<size_t>(band)];
}

QColor EqCurveEditor::BandColor(int index) {
    constexpr int n = static_cast<int>(std::size(kBandColors));
    // The double modulo keeps negative indices inside the table: with 35 colours, -1 gives 34 and
    // 35 gives 0.
    return QColor::fromRgb(kBandColors[((index % n) + n) % n]);
}

// ---- construction and operations ---------------------------------------------------------------

EqCurveEditor::EqCurveEditor(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends no move events while no button is down, and the hover highlight
    // depends on those.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    for (int i = 0; i < kMaxBands; ++i) {
        m_bands[i].index = i;
    }
    // Must come before SelectEqSet, whose curves and marker positions are computed from the plot
    // rectangle.
    layoutPlot();
    SelectEqSet(0);
}

EqCurveEditor::~EqCurveEditor() = default;

void EqCurveEditor::layoutPlot() {
    const QRect r = rect();
    // Width and height stay at least 1 so the axis conversions have something to divide by in a
    // tiny widget. A 720 x 300 widget gives a 678 x 262 plot at (36, 18).
    m_axis.plot = QRectF(kInsetLeft, kInsetTop, std::max(1, r.width() - kInsetLeft - kInsetRight),
                         std::max(1, r.height() - kInsetTop - kInsetBottom));
}

// Switching sets discards the current band values and starts from defaults; nothing is carried
// over and no signal is sent. An unknown set leaves the editor as it was.
void EqCurveEditor::SelectEqSet(int set) {
    if (!IsEqSet(set)) {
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
    // In channel sets band 9 carries three further sections, bands 10 to 12. They get no marker of
    // their own and follow band 9's frequency.
    if (IsChannelSet(set)) {
        EqBand& carrier = at(kCrossoverBand);
        carrier.linkCount = 3;
        carrier.links = {kCrossoverBand + 1, kCrossoverBand + 2, kCrossoverBand + 3};
        for (int link : carrier.links) {
            at(link).visible = false;
        }
    }
    // Runs after the links are in place, so that recomputing band 9 also copies its frequency into
    // the linked sections, replacing their own defaults.
    for (int i = 0; i < m_count; ++i) {
        RecomputeBand(i);
    }
    m_grid = QPixmap();
    update();
}

// Applies the band's own limits to gain and frequency. Q is not covered, because its upper limit
// depends on the type; callers clamp it themselves.
void EqCurveEditor::clampBand(EqBand& b) const {
    b.gainDb = std::clamp(b.gainDb, b.gainMin, b.gainMax);
    b.frequencyHz = std::clamp(b.frequencyHz, b.frequencyMin, b.frequencyMax);
}

void EqCurveEditor::SetBandGain(int index, double gainDb) {
    if (!validBand(index)) {
        return;
    }
    EqBand& b = at(index);
    // Low- and high-pass bands have no gain, so whatever is passed in is stored as 0 for them.
    b.gainDb = IsPassType(b.type) ? 0.0 : std::clamp(gainDb, m_gainClampMin, m_gainClampMax);
    RecomputeBand(index);
    update();
}

void EqCurveEditor::SetBandQ(int index, double q) {
    // A Q of practically zero is ignored and the old value stays, whereas a small or negative one
    // is raised to 0.1.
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
    // Each type starts from its own default Q. Changing to peaking keeps the gain, changing to
    // types 2 to 5 resets it to 0, and other type numbers leave both gain and Q alone.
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

// Call this after any change to a band's type, gain, frequency or Q; otherwise its curve and
// marker stay stale. It neither clamps, repaints nor notifies.
void EqCurveEditor::RecomputeBand(int index) {
    if (!validBand(index)) {
        return;
    }
    EqBand& b = at(index);
    if (IsPassType(b.type)) {
        // Even pass types count as low-pass and odd ones as high-pass: 2 gives true, 3 and 7 give
        // false. Peaking and shelving types skip this, so the last side is remembered.
        b.lowPassSide = b.type == 2 || b.type % 2 == 0;
    }
    if (b.linkCount > 0) {
        for (int i = 0; i < b.linkCount; ++i) {
            if (validBand(b.links[i])) {
                EqBand& link = at(b.links[i]);
                // Linked sections share the carrier's frequency but keep their own type, gain and
                // Q. Changing the carrier therefore has to recompute their curves too.
                link.frequencyHz = b.frequencyHz;
                link.curve =
                    eqmath::ComputeBandCurve({link.type, link.gainDb, link.frequencyHz, link.q},
                                             m_axis.minHz, m_axis.maxHz, m_axis.plot.width());
            }
        }
    }
    b.curve = eqmath::ComputeBandCurve({b.type, b.gainDb, b.frequencyHz, b.q}, m_axis.minHz,
                                       m_axis.maxHz, m_axis.plot.width());
    // Stored relative to the plot's top left corner, as hitTest expects. Updating it here means a
    // hit test right after an edit does not have to wait for a repaint.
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
        // Slots without a valid link stay 0, so the result always has four entries.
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
    // The carrier's own type does not tell which slope it forms with its links, so all four
    // section types are matched together.
    const eqmath::SectionIdentity id = eqmath::IdentifySectionTypes(sectionTypes(index));
    return id.matched ? id.menuType : fallback;
}

void EqCurveEditor::ApplyMenuType(int index, int type) {
    if (!validBand(index) || type < 1 || type > 5) {
        return;
    }
    EqBand& b = at(index);
    // A band without links is a single filter and also gets the type's default Q. With links, the
    // type is spread over the sections: the first entry goes to the carrier, the rest to the links
    // in order, and Q is left alone.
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
    // RecomputeBand may just have derived the side from the parity of the new type; storing the
    // chosen side afterwards makes it win.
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
    // Calculated from the band's values in widget coordinates, unlike the stored marker position,
    // which is relative to the plot.
    return {m_axis.xAtHz(b.frequencyHz), m_axis.yAtDb(b.gainDb)};
}

eqmath::BandCurve EqCurveEditor::sumCurve() const {
    eqmath::BandCurve sum{};
    for (int i = 0; i < m_count; ++i) {
        const EqBand& b = band(i);
        // Type 0 marks an unused band. Visibility is not checked, because hidden linked sections
        // still shape the response, and neither is bypass.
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
    // Channel sets stop after band 9. A right press also searches invisible bands, so without this
    // limit it could pick a linked section instead of its carrier.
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
        // The target is a square, not a circle, and its edge is outside: with radius 10, an offset
        // of 9.9 in both directions hits and 10 in either misses.
        if (std::fabs(rel.x() - b.markerX) < radius && std::fabs(rel.y() - b.markerY) < radius) {
            found = i;
            // Where markers overlap, the lowest index wins unless lastMatch is set, in which case
            // the search runs on and the highest wins.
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
        // Only one button can drag at a time; pressing the other meanwhile is ignored, so the
        // selection cannot change in the middle of a gesture.
        if (m_readOnly || m_rightDrag) {
            return;
        }
        setFocus(Qt::MouseFocusReason);
        m_press = pos;
        m_leftDrag = true;
        m_moved = false;
        m_selected = hitTest(pos, kPickRadius, true, false);
        if (m_selected >= 0) {
            // Remembers where on the marker the press landed. The drag subtracts the vertical
            // part, so a marker grabbed 4 pixels below its centre does not jump in gain on the
            // first move.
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
        // Set even when no band was hit, because the release needs it to open the copy/paste menu.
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
            // Sorting against the anchor lets the drag go either way: starting at 1000 Hz and
            // moving left to 200 Hz gives 200..1000. Both ends are whole Hz.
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
    // A move of up to one pixel still counts as a click. Once set, the flag lasts until the next
    // press, and on release it decides whether a right click opens the type menu.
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
        // The pointer may leave the plot during a drag, so frequency and gain are brought back
        // into range before the curve is computed.
        clampBand(b);
        RecomputeBand(m_selected);
        update();
        emit EqBandChanged(m_selected);
    } else if (m_rightDrag) {
        // Types 2 to 5 have a Q range of only 0.1 to 2, so they move more slowly: 40 pixels add
        // 0.5, whereas on a peaking band 24 pixels add 2.
        const bool narrow = b.type >= 2 && b.type <= 5;
        const double k = narrow ? 80.0 : 12.0;
        b.q = std::clamp(b.q + (pos.x() - m_qDragX) / k, 0.1, narrow ? 2.0 : 30.0);
        // Each move counts only the distance since the previous one. After running into a limit, Q
        // therefore responds as soon as the pointer turns back.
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
                // Returning here keeps a completed pick from also being reported as a click on
                // blank space. A narrower one, such as 100..105 Hz, falls through and is reported
                // as such a click.
                return;
            }
        }
        if (m_selected < 0) {
            emit EqBlankClicked();
        } else if (m_moved) {
            emit EqBandChanged(m_selected);
        }
    } else if (event->button() == Qt::RightButton && m_rightDrag) {
        // Cleared before a menu opens, because the menu runs its own event loop and a drag flag
        // still set would make left presses be ignored.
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
    // Kept in a local because the selection or the set may change while the menu is open; the
    // index is checked again afterwards for the same reason.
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
    // Null means the menu was closed without a choice. The bands are not touched here; the owner
    // carries out the operation.
    if (chosen) {
        emit EqCopyPaste(chosen->data().toInt(), m_set);
    }
}

void EqCurveEditor::leaveEvent(QEvent*) {
    // No move events arrive once the pointer is outside, so the highlight has to be removed here.
    if (m_hover != -1) {
        m_hover = -1;
        update();
    }
}

void EqCurveEditor::wheelEvent(QWheelEvent* event) {
    // With nothing selected the event is still accepted, so it does not travel on to the parent
    // widget.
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
    // Integer division rounds towards zero, so both directions behave alike: 150 gives one step
    // with 30 left over, -150 gives one step down with -30 left over.
    const int steps = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= steps * kWheelNotch;
    for (int i = 0; i < std::abs(steps); ++i) {
        // Rounding after every step stops repeated additions of 0.1 from drifting away from exact
        // tenths. Each step sends its own notification, so three notches in one event send three.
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
            // Steps grow with frequency to suit the logarithmic axis. The bounds are exclusive:
            // exactly 1000 Hz moves by 5, just above it by 10.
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
        // Plus and Equal are treated alike, as are Minus and Underscore, so on keyboards where
        // each pair shares a key Shift makes no difference.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            b.q += fine ? 0.01 : 0.1;
            break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            b.q -= fine ? 0.01 : 0.1;
            break;
        default:
            // Other keys leave before the common tail, so they cause no recalculation and no
            // notification.
            return;
    }
    // The cases above add their steps without checking limits; gain, frequency and Q are all
    // brought back into range here before the curve is computed and the owner told.
    clampBand(b);
    b.q = std::clamp(b.q, 0.1, (b.type >= 2 && b.type <= 5) ? 2.0 : 30.0);
    RecomputeBand(m_selected);
    update();
    emit EqBandChanged(m_selected);
}

void EqCurveEditor::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only if the drag was accepted, so several files at once or a web address
    // are turned away here already.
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
