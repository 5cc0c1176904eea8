#pragma once

// A processing page shown by the main view. Each page of the processing subsystem derives from
// it; until a page is built, the view shows an `EmptyPage` of that id.

#include <QWidget>
#include <functional>

namespace dsptuner {

// Page ids of the main view.
inline constexpr int kPageMicEffects = 313;
inline constexpr int kPageDelay = 333;
inline constexpr int kPageLocation = 334;
inline constexpr int kPageCompressor = 346;
inline constexpr int kPageOutputs = 385;
inline constexpr int kPageEffectEq = 421;
inline constexpr int kPageRecording = 522;

bool IsKnownPage(int pageId);
// Pages with an EQ editor: the status bar's bypass and reset items act on them.
bool PageHasEq(int pageId);
// Whether the page belongs to the ribbon's Output category (the outputs and the pages reached from
// them); the others are Input pages.
bool IsOutputPage(int pageId);

// The wheel rule of every page and dialog: a turn over a control that takes the wheel (a slider,
// the EQ editor) moves that control and gives it the focus; a turn anywhere else inside `scope`
// moves the focused control of that kind, so the pointer can rest while the control last touched
// is fine-tuned. True when the event was forwarded (the caller then filters it out).
bool TakesWheel(const QWidget* widget);
bool RouteWheel(QWidget* scope, QObject* watched, QEvent* event,
                const std::function<bool(const QWidget*)>& takesWheel);

// The rule for every dialog of the application (pages apply it themselves): one per application,
// watching wheel turns as long as it lives.
class WheelRule : public QObject {
    Q_OBJECT
public:
    explicit WheelRule(QObject* parent);
    ~WheelRule() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class HostedPage : public QWidget {
    Q_OBJECT
public:
    HostedPage(int pageId, QWidget* parent);

    int pageId() const { return m_pageId; }
    // The page's selector (313), output channel (385) or effect EQ (421); 0 elsewhere.
    virtual int index() const { return 0; }
    virtual void setIndex(int) {}
    // Reloads every control from the model (after a synchronisation).
    virtual void reload() {}
    // The view shows this page again (it was kept while another page was shown): it takes
    // `index` and reloads every control from the model, which may have changed meanwhile.
    virtual void revisit(int index) {
        setIndex(index);
        reload();
    }
    // Takes the texts of the current language.
    virtual void relabel() {}
    // The EQ the page edits.
    virtual bool eqBypassed() const { return false; }
    virtual void toggleEqBypass() {}
    virtual void resetEq() {}

protected:
    // Whether the control takes the wheel (see RouteWheel): the page's sliders and the EQ editor.
    virtual bool takesPageWheel(const QWidget* focus) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

signals:
    // The page changed what it shows (its index) by itself.
    void indexChanged(int index);

private:
    int m_pageId;
};

// A page that is not built yet: it keeps the page id and the index it was given.
class EmptyPage : public HostedPage {
    Q_OBJECT
public:
    EmptyPage(int pageId, int index, QWidget* parent);
    int index() const override { return m_index; }
    void setIndex(int index) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index;
};

// Builds the page `pageId` showing `index`, or returns null when that page is not available.
using PageFactory = std::function<HostedPage*(int pageId, int index, QWidget* parent)>;

}  // namespace dsptuner
