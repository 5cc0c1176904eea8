/*
 * Builds the ribbon: a row with the application button, the tabs and small command buttons, above
 * a stack of pages that hold captioned panels. The tab bar drives the stack by index, so tab i and
 * page i have to be added together and kept in the same order. Buttons carry a command id, by
 * which element() finds them again. Helpers beside the widgets give the application button its own
 * accessibility interface and clear hover highlights left behind when a menu closes or the window
 * is activated.
 */
#include "gui/app/Ribbon.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/app/Language.h"

namespace dsptuner {

namespace {

// The style sheet below spells this name out in its own selectors, so a change here has to be made
// there too.
constexpr const char* kApplicationButtonName = "applicationButton";

// The application button as screen readers see it. Qt's own interface for a tool button whose
// menu pops up at once offers "ShowMenu" and then does nothing, so Open, Save, Undo, Backup and
// Exit could not be reached at all; and a menu opened inside the accessibility call would hold
// the screen reader until it closed. Here the menu opens right after the call returns, and its
// entries are children of the button.
class ApplicationButtonAccessible : public QAccessibleWidget {
public:
    explicit ApplicationButtonAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    // The menu is the button's child, as for Qt's split buttons: its entries can be found and
    // triggered without opening it.
    int childCount() const override { return menu() != nullptr ? 1 : 0; }
    // Index 0 is the only valid one, in step with childCount(); the menu is looked up at each call
    // because it may be set after the button was created.
    QAccessibleInterface* child(int index) const override {
        return index == 0 && menu() != nullptr ? QAccessible::queryAccessibleInterface(menu())
                                               : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && menu() != nullptr && child->object() == menu() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both offered actions open the menu, and other names go to Qt's own handling. A disabled
    // button or one without a menu ignores the request.
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The button may be destroyed between this call and the timer, so the lambda checks a
        // guarded pointer.
        QPointer<QToolButton> button = static_cast<QToolButton*>(widget());
        if (!button->isEnabled() || button->menu() == nullptr) {
            return;
        }
        // showMenu() returns only once the menu has closed; the zero timer lets doAction() return
        // to its caller before that wait begins.
        QTimer::singleShot(0, button, [button] {
            if (button) {
                button->showMenu();
            }
        });
    }

private:
    // The cast holds because ApplicationButtonFactory() creates this interface for tool buttons
    // only.
    QMenu* menu() const { return static_cast<QToolButton*>(widget())->menu(); }
};

// Qt offers objects of every class to an installed factory; null means "not mine" and leaves the
// object to Qt's own interfaces. Other tool buttons therefore keep their usual behaviour. The
// match needs the object name, so that has to be set before an interface is first asked for.
QAccessibleInterface* ApplicationButtonFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QToolButton") && object != nullptr &&
        object->objectName() == QLatin1String(kApplicationButtonName)) {
        return new ApplicationButtonAccessible(static_cast<QToolButton*>(object));
    }
    return nullptr;
}

// A soft blue look in the spirit of the classic ribbon.
const char* const kRibbonStyle = R"(
dsptuner--RibbonBar QTabBar::tab {
    padding: 4px 18px; margin-right: 2px; border: 1px solid transparent;
    border-top-left-radius: 4px; border-top-right-radius: 4px; color: #15428b;
}
dsptuner--RibbonBar QTabBar::tab:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e4eefb);
    border: 1px solid #8db2e3; border-bottom-color: #e4eefb;
}
dsptuner--RibbonBar QTabBar::tab:hover:!selected { background: #dbe8f8; border: 1px solid #b9d0ee; }
dsptuner--RibbonCategory {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e4eefb, stop:0.7 #d6e5f7, stop:1 #c7daf2);
    border: 1px solid #8db2e3; border-radius: 3px;
}
dsptuner--RibbonPanel {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fd, stop:0.75 #e3edfa, stop:1 #c9dbf2);
    border: 1px solid #a7c3e8; border-radius: 3px;
}
dsptuner--RibbonPanel > QLabel#ribbonCaption {
    color: #15428b; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c2d8f2, stop:1 #b3cdee);
    border-top: 1px solid #a7c3e8; border-bottom-left-radius: 3px; border-bottom-right-radius: 3px;
    padding: 1px 4px;
}
dsptuner--RibbonPanel QLabel { color: #15428b; }
dsptuner--RibbonPanel QCheckBox { color: #15428b; }
dsptuner--RibbonPanel QToolButton, dsptuner--RibbonBar QToolButton#tabRowButton {
    border: 1px solid transparent; border-radius: 3px; padding: 2px; color: #15428b;
}
dsptuner--RibbonPanel QToolButton:hover, dsptuner--RibbonBar QToolButton#tabRowButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fffbe6, stop:0.5 #ffe7a2, stop:1 #ffd96a);
    border: 1px solid #e3b84f;
}
dsptuner--RibbonPanel QToolButton:pressed, dsptuner--RibbonBar QToolButton#tabRowButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8c77a, stop:1 #fbdb8c);
    border: 1px solid #c2913d;
}
dsptuner--RibbonPanel QToolButton[popupMode="1"] { padding-right: 14px; }
dsptuner--RibbonPanel QToolButton::menu-button {
    border: none; width: 12px; subcontrol-origin: padding; subcontrol-position: bottom right;
}
QToolButton#applicationButton { border: none; background: transparent; }
QToolButton#applicationButton::menu-indicator { image: none; }
)";

