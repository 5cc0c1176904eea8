/*
 * Builds the trim sliders, locate boxes and room controls, and moves values between them and the
 * device model. An edit is clamped or rounded, stored in the model under the mirror lock and then
 * written to the device; a placement also sends the channel levels that depend on it. Refreshing
 * runs the other way, from a copy of the model into the controls, with signals blocked where a
 * change would otherwise count as an edit. At most one box is ticked, and m_locating records that
 * a locate is on, so that leaving the page can end it.
 */
#include "gui/pages/LocationPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>

#include "core/Device.h"
#include "core/model/Location.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/controls/PictureSlider.h"
#include "gui/controls/RoomPanel.h"
#include "gui/pages/OutputNavigation.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

namespace {
constexpr int kNoDeviceNoticeMs = 1100;
// The ids jump from 1236 to 1240, so they need a table; the trim sliders can simply count up from
// 1041.
constexpr int kLocateIds[8] = {1231, 1232, 1233, 1234, 1235, 1236, 1240, 1241};
}  // namespace

RoomSizeSpin::RoomSizeSpin(QWidget* parent) : QSpinBox(parent) {
    setRange(kMinRoomM, kMaxRoomM);
    // With tracking off, typing "10" reports one change when the entry is finished, rather than
    // applying a room of 1 m on the first digit.
    setKeyboardTracking(false);
}

QString RoomSizeSpin::textFromValue(int value) const {
    return QString::asprintf("%dm", value);
}

// Out-of-range entries are pulled to the nearest limit: "12m" reads as 12 and becomes 10.
int RoomSizeSpin::valueFromText(const QString& text) const {
    return ClampRoomSize(SaturatingInt(LeadingNumber(text)));
}

// No keystroke is refused, whatever the text; valueFromText() brings the result into range
// afterwards.
QValidator::State RoomSizeSpin::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

