// A text of the window: one line, vertically centred, in the text colour and face it was given,
// drawn on whatever lies behind it (the skin or the options panel).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace enqx::ui {

class CXStatic : public QWidget {
    Q_OBJECT
  public:
    explicit CXStatic(QWidget* parent);

    // The fill colour is kept for the record; the window's own surface is the backdrop.
    void SetTextStyle(const QColor& text, const QColor& fill, const QFont& font);
    void SetText(const QString& text);
    // The window's drawing scale: the text is laid out at the design's size and drawn this much
    // smaller (or larger), at the screen's resolution.
    void SetScale(qreal scale);
    QString Text() const { return text_; }
    // How wide the text is drawn, in the window's pixels.
    int TextWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor textColour_{Qt::white};
    QColor fillColour_{Qt::black};
    QFont font_;
    QString text_;
    qreal scale_ = 1;
};

}  // namespace enqx::ui
