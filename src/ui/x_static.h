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
    QString Text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor textColour_{Qt::white};
    QColor fillColour_{Qt::black};
    QFont font_;
    QString text_;
};

}  // namespace enqx::ui
