#pragma once

// The location page (334): a volume trim and a "Locate" box per output channel, and the room in
// which the listener and eight speaker sources are placed by field, spin or drag. Every placement
// becomes the level of the output channel that carries the source's speaker (`LocationLevel`,
// `SendLocationLevel`). The page keeps no state of its own: the model holds the room, the
// positions and the eight levels.

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <array>

#include "core/model/Encoding.h"
#include "gui/app/HostedPage.h"
#include "gui/pages/OutputSections.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace dsptuner {

class OutputNavigation;
class RoomPanel;
struct PageContext;

// A room size field with its spin arrows, 1..10, "%dm"; no number reads as 0 and so as 1.
class RoomSizeSpin : public QSpinBox {
    Q_OBJECT
public:
    explicit RoomSizeSpin(QWidget* parent = nullptr);
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

class LocationPage : public HostedPage {
    Q_OBJECT
public:
    explicit LocationPage(PageContext& context, QWidget* parent = nullptr);
    ~LocationPage() override;

    void reload() override { RefreshLocationPage(); }
    void relabel() override;

    void RefreshLocationPage();
    void RefreshLocation();
    void ApplyRoomSize();
    // Item 0 the listener, 1..8 the sources.
    void ApplyPosition(int item);
    void CentreListener();
    void ResetRoom();
    void PanelMoved(int item, double x, double y);

    OutputNavigation* navigation() const { return m_navigation; }
    RoomPanel* panel() const { return m_panel; }
    const SliderRow& trimRow(int channel) const { return m_trims[static_cast<size_t>(channel)]; }
    QCheckBox* locateBox(int channel) const { return m_locate[static_cast<size_t>(channel)]; }
    RoomSizeSpin* widthSpin() const { return m_width; }
    RoomSizeSpin* lengthSpin() const { return m_length; }
    NumberSpin* xSpin(int item) const { return m_x[static_cast<size_t>(item)]; }
    NumberSpin* ySpin(int item) const { return m_y[static_cast<size_t>(item)]; }
    QPushButton* modifyButton() const { return m_modify; }
    QPushButton* centreButton() const { return m_centre; }
    QPushButton* resetButton() const { return m_reset; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void locateClicked(int channel, bool ticked);
    void stopLocate();
    void showItem(int item, const LocationPoint& p);
    LocationValues location() const;

    PageContext& m_context;
    OutputNavigation* m_navigation = nullptr;
    QGroupBox* m_trimGroup = nullptr;
    std::array<SliderRow, 8> m_trims;
    std::array<QCheckBox*, 8> m_locate{};
    QGroupBox* m_roomGroup = nullptr;
    QLabel* m_widthLabel = nullptr;
    QLabel* m_lengthLabel = nullptr;
    RoomSizeSpin* m_width = nullptr;
    RoomSizeSpin* m_length = nullptr;
    QPushButton* m_modify = nullptr;
    std::array<QLabel*, 9> m_itemLabels{};
    std::array<NumberSpin*, 9> m_x{};
    std::array<NumberSpin*, 9> m_y{};
    QPushButton* m_centre = nullptr;
    QPushButton* m_reset = nullptr;
    RoomPanel* m_panel = nullptr;
    bool m_locating = false;
};

}  // namespace dsptuner
