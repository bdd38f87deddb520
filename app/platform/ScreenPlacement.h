// Window positions saved in Scr.cfg (settings folder): pairs of Top and Left, one pair per window.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Reads window position pair n (1 to 17) of Scr.cfg: Top and Left. False (and Top 1, Left 1)
// when the file cannot be opened or the pair is missing or not a number.
bool ReadScreenPosition(int pair, int* top, int* left);

// Places a top-level window at its saved position (pair n of Scr.cfg). The position is that of the
// window's frame, title bar included (what Save screen writes). Each time the window is shown, once
// the window manager has put its frame around it, the frame is brought to the position the window
// was given, and kept so that the title bar lies on the screen.
void PlaceWindowFromScreenFile(QWidget* window, int pair);

// Where a frame of the given size goes when it is wanted at `wanted` on a screen whose free area is
// `available`: unchanged while its title bar (the top titleHeight rows of the frame) lies on the
// screen; otherwise moved to the nearest position where it does. A frame wider than the screen starts
// at its left edge.
QPoint FramePositionWithTitleBarOnScreen(QPoint wanted, QSize frame, int titleHeight, const QRect& available);
