#pragma once
// Whether a picture of a window shows the text its line edits hold. A line
// edit draws its text centred on the height its font claims; a font whose
// claimed height is far taller than the box (a fallback font with huge
// line metrics, say) puts the text outside the box and the field looks
// empty although it holds its text. Labels and buttons are not positioned
// that way and go on drawing, so a glance at a screenshot misses it.
#include <QStringList>

class QImage;
class QWidget;

namespace kolmara::test {

// The line edits below `window` (the window itself included) that are
// visible, hold text and yet show nothing of it inside their frame in
// `shot`, a grab of `window`; each named by its object name (or class and
// position when it has none) with its text. Empty when every one shows ink.
QStringList LineEditsShowingNoText(const QWidget& window, const QImage& shot);

}  // namespace kolmara::test