// One fixed height for the content of every panel keeps the captions below in one line.
constexpr int kPanelContentHeight = 78;

}  // namespace

// The name goes in without folder or suffix: "app" becomes ":/images/app/app.svg".
QIcon RibbonIcon(const QString& name) {
    return QIcon(QStringLiteral(":/images/app/%1.svg").arg(name));
}

// Qt draws a button as hovered while WA_UnderMouse is set, and a popup can keep the leave event
// that clears it from arriving. This checks the marked buttons below root against the real pointer
// position and unmarks those the pointer is not over. The root itself is not examined.
void DropStaleHover(QWidget* root) {
    if (root == nullptr) {
        return;
    }
    const QPoint pointer = QCursor::pos();
    const auto buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (!button->testAttribute(Qt::WA_UnderMouse)) {
            continue;
        }
        // The pointer position is global, so it is mapped into the button's own coordinates before
        // the test. A hidden button loses its mark wherever the pointer is.
        if (button->isVisible() && button->rect().contains(button->mapFromGlobal(pointer))) {
            continue;  // still under the pointer: the highlight is right
        }
        button->setAttribute(Qt::WA_UnderMouse, false);
        // Changing the attribute does not repaint by itself, so the old highlight would stay
        // visible without this.
        button->update();
    }
}

// Stacks a content row of fixed height over the caption. Columns and large buttons go into
// m_content from left to right, in the order they are added.
RibbonPanel::RibbonPanel(const QString& caption, QWidget* parent) : QFrame(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 2, 1, 1);
    outer->setSpacing(2);
    auto* content = new QWidget(this);
    content->setFixedHeight(kPanelContentHeight);
    m_content = new QHBoxLayout(content);
    m_content->setContentsMargins(6, 0, 6, 0);
    m_content->setSpacing(6);
    outer->addWidget(content);
    m_caption = new QLabel(caption, this);
    // The style sheet selects the caption bar by this name.
    m_caption->setObjectName(QStringLiteral("ribbonCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_caption);
}

void RibbonPanel::setCaption(const QString& caption) {
    m_caption->setText(caption);
}

QString RibbonPanel::caption() const {
    return m_caption->text();
}

// The content layout owns the returned column; the caller only fills it.
QVBoxLayout* RibbonPanel::addColumn() {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    m_content->addLayout(column);
    return column;
}

// Without a menu, nothing is connected to the click here, so the caller has to do that. A menu is
// not owned by the button: setMenu() leaves its lifetime to whoever created it.
QToolButton* RibbonPanel::addLargeButton(int commandId, const QString& text, const QIcon& icon,
                                         QMenu* menu) {
    auto* button = new QToolButton(this);
    SetControlId(button, commandId);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    // Lets the button fill the whole height of the content row.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (menu != nullptr) {
        button->setMenu(menu);
        // Splits off an arrow part at the side; the popupMode="1" rule in the style sheet makes
        // room for it.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        // The big part is what people click: it opens the menu too (it has no action of its own).
        // Queued like the commands: whoever pressed the button (a click, an assistive tool) gets
        // its answer before the menu runs.
        connect(
            button, &QToolButton::clicked, button,
            [button] {
                // Returns after the menu has closed, so the hover check on the next line already
                // sees the final pointer position.
                button->showMenu();
                DropStaleHover(button->window());
            },
            Qt::QueuedConnection);
        // The arrow part opens the menu without a clicked signal, so the clean-up is tied to the
        // menu's closing as well.
        connect(menu, &QMenu::aboutToHide, button, [button] {
            // After the menu has gone, so the pointer position is the one the user sees.
            QTimer::singleShot(0, button, [button] { DropStaleHover(button->window()); });
        });
    }
    m_content->addWidget(button);
    return button;
}

RibbonCategory::RibbonCategory(QWidget* parent) : QWidget(parent) {
    // A plain QWidget subclass paints no style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 3, 4, 3);
    m_layout->setSpacing(3);
    // The stretch stays the last item and pushes the panels to the left; addPanel() counts on it
    // being there.
    m_layout->addStretch(1);
}

RibbonPanel* RibbonCategory::addPanel(const QString& caption) {
    auto* panel = new RibbonPanel(caption, this);
    // Inserts just before the closing stretch. With the stretch alone count() is 1 and the panel
    // goes to index 0; with two panels it is 3 and the next goes to index 2.
    m_layout->insertWidget(m_layout->count() - 1, panel);
    m_panels.append(panel);
    return panel;
}

