/*
 * Turns a page id into a newly constructed page through a single switch, handing the shared
 * context to each page.
 */
#include "gui/pages/PageFactory.h"

#include "gui/pages/CompressorPage.h"
#include "gui/pages/DelayPage.h"
#include "gui/pages/EffectEqPage.h"
#include "gui/pages/LocationPage.h"
#include "gui/pages/MicEffectsPage.h"
#include "gui/pages/OutputsPage.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/RecordingPage.h"

namespace dsptuner {

// Only the outputs, microphone effects and effect EQ pages take `index`; the others ignore it. The
// result is a raw pointer that a non-null `parent` owns under Qt's rules, and callers must handle
// null.
HostedPage* CreatePage(PageContext& context, int pageId, int index, QWidget* parent) {
    switch (pageId) {
        case kPageOutputs:
            return new OutputsPage(context, index, parent);
        case kPageRecording:
            return new RecordingPage(context, parent);
        case kPageLocation:
            return new LocationPage(context, parent);
        case kPageCompressor:
            return new CompressorPage(context, parent);
        case kPageDelay:
            return new DelayPage(context, parent);
        case kPageMicEffects:
            return new MicEffectsPage(context, index, parent);
        case kPageEffectEq:
            return new EffectEqPage(context, index, parent);
        default:
            return nullptr;
    }
}

}  // namespace dsptuner
