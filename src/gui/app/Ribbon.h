#pragma once

// A small ribbon: an application button, category tabs with buttons beside them, and categories
// made of captioned panels holding large buttons, split buttons with menus and any other widget.
//
// Elements are found by their command id (`element`); one id may be shared by several widgets
// only when they are the same command (the tab-row buttons), so ids are unique per category.
// The bar ignores wheel events: the main window steps sliders itself and the wheel must never
// switch categories.

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QHBoxLayout;
class QVBoxLayout;

namespace dsptuner {

// Loads one of our SVG images (":/images/app/<name>.svg") as an icon.
QIcon RibbonIcon(const QString& name);

// Clears the hover highlight of every button under `root` that the mouse pointer is no longer
// over. A button whose menu or dialog took the pointer away never sees it leave, and would keep
// its highlight until the pointer passed over it again.
void DropStaleHover(QWidget* root);

class RibbonPanel : public QFrame {
    Q_OBJECT
public:
    explicit RibbonPanel(const QString& caption, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const;
    QLabel* captionLabel() const { return m_caption; }

    // A column of small widgets stacked top to bottom.
    QVBoxLayout* addColumn();
    // A large button (icon over text); `menu` turns it into a split button whose big part opens
    // the same menu as its arrow.
    QToolButton* addLargeButton(int commandId, const QString& text, const QIcon& icon,
                                QMenu* menu = nullptr);

private:
    QHBoxLayout* m_content;
    QLabel* m_caption;
};

class RibbonCategory : public QWidget {
    Q_OBJECT
public:
    explicit RibbonCategory(QWidget* parent = nullptr);
    RibbonPanel* addPanel(const QString& caption);
    const QList<RibbonPanel*>& panels() const { return m_panels; }

private:
    QHBoxLayout* m_layout;
    QList<RibbonPanel*> m_panels;
};

class RibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr);

    QToolButton* applicationButton() const { return m_appButton; }
    RibbonCategory* addCategory(const QString& name);
    int categoryCount() const;
    RibbonCategory* category(int index) const;
    int activeCategory() const;
    void setActiveCategory(int index);
    QString categoryName(int index) const;
    void setCategoryName(int index, const QString& name);

    // A button beside the tabs; an empty text shows the icon only.
    QToolButton* addTabRowButton(int commandId, const QString& text, const QIcon& icon);

    // The widget with `commandId` in category `categoryIndex` (-1: the tab row and the
    // application menu).
    QWidget* element(int categoryIndex, int commandId) const;

signals:
    void categoryChanged(int index);
    void commandTriggered(int commandId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The window is active again (a dialog or another window closed): stale highlights go.
    bool event(QEvent* event) override;

private:
    QToolButton* m_appButton;
    QTabBar* m_tabs;
    QHBoxLayout* m_tabRowButtons;
    QStackedWidget* m_stack;
};

}  // namespace dsptuner