// Controls are built and wired first and relabel() comes last, because it touches nearly all of
// them and ends by loading the model values.
LocationPage::LocationPage(PageContext& context, QWidget* parent)
    : HostedPage(kPageLocation, parent), m_context(context) {
    setObjectName(QStringLiteral("locationPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageBackground);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    m_navigation = new OutputNavigation(context, kPageLocation, this);
    layout->addWidget(m_navigation);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    layout->addLayout(row, 1);

    m_trimGroup = new QGroupBox(this);
    auto* trims = new QGridLayout(m_trimGroup);
    trims->setContentsMargins(6, 2, 6, 2);
    trims->setVerticalSpacing(2);
    for (int c = 0; c < 8; ++c) {
        const auto i = static_cast<size_t>(c);
        m_trims[i] = AddSliderRow(trims, c, 0, 500, m_trimGroup);
        m_trims[i].slider->setControlId(1041 + c);
        m_locate[i] = new QCheckBox(m_trimGroup);
        m_locate[i]->setObjectName(QStringLiteral("locate%1").arg(c));
        SetControlId(m_locate[i], kLocateIds[c]);
        trims->addWidget(m_locate[i], c, 3);
        connect(m_trims[i].slider, &PictureSlider::SliderMoved, this, [this, c](int, int p) {
            m_trims[static_cast<size_t>(c)].setValueText(QString::asprintf("%d%%", p));
            SetParam(m_context.device, OutputGroup(c), outparam::kTrim, p);
        });
        // clicked comes from the user and not from setChecked(), so the code can tick and untick
        // boxes without re-entering locateClicked().
        connect(m_locate[i], &QCheckBox::clicked, this,
                [this, c](bool ticked) { locateClicked(c, ticked); });
    }
    trims->setColumnStretch(1, 1);
    // Channels fill rows 0 to 7; the empty row 8 takes the spare height and keeps them together at
    // the top.
    trims->setRowStretch(8, 1);
    m_trimGroup->setFixedWidth(360);
    row->addWidget(m_trimGroup);

    m_roomGroup = new QGroupBox(this);
    auto* room = new QGridLayout(m_roomGroup);
    room->setContentsMargins(6, 2, 6, 2);
    room->setVerticalSpacing(2);
    m_widthLabel = new QLabel(m_roomGroup);
    m_lengthLabel = new QLabel(m_roomGroup);
    m_width = new RoomSizeSpin(m_roomGroup);
    m_width->setObjectName(QStringLiteral("roomWidth"));
    m_length = new RoomSizeSpin(m_roomGroup);
    m_length->setObjectName(QStringLiteral("roomLength"));
    m_modify = new QPushButton(m_roomGroup);
    SetControlId(m_modify, 1239);
    auto* size = new QHBoxLayout;
    size->addWidget(m_widthLabel);
    size->addWidget(m_width);
    size->addWidget(m_lengthLabel);
    size->addWidget(m_length);
    size->addWidget(m_modify);
    room->addLayout(size, 0, 0, 1, 3);
    for (int item = 0; item < RoomPanel::kItemCount; ++item) {
        const auto i = static_cast<size_t>(item);
        m_itemLabels[i] = new QLabel(m_roomGroup);
        m_x[i] = new NumberSpin("%+.1fm", m_roomGroup);
        m_y[i] = new NumberSpin("%+.1fm", m_roomGroup);
        for (NumberSpin* spin : {m_x[i], m_y[i]}) {
            // This is the widest range of any room; ApplyPosition() narrows an entry to the
            // current one. The range is set before the signal is connected, so setting it cannot
            // trigger a write while the page is half built.
            spin->setRange(-kMaxCoordinateM, kMaxCoordinateM);
            spin->setMinimumWidth(74);
            connect(spin, &NumberSpin::valueChanged, this, [this, item] { ApplyPosition(item); });
        }
        m_x[i]->setObjectName(QStringLiteral("x%1").arg(item));
        m_y[i]->setObjectName(QStringLiteral("y%1").arg(item));
        room->addWidget(m_itemLabels[i], item + 1, 0);
        room->addWidget(m_x[i], item + 1, 1);
        room->addWidget(m_y[i], item + 1, 2);
    }
    m_centre = new QPushButton(m_roomGroup);
    SetControlId(m_centre, 1238);
    m_reset = new QPushButton(m_roomGroup);
    SetControlId(m_reset, 1216);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_centre);
    buttons->addWidget(m_reset);
    room->addLayout(buttons, RoomPanel::kItemCount + 1, 0, 1, 3);
    room->setRowStretch(RoomPanel::kItemCount + 2, 1);
    row->addWidget(m_roomGroup);

    m_panel = new RoomPanel(this);
    row->addWidget(m_panel, 1);

    connect(m_width, &RoomSizeSpin::valueChanged, this, &LocationPage::ApplyRoomSize);
    connect(m_length, &RoomSizeSpin::valueChanged, this, &LocationPage::ApplyRoomSize);
    // interpretText() commits digits still being typed, which may already apply the size through
    // valueChanged. The explicit call then writes the block even when neither number changed.
    connect(m_modify, &QPushButton::clicked, this, [this] {
        m_width->interpretText();
        m_length->interpretText();
        ApplyRoomSize();
    });
    connect(m_centre, &QPushButton::clicked, this, &LocationPage::CentreListener);
    connect(m_reset, &QPushButton::clicked, this, &LocationPage::ResetRoom);
    // Press and drag share one handler, so a press is stored even if no movement follows.
    connect(m_panel, &RoomPanel::itemPressed, this, &LocationPage::PanelMoved);
    connect(m_panel, &RoomPanel::itemDragged, this, &LocationPage::PanelMoved);

    relabel();
}

// Ends a locate that is still on. The boxes are child widgets, deleted later by the base
// destructor, so stopLocate() can still untick them here.
LocationPage::~LocationPage() {
    stopLocate();
}

void LocationPage::relabel() {
    const Language& language = m_context.language;
    m_navigation->relabel();
    m_trimGroup->setTitle(language.pick("音量微调", "Volume trim"));
    m_roomGroup->setTitle(language.pick("声场定位", "Location"));
    for (int c = 0; c < 8; ++c) {
        m_locate[static_cast<size_t>(c)]->setText(language.pick("定位", "Locate"));
        m_locate[static_cast<size_t>(c)]->setAccessibleName(
            ChannelName(c, language) + QLatin1Char(' ') + language.pick("定位", "Locate"));
    }
    m_widthLabel->setText(language.pick("宽", "Width"));
    m_lengthLabel->setText(language.pick("长", "Length"));
    m_width->setAccessibleName(language.pick("房间宽度", "Room width"));
    m_length->setAccessibleName(language.pick("房间长度", "Room length"));
    m_modify->setText(language.pick("立即修改", "Modify"));
    m_centre->setText(language.pick("居中", "Center"));
    m_reset->setText(language.pick("复位", "Reset"));
    static const char* const zh[8] = {"前置左", "中置",     "前置右",   "后环绕左",
                                      "超低",   "后环绕右", "侧环绕左", "侧环绕右"};
    static const char* const en[8] = {"Front L", "Centre", "Front R", "Back L",
                                      "Sub",     "Back R", "Side L",  "Side R"};
    for (int item = 0; item < RoomPanel::kItemCount; ++item) {
        // Item 0 is the listener and item n takes name n - 1: item 5 reads index 4, "Sub". The
        // order must match that of the model's sources.
        const QString name = item == 0 ? language.pick("听众", "Listener")
                                       : language.pick(zh[item - 1], en[item - 1]);
        m_itemLabels[static_cast<size_t>(item)]->setText(name);
        m_x[static_cast<size_t>(item)]->setAccessibleName(name + QStringLiteral(" X"));
        m_y[static_cast<size_t>(item)]->setAccessibleName(name + QStringLiteral(" Y"));
    }
    for (QPushButton* b : {m_modify, m_centre, m_reset}) {
        b->setAccessibleName(b->text());
    }
    m_panel->setLanguage(language.index());
    m_panel->setAccessibleName(language.pick("房间", "Room"));
    // The trim captions contain channel and position names in the current language, and they are
    // composed in the refresh.
    RefreshLocationPage();
}

// Returns a corrected copy and leaves the model as it is, so callers can use the values without
// holding the lock.
LocationValues LocationPage::location() const {
    std::lock_guard lock(m_context.device.mirrorMutex);
    return SanitisedLocation(m_context.device.mirrors.model.location);
}

void LocationPage::RefreshLocationPage() {
    Device& device = m_context.device;
    m_navigation->setCurrent(-1);
    int locateCode = kLocateNothing;
    std::array<int, 8> positions{};
    {
        // The locate code and the eight positions are taken under one lock so that they belong
        // together. The scope closes before ModelValue() is called below, which does its own
        // locking.
        std::lock_guard lock(device.mirrorMutex);
        locateCode = device.mirrors.model.eq[kLocateCodeOffset];
        for (int c = 0; c < 8; ++c) {
            positions[static_cast<size_t>(c)] = ChannelPosition(device.mirrors.model, c);
        }
    }
    const bool connected = m_context.isConnected && m_context.isConnected();
    int located = -1;
    for (int c = 0; c < 8; ++c) {
        // The first match wins: if channels 2 and 5 carry the same position, only box 2 is ticked.
        // Without a connection or a valid code no box is.
        if (connected && located < 0 && ValidPosition(locateCode) &&
            positions[static_cast<size_t>(c)] == locateCode) {
            located = c;
        }
    }
    for (int c = 0; c < 8; ++c) {
        const auto i = static_cast<size_t>(c);
        m_locate[i]->setChecked(c == located);
        const int trim =
            std::clamp(SaturatingInt(ModelValue(device, OutputGroup(c), outparam::kTrim)), 0, 500);
        m_trims[i].slider->setPosition(trim);
        m_trims[i].setValueText(QString::asprintf("%d%%", trim));
        const QString position = PositionName(positions[i], m_context.language);
        m_trims[i].setCaption(
            ChannelName(c, m_context.language) +
            (position.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(position)));
    }
    // Taken from the model rather than from a click, so a locate that was already on when the page
    // loaded is also ended on leaving.
    m_locating = located >= 0;
    RefreshLocation();
}

void LocationPage::showItem(int item, const LocationPoint& p) {
    // Unblocked, setting x would run ApplyPosition() with the new x and the old y and write that
    // mixed point to the device.
    const QSignalBlocker bx(m_x[static_cast<size_t>(item)]);
    const QSignalBlocker by(m_y[static_cast<size_t>(item)]);
    m_x[static_cast<size_t>(item)]->setValue(p.x);
    m_y[static_cast<size_t>(item)]->setValue(p.y);
    m_panel->SetItemPosition(item, p);
}

void LocationPage::RefreshLocation() {
    const LocationValues loc = location();
    {
        // Unblocked, the new width would run ApplyRoomSize() together with the old length and
        // overwrite the model just read.
        const QSignalBlocker bw(m_width);
        const QSignalBlocker bl(m_length);
        m_width->setValue(loc.roomWidthM);
        m_length->setValue(loc.roomLengthM);
    }
    m_panel->SetRoomSize(loc.roomWidthM, loc.roomLengthM);
    showItem(0, loc.listener);
    for (size_t j = 0; j < kLocationSourceCount; ++j) {
        showItem(static_cast<int>(j) + 1, loc.sources[j]);
    }
}

void LocationPage::ApplyRoomSize() {
    const int w = ClampRoomSize(m_width->value());
    const int l = ClampRoomSize(m_length->value());
    m_panel->SetRoomSize(w, l);
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        LocationValues& loc = m_context.device.mirrors.model.location;
        // The whole block is written, so its other fields are brought into range too before the
        // two sizes are replaced. No level is sent, because a level depends on the listener and
        // source points and not on the room size.
        loc = SanitisedLocation(loc);
        loc.roomWidthM = w;
        loc.roomLengthM = l;
    }
    // Coordinates already placed are not moved into a smaller room: they stay until edited.
    WriteLocationBlock(m_context.device);
}

