#include "gui/pages/PageFactory.h"

#include "gui/pages/EffectEqPage.h"
#include "gui/pages/MicEffectsPage.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

HostedPage* CreatePage(PageContext& context, int pageId, int index, QWidget* parent) {
    switch (pageId) {
        case kPageMicEffects:
            return new MicEffectsPage(context, index, parent);
        case kPageEffectEq:
            return new EffectEqPage(context, index, parent);
        default:
            return nullptr;
    }
}

}  // namespace dsptuner
