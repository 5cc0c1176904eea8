#pragma once

// A button drawn from pictures: one for the normal look, one while the mouse is over it and one
// while it is held down, with an optional caption on top. Pictures are resource paths (SVG or
// PNG) and are stretched to the button.

#include <QAbstractButton>
#include <QPixmap>

namespace dsptuner {

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Normal, Hover, Pressed };

    explicit PictureButton(QWidget* parent = nullptr);

    void setPictures(const QString& normal, const QString& hover, const QString& pressed);
    void setTextColor(const QColor& color);

    Look look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap render(const QString& path) const;
    void rebuild();

    QString m_paths[3];
    QPixmap m_pixmaps[3];
    QColor m_textColor{230, 236, 242};
    bool m_hover = false;
};

}  // namespace dsptuner
