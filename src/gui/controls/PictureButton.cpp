#include "gui/controls/PictureButton.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include "gui/controls/AccessibleButtons.h"

namespace dsptuner {

namespace {

// Picture buttons act on a click, also where they are checkable only to show which page or
// subject is current. Qt's own button interface offers a checkable button only a "toggle" that
// flips the mark without clicking, so a screen reader could never switch the page: here the
// button is a push button whose press is a click, and the mark is read as its checked state.
QAccessibleInterface* PictureButtonAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("dsptuner::PictureButton") && object != nullptr &&
        object->isWidgetType()) {
        return new AccessibleClickButton(static_cast<PictureButton*>(object), QAccessible::Button,
                                         QAccessibleActionInterface::pressAction());
    }
    return nullptr;
}

}  // namespace

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PictureButtonAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setPictures(QStringLiteral(":/images/controls/button_normal.svg"),
                QStringLiteral(":/images/controls/button_hover.svg"),
                QStringLiteral(":/images/controls/button_pressed.svg"));
}

void PictureButton::setPictures(const QString& normal, const QString& hover,
                                const QString& pressed) {
    m_paths[0] = normal;
    m_paths[1] = hover;
    m_paths[2] = pressed;
    rebuild();
    update();
}

void PictureButton::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

PictureButton::Look PictureButton::look() const {
    if (isDown() || isChecked()) {
        return Look::Pressed;
    }
    return m_hover && isEnabled() ? Look::Hover : Look::Normal;
}

QSize PictureButton::sizeHint() const {
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    return {std::max(72, caption.width() + 24), std::max(28, caption.height() + 12)};
}

QPixmap PictureButton::render(const QString& path) const {
    if (path.isEmpty() || size().isEmpty()) {
        return {};
    }
    if (!path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        return QPixmap(path).scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A row of buttons shares a few pictures at one size: render each once.
    const QString key =
        QStringLiteral("PictureButton:%1:%2x%3").arg(path).arg(width()).arg(height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    QSvgRenderer renderer(path);
    pixmap = QPixmap(size());
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter p(&pixmap);
        renderer.render(&p, QRectF(pixmap.rect()));
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void PictureButton::rebuild() {
    for (int i = 0; i < 3; ++i) {
        m_pixmaps[i] = render(m_paths[i]);
    }
}

void PictureButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    rebuild();
}

void PictureButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_pixmaps[static_cast<int>(look())]);
    if (!text().isEmpty()) {
        p.setPen(isEnabled() ? m_textColor : QColor(120, 126, 132));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}

}  // namespace dsptuner