// Sets up the empty frame; the tabs and pages come from addCategory(), and the menu of the
// application button is not set here.
RibbonBar::RibbonBar(QWidget* parent) : QWidget(parent) {
    // Applies to children added later too. The selectors spell the namespace and class names as
    // dsptuner--RibbonBar, so renaming either means changing the sheet.
    setStyleSheet(QString::fromUtf8(kRibbonStyle));
    // paintEvent() covers the whole area itself.
    setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 3);
    outer->setSpacing(0);

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(4);
    // Accessibility factories belong to the whole process, so the static makes a second RibbonBar
    // skip the installation.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ApplicationButtonFactory);
        return true;
    }();
    (void)factoryInstalled;
    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QString::fromLatin1(kApplicationButtonName));
    m_appButton->setIcon(RibbonIcon(QStringLiteral("app")));
    m_appButton->setIconSize(QSize(30, 30));
    m_appButton->setFixedSize(36, 32);
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    tabRow->addWidget(m_appButton);

    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // Sends the tab bar's events through eventFilter(), which stops the wheel.
    m_tabs->installEventFilter(this);
    // Aligned to the bottom so that the tabs touch the page below them, though the application
    // button makes the row taller.
    tabRow->addWidget(m_tabs, 0, Qt::AlignBottom);
    tabRow->addStretch(1);
    m_tabRowButtons = new QHBoxLayout;
    m_tabRowButtons->setSpacing(1);
    tabRow->addLayout(m_tabRowButtons);
    outer->addLayout(tabRow);

    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    // The page is switched before categoryChanged goes out, so a receiver already finds the new
    // one showing.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        emit categoryChanged(index);
    });
}

// Adds page and tab as a pair, which keeps their indexes equal. The first of each becomes current
// by itself, so tab bar and stack agree on index 0 even though the signal between them is blocked.
RibbonCategory* RibbonBar::addCategory(const QString& name) {
    auto* category = new RibbonCategory(m_stack);
    m_stack->addWidget(category);
    const QSignalBlocker block(m_tabs);  // the first tab must not announce a change yet
    m_tabs->addTab(name);
    return category;
}

int RibbonBar::categoryCount() const {
    return m_stack->count();
}

// An index out of range gives null, which element() relies on.
RibbonCategory* RibbonBar::category(int index) const {
    return qobject_cast<RibbonCategory*>(m_stack->widget(index));
}

int RibbonBar::activeCategory() const {
    return m_tabs->currentIndex();
}

// Goes through the tab bar, so the page follows and categoryChanged is emitted as for a click.
// Choosing the tab that is already active emits nothing.
void RibbonBar::setActiveCategory(int index) {
    m_tabs->setCurrentIndex(index);
}

QString RibbonBar::categoryName(int index) const {
    return m_tabs->tabText(index);
}

void RibbonBar::setCategoryName(int index, const QString& name) {
    m_tabs->setTabText(index, name);
}

// Unlike a large button, this one reports its own click through commandTriggered. An empty text
// gives a button with the icon alone.
QToolButton* RibbonBar::addTabRowButton(int commandId, const QString& text, const QIcon& icon) {
    auto* button = new QToolButton(this);
    // Shared by all buttons of this row for the style sheet, so it does not identify a single one;
    // the command id does.
    button->setObjectName(QStringLiteral("tabRowButton"));
    SetControlId(button, commandId);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly
                                              : Qt::ToolButtonTextBesideIcon);
    connect(button, &QToolButton::clicked, this,
            [this, commandId] { emit commandTriggered(commandId); });
    m_tabRowButtons->addWidget(button);
    return button;
}

// Returns the first widget with the id, at any depth, or null. An index of 0 or more searches that
// category; a negative one, such as -1, searches the bar outside the categories, so a command
// present in both places can be told apart.
QWidget* RibbonBar::element(int categoryIndex, int commandId) const {
    const QWidget* root =
        categoryIndex < 0 ? static_cast<const QWidget*>(this) : category(categoryIndex);
    if (root == nullptr) {
        return nullptr;
    }
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (ControlId(widget) != commandId) {
            continue;
        }
        // The tab row lives outside the categories; from the bar, skip category widgets.
        if (categoryIndex < 0 && m_stack->isAncestorOf(widget)) {
            continue;
        }
        return widget;
    }
    return nullptr;
}

bool RibbonBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tabs && event->type() == QEvent::Wheel) {
        // Returning true ends the event here, before the tab bar sees it.
        return true;  // the wheel never switches categories
    }
    return QWidget::eventFilter(watched, event);
}

// Activation is a moment when hover marks may be out of date, for instance after another window
// had the pointer. The event still goes on to QWidget afterwards.
bool RibbonBar::event(QEvent* event) {
    // The window passes its activation on to its children.
    if (event->type() == QEvent::WindowActivate) {
        DropStaleHover(this);
    }
    return QWidget::event(event);
}

// The gradient runs over the current height, so it stretches with the bar; the pages and panels
// paint their own backgrounds on top.
void RibbonBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, QColor(0xdf, 0xea, 0xf7));
    gradient.setColorAt(1.0, QColor(0xbf, 0xd4, 0xee));
    painter.fillRect(rect(), gradient);
}

}  // namespace dsptuner
