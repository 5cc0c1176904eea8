/*
 * Stands in for the interactive prompts with boxes that don't block, and paints a caption bar and
 * thin border around a grabbed window. Both kinds of prompt build a box and hand it to keep, which
 * shows it and holds it until the next prompt replaces it. RenderWithTitleBar shares no state with
 * the prompts and works on any widget it is given.
 */
#include "gui/app/DialogRender.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace dsptuner {

namespace {
constexpr int kTitleBarHeight = 30;
}

// m_last is a QPointer: a box that was closed, and so deleted itself, reads as null here and is
// not deleted a second time.
void RenderPrompts::keep(QMessageBox* box) {
    if (m_last != nullptr) {
        m_last->deleteLater();
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    // show returns at once, where exec would wait for a click that never comes in an unattended
    // run.
    box->show();
    m_last = box;
}

QMessageBox::StandardButton RenderPrompts::question(QWidget* parent, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    keep(NewMessageBox(QMessageBox::Question, title, text, buttons, parent));
    return answer;
}

void RenderPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text) {
    keep(NewMessageBox(icon, title, text, QMessageBox::Ok, parent));
}

QImage RenderWithTitleBar(QWidget* window) {
    const QPixmap body = window->grab();
    const int width = body.width();
    // One pixel of border stays free left, right and below: a 400 x 300 body gives a 402 x 331
    // image, with the body drawn at (1, 30).
    QImage image(width + 2, body.height() + kTitleBarHeight + 1, QImage::Format_ARGB32);
    image.fill(QColor(0x8d, 0xb2, 0xe3));
    QPainter painter(&image);
    QLinearGradient bar(0, 0, 0, kTitleBarHeight);
    bar.setColorAt(0, QColor(0xe4, 0xee, 0xfb));
    bar.setColorAt(1, QColor(0xc4, 0xd8, 0xf1));
    painter.fillRect(QRect(1, 1, width, kTitleBarHeight - 1), bar);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, QRect(8, 7, 16, 16));
    }
    // The caption in the font the box was widened for (TitleBarWidth).
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    painter.setFont(font);
    painter.setPen(QColor(0x15, 0x42, 0x8b));
    // The text starts clear of the icon, which ends at x = 24, and stops short of the cross: a
    // width of 400 leaves 336 pixels, beyond which the title is elided.
    const QRect caption(30, 1, width - 30 - 34, kTitleBarHeight - 1);
    painter.drawText(
        caption, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(window->windowTitle(), Qt::ElideRight, caption.width()));
    QPen cross(QColor(0x15, 0x42, 0x8b), 1.6);
    painter.setPen(cross);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width - 16, kTitleBarHeight / 2.0 + 0.5);
    painter.drawLine(centre + QPointF(-5, -5), centre + QPointF(5, 5));
    painter.drawLine(centre + QPointF(-5, 5), centre + QPointF(5, -5));
    painter.drawPixmap(1, kTitleBarHeight, body);
    return image;
}

}  // namespace dsptuner