void LocationPage::ApplyPosition(int item) {
    if (item < 0 || item >= RoomPanel::kItemCount) {
        return;
    }
    const int w = ClampRoomSize(m_width->value());
    const int l = ClampRoomSize(m_length->value());
    const LocationPoint p{ClampCoordinate(m_x[static_cast<size_t>(item)]->value(), w),
                          ClampCoordinate(m_y[static_cast<size_t>(item)]->value(), l)};
    // The panel has to be moved here, since PanelMoved() updates the number fields but not the
    // panel. x is limited by the width and y by the length.
    showItem(item, p);
    PanelMoved(item, p.x, p.y);
}

void LocationPage::PanelMoved(int item, double x, double y) {
    if (item < 0 || item >= RoomPanel::kItemCount) {
        return;
    }
    // The fields show one decimal, so the model stores the same: a drag to 1.26 is kept as 1.3 and
    // shown as "+1.3m".
    const LocationPoint p{RoundTenths(x), RoundTenths(y)};
    LocationValues loc;
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        LocationValues& model = m_context.device.mirrors.model.location;
        model = SanitisedLocation(model);
        if (item == 0) {
            model.listener = p;
        } else {
            model.sources[static_cast<size_t>(item - 1)] = p;
        }
        loc = model;
    }
    WriteLocationBlock(m_context.device);
    // Moving the listener changes its relation to all the sources, so all levels go out. Moving a
    // source affects its own level alone; item 3 sends source 2.
    if (item == 0) {
        SendAllLocationLevels(m_context.device);
    } else {
        SendLocationLevel(m_context.device,
                          LocationLevel(loc.listener, loc.sources[static_cast<size_t>(item - 1)]),
                          item - 1);
    }
    // Without the blockers these updates would enter ApplyPosition() and write the same move
    // again.
    const QSignalBlocker bx(m_x[static_cast<size_t>(item)]);
    const QSignalBlocker by(m_y[static_cast<size_t>(item)]);
    m_x[static_cast<size_t>(item)]->setValue(p.x);
    m_y[static_cast<size_t>(item)]->setValue(p.y);
}

