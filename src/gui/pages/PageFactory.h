#pragma once

// Builds the processing pages the main view hosts. One row per page id; an id whose page is not
// built returns null and the view shows an empty page of that id.

#include "gui/app/HostedPage.h"

namespace dsptuner {

struct PageContext;

HostedPage* CreatePage(PageContext& context, int pageId, int index, QWidget* parent);

}  // namespace dsptuner
