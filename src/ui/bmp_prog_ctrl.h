// A picture progress bar: the fill picture of its style (1: the orange download bar, 2: the teal
// extraction bar) stretched over the part of the track that the position covers. The track itself
// is part of the skin; the unfilled part draws nothing.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/skin_images.h"

namespace enqx::ui {

inline constexpr int kBarStyle1Picture = 6071;  // 966 x 12
inline constexpr int kBarStyle2Picture = 6072;  // 966 x 3

class CBmpProgCtrl : public QWidget {
    Q_OBJECT
  public:
    CBmpProgCtrl(SkinImages& skin, QWidget* parent);

    // Minimum the smaller value, maximum the larger.
    void SetRange(int a, int b);
    // False, with nothing changed, when the position lies outside the range.
    bool SetPos(int position, const QString& text = {});
    int GetPos() const { return position_; }
    void SetStyle(int style);
    int Style() const { return style_; }
    // The filled width in pixels for the current values.
    int FillWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SkinImages& skin_;
    int minimum_ = 1;
    int maximum_ = 100;
    int position_ = 0;
    QString text_;  // kept, never drawn
    int style_ = 0;
};

}  // namespace enqx::ui
