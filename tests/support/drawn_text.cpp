#include "tests/support/drawn_text.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QStyle>
#include <cstdlib>

namespace kolmara::test {

namespace {

// Anti-aliased glyph edges are faint; their cores and a disabled field's grey
// text still stand this far (summed over the channels) from the background.
constexpr int kInkDistance = 96;
// A blinking cursor is one logical column of ink; the narrowest text ("1")
// is wider than that.
constexpr int kMinInkColumns = 2;

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Columns of `area` in `image` that hold a pixel far from the area's most
// common colour, its background whatever the style and palette make it.
int InkColumns(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  QSet<int> columns;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (Distance(image.pixel(x, y), background) >= kInkDistance) {
        columns.insert(x);
        break;
      }
  return int(columns.size());
}

QString Describe(const QLineEdit& edit, const QPoint& at) {
  QString name = edit.objectName();
  if (name.isEmpty())
    name = QStringLiteral("%1 at %2,%3").arg(QString::fromLatin1(edit.metaObject()->className())).arg(at.x()).arg(at.y());
  return QStringLiteral("%1 (\"%2\")").arg(name, edit.text());
}

}  // namespace

QStringList LineEditsShowingNoText(const QWidget& window, const QImage& shot) {
  const QImage image = shot.convertToFormat(QImage::Format_RGB32);
  // A grab holds device pixels; widget geometry is in logical ones.
  const qreal scale = shot.devicePixelRatio();
  QList<const QLineEdit*> edits;
  if (const auto* self = qobject_cast<const QLineEdit*>(&window)) edits.append(self);
  for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) edits.append(edit);
  QStringList blank;
  for (const QLineEdit* edit : edits) {
    if (edit->text().trimmed().isEmpty() || !edit->isVisibleTo(&window)) continue;
    // Inside the frame only: its border and focus line are ink too.
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) + 1;
    const QPoint at = edit->mapTo(&window, QPoint(0, 0));
    const QRect inside = QRect(at, edit->size()).adjusted(frame, frame, -frame, -frame);
    const QRect pixels = QRect((QPointF(inside.topLeft()) * scale).toPoint(), (QSizeF(inside.size()) * scale).toSize())
                             .intersected(image.rect());
    if (pixels.isEmpty()) continue;
    if (InkColumns(image, pixels) < kMinInkColumns * scale) blank.append(Describe(*edit, at));
  }
  return blank;
}

}  // namespace kolmara::test
