// Window positions saved in Scr.cfg (settings folder): pairs of Top and Left, one pair per window.
#pragma once

class QWidget;

// Reads window position pair n (1 to 17) of Scr.cfg: Top and Left. False (and Top 1, Left 1)
// when the file cannot be opened or the pair is missing or not a number.
bool ReadScreenPosition(int pair, int* top, int* left);
// Places a top-level window at its saved position (pair n of Scr.cfg).
void PlaceWindowFromScreenFile(QWidget* window, int pair);
