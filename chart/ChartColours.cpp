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

std::optional<int32_t> DialogColorChooser::chooseColour(QWidget *parent)
{
    const QColor chosen = QColorDialog::getColor(QColor(Qt::white), parent);
    if (!chosen.isValid())
        return std::nullopt;
    return BgrFromColour(chosen);
}
