#pragma once

// Pieces every output-side page shares: a labelled slider row (caption, slider, value text), the
// compressor section (switch and four sliders), the page colours, and the reading helpers the
// pages use to take values from the model under its lock.

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QString>
#include <array>
#include <functional>

#include "core/model/Encoding.h"
#include "core/model/Outputs.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/PageKit.h"

class QCheckBox;
class QGridLayout;
class QLabel;

namespace dsptuner {

class AppSettings;
class Device;
class Language;
class PictureSlider;
struct PageContext;

// Control ids the output-side pages share (the language table and the tests key on them).
inline constexpr int kSendSliderFirstId = 1041;        // 1041..1044: Direct, Reverb, Echo, Music
inline constexpr int kCompressorSliderFirstId = 1015;  // threshold, ratio, attack, release

// A caption, a horizontal slider and the slider's value text, on one row of a grid.
struct SliderRow {
    QLabel* caption = nullptr;
    PictureSlider* slider = nullptr;
    QLabel* value = nullptr;

    // Caption, accessible names and the value text.
    void setCaption(const QString& text);
    void setValueText(const QString& text);
};
SliderRow AddSliderRow(QGridLayout* grid, int row, int minimum, int maximum, QWidget* parent);

// The compressor of one output: "压限启用" and threshold, ratio, attack and release sliders.
// It only shows values and reports the user's moves; the page decides what to write.
class CompressorSection : public QGroupBox {
    Q_OBJECT
public:
    explicit CompressorSection(QWidget* parent = nullptr);

    void relabel(const Language& language);
    // Slider positions from stored values (rounded, never truncated), the labels, the switch.
    void setValues(const CompressorSettings& stored, bool on);
    // The value text of one slider position.
    static QString ValueText(CompressorControl control, int position);

    QCheckBox* switchBox() const { return m_switch; }
    PictureSlider* slider(CompressorControl control) const {
        return m_rows[static_cast<size_t>(control)].slider;
    }
    QLabel* valueLabel(CompressorControl control) const {
        return m_rows[static_cast<size_t>(control)].value;
    }

signals:
    void switchClicked(bool on);
    void moved(dsptuner::CompressorControl control, int position);

private:
    QCheckBox* m_switch;
    std::array<SliderRow, 4> m_rows;
};

// A number field with its spin arrows (a coordinate, a delay): the value shown with a printf
// format ("%+.1fm", "%.1fms"), one decimal. Any text is accepted; what does not start with a
// finite number reads as 0 and is then clamped to the range, so NaN never gets through.
class NumberSpin : public QDoubleSpinBox {
    Q_OBJECT
public:
    NumberSpin(const char* format, QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    const char* m_format;
};

// The compressor of output `index` (0..7, 8 the recording output), under the mirror lock.
CompressorSettings ModelCompressor(Device& device, int index);
// The pair-link flags live with the device model; the settings keep them between runs, so a
// change is stored in both and the device is loaded from the settings once, at start.
PairLinkFlags SettingsPairLinks(const AppSettings& settings);
PairLinkFlags StoredPairLinks(PageContext& context);
void StorePairLinks(PageContext& context, const PairLinkFlags& flags);

// The speaker position names (code 0..7) in the current language; empty for another code.
QString PositionName(int position, const Language& language);
// "通道%d" / "CH %d" of channel index 0..7.
QString ChannelName(int channel, const Language& language);

// One band record of the EQ memory, for an EqArea's read hook.
EqBandValues ReadBandFromModel(Device& device, int set, int band);

}  // namespace dsptuner
