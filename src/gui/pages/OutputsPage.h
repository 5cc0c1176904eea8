#pragma once

// The speaker outputs page (385): the channel strip of all eight outputs (position, mute, phase),
// the three pair-link boxes, and the sends, delay, compressor and equaliser of the current
// channel. Every edit of the current channel's settings goes to its whole link set, so a linked
// pair never drifts apart; position, mute and phase act on their own column only.

#include <QPointer>
#include <array>
#include <vector>

#include "core/model/Outputs.h"
#include "gui/pages/OutputSections.h"
#include "gui/pages/OutputSidePage.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace dsptuner {

class EqArea;
class OutputNavigation;
struct PageContext;

class OutputsPage : public OutputSidePage {
    Q_OBJECT
public:
    OutputsPage(PageContext& context, int channel, QWidget* parent = nullptr);

    int index() const override { return m_channel; }
    void setIndex(int channel) override { SelectChannel(channel); }
    void reload() override { RefreshOutputPage(); }
    void revisit(int channel) override { SelectChannel(channel); }  // it refreshes the page
    void relabel() override;
    bool eqBypassed() const override;
    void toggleEqBypass() override;
    void resetEq() override;

    // `SelectChannel`: the page shows channel c and makes it the last output channel.
    void SelectChannel(int channel);
    void RefreshOutputPage();
    // `LinkPair`: run when a link box is clicked (its check state already changed).
    void LinkPair(PairLink pair);

    int channel() const { return m_channel; }
    // The channels an edit of this page reaches (the core's link set of the channel shown).
    std::vector<int> linkSet() const;

    // The controls, for tests.
    QComboBox* positionList(int k) const { return m_positions[static_cast<size_t>(k)]; }
    QCheckBox* muteBox(int k) const { return m_mutes[static_cast<size_t>(k)]; }
    QCheckBox* phaseBox(int k) const { return m_phases[static_cast<size_t>(k)]; }
    QCheckBox* linkBox(PairLink pair) const { return m_links[static_cast<size_t>(pair)]; }
    const SliderRow& sendRow(int i) const { return m_sends[static_cast<size_t>(i)]; }
    QCheckBox* delaySwitch() const { return m_delaySwitch; }
    QRadioButton* hfDelayRadio() const { return m_hfRadio; }
    QRadioButton* channelDelayRadio() const { return m_channelRadio; }
    const SliderRow& crossoverRow() const { return m_crossover; }
    const SliderRow& delayRow() const { return m_delay; }
    CompressorSection* compressor() const { return m_compressor; }
    EqArea* eqArea() const { return m_eqArea; }

private:
    void buildStrip(QWidget* host);
    void buildLower(QWidget* host);
    void applyDelayEnabling();
    void positionChosen(int column, int position);
    // The compare-and-offer step of a pair: true when the pair ends up equal (or had fewer than
    // two channels), false when the user said No.
    bool offerToEqualise(PairLink pair);
    void refillPositionLists();
    void writeBandToLinkSet(int band);

    int m_channel;
    bool m_languageBuilt = false;

    QLabel* m_title = nullptr;
    std::array<QLabel*, 8> m_columnTitles{};
    std::array<QComboBox*, 8> m_positions{};
    std::array<QCheckBox*, 8> m_mutes{};
    std::array<QCheckBox*, 8> m_phases{};
    std::array<QCheckBox*, 3> m_links{};
    QGroupBox* m_sendGroup = nullptr;
    std::array<SliderRow, 4> m_sends;
    QGroupBox* m_delayGroup = nullptr;
    QCheckBox* m_delaySwitch = nullptr;
    QRadioButton* m_hfRadio = nullptr;
    QRadioButton* m_channelRadio = nullptr;
    SliderRow m_crossover;
    SliderRow m_delay;
    CompressorSection* m_compressor = nullptr;
    EqArea* m_eqArea = nullptr;
};

}  // namespace dsptuner
