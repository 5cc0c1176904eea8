#pragma once

// What the four output-side pages (speaker outputs, delay, compressor, recording) share: the
// page colour, the navigation strip across the top and the column the page fills below it.

#include "gui/app/HostedPage.h"

class QVBoxLayout;

namespace dsptuner {

class OutputNavigation;
struct PageContext;

class OutputSidePage : public HostedPage {
    Q_OBJECT
public:
    OutputNavigation* navigation() const { return m_navigation; }

protected:
    OutputSidePage(PageContext& context, int pageId, const QString& objectName, QWidget* parent);

    // The page's column: the navigation strip is its first item; the page adds its body.
    QVBoxLayout* pageLayout() const { return m_layout; }

    PageContext& m_context;
    OutputNavigation* m_navigation = nullptr;

private:
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace dsptuner
