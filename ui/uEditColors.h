#pragma once

class QWidget;

// A refused entry (empty or duplicate number, invalid bitting, duplicate part) shows on a red
// background, QColor(255, 0, 0); accepted entries go back to the style's own colour.
void SetEditRefused(QWidget* edit, bool refused);
