// Chart colours are stored the way the chart settings files hold them: 0x00BBGGRR, red in
// the low byte. Qt's QRgb has red in the high byte, so every conversion goes through here.
#pragma once

#include <QColor>

#include <cstdint>
#include <optional>

class QWidget;

QColor ColourFromBgr(int32_t bgr);
int32_t BgrFromColour(const QColor &colour);

// The colour dialog of the chart: opens on the series' current colour (0x00BBGGRR) and gives
// the chosen colour, or nothing when cancelled.
class ColorChooser
{
public:
    virtual ~ColorChooser() = default;
    virtual std::optional<int32_t> chooseColour(int32_t current, QWidget *parent) = 0;
};

// The system's colour dialog.
class DialogColorChooser : public ColorChooser
{
public:
    std::optional<int32_t> chooseColour(int32_t current, QWidget *parent) override;
};
