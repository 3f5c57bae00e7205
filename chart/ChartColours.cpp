#include "ChartColours.h"

#include <QColorDialog>

QColor ColourFromBgr(int32_t bgr)
{
    const auto v = static_cast<uint32_t>(bgr);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int32_t BgrFromColour(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return int32_t(uint32_t(rgb.red()) | (uint32_t(rgb.green()) << 8) | (uint32_t(rgb.blue()) << 16));
}

std::optional<int32_t> DialogColorChooser::chooseColour(int32_t current, QWidget *parent)
{
    // OK without a choice keeps the series as it is drawn, never white on the white canvas.
    const QColor chosen = QColorDialog::getColor(ColourFromBgr(current), parent);
    if (!chosen.isValid())
        return std::nullopt;
    return BgrFromColour(chosen);
}
