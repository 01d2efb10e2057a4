/*
 * Hands each table row to the painter for its art: the three big-button kinds share one painter,
 * both bar fills share another, and every other kind goes to the small-control painter.
 */
#include "pictures.h"

namespace enqx::skin {

QImage DrawPicture(const SkinPicture& row, const Fonts& fonts) {
    switch (row.art) {
        case Art::Skin:
            return DrawSkin(fonts);
        case Art::OptionsPanel:
            return DrawOptionsPanel(row);
        case Art::AgreementPop:
            return DrawAgreementPop(row);
        case Art::BigButton:
        case Art::BigButtonQuiet:
        case Art::DialogButton:
            return DrawBigButton(row);
        case Art::BarDownload:
        case Art::BarExtract:
            return DrawBar(row);
        case Art::AppIcon:
            return DrawAppIcon(row, fonts);
        default:
            return DrawSmallControl(row);
    }
}

}  // namespace enqx::skin
