#pragma once

// The microphone and effects page (page 313). One page serves three subjects: 0 microphone 1,
// 1 microphone 2, 2 music. It carries the input modes, noise gates and volumes of the two
// microphone inputs, the level meters and the decoded music format, the reverb and echo
// parameters of the chosen microphone in a list with one value slider, the echo type, two
// previews of the microphone's reverb and echo EQs (a click opens the effect EQ page) and the
// EQ area of the subject. Every control writes at once through the core's write operations.

#include <QColor>
#include <QTimer>
#include <array>

#include "gui/app/HostedPage.h"

class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;

namespace dsptuner {

class EqArea;
class EqPreview;
class LedMeter;
class PictureButton;
class PictureSlider;
struct PageContext;

class MicEffectsPage : public HostedPage {
    Q_OBJECT
public:
    static constexpr int kSubjectMic1 = 0;
    static constexpr int kSubjectMic2 = 1;
    static constexpr int kSubjectMusic = 2;
    static constexpr int kEffectRows = 9;
    static constexpr int kShiftRow = 8;
    static constexpr int kMeterCount = 6;
    static constexpr int kMeterMaximum = 60;
    static constexpr int kLevelPollMs = 300;
    static constexpr int kPeakDecayMs = 50;

    MicEffectsPage(PageContext& context, int argument, QWidget* parent);
    ~MicEffectsPage() override;

    // HostedPage
    int index() const override { return m_argument; }
    void setIndex(int index) override;
    void reload() override { Refresh(); }
    void relabel() override { ApplyLanguage(); }
    bool eqBypassed() const override;
    void toggleEqBypass() override;
    void resetEq() override;

    // Switches the subject (the subject buttons), remembers it application-wide and refreshes.
    void SetArgument(int argument);
    void Refresh();
    void ApplyLanguage();

    // Row handling of the parameter list.
    void selectRow(int row);
    int selectedRow() const { return m_row; }
    // Moves the value slider by `delta` and writes, as a key or wheel step does.
    void stepValue(int delta);
    // The value of a row as the list shows it (empty for the music subject).
    QString rowValueText(int row) const;
    static QString RowName(int row, int language);

    // One turn of the level timer: meters and the music format from the latest status block.
    void pollLevels();
    int meterValue(int meter) const { return m_meterValues.at(static_cast<size_t>(meter)); }

    // The pieces, for tests.
    EqArea* eqArea() const { return m_eqArea; }
    QTableWidget* parameterList() const { return m_list; }
    PictureSlider* valueSlider() const { return m_valueSlider; }
    QLineEdit* valueText() const { return m_valueText; }
    QLabel* parameterName() const { return m_paramName; }
    QLabel* formatText() const { return m_format; }
    PictureSlider* noiseGateSlider(int input) const { return m_gateSliders.at(input); }
    PictureSlider* volumeSlider(int input) const { return m_volumeSliders.at(input); }
    QLabel* noiseGateText(int input) const { return m_gateTexts.at(input); }
    QLabel* volumeText(int input) const { return m_volumeTexts.at(input); }
    QRadioButton* modeButton(int input, int mode) const {
        return m_modeButtons.at(static_cast<size_t>(2 * input + mode));
    }
    QRadioButton* echoTypeButton(int type) const { return m_echoType.at(type); }
    EqPreview* reverbPreview() const { return m_reverbPreview; }
    EqPreview* echoPreview() const { return m_echoPreview; }
    PictureButton* subjectButton(int argument) const { return m_subjectButtons.at(argument); }
    LedMeter* meter(int meter) const { return m_meters.at(static_cast<size_t>(meter)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The view keeps the page while others are shown: its meters are fed only while it shows.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildInputs(QWidget* parent, QGridLayout* grid);
    void buildEffects(QWidget* parent, QHBoxLayout* row);
    void writeRow(int row, int value);
    void writeMode(int input, int mode);
    void refreshRowTexts();
    void refreshValueControls();
    void refreshPreviews();
    void loadPreview(EqPreview* preview, int set, int bypassGroup, int bypassParam);
    bool effectsEnabled() const { return m_argument != kSubjectMusic; }
    int microphone() const { return m_argument == kSubjectMic1 ? 0 : 1; }
    int eqSet() const;
    std::pair<int, int> bypassParam() const;
    int rowValue(int row) const;
    bool listHasStepFocus() const;

    PageContext& m_context;
    int m_argument = 0;
    int m_row = 0;

    std::array<PictureButton*, 3> m_subjectButtons{};
    std::array<QLabel*, 2> m_inputCaptions{};
    std::array<QRadioButton*, 4> m_modeButtons{};
    std::array<QButtonGroup*, 2> m_modeGroups{};
    std::array<QLabel*, 2> m_gateCaptions{};
    std::array<QLabel*, 2> m_volumeCaptions{};
    std::array<PictureSlider*, 2> m_gateSliders{};
    std::array<PictureSlider*, 2> m_volumeSliders{};
    std::array<QLabel*, 2> m_gateTexts{};
    std::array<QLabel*, 2> m_volumeTexts{};
    std::array<LedMeter*, kMeterCount> m_meters{};
    std::array<QLabel*, kMeterCount> m_meterCaptions{};
    std::array<int, kMeterCount> m_meterValues{};
    QLabel* m_formatCaption = nullptr;
    QLabel* m_format = nullptr;
    QGroupBox* m_inputGroup = nullptr;
    QGroupBox* m_meterGroup = nullptr;
    QGroupBox* m_effectGroup = nullptr;

    QTableWidget* m_list = nullptr;
    QLabel* m_paramName = nullptr;
    PictureSlider* m_valueSlider = nullptr;
    QLineEdit* m_valueText = nullptr;
    QLabel* m_reverbCaption = nullptr;
    QLabel* m_echoCaption = nullptr;
    EqPreview* m_reverbPreview = nullptr;
    EqPreview* m_echoPreview = nullptr;
    QLabel* m_echoTypeCaption = nullptr;
    std::array<QRadioButton*, 2> m_echoType{};
    QButtonGroup* m_echoTypeGroup = nullptr;

    EqArea* m_eqArea = nullptr;
    QTimer m_levelTimer;
    bool m_refreshing = false;
    QColor m_listColour;  // the parameter list's text colour its style sheet was made for
};

}  // namespace dsptuner
