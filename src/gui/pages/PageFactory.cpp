#include "gui/pages/PageFactory.h"

#include "gui/pages/PageContext.h"

namespace dsptuner {

HostedPage* CreatePage(PageContext& context, int pageId, int index, QWidget* parent) {
    (void)context;
    (void)index;
    (void)parent;
    switch (pageId) {
        default:
            return nullptr;
    }
}

}  // namespace dsptuner
