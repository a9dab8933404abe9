/*
 * Serves numbered artwork, icons, raw bytes and strings: pictures, icons and raw data come from
 * the compiled-in Qt resource tree under ":/skin/<kind>/<id>", with an optional "@2x" variant,
 * while strings come from the table held in this file. SkinPixmap pairs a 1x picture with an
 * optional 2x copy, and Draw picks between them by the ratio of the painter's real target, scaling
 * the source rectangle by that copy's ratio. JPEG backgrounds take a separate route:
 * EmbeddedResources hands raw bytes at a fixed scale to StillImage, and MakeDisplayImage turns the
 * decoded image into a 32-bit QImage. Each loader that reads the resource tree calls
 * EnsureSkinResources first.
 */
#include "ui/resources.h"

#include <QFile>
#include <QPaintEngine>
#include <QPainter>

#include <array>

#include "ui/resource_ids.h"

// The generated resource file is compiled into this library; referencing its
// initialiser keeps the linker from dropping it from static links.
static void EnsureSkinResources() {
  // The lambda runs once per process, on the first call, because a function-local static is
  // initialised only once, even when callers arrive concurrently.
  static const bool done = [] {
    Q_INIT_RESOURCE(vigilorix_skin);
    return true;
  }();
  (void)done;
}

namespace vigilorix::ui {
namespace {

struct StringEntry {
  int id;
  const char* text;
};

// The string table. Texts are shown as they are, blanks included.
constexpr std::array kStrings{
    StringEntry{res::kStrAboutMenu, "Vigilorix Video Security ver1.0  "},
    StringEntry{res::kStrExit, "Exit"},
    StringEntry{res::kStrHelp, "Help"},
    StringEntry{res::kStrHide, "Hide"},
    StringEntry{res::kStrUp, "Up"},
    StringEntry{res::kStrDown, "Down"},
    StringEntry{res::kStrStart, "Start"},
    StringEntry{res::kStrStop, "Stop"},
    StringEntry{res::kStrChangeDirectory, "Change  directory"},
    StringEntry{res::kStrWebAddress, "https://vigilorix.example.org/"},
    StringEntry{res::kStrChangeListView, "Change listview"},
    StringEntry{res::kStrSendMail, "Send Mail"},
    StringEntry{res::kStrPlay, "Play"},
    StringEntry{res::kStrDelete, "Delete"},
    StringEntry{res::kStrSetMailOption, "Set mail option"},
    StringEntry{res::kStrVideoSource, "Video source"},
    StringEntry{res::kStrOption, "Option"},
    StringEntry{res::kStrSchedule, "Schedule"},
    StringEntry{res::kStrViewList, "View list"},
    StringEntry{res::kStrDeleteQuestion, "Are you sure you want to delete "},
    StringEntry{res::kStrFileMissing, "This file does not exist!"},
    StringEntry{res::kStrCaptureInitFailed, "Could not initialize the capture device"},
    StringEntry{res::kStrRecordingError, "   Recording error"},
};

// Example: ResourcePath("bitmap", 132, ".png") gives ":/skin/bitmap/132.png". For icons, the
// caller appends the "_<size>.png" part afterwards.
QString ResourcePath(const char* kind, int id, const char* suffix = "") {
  return QStringLiteral(":/skin/%1/%2%3").arg(QLatin1String(kind)).arg(id).arg(QLatin1String(suffix));
}

QImage LoadPng(const QString& path) {
  EnsureSkinResources();
  // A missing file gives a null image without trying to decode it. A file that exists but fails to
  // decode also ends up as a null QImage.
  if (!QFile::exists(path)) return {};
  QImage image(path, "PNG");
  return image;
}

}  // namespace

// The doubled copy is tagged with ratio 2, so Qt treats it as having the same layout size as
// normal_. A null doubled copy is left as it is, and ForRatio then never picks it.
SkinPixmap::SkinPixmap(QPixmap normal, QPixmap doubled) : normal_(std::move(normal)), doubled_(std::move(doubled)) {
  if (!doubled_.isNull()) doubled_.setDevicePixelRatio(2.0);
}

const QPixmap& SkinPixmap::ForRatio(qreal devicePixelRatio) const {
  // Any ratio above 1, such as 1.5, picks the doubled copy, and the painter scales it down to fit.
  return devicePixelRatio > 1.0 && !doubled_.isNull() ? doubled_ : normal_;
}

void SkinPixmap::Draw(QPainter& painter, QPoint destination, QPoint source, QSize size) const {
  if (isNull()) return;
  const QPixmap& pm = ForRatio(TargetPixelRatio(painter));
  // source and size are in layout pixels, and multiplying by r turns them into pixels of the
  // chosen copy. Example: with the doubled copy (r = 2), a part at source (0, 43) of size 43 × 43
  // reads the rectangle (0, 86, 86, 86), drawn into 43 × 43 layout pixels.
  const qreal r = pm.devicePixelRatio();
  painter.drawPixmap(QRectF(destination, size), pm,
                     QRectF(source.x() * r, source.y() * r, size.width() * r, size.height() * r));
}

qreal TargetPixelRatio(const QPainter& painter) {
  // The engine's device is the real target (a widget's backing store, or the
  // pixmap a widget is rendered into); the painter's device may be the widget.
  const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
  // A painter with no device gives ratio 1.
  return target ? target->devicePixelRatioF() : 1.0;
}

QImage LoadBitmapImage(int id, int scale) {
  // Any scale other than 2 loads the 1x file.
  return LoadPng(ResourcePath("bitmap", id, scale == 2 ? "@2x.png" : ".png"));
}

SkinPixmap LoadSkinBitmap(int id) {
  QImage normal = LoadBitmapImage(id, 1);
  // Without a 1x picture the number counts as missing, even when an @2x file exists. A missing @2x
  // file only leaves the doubled copy null.
  if (normal.isNull()) return {};
  return SkinPixmap(QPixmap::fromImage(normal), QPixmap::fromImage(LoadBitmapImage(id, 2)));
}

QIcon LoadIconResource(int id) {
  EnsureSkinResources();
  QIcon icon;
  // Each size the generator drew is added. A number with no files gives an empty QIcon.
  for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
    const QString path = ResourcePath("icon", id, "") + QStringLiteral("_%1.png").arg(size);
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

std::optional<std::vector<uint8_t>> LoadRawDataResource(int id, int scale) {
  EnsureSkinResources();
  QFile file(ResourcePath("rcdata", id, scale == 2 ? "@2x" : ""));
  // A resource that cannot be opened gives nullopt, while an existing empty file gives an empty
  // vector.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QString LoadStringResource(int id) {
  // Linear search over the fixed table: the first matching entry wins, and an unknown number gives
  // an empty string.
  for (const StringEntry& e : kStrings)
    if (e.id == id) return QString::fromUtf8(e.text);
  return {};
}

std::optional<std::vector<uint8_t>> EmbeddedResources::FindRawData(int id) const {
  // Every lookup uses the scale fixed at construction, so one source object serves either 1x bytes
  // or @2x bytes, never a mix.
  return LoadRawDataResource(id, scale_);
}

QImage MakeDisplayImage(const imaging::StillImage& image) {
  if (image.empty() || image.width() <= 0 || image.height() <= 0) return {};
  const int bits = image.bits();
  // Only 24-bit images and 1-, 4- or 8-bit colour-table images are converted; any other depth
  // gives a null image.
  if (bits != 24 && bits != 8 && bits != 4 && bits != 1) return {};
  QImage out(image.width(), image.height(), QImage::Format_RGB32);
  if (out.isNull()) return {};
  // The table is zero-initialised, so indices beyond the colour count, or all indices when there
  // is no table, come out black.
  std::array<QRgb, 256> table{};
  if (bits != 24) {
    const uint8_t* ct = image.colourTable();
    const int n = std::min(image.colourCount(), 256);
    // Table entries take 4 bytes each, in blue, green, red order, and the fourth byte is ignored.
    for (int i = 0; i < n && ct; ++i) table[i] = qRgb(ct[4 * i + 2], ct[4 * i + 1], ct[4 * i]);
  }
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.Row(y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      switch (bits) {
        // 24-bit rows hold blue, green, red triples: bytes 10 20 30 give qRgb(30, 20, 10).
        case 24: dst[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        case 8: dst[x] = table[row[x]]; break;
        // Two pixels share a byte, and the left pixel sits in the high nibble: for byte 0xA3, x =
        // 0 takes index 0xA and x = 1 takes index 0x3.
        case 4: dst[x] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F]; break;
        // Eight pixels share a byte, with the most significant bit leftmost: for byte 0x20, pixel
        // x = 2 reads bit 5, which gives index 1.
        default: dst[x] = table[(row[x / 8] >> (7 - x % 8)) & 1]; break;
      }
    }
  }
  return out;
}

QPixmap MakeDisplayBitmap(const imaging::StillImage& image) { return QPixmap::fromImage(MakeDisplayImage(image)); }

QPixmap LoadJpegBitmap(int id, qreal devicePixelRatio, std::string* error) {
  imaging::StillImage normal;
  // The 1x decode must succeed. Its failure is the only one reported through error, and its size
  // is the reference the 2x copy is checked against.
  if (!normal.LoadJpegResource(EmbeddedResources(1), id, error)) return {};
  if (devicePixelRatio > 1.0) {
    imaging::StillImage doubled;
    // The double-size JPEG is used only when it decodes and is exactly twice the 1x size, such as
    // 1306 × 818 for a 653 × 409 background. Otherwise the function quietly falls back to the 1x
    // picture.
    if (doubled.LoadJpegResource(EmbeddedResources(2), id) && doubled.width() == 2 * normal.width() &&
        doubled.height() == 2 * normal.height()) {
      QPixmap pm = MakeDisplayBitmap(doubled);
      pm.setDevicePixelRatio(2.0);
      return pm;
    }
  }
  return MakeDisplayBitmap(normal);
}

}  // namespace vigilorix::ui
