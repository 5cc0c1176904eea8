#pragma once

// The effect EQ page (page 421): one of the four seven-band equalisers of the microphone
// effects (reverb and echo EQ of microphone 1 and 2), with the curve editor, band list and band
// editor, a title naming the EQ and a back button to the microphone page.

#include "gui/app/HostedPage.h"

class QLabel;

namespace dsptuner {

class EqArea;
class PictureButton;
struct PageContext;

class EffectEqPage : public HostedPage {
    Q_OBJECT
public:
    EffectEqPage(PageContext& context, int argument, QWidget* parent);

    // Argument 0..3 -> EQ set 4, 5, 2, 3 and its bypass parameter.
    static int EqSetOf(int argument);
    static std::pair<int, int> BypassParamOf(int argument);
    static QString TitleOf(int argument, int language);

    // HostedPage
    int index() const override { return m_argument; }
    void setIndex(int index) override { SetArgument(index); }
    void reload() override { Reload(); }
    void revisit(int index) override {
        if (index != m_argument) {
            SetArgument(index);  // it reloads the page
        } else {
            Reload();
        }
    }
    void relabel() override { ApplyLanguage(); }
    bool eqBypassed() const override;
    void toggleEqBypass() override;
    void resetEq() override;

    void SetArgument(int argument);
    void Reload();
    void ApplyLanguage();
    // The back button: the microphone page with the subject it last showed.
    void goBack();

    EqArea* eqArea() const { return m_eqArea; }
    QLabel* title() const { return m_title; }
    PictureButton* backButton() const { return m_back; }

private:
    PageContext& m_context;
    int m_argument = 0;
    QLabel* m_title = nullptr;
    PictureButton* m_back = nullptr;
    EqArea* m_eqArea = nullptr;
};

}  // namespace dsptuner
