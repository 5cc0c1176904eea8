/*
 * Builds the frame of an output-side page: a column layout with the navigation row as its first
 * item, to which the derived page adds its body.
 */
#include "gui/pages/OutputSidePage.h"

#include <QVBoxLayout>

#include "gui/pages/OutputNavigation.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

OutputSidePage::OutputSidePage(PageContext& context, int pageId, const QString& objectName,
                               QWidget* parent)
    : HostedPage(pageId, parent), m_context(context) {
    setObjectName(objectName);
    UsePageBackground(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(6, 4, 6, 4);
    m_layout->setSpacing(4);
    // Gets the page's own id, by which it picks the button to mark.
    m_navigation = new OutputNavigation(context, pageId, this);
    m_layout->addWidget(m_navigation);
}

}  // namespace dsptuner
