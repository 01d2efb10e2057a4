// The painters of the skin pictures. Each returns a picture of its row's size.
#pragma once

#include <QImage>

#include "fonts.h"
#include "picture_table.h"

namespace enqx::skin {

QImage DrawPicture(const SkinPicture& row, const Fonts& fonts);

QImage DrawSkin(const Fonts& fonts);                             // key_art.cpp
QImage DrawOptionsPanel(const SkinPicture& row);                 // panels.cpp
QImage DrawAgreementPop(const SkinPicture& row);                 // panels.cpp
QImage DrawBigButton(const SkinPicture& row);                    // buttons.cpp
QImage DrawSmallControl(const SkinPicture& row);                 // small_controls.cpp
QImage DrawBar(const SkinPicture& row);                          // small_controls.cpp
QImage DrawAppIcon(const SkinPicture& row, const Fonts& fonts);  // app_icon.cpp

}  // namespace enqx::skin
