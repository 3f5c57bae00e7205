// How the window colours a label's background: one way for every part of the window.
#pragma once

#include <QColor>

#include <cstdint>

class QLabel;

// Fills the label's background with colour; a label that has it already is left alone,
// so a refresh that changes nothing repaints nothing.
void SetLabelBackground(QLabel *label, const QColor &colour);
// A colour given as a 0xBBGGRR value.
QColor ColourFromBgr(uint32_t bgr);
