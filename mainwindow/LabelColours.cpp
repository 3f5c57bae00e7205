/*
 * Sets label backgrounds through the palette and unpacks colours whose lowest byte is red.
 */
#include "LabelColours.h"

#include <QLabel>
#include <QPalette>

void SetLabelBackground(QLabel *label, const QColor &colour)
{
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    if (pal.color(QPalette::Window) == colour)
        return;
    pal.setColor(QPalette::Window, colour);
    label->setPalette(pal);
}

QColor ColourFromBgr(uint32_t bgr)
{
    // 0xFF0000 gives red 0, green 0, blue 255: pure blue.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