void LocationPage::CentreListener() {
    showItem(0, {0.0, 0.0});
    PanelMoved(0, 0.0, 0.0);
}

void LocationPage::ResetRoom() {
    ResetLocation(m_context.device);
    RefreshLocation();
}

void LocationPage::locateClicked(int channel, bool ticked) {
    QCheckBox* box = m_locate[static_cast<size_t>(channel)];
    // Unticking clears the locate code and is not subject to the connection test below.
    if (!ticked) {
        SetLocate(m_context.device, kLocateNothing);
        for (QCheckBox* b : m_locate) {
            b->setChecked(false);
        }
        m_locating = false;
        return;
    }
    if (!m_context.isConnected || !m_context.isConnected()) {
        // Qt has already ticked the box when clicked arrives, so a refusal must undo it. The other
        // boxes and m_locating stay untouched.
        box->setChecked(false);
        m_context.notices.ShowNotice(
            m_context.language.pick("请先连接设备!", "Please connect device!"), kNoDeviceNoticeMs);
        return;
    }
    int position;
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        position = ChannelPosition(m_context.device.mirrors.model, channel);
    }
    // A channel without a valid position cannot be located; the tick is taken back without a
    // notice, and a locate on another channel continues.
    if (!ValidPosition(position)) {
        box->setChecked(false);
        return;
    }
    SetLocate(m_context.device, position);
    // The boxes are not in an exclusive group, so the others are unticked here.
    for (QCheckBox* b : m_locate) {
        b->setChecked(b == box);
    }
    m_locating = true;
}

void LocationPage::stopLocate() {
    // Makes repeated calls harmless: a hide followed by destruction writes the code once, and a
    // page with no locate on writes nothing.
    if (!m_locating) {
        return;
    }
    m_locating = false;
    SetLocate(m_context.device, kLocateNothing);
    for (QCheckBox* b : m_locate) {
        b->setChecked(false);
    }
}

void LocationPage::hideEvent(QHideEvent* event) {
    HostedPage::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and leaves the
    // locate on. A hide by the program, such as a page change, ends it.
    if (!event->spontaneous()) {
        stopLocate();
    }
}

}  // namespace dsptuner
