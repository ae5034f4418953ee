// Writes the program's own icon as hicolor PNGs for the desktop:
//   kolmara_icon_export OUTDIR NAME SIZE...
// makes OUTDIR/SIZExSIZE/apps/NAME.png for each SIZE; for Windows
//   kolmara_icon_export FILE.ico NAME SIZE...
// makes one icon file holding every SIZE (PNG-compressed images, which
// Windows reads since Vista) for the executables' icon resource. The drawing is the
// window's (ProgramIconPixmap), so the menu and the window show one icon.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "app/app_icon.h"

namespace {

void PutLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The .ico container: a 6-byte header, a 16-byte entry per image, the images.
int WriteIco(const QString& file, const QList<int>& sizes) {
  QList<QByteArray> images;
  for (int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QPixmap pixmap = kolmara::ProgramIconPixmap(size);
    if (pixmap.size() != QSize(size, size) || !pixmap.save(&buffer, "PNG")) return 1;
    images.append(png);
  }
  QByteArray out;
  PutLe(out, 0, 2);
  PutLe(out, 1, 2);  // an icon, not a cursor
  PutLe(out, static_cast<quint32>(images.size()), 2);
  quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
  for (qsizetype i = 0; i < images.size(); ++i) {
    const int size = sizes[i];
    PutLe(out, size >= 256 ? 0 : static_cast<quint32>(size), 1);  // 0 stands for 256
    PutLe(out, size >= 256 ? 0 : static_cast<quint32>(size), 1);
    PutLe(out, 0, 1);   // no palette
    PutLe(out, 0, 1);
    PutLe(out, 1, 2);   // planes
    PutLe(out, 32, 2);  // bits per pixel
    PutLe(out, static_cast<quint32>(images[i].size()), 4);
    PutLe(out, offset, 4);
    offset += static_cast<quint32>(images[i].size());
  }
  for (const QByteArray& image : images) out.append(image);
  QFile f(file);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs the font database, hence a GUI application, but no
  // display: the offscreen platform is enough.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList args = application.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: kolmara_icon_export OUTDIR NAME SIZE...\n");
    return 2;
  }
  const QString outDir = args[1];
  const QString name = args[2];
  if (outDir.endsWith(QStringLiteral(".ico"))) {
    QList<int> sizes;
    for (const QString& sizeText : args.mid(3)) {
      bool ok = false;
      const int size = sizeText.toInt(&ok);
      if (!ok || size < 8 || size > 256) {
        std::fprintf(stderr, "kolmara_icon_export: bad size '%s'\n", qPrintable(sizeText));
        return 2;
      }
      sizes.append(size);
    }
    if (WriteIco(outDir, sizes) != 0) {
      std::fprintf(stderr, "kolmara_icon_export: cannot write %s\n", qPrintable(outDir));
      return 1;
    }
    return 0;
  }
  for (const QString& sizeText : args.mid(3)) {
    bool ok = false;
    const int size = sizeText.toInt(&ok);
    if (!ok || size < 8 || size > 1024) {
      std::fprintf(stderr, "kolmara_icon_export: bad size '%s'\n", qPrintable(sizeText));
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
    const QPixmap pixmap = kolmara::ProgramIconPixmap(size);
    if (!QDir().mkpath(dir) || pixmap.size() != QSize(size, size) || !pixmap.save(file, "PNG")) {
      std::fprintf(stderr, "kolmara_icon_export: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
