// Draws the desktop program's skin: every numbered bitmap, icon, JPEG
// background and window outline, at the layout's size and at twice that size,
// and writes skin.qrc listing them. Run at build time:
//
//   generate_skin OUTPUT_DIR
//
// Layout (positions, sizes, strip offsets) follows the main window's control
// table; everything else here is the look. Pure red (255, 0, 0) appears only
// in mask pictures, where it means "cut out".
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "ui/region_data.h"
#include "ui/resource_ids.h"

namespace {

using vigilorix::ui::RegionRect;
namespace res = vigilorix::ui::res;

// ---- Palette: a dark graphite console with cyan accents -------------------
const QColor kVoid(12, 14, 17);  // outside the outline (cut away by the region)
// Top and bottom stops of the chassis gradient in Chassis. The outline mask is also filled with
// kChassisBottom, but any colour other than pure red would mark the same pixels as kept.
const QColor kChassisTop(47, 53, 62);
const QColor kChassisBottom(26, 30, 36);
const QColor kEdgeLight(84, 94, 108);
const QColor kEdgeDark(6, 8, 10);
// Default fill for Well; most calls pass their own slightly different shade.
const QColor kWell(13, 16, 20);  // recessed panels
const QColor kWellEdge(36, 41, 48);
const QColor kLcd(7, 17, 21);  // clock window and digit cells
// Lit and unlit segment colours. Every segment of the digit strip is drawn, unlit ones in
// kSegmentOff, so a blank or partly lit digit still shows faint segments on the clock colour.
const QColor kSegmentOn(70, 214, 240);
const QColor kSegmentOff(17, 38, 45);
const QColor kAccent(56, 198, 232);
const QColor kAccentDim(36, 120, 145);
const QColor kText(206, 213, 221);
const QColor kTextDim(124, 135, 148);
const QColor kRed(232, 64, 70);
const QColor kAmber(245, 170, 60);
const QColor kGreen(66, 207, 142);
const QColor kCutOut(255, 0, 0);  // masks only

// Pixel sizes are logical units: Render scales the painter, so the same Font call gives text twice
// as tall in the @2x pictures. Hinting is turned off so outlines are not snapped to the pixel
// grid, which keeps the text the same shape at both scales. Letter spacing is set only when asked
// for, as absolute pixels added between letters.
QFont Font(qreal pixelSize, QFont::Weight weight = QFont::Normal, qreal spacing = 0) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(weight);
  f.setHintingPreference(QFont::PreferNoHinting);
  if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return f;
}

// ---- Output ----------------------------------------------------------------
class Output {
 public:
  // Every name passed to the writers is relative to dir_ and may include a subdirectory such as
  // "bitmap/". The same relative name is what later lands in skin.qrc.
  explicit Output(QString dir) : dir_(std::move(dir)) {}

  // The parent directory is made on demand, so "bitmap/12.png" creates dir_/bitmap first. A name
  // is appended to files_ only after a successful write, so the resource list never names a file
  // that failed.
  bool Png(const QString& name, const QImage& image) {
    const QString path = dir_ + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QImageWriter writer(path, "png");
    if (!writer.write(image)) return Fail(path, writer.errorString());
    files_ << name;
    return true;
  }

  // The format is given explicitly because background names under rcdata/ carry no extension to
  // guess it from. The picture is converted to RGB32 first, since JPEG stores no alpha.
  bool Jpeg(const QString& name, const QImage& image) {
    const QString path = dir_ + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return Fail(path, writer.errorString());
    files_ << name;
    return true;
  }

  // A failed open or a write shorter than the vector both count as failure. An empty vector writes
  // an empty file and succeeds.
  bool Bytes(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = dir_ + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
      return Fail(path, file.errorString());
    files_ << name;
    return true;
  }

  // Must run after every writer, since it lists files_ as it stands. With the "/skin" prefix, a
  // file written as "outline/7.png" is reachable as ":/skin/outline/7.png" once the .qrc is
  // compiled.
  bool Qrc() {
    QFile file(dir_ + QStringLiteral("/skin.qrc"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Fail(file.fileName(), file.errorString());
    QTextStream out(&file);
    out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
    for (const QString& f : files_) out << "  <file>" << f << "</file>\n";
    out << "</qresource>\n</RCC>\n";
    return true;
  }

  // False once any write has failed. main checks it only after GenerateAll, so a failure part way
  // through still lets the remaining files be attempted and reported.
  bool ok() const { return ok_; }

 private:
  // Returns false so each writer can hand its result straight back. Nothing sets ok_ back to true.
  bool Fail(const QString& path, const QString& why) {
    std::fprintf(stderr, "generate_skin: cannot write %s: %s\n", qPrintable(path), qPrintable(why));
    ok_ = false;
    return false;
  }
  QString dir_;
  QStringList files_;
  bool ok_ = true;
};

// Draws fn on a picture of logical size at the given scale.
QImage Render(QSize size, int scale, const std::function<void(QPainter&)>& fn, QColor fill = kVoid) {
  // The pixel size is the logical size times scale, e.g. 22 × 23 at scale 2 gives 44 × 46 pixels,
  // while fn keeps drawing in logical units through the painter's scale. The fill goes down first,
  // so anything fn leaves untouched shows the fill colour, kVoid unless the caller picks another.
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(scale, scale);
  fn(p);
  // Ending the painter before returning makes sure drawing is finished before the image is copied
  // out; otherwise the painter would still be active during the return.
  p.end();
  return image;
}

// Bitmaps are stored without alpha; their backgrounds are already painted in, so nothing depends
// on transparency.
QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// ---- Shapes ----------------------------------------------------------------
QPainterPath RoundRect(QRectF r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

// The title tab spans y 0 to 90 and the body starts at y 44, so the tab's lower rounded corners
// fall inside the body. simplified() merges the two overlapping shapes into one outline, so
// Chassis strokes only the outer edge and not the seam between them.
QPainterPath ClosedOutline() {
  QPainterPath body = RoundRect(QRectF(40, 44, 436, 352), 22);
  body = body.united(RoundRect(QRectF(116, 0, 360, 90), 16));  // bottom corners hidden in the body
  return body.simplified();
}

// The body ends at x 476 and the panel starts at x 496. The bridge from x 466 to 506 overlaps both
// and joins them into one shape, which is drawn on the 653 × 409 background and used for the open
// region.
QPainterPath OpenOutline() {
  QPainterPath path = ClosedOutline();
  path = path.united(RoundRect(QRectF(496, 52, 150, 334), 18));
  path = path.united(RoundRect(QRectF(466, 170, 40, 118), 6));
  return path.simplified();
}

// The exit dialog's outline: the whole 182 × 86 picture with rounded corners.
QPainterPath ExitOutline() { return RoundRect(QRectF(0, 0, 182, 86), 12); }

// A recessed well: dark fill, shadow on top, light lip on the bottom.
void Well(QPainter& p, QRectF r, qreal radius, QColor fill = kWell) {
  p.setPen(Qt::NoPen);
  p.setBrush(kEdgeDark);
  // A dark ring one unit wider than the well on every side.
  p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
  p.setBrush(QColor(70, 78, 90, 120));
  // A lighter, translucent copy that starts at the well's top but reaches 1.5 units below its
  // bottom, covering the lower part of the dark ring. Only the top of the ring stays dark, which
  // reads as a shadow above and a lit lip below.
  p.drawRoundedRect(r.adjusted(-1, 0, 1, 1.5), radius + 1, radius + 1);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  // Darkens the top six units of the fill, fading to transparent, to deepen the recess.
  QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 6));
  shade.setColorAt(0, QColor(0, 0, 0, 130));
  shade.setColorAt(1, QColor(0, 0, 0, 0));
  p.setBrush(shade);
  p.drawRoundedRect(r, radius, radius);
}

// bounds sets the gradient and the extent of the brushing lines, not the clipping; the outline
// alone decides what is painted.
void Chassis(QPainter& p, const QPainterPath& outline, QRectF bounds) {
  QLinearGradient g(bounds.topLeft(), bounds.bottomLeft());
  g.setColorAt(0, kChassisTop);
  g.setColorAt(1, kChassisBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPath(outline);
  // Fine horizontal brushing, barely visible.
  p.save();
  // Clip to the outline so the brushing lines stop at the edge. The save and restore drop the clip
  // again before the rim is stroked.
  p.setClipPath(outline);
  for (qreal y = bounds.top(); y < bounds.bottom(); y += 3) {
    p.setPen(QPen(QColor(255, 255, 255, 6), 1));
    p.drawLine(QPointF(bounds.left(), y + 0.5), QPointF(bounds.right(), y + 0.5));
  }
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kEdgeDark, 2));
  p.drawPath(outline);
  p.setPen(QPen(QColor(kEdgeLight.red(), kEdgeLight.green(), kEdgeLight.blue(), 150), 1));
  // Intersecting the outline with itself moved one unit down pulls every top edge one unit lower.
  // This light stroke therefore appears just inside the dark rim along the top and reads as a
  // bevel.
  p.drawPath(outline.translated(0, 1).intersected(outline));
}

// A translucent black copy one unit lower goes down first, giving the text a cut-in look; colour
// defaults to the dim text shade.
void EngravedText(QPainter& p, QRectF r, const QString& text, const QFont& font, int flags, QColor colour = kTextDim) {
  p.setFont(font);
  p.setPen(QColor(0, 0, 0, 160));
  p.drawText(r.translated(0, 1), flags, text);
  p.setPen(colour);
  p.drawText(r, flags, text);
}

// ---- The main window's background ------------------------------------------
constexpr QRectF kLiveRect(101, 107, 320, 240);
// Rectangles in the main background's 653 × 409 coordinates, the same space that the control
// rectangles in GenerateAll use.
constexpr QRectF kClockWell(164, 63, 115, 36);
constexpr QRectF kSensorWell(281, 53, 127, 44);
constexpr QRectF kListRect(516, 96, 107, 239);

// Two dots at y 77.5 and 86.5, inside the clock well, which runs from y 63 to 99.
void Colon(QPainter& p, qreal x) {
  p.setPen(Qt::NoPen);
  p.setBrush(kSegmentOn);
  p.drawEllipse(QPointF(x, 77.5), 1.6, 1.6);
  p.drawEllipse(QPointF(x, 86.5), 1.6, 1.6);
}

// Everything is drawn in the open outline's coordinates; pixels outside the outline keep Render's
// fill. Later wells paint over the chassis, so the order of steps here is the stacking order.
void MainBackground(QPainter& p) {
  const QPainterPath open = OpenOutline();
  // The bounds cover the whole 653 × 409 picture, so the gradient and brushing span the full
  // height even where the outline is narrower.
  Chassis(p, open, QRectF(0, 0, 653, 409));

  // Top ridge: a groove separating the title band from the body.
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  // A dark line with a faint light line one unit below it, forming the groove.
  p.drawLine(QPointF(132, 42.5), QPointF(456, 42.5));
  p.setPen(QPen(QColor(255, 255, 255, 20), 1));
  p.drawLine(QPointF(132, 43.5), QPointF(456, 43.5));

  // Title band well (the home button draws over it) and the window controls.
  Well(p, QRectF(126, 3, 225, 35), 8, QColor(18, 22, 27));
  // The home band picture at (129, 4, 219, 32) lies inside the title well above it. The help, hide
  // and exit pictures lie inside this one, which spans x 404 to 458 and y 9 to 33.
  Well(p, QRectF(404, 9, 54, 24), 7, QColor(18, 22, 27));

  // Left rail with the five round command buttons.
  Well(p, QRectF(62, 82, 32, 146), 15, QColor(16, 19, 23));

  // Lamp housing.
  p.setPen(Qt::NoPen);
  // The lamp strip's 43 × 43 spot at (96, 54) lies within this 47-unit disc.
  p.setBrush(kEdgeDark);
  p.drawEllipse(QRectF(94, 52, 47, 47));

  // Clock window with colons between the three two-digit displays.
  Well(p, kClockWell, 6, kLcd);
  Colon(p, 204.5);
  Colon(p, 241.5);

  // Sensitivity: bar above, motion indicator below, "-" and "+" at the sides.
  Well(p, kSensorWell, 8, QColor(16, 19, 23));

  // Live picture bezel.
  Well(p, kLiveRect.adjusted(-6, -6, 6, 6), 9, QColor(20, 24, 29));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(3, 4, 5));
  // The picture area itself, six units inside the bezel well drawn just before.
  p.drawRect(kLiveRect);
  // What shows before the camera's picture arrives.
  p.setPen(QPen(QColor(40, 48, 56), 1));
  const QPointF c = kLiveRect.center();
  p.drawLine(c - QPointF(14, 0), c + QPointF(14, 0));
  p.drawLine(c - QPointF(0, 14), c + QPointF(0, 14));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 22, 22);
  for (QPointF corner : {kLiveRect.topLeft() + QPointF(10, 10), kLiveRect.topRight() + QPointF(-10, 10),
                         kLiveRect.bottomLeft() + QPointF(10, -10), kLiveRect.bottomRight() + QPointF(-10, -10)}) {
    // Each bracket's arms point from its corner towards the centre. For the top-left corner (111,
    // 117) against the centre (261, 227), dx and dy are both 1, so the arms run right and down.
    const qreal dx = corner.x() < c.x() ? 1 : -1, dy = corner.y() < c.y() ? 1 : -1;
    p.drawLine(corner, corner + QPointF(dx * 14, 0));
    p.drawLine(corner, corner + QPointF(0, dy * 14));
  }
  EngravedText(p, QRectF(c.x() - 80, c.y() + 28, 160, 16), QStringLiteral("NO SIGNAL"), Font(10, QFont::DemiBold, 2),
               Qt::AlignCenter, QColor(58, 68, 80));

  // Footer: name plate and a row of vents.
  EngravedText(p, QRectF(101, 360, 200, 14), QStringLiteral("VIGILORIX  \u2022  VIDEO SECURITY"),
               Font(8, QFont::DemiBold, 1.5), Qt::AlignLeft | Qt::AlignVCenter);
  // Eight vents 11 units apart, at x 330, 341, …, 407.
  for (int i = 0; i < 8; ++i) {
    const qreal x = 330 + i * 11;
    Well(p, QRectF(x, 362, 6, 12), 3, QColor(10, 12, 15));
  }
  // Side vents right of the picture.
  for (int i = 0; i < 6; ++i) Well(p, QRectF(438, 150 + i * 22, 22, 5), 2.5, QColor(10, 12, 15));

  // File panel.
  EngravedText(p, QRectF(506, 56, 130, 14), QStringLiteral("RECORDINGS"), Font(8, QFont::DemiBold, 1.5),
               Qt::AlignCenter);
  Well(p, kListRect.adjusted(-4, -4, 4, 4), 6, QColor(16, 19, 23));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(10, 12, 15));
  p.drawRect(kListRect);
  // Seam where the body ends when the panel is closed (its edge then).
  p.setPen(QPen(kEdgeDark, 2));
  // The closed outline's body ends at x 476 (40 + 436), so this seam marks where the edge falls
  // when the panel is hidden.
  p.drawLine(QPointF(475, 170), QPointF(475, 288));
  // Bridge grooves between body and panel.
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  // Grooves across the bridge, between x 478 and 500, which lies between the body and the panel.
  for (qreal y : {196.5, 228.5, 260.5}) p.drawLine(QPointF(478, y), QPointF(500, y));
}

// ---- Button faces ----------------------------------------------------------
enum class State { kNormal, kHover, kPressed };

struct Face {
  int id;
  State state;
};

// A round command button: metal rim, dark face, glyph.
void RoundButton(QPainter& p, State s, const std::function<void(QPainter&, QColor)>& glyph) {
  // The centre (11, 11.5) puts the button in the middle of a 22 × 23 picture, which is the size of
  // each round-button rectangle and of the round-button mask. Pressed swaps the rim gradient's
  // light and dark ends so the rim looks sunk.
  const QPointF c(11, 11.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 150));
  p.drawEllipse(c + QPointF(0, 0.8), 10.8, 10.8);
  QLinearGradient rim(0, 1, 0, 22);
  rim.setColorAt(0, s == State::kPressed ? QColor(40, 45, 52) : QColor(104, 114, 128));
  rim.setColorAt(1, s == State::kPressed ? QColor(78, 86, 98) : QColor(34, 38, 44));
  p.setBrush(rim);
  p.drawEllipse(c, 10.3, 10.3);
  QRadialGradient face(c - QPointF(0, 3), 11);
  const QColor inner = s == State::kPressed ? QColor(20, 24, 29) : QColor(46, 52, 61);
  face.setColorAt(0, inner);
  face.setColorAt(1, s == State::kPressed ? QColor(14, 17, 20) : QColor(28, 32, 38));
  p.setBrush(face);
  p.drawEllipse(c, 8.6, 8.6);
  if (s == State::kHover) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 210), 1.2));
    p.drawEllipse(c, 9.4, 9.4);
  }
  p.save();
  // The pressed glyph moves by the same (0.5, 0.8) that PressShift gives the other keys; glyphs
  // draw around the origin.
  p.translate(c + (s == State::kPressed ? QPointF(0.5, 0.8) : QPointF(0, 0)));
  // Same colour choice as GlyphColour: plain text colour normally, pale cyan on hover, accent when
  // pressed.
  glyph(p, s == State::kNormal ? kText : (s == State::kHover ? QColor(160, 234, 250) : kAccent));
  p.restore();
}

// Ignores the colour argument and uses its own red, brighter in the hover and pressed states.
void GlyphRec(QPainter& p, QColor, State s) {
  QRadialGradient g(QPointF(-1, -1.5), 5);
  const QColor base = s == State::kNormal ? kRed : QColor(255, 92, 96);
  g.setColorAt(0, base.lighter(140));
  g.setColorAt(1, base.darker(115));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QPointF(0, 0), 4.2, 4.2);
}

void GlyphStop(QPainter& p, QColor colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(-3.6, -3.6, 7.2, 7.2), 1.2, 1.2);
}

void GlyphSchedule(QPainter& p, QColor colour) {  // a clock face
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour, 1.3));
  p.drawEllipse(QPointF(0, 0), 4.6, 4.6);
  p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(0, 0), QPointF(0, -3));
  p.drawLine(QPointF(0, 0), QPointF(2.2, 1.2));
}

void GlyphOption(QPainter& p, QColor colour) {  // three sliders
  p.setPen(QPen(colour, 1.1, Qt::SolidLine, Qt::RoundCap));
  // Slider knob positions, multiplied by 1.6 below: the knobs sit at x -2.88, 3.2 and -0.48 on the
  // lines at y -3.5, 0 and 3.5.
  const qreal knobs[3] = {-1.8, 2, -0.3};
  for (int i = 0; i < 3; ++i) {
    const qreal y = -3.5 + i * 3.5;
    p.drawLine(QPointF(-4.5, y), QPointF(4.5, y));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(knobs[i] * 1.6, -3.5 + i * 3.5), 1.5, 1.5);
}

void GlyphFile(QPainter& p, QColor colour) {  // a list of recordings
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int i = 0; i < 3; ++i) {
    // Three rows 3.3 units apart, each a small square bullet followed by a line bar.
    const qreal y = -3.6 + i * 3.3;
    p.drawRect(QRectF(-4.6, y, 2, 2));
    p.drawRect(QRectF(-1.6, y + 0.3, 6.2, 1.4));
  }
}

// A small rounded key for the sensitivity and file-panel buttons.
void Key(QPainter& p, QRectF r, State s, qreal radius = 4) {
  // The shadow goes first, 0.8 units lower, so the key seems to stand on the panel.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 150));
  p.drawRoundedRect(r.translated(0, 0.8), radius, radius);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  // Pressed keys get a gradient that is darker at the top than at the bottom, the reverse of the
  // raised look.
  if (s == State::kPressed) {
    g.setColorAt(0, QColor(18, 21, 25));
    g.setColorAt(1, QColor(32, 37, 43));
  } else {
    g.setColorAt(0, s == State::kHover ? QColor(66, 76, 88) : QColor(60, 67, 77));
    g.setColorAt(1, s == State::kHover ? QColor(38, 45, 53) : QColor(34, 38, 44));
  }
  p.setBrush(g);
  p.drawRoundedRect(r, radius, radius);
  p.setBrush(Qt::NoBrush);
  // Hover draws an accent ring inset half a unit so the 1-unit pen stays inside the key. Normal
  // gets a faint highlight along the straight part of the top edge, and pressed gets neither.
  if (s == State::kHover) {
    p.setPen(QPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 200), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  } else if (s == State::kNormal) {
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    p.drawLine(r.topLeft() + QPointF(radius, 0.5), r.topRight() + QPointF(-radius, 0.5));
  }
}

QColor GlyphColour(State s) {
  return s == State::kNormal ? kText : (s == State::kHover ? QColor(160, 234, 250) : kAccent);
}

QPointF PressShift(State s) { return s == State::kPressed ? QPointF(0.5, 0.8) : QPointF(0, 0); }

// The 20 × 20 key sits two units in from each edge of the 24 × 24 control picture, so its centre
// is (12, 12). The bar is 9 units long, and plus adds a vertical one.
void SensitivityKey(QPainter& p, State s, bool plus) {
  Key(p, QRectF(2, 2, 20, 20), s, 5);
  p.setPen(QPen(GlyphColour(s), 2, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = QPointF(12, 12) + PressShift(s);
  p.drawLine(c - QPointF(4.5, 0), c + QPointF(4.5, 0));
  if (plus) p.drawLine(c - QPointF(0, 4.5), c + QPointF(0, 4.5));
}

// File-panel key with an icon and a short label.
void PanelKey(QPainter& p, QSizeF size, State s, const QString& label,
              const std::function<void(QPainter&, QColor)>& glyph) {
  Key(p, QRectF(1, 1, size.width() - 2, size.height() - 2), s, 4);
  p.save();
  // The press shift moves glyph and label together. The inner save keeps the glyph's translation
  // to (9, mid-height) from reaching the label, which is centred in the area right of x 15.
  p.translate(PressShift(s));
  const QColor colour = GlyphColour(s);
  p.save();
  p.translate(9, size.height() / 2);
  glyph(p, colour);
  p.restore();
  p.setFont(Font(8, QFont::DemiBold));
  p.setPen(colour);
  p.drawText(QRectF(15, 0, size.width() - 16, size.height()), Qt::AlignCenter, label);
  p.restore();
}

void GlyphView(QPainter& p, QColor colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) p.drawRoundedRect(QRectF(-4 + i * 4.4, -4 + j * 4.4, 3.4, 3.4), 0.6, 0.6);
}

void GlyphMail(QPainter& p, QColor colour) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour, 1.1));
  p.drawRect(QRectF(-4.5, -3.2, 9, 6.4));
  p.drawPolyline(QPolygonF({QPointF(-4.5, -3.2), QPointF(0, 0.6), QPointF(4.5, -3.2)}));
}

void GlyphPlay(QPainter& p, QColor colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({QPointF(-3, -4.2), QPointF(4.2, 0), QPointF(-3, 4.2)}));
}

void GlyphDelete(QPainter& p, QColor colour) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour, 1.1));
  p.drawLine(QPointF(-4.5, -3.2), QPointF(4.5, -3.2));
  p.drawLine(QPointF(-1.5, -4.6), QPointF(1.5, -4.6));
  p.drawPolygon(QPolygonF({QPointF(-3.4, -2.2), QPointF(3.4, -2.2), QPointF(2.7, 4.5), QPointF(-2.7, 4.5)}));
}

// The home band: the product's name plate.
void HomeBand(QPainter& p, State s) {
  // Hover and pressed share the lighter colours and the underline below; only this shift tells
  // them apart.
  const QPointF shift = PressShift(s);
  // Shield with a lens.
  p.save();
  // The shield path spans y -11 to 12 around the origin, so centring it at y 16 fits it in the
  // 32-unit band.
  p.translate(QPointF(20, 16) + shift);
  QPainterPath shield;
  shield.moveTo(0, -11);
  shield.cubicTo(5, -9, 8, -9, 9, -8);
  shield.cubicTo(9, 2, 6, 8, 0, 12);
  shield.cubicTo(-6, 8, -9, 2, -9, -8);
  shield.cubicTo(-8, -9, -5, -9, 0, -11);
  QLinearGradient sg(0, -11, 0, 12);
  sg.setColorAt(0, s == State::kNormal ? QColor(50, 150, 180) : QColor(80, 210, 240));
  sg.setColorAt(1, s == State::kNormal ? QColor(20, 70, 90) : QColor(30, 110, 140));
  p.setPen(QPen(QColor(0, 0, 0, 160), 1));
  p.setBrush(sg);
  p.drawPath(shield);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(8, 14, 18));
  p.drawEllipse(QPointF(0, -0.5), 4.6, 4.6);
  p.setBrush(s == State::kNormal ? kAccent : QColor(180, 240, 255));
  p.drawEllipse(QPointF(0, -0.5), 2.1, 2.1);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(QPointF(-1.0, -1.6), 0.8, 0.8);
  p.restore();

  const QColor name = s == State::kNormal ? kText : QColor(190, 242, 255);
  p.setFont(Font(15, QFont::Bold, 3));
  p.setPen(QColor(0, 0, 0, 170));
  // The shadow copy of the name is drawn one unit lower, and the coloured copy is drawn over it.
  p.drawText(QRectF(38, 2, 180, 18).translated(shift + QPointF(0, 1)), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("VIGILORIX"));
  p.setPen(name);
  p.drawText(QRectF(38, 2, 180, 18).translated(shift), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VIGILORIX"));
  p.setFont(Font(8, QFont::DemiBold, 2.2));
  p.setPen(s == State::kNormal ? kAccentDim : kAccent);
  p.drawText(QRectF(39, 18, 180, 11).translated(shift), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("VIDEO SECURITY"));
  // The underline marks both hover and pressed.
  if (s != State::kNormal) {
    p.setPen(QPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 120), 1));
    p.drawLine(QPointF(39, 30.5) + shift, QPointF(206, 30.5) + shift);
  }
}

// Title-bar glyph buttons: help, hide, exit.
void TitleGlyph(QPainter& p, QSizeF size, State s, int which) {
  // which is 0 for help, 1 for hide and anything else for exit; only exit turns red when active.
  const QColor colour = s == State::kNormal ? kTextDim : (which == 2 ? QColor(255, 110, 110) : QColor(160, 234, 250));
  if (s != State::kNormal) {
    p.setPen(Qt::NoPen);
    p.setBrush(which == 2 ? QColor(232, 64, 70, 70) : QColor(56, 198, 232, 55));
    p.drawRoundedRect(QRectF(0.5, 1.5, size.width() - 1, size.height() - 3), 3, 3);
  }
  const QPointF c(size.width() / 2, size.height() / 2);
  p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  if (which == 0) {
    p.setFont(Font(12, QFont::Bold));
    p.setPen(colour);
    p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, QStringLiteral("?"));
  } else if (which == 1) {
    p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, 3.5));
  } else {
    p.drawLine(c + QPointF(-3.8, -3.8), c + QPointF(3.8, 3.8));
    p.drawLine(c + QPointF(3.8, -3.8), c + QPointF(-3.8, 3.8));
  }
}

// Recording lamp: 43 × 43 lens; 0 idle, 1 armed, 2 recording.
void Lamp(QPainter& p, int state) {
  // c is the centre of the 43 × 43 part. States other than 0 and 1 fall through to the red
  // recording look.
  const QPointF c(21.5, 21.5);
  QLinearGradient bezel(0, 0, 0, 43);
  bezel.setColorAt(0, QColor(110, 120, 134));
  bezel.setColorAt(1, QColor(30, 34, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(bezel);
  p.drawEllipse(c, 20.5, 20.5);
  p.setBrush(QColor(8, 10, 12));
  p.drawEllipse(c, 17, 17);
  const QColor glow = state == 0 ? QColor(70, 78, 88) : (state == 1 ? kAmber : kRed);
  // The radial centre sits up and to the left of the lens centre, so the brightest spot is
  // off-centre.
  QRadialGradient lens(c - QPointF(3, 4), 17);
  if (state == 0) {
    lens.setColorAt(0, QColor(62, 68, 76));
    lens.setColorAt(1, QColor(22, 25, 29));
  } else {
    lens.setColorAt(0, glow.lighter(150));
    lens.setColorAt(0.55, glow);
    lens.setColorAt(1, glow.darker(260));
  }
  p.setBrush(lens);
  p.drawEllipse(c, 15.5, 15.5);
  // Symbol on the lens: a dot ring when idle, "ARM" / "REC" lettering otherwise.
  p.setFont(Font(9, QFont::Bold, 0.5));
  p.setPen(state == 0 ? QColor(120, 130, 142) : QColor(30, 10, 5, 220));
  p.drawText(QRectF(0, 0, 43, 43), Qt::AlignCenter,
             state == 0 ? QStringLiteral("IDLE") : (state == 1 ? QStringLiteral("ARM") : QStringLiteral("REC")));
  // Glass highlight.
  QLinearGradient hl(0, 6, 0, 22);
  hl.setColorAt(0, QColor(255, 255, 255, 90));
  hl.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(hl);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(11, 7, 21, 12));
}

// Sensitivity bar, one part: lit segments out of six (0 = all dark).
void SensitivityBar(QPainter& p, int lit) {
  // Colours run from green to red along the six segments.
  const QColor colours[6] = {QColor(66, 207, 142), QColor(120, 214, 110), QColor(190, 214, 80),
                             QColor(245, 196, 66), QColor(245, 140, 60),  QColor(236, 78, 72)};
  for (int i = 0; i < 6; ++i) {
    // Segments grow from left to right. Segment i is 5 + 1.8·i tall with its bottom on y 14 and
    // starts at x 3 + 12.6·i, so the last one (i = 5) is 14 tall, reaches y 0 and ends at x 76.4,
    // inside the 80-unit part. A lit value of 6 or more lights them all.
    const qreal h = 5 + i * 1.8;
    const QRectF seg(3 + i * 12.6, 14 - h, 10.4, h);
    p.setPen(Qt::NoPen);
    p.setBrush(i < lit ? colours[i] : QColor(38, 44, 52));
    p.drawRoundedRect(seg, 1.5, 1.5);
    if (i < lit) {
      p.setBrush(QColor(255, 255, 255, 60));
      // A thin light line just under the top of each lit segment.
      p.drawRect(QRectF(seg.left() + 1, seg.top() + 0.8, seg.width() - 2, 1));
    }
  }
}

// Motion indicator: quiet (normal picture) or motion seen (disabled picture).
void MotionIndicator(QPainter& p, bool seen) {
  // A pill shape filling most of the 62 × 19 indicator picture. The dot sits at its left end and
  // the label fills the rest.
  const QRectF r(1, 1.5, 60, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(seen ? QColor(70, 30, 12) : QColor(22, 26, 31));
  p.drawRoundedRect(r, 8, 8);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(seen ? QColor(245, 140, 60, 200) : QColor(60, 68, 78), 1));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
  const QPointF dot(10, 9.5);
  if (seen) {
    QRadialGradient g(dot, 6);
    g.setColorAt(0, QColor(255, 200, 120));
    g.setColorAt(0.4, kAmber);
    g.setColorAt(1, QColor(245, 170, 60, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(dot, 6, 6);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(seen ? QColor(255, 220, 160) : QColor(64, 74, 86));
  p.drawEllipse(dot, 2.6, 2.6);
  p.setFont(Font(8, QFont::Bold, 1));
  p.setPen(seen ? QColor(255, 214, 150) : QColor(112, 124, 138));
  p.drawText(QRectF(16, 1, 43, 17), Qt::AlignCenter, QStringLiteral("MOTION"));
}

// ---- Digit strip: seven segments -------------------------------------------
constexpr int kGlyphW = 13, kGlyphH = 21;

void SevenSegment(QPainter& p, int glyph) {
  // Segments a..g; glyph 10 blank, 11 minus.
  static const char* const kLit[12] = {"abcdef", "bc",  "abdeg",   "abcdg",  "bcfg", "acdfg",
                                       "acdefg", "abc", "abcdefg", "abcdfg", "",     "g"};
  // Geometry within the 13 × 21 cell: segment columns at x 2.5 and 10.5, rows at y 2, 10.5 and 19,
  // and a segment thickness of 2.2.
  const qreal l = 2.5, r = 10.5, t = 2, m = 10.5, b = 19, w = 2.2;
  // A horizontal segment is a six-sided bar with pointed ends, pulled in 0.8 from each column so
  // that neighbouring segments leave a gap.
  auto horiz = [&](qreal y) {
    QPainterPath s;
    s.moveTo(l + 0.8, y);
    s.lineTo(l + 0.8 + w / 2, y - w / 2);
    s.lineTo(r - 0.8 - w / 2, y - w / 2);
    s.lineTo(r - 0.8, y);
    s.lineTo(r - 0.8 - w / 2, y + w / 2);
    s.lineTo(l + 0.8 + w / 2, y + w / 2);
    s.closeSubpath();
    return s;
  };
  auto vert = [&](qreal x, qreal y0, qreal y1) {
    QPainterPath s;
    s.moveTo(x, y0 + 0.8);
    s.lineTo(x + w / 2, y0 + 0.8 + w / 2);
    s.lineTo(x + w / 2, y1 - 0.8 - w / 2);
    s.lineTo(x, y1 - 0.8);
    s.lineTo(x - w / 2, y1 - 0.8 - w / 2);
    s.lineTo(x - w / 2, y0 + 0.8 + w / 2);
    s.closeSubpath();
    return s;
  };
  // The order matches the letters a to g: top, upper right, lower right, bottom, lower left, upper
  // left, middle.
  const QPainterPath seg[7] = {horiz(t),      vert(r, t, m), vert(r, m, b), horiz(b),
                               vert(l, m, b), vert(l, t, m), horiz(m)};
  p.save();
  // The shear slants the digit: points lower down move further left, by 0.06 per unit of height.
  // The shift of 1 keeps the bottom segment inside the cell.
  p.shear(-0.06, 0);
  p.translate(1.0, 0);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 7; ++i) {
    // A segment is lit when its letter appears in the glyph's string, so the blank glyph's empty
    // string lights none. glyph must be 0 to 11, since kLit has twelve entries.
    const bool on = std::strchr(kLit[glyph], 'a' + i) != nullptr;
    p.setBrush(on ? kSegmentOn : kSegmentOff);
    p.drawPath(seg[i]);
  }
  p.restore();
}

void DigitStrip(QPainter& p) {
  // Cell g holds glyph g, so digit d sits at x = 13·d and the minus at x 143. The clip keeps a
  // slanted segment from reaching into the next cell.
  for (int g = 0; g < 12; ++g) {
    p.save();
    p.translate(g * kGlyphW, 0);
    p.setClipRect(QRectF(0, 0, kGlyphW, kGlyphH));
    SevenSegment(p, g);
    p.restore();
  }
}

// ---- Exit confirmation -----------------------------------------------------
void ExitBackground(QPainter& p) {
  // Drawn in the exit dialog's 182 × 86 coordinates, the same space as ExitOutline and the OK and
  // Cancel rectangles.
  const QPainterPath outline = ExitOutline();
  Chassis(p, outline, QRectF(0, 0, 182, 86));
  // Warning mark and the question.
  p.save();
  p.translate(22, 26);
  p.setPen(Qt::NoPen);
  p.setBrush(kAmber);
  QPainterPath tri;
  tri.moveTo(0, -9);
  tri.lineTo(9.5, 8);
  tri.lineTo(-9.5, 8);
  tri.closeSubpath();
  p.drawPath(tri);
  p.setBrush(QColor(30, 20, 8));
  p.drawRoundedRect(QRectF(-1.1, -3.5, 2.2, 7), 1, 1);
  p.drawEllipse(QPointF(0, 5.6), 1.2, 1.2);
  p.restore();
  p.setFont(Font(11, QFont::Bold));
  p.setPen(kText);
  p.drawText(QRectF(40, 12, 136, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Exit Vigilorix?"));
  p.setFont(Font(9));
  p.setPen(kTextDim);
  p.drawText(QRectF(40, 28, 136, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Surveillance will stop."));
  // Button wells.
  Well(p, QRectF(33, 54, 49, 17), 5, QColor(16, 19, 23));
  Well(p, QRectF(99, 54, 51, 17), 5, QColor(16, 19, 23));
}

void ExitKey(QPainter& p, QSizeF size, State s, const QString& label, bool primary) {
  // Inset half a unit so the 1-unit border covers whole pixels at scale 1.
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  // Only hover changes the look; any other state, pressed included, is drawn as normal. Primary
  // keys are cyan with dark text.
  if (primary) {
    g.setColorAt(0, s == State::kHover ? QColor(76, 214, 244) : QColor(44, 160, 192));
    g.setColorAt(1, s == State::kHover ? QColor(34, 150, 182) : QColor(24, 104, 128));
  } else {
    g.setColorAt(0, s == State::kHover ? QColor(84, 94, 108) : QColor(62, 69, 80));
    g.setColorAt(1, s == State::kHover ? QColor(46, 52, 60) : QColor(36, 40, 47));
  }
  p.setPen(QPen(QColor(0, 0, 0, 170), 1));
  p.setBrush(g);
  p.drawRoundedRect(r, 4, 4);
  p.setFont(Font(9, QFont::Bold));
  p.setPen(primary ? QColor(4, 22, 28) : (s == State::kHover ? QColor(235, 240, 245) : kText));
  p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, label);
}

// ---- Icons -----------------------------------------------------------------
void IconDisc(QPainter& p, qreal size, QColor top, QColor bottom) {
  // The disc is inset 6% on each side, with a border one twentieth of the canvas wide, which is 1
  // unit on the 20-unit canvas.
  QLinearGradient g(0, 0, 0, size);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(QPen(QColor(0, 0, 0, 120), size / 20));
  p.setBrush(g);
  p.drawEllipse(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88));
}

// Icons are drawn on a 20-unit canvas (the app icon on a 32-unit one) and
// scaled to each size.
void IconOk(QPainter& p) {
  IconDisc(p, 20, QColor(96, 226, 166), QColor(34, 150, 98));
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(5.8, 10.4), QPointF(8.8, 13.4), QPointF(14.4, 7)}));
}

void IconCancel(QPainter& p) {
  IconDisc(p, 20, QColor(246, 112, 116), QColor(180, 40, 48));
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6.6, 6.6), QPointF(13.4, 13.4));
  p.drawLine(QPointF(13.4, 6.6), QPointF(6.6, 13.4));
}

void IconIdle(QPainter& p) {
  IconDisc(p, 20, QColor(150, 158, 168), QColor(98, 106, 118));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(235, 238, 242));
  p.drawEllipse(QPointF(10, 10), 2.6, 2.6);
}

void IconFolder(QPainter& p, bool open) {
  // Open folders are amber and closed ones blue-grey. The open front is a slanted shape, so the
  // folder looks opened.
  const QColor back = open ? QColor(232, 160, 48) : QColor(120, 150, 180);
  const QColor front = open ? QColor(250, 200, 90) : QColor(160, 188, 214);
  p.setPen(QPen(QColor(0, 0, 0, 120), 0.8));
  p.setBrush(back);
  QPainterPath tab;
  tab.moveTo(2, 4.5);
  tab.lineTo(7.5, 4.5);
  tab.lineTo(9.2, 6.5);
  tab.lineTo(18, 6.5);
  tab.lineTo(18, 16.5);
  tab.lineTo(2, 16.5);
  tab.closeSubpath();
  p.drawPath(tab);
  p.setBrush(front);
  if (open) {
    p.drawPolygon(QPolygonF({QPointF(4.4, 9), QPointF(19.4, 9), QPointF(17, 16.5), QPointF(2, 16.5)}));
  } else {
    p.drawRoundedRect(QRectF(2, 8.5, 16, 8), 1, 1);
  }
}

void IconVideoSource(QPainter& p) {
  p.setPen(QPen(QColor(0, 0, 0, 130), 0.8));
  QLinearGradient g(0, 5, 0, 15);
  g.setColorAt(0, QColor(120, 134, 150));
  g.setColorAt(1, QColor(60, 70, 82));
  p.setBrush(g);
  // Camera body and a wedge on its right; the lens and a red dot are added on top below.
  p.drawRoundedRect(QRectF(1.5, 5, 12.5, 10), 2, 2);
  p.drawPolygon(QPolygonF({QPointF(14, 8.5), QPointF(18.5, 6), QPointF(18.5, 14), QPointF(14, 11.5)}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 24, 30));
  p.drawEllipse(QPointF(7.5, 10), 3.2, 3.2);
  p.setBrush(kAccent);
  p.drawEllipse(QPointF(7.5, 10), 1.6, 1.6);
  p.setBrush(kRed);
  p.drawEllipse(QPointF(12, 7), 0.9, 0.9);
}

void IconMail(QPainter& p) {
  p.setPen(QPen(QColor(0, 0, 0, 130), 0.8));
  p.setBrush(QColor(236, 240, 244));
  p.drawRoundedRect(QRectF(2, 4.5, 16, 11), 1.5, 1.5);
  p.setPen(QPen(QColor(56, 150, 190), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(3, 5.8), QPointF(10, 11), QPointF(17, 5.8)}));
}

void IconApp(QPainter& p) {  // 32-unit canvas
  QPainterPath shield;
  shield.moveTo(16, 1.5);
  shield.cubicTo(22, 4, 26, 4.5, 28.5, 5);
  shield.cubicTo(28.5, 18, 24, 26, 16, 30.5);
  shield.cubicTo(8, 26, 3.5, 18, 3.5, 5);
  shield.cubicTo(6, 4.5, 10, 4, 16, 1.5);
  QLinearGradient g(0, 1.5, 0, 30.5);
  g.setColorAt(0, QColor(70, 80, 94));
  g.setColorAt(1, QColor(24, 28, 34));
  p.setPen(QPen(QColor(8, 10, 12), 1));
  p.setBrush(g);
  p.drawPath(shield);
  p.setPen(QPen(kAccent, 1.2));
  p.setBrush(Qt::NoBrush);
  // A second stroke of the same path, in the accent colour and 1.2 wide, over the dark rim drawn
  // just before.
  p.drawPath(shield.translated(0, 0));
  // The lens.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(6, 10, 12));
  p.drawEllipse(QPointF(16, 15), 7.5, 7.5);
  QRadialGradient lens(QPointF(14.5, 13.5), 6);
  lens.setColorAt(0, QColor(160, 240, 255));
  lens.setColorAt(0.5, kAccent);
  lens.setColorAt(1, QColor(10, 60, 80));
  p.setBrush(lens);
  p.drawEllipse(QPointF(16, 15), 5, 5);
  p.setBrush(QColor(4, 8, 10));
  p.drawEllipse(QPointF(16, 15), 2, 2);
  p.setBrush(QColor(255, 255, 255, 210));
  p.drawEllipse(QPointF(14.3, 13.2), 1.1, 1.1);
  // Recording dot.
  p.setBrush(kRed);
  p.drawEllipse(QPointF(23.5, 24), 2.4, 2.4);
}

// ---- Region data from an outline mask --------------------------------------
// Runs of non-red pixels per row; rows with identical runs are merged into
// taller rectangles (bands), which keeps the stored outlines small.
std::vector<RegionRect> RectanglesFromMask(const QImage& mask) {
  // Converting to RGB32 lets each scanline be read as QRgb values whatever format the mask came
  // in. Only exact pure red counts as cut out; every other colour, near-red included, is kept.
  const QImage img = mask.convertToFormat(QImage::Format_RGB32);
  std::vector<RegionRect> out;
  std::vector<std::pair<int, int>> previous;
  // Together with previous, this remembers the last distinct run pattern and where its rectangles
  // are in out, so a repeated row can extend them.
  std::vector<size_t> open;  // indices in out of the previous row's rectangles
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    std::vector<std::pair<int, int>> runs;
    // Splits the row into half-open runs [first, x) of kept pixels. For example, a row of width 10
    // with red at 0–2 and 8–9 gives the single run (3, 8).
    for (int x = 0; x < img.width();) {
      while (x < img.width() && (row[x] & 0xFFFFFF) == 0xFF0000) ++x;
      // A row that ends in red stops here instead of adding an empty run.
      if (x == img.width()) break;
      const int first = x;
      while (x < img.width() && (row[x] & 0xFFFFFF) != 0xFF0000) ++x;
      runs.emplace_back(first, x);
    }
    // A row with the same runs as the row before grows those rectangles by one row instead of
    // adding new ones. Rows 5 and 6 that both have run (3, 8) give one rectangle from row 5 to row
    // 7, exclusive. Rows without runs never merge and add nothing.
    if (!runs.empty() && runs == previous) {
      for (size_t i : open) out[i].bottom = y + 1;
      continue;
    }
    // A new pattern starts fresh rectangles; the old ones keep the bottoms they reached.
    open.clear();
    for (auto [a, b] : runs) {
      open.push_back(out.size());
      // Each rectangle holds the run's first column, the row, the column past the run and the row
      // past it.
      out.push_back(RegionRect{a, y, b, y + 1});
    }
    previous = std::move(runs);
  }
  return out;
}

QImage OutlineMask(QSize size, const QPainterPath& outline) {
  // Antialiasing is off so that every pixel is either pure red or the chassis colour. A blended
  // edge pixel would not be red and so would count as inside.
  QImage mask(size, QImage::Format_RGB32);
  mask.fill(kCutOut);
  QPainter p(&mask);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(kChassisBottom);
  p.drawPath(outline);
  p.end();
  return mask;
}

// ---- Assembly ----------------------------------------------------------------
struct Job {
  // A reference: the Job must not outlive the Output it writes through.
  Output& out;

  // Writes bitmap/<id>.png at scale 1 and bitmap/<id>@2x.png at scale 2, both opaque.
  void Bitmap(int id, QSize size, const std::function<void(QPainter&)>& fn, QColor fill = kVoid) {
    for (int scale : {1, 2})
      out.Png(QStringLiteral("bitmap/%1%2.png").arg(id).arg(scale == 2 ? "@2x" : ""),
              Opaque(Render(size, scale, fn, fill)));
  }

  // A control's picture: the background under it, then its face.
  void OnBackground(int id, QRect at, const std::function<void(QPainter&)>& background,
                    const std::function<void(QPainter&)>& face) {
    // The background is drawn shifted by the control's top-left corner, so the picture holds
    // exactly the piece of background under the control. For the record button at (67, 88),
    // background point (67, 88) lands at (0, 0). The face is then drawn on top in the control's
    // own coordinates.
    Bitmap(id, at.size(), [&](QPainter& p) {
      p.save();
      p.translate(-at.topLeft());
      background(p);
      p.restore();
      face(p);
    });
  }

  // A strip: the same spot of the background repeated under every part.
  void Strip(int id, QRect at, int parts, int step, const std::function<void(QPainter&, int)>& part,
             const std::function<void(QPainter&)>& background) {
    // Parts are stacked step apart, so the picture is step·(parts − 1) + height tall. That gives
    // 43·2 + 43 = 129 for the lamp and 18·6 + 16 = 124 for the sensitivity bar, whose two-unit
    // gaps keep the fill colour.
    Bitmap(id, QSize(at.width(), step * (parts - 1) + at.height()), [&](QPainter& p) {
      for (int i = 0; i < parts; ++i) {
        p.save();
        p.translate(0, i * step);
        // The clip is set in part coordinates before the background shift, so each part shows only
        // its own rectangle of background.
        p.setClipRect(QRect(0, 0, at.width(), at.height()));
        p.translate(-at.topLeft());
        background(p);
        // Undoing the shift lets the part draw in its own coordinates.
        p.translate(at.topLeft());
        part(p, i);
        p.restore();
      }
    });
  }

  void Icon(int id, const std::vector<int>& sizes, qreal canvas, const std::function<void(QPainter&)>& fn) {
    for (int size : sizes) {
      // Icons keep their alpha, unlike the bitmaps, and are drawn in canvas units scaled to the
      // pixel size. A 20-unit icon at 40 pixels is drawn at scale 2, and the 32-unit app icon at
      // 256 pixels at scale 8.
      QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(size / canvas, size / canvas);
      fn(p);
      p.end();
      // Each size goes to its own file, icon/<id>_<size>.png.
      out.Png(QStringLiteral("icon/%1_%2.png").arg(id).arg(size), image);
    }
  }

  void Outline(int id, QSize size, const QPainterPath& outline) {
    // The mask PNG and the encoded rectangles come from the same mask image, so the stored region
    // matches the picture pixel for pixel. Both are at scale 1 only.
    const QImage mask = OutlineMask(size, outline);
    out.Png(QStringLiteral("outline/%1.png").arg(id), mask);
    out.Bytes(QStringLiteral("rcdata/%1").arg(id), vigilorix::ui::EncodeRegionData(RectanglesFromMask(mask)));
  }

  void Background(int id, QSize size, const std::function<void(QPainter&)>& fn) {
    // Written as JPEG under rcdata/ without an extension, at scale 1 and as @2x. Render's kVoid
    // fill covers the area outside the outline.
    for (int scale : {1, 2})
      out.Jpeg(QStringLiteral("rcdata/%1%2").arg(id).arg(scale == 2 ? "@2x" : ""), Render(size, scale, fn));
  }
};

void GenerateAll(Output& out) {
  Job job{out};
  // Every main-window control draws this same background under its face, so each control picture
  // matches the background behind it.
  const auto main = [](QPainter& p) { MainBackground(p); };
  const auto exitBack = [](QPainter& p) { ExitBackground(p); };

  job.Background(res::kMainBackground, QSize(653, 409), main);
  // The open region covers the full 653 × 409 background. The closed one is only 488 wide, which
  // is enough for the body ending at x 476.
  job.Outline(res::kRegionOpen, QSize(653, 409), OpenOutline());
  job.Outline(res::kRegionClosed, QSize(488, 409), ClosedOutline());

  // Round command buttons with their shared mask.
  struct Round {
    QRect at;
    int normal, hover, pressed;
    std::function<void(QPainter&, QColor, State)> glyph;
  };
  // Five buttons down the left rail at x 67, each 22 × 23; each entry holds its three picture ids
  // and its glyph.
  const std::vector<Round> round = {
      {QRect(67, 88, 22, 23), res::kRecNormal, res::kRecHover, res::kRecPressed,
       [](QPainter& p, QColor c, State s) { GlyphRec(p, c, s); }},
      {QRect(67, 114, 22, 23), res::kStopNormal, res::kStopHover, res::kStopPressed,
       [](QPainter& p, QColor c, State) { GlyphStop(p, c); }},
      {QRect(67, 141, 22, 23), res::kSchedNormal, res::kSchedHover, res::kSchedPressed,
       [](QPainter& p, QColor c, State) { GlyphSchedule(p, c); }},
      {QRect(67, 170, 22, 23), res::kOptionNormal, res::kOptionHover, res::kOptionPressed,
       [](QPainter& p, QColor c, State) { GlyphOption(p, c); }},
      {QRect(67, 198, 22, 23), res::kFileNormal, res::kFileHover, res::kFilePressed,
       [](QPainter& p, QColor c, State) { GlyphFile(p, c); }},
  };
  // The lambdas capture b and s by reference, which holds because OnBackground draws at once and
  // keeps nothing.
  for (const Round& b : round)
    for (auto [id, s] : {std::pair{b.normal, State::kNormal}, std::pair{b.hover, State::kHover},
                         std::pair{b.pressed, State::kPressed}})
      job.OnBackground(id, b.at, main,
                       [&](QPainter& p) { RoundButton(p, s, [&](QPainter& q, QColor c) { b.glyph(q, c, s); }); });
  // The round-button mask is drawn without antialiasing on a pure red fill, so the area outside
  // the ellipse is exactly cut-out red at both scales.
  job.Bitmap(
      res::kRoundButtonMask, QSize(22, 23),
      [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 24, 29));
        p.drawEllipse(QRectF(0, 0.5, 22, 22.5));
      },
      kCutOut);

  // Title band, help, hide, exit.
  const QRect home(129, 4, 219, 32);
  job.OnBackground(res::kHomeNormal, home, main, [](QPainter& p) { HomeBand(p, State::kNormal); });
  job.OnBackground(res::kHomeHover, home, main, [](QPainter& p) { HomeBand(p, State::kHover); });
  job.OnBackground(res::kHomePressed, home, main, [](QPainter& p) { HomeBand(p, State::kPressed); });
  struct Title {
    QRect at;
    int normal, hover, which;
  };
  // The title buttons get normal and hover pictures only.
  for (const Title& t : {Title{QRect(408, 12, 13, 18), res::kHelpNormal, res::kHelpHover, 0},
                         Title{QRect(423, 12, 14, 18), res::kHideNormal, res::kHideHover, 1},
                         Title{QRect(435, 12, 18, 18), res::kExitNormal, res::kExitHover, 2}}) {
    job.OnBackground(t.normal, t.at, main, [&](QPainter& p) { TitleGlyph(p, t.at.size(), State::kNormal, t.which); });
    job.OnBackground(t.hover, t.at, main, [&](QPainter& p) { TitleGlyph(p, t.at.size(), State::kHover, t.which); });
  }

  // Sensitivity keys, bar strip and motion indicator.
  const QRect down(282, 69, 24, 24), up(382, 69, 24, 24);
  job.OnBackground(res::kSensitivityDownNormal, down, main,
                   [](QPainter& p) { SensitivityKey(p, State::kNormal, false); });
  // The down key's hover picture is stored under the step-hover id; the up key has a hover id of
  // its own.
  job.OnBackground(res::kSensitivityStepHover, down, main,
                   [](QPainter& p) { SensitivityKey(p, State::kHover, false); });
  job.OnBackground(res::kSensitivityUpNormal, up, main, [](QPainter& p) { SensitivityKey(p, State::kNormal, true); });
  job.OnBackground(res::kSensitivityUpHover, up, main, [](QPainter& p) { SensitivityKey(p, State::kHover, true); });
  // Part i is shown for sensitivity i - 1 (offset "Sencetive" × 18 + 18).
  job.Strip(
      res::kSensitivityStrip, QRect(303, 57, 80, 16), 7, 18, [](QPainter& p, int i) { SensitivityBar(p, i); }, main);
  // Both motion pictures are drawn for the same 62 × 19 spot, so either can replace the other in
  // place.
  const QRect motion(313, 73, 62, 19);
  job.OnBackground(res::kMotionQuiet, motion, main, [](QPainter& p) { MotionIndicator(p, false); });
  job.OnBackground(res::kMotionSeen, motion, main, [](QPainter& p) { MotionIndicator(p, true); });

  // Recording lamp strip: idle 0, armed 43, recording 86.
  job.Strip(
      res::kLampStrip, QRect(96, 54, 43, 43), 3, 43, [](QPainter& p, int i) { Lamp(p, i); }, main);

  // Digit strip on the clock window's colour.
  job.Bitmap(
      res::kDigitStrip, QSize(12 * kGlyphW, kGlyphH), [](QPainter& p) { DigitStrip(p); }, kLcd);

  // File panel keys.
  struct PanelButton {
    QRect at;
    int normal, hover, pressed;
    QString label;
    std::function<void(QPainter&, QColor)> glyph;
  };
  // The glyph functions are passed as plain function pointers, which the std::function member
  // wraps.
  const std::vector<PanelButton> panel = {
      {QRect(530, 73, 40, 21), res::kViewNormal, res::kViewHover, res::kViewPressed, QStringLiteral("View"), GlyphView},
      {QRect(569, 73, 41, 21), res::kMailNormal, res::kMailHover, res::kMailPressed, QStringLiteral("Mail"), GlyphMail},
      {QRect(530, 342, 39, 21), res::kPlayNormal, res::kPlayHover, res::kPlayPressed, QStringLiteral("Play"),
       GlyphPlay},
      {QRect(569, 342, 41, 21), res::kDeleteNormal, res::kDeleteHover, res::kDeletePressed, QStringLiteral("Del"),
       GlyphDelete},
  };
  // Like the round buttons, each panel key gets normal, hover and pressed pictures over the main
  // background.
  for (const PanelButton& b : panel)
    for (auto [id, s] : {std::pair{b.normal, State::kNormal}, std::pair{b.hover, State::kHover},
                         std::pair{b.pressed, State::kPressed}})
      job.OnBackground(id, b.at, main, [&](QPainter& p) { PanelKey(p, b.at.size(), s, b.label, b.glyph); });

  // Exit confirmation.
  job.Background(res::kExitBackground, QSize(182, 86), exitBack);
  // The exit dialog gets its own mask PNG and region data, sized to its 182 × 86 background.
  job.Outline(res::kExitRegion, QSize(182, 86), ExitOutline());
  const QRect ok(34, 55, 47, 15), cancel(100, 55, 49, 15);
  // OK is drawn as the primary key and Cancel as the secondary; neither gets a pressed picture.
  job.OnBackground(res::kExitOkNormal, ok, exitBack,
                   [&](QPainter& p) { ExitKey(p, ok.size(), State::kNormal, "OK", true); });
  job.OnBackground(res::kExitOkHover, ok, exitBack,
                   [&](QPainter& p) { ExitKey(p, ok.size(), State::kHover, "OK", true); });
  job.OnBackground(res::kExitCancelNormal, cancel, exitBack,
                   [&](QPainter& p) { ExitKey(p, cancel.size(), State::kNormal, "Cancel", false); });
  job.OnBackground(res::kExitCancelHover, cancel, exitBack,
                   [&](QPainter& p) { ExitKey(p, cancel.size(), State::kHover, "Cancel", false); });

  // Icons: dialog buttons at 20 (and 40 for double density), the program at every usual size.
  const std::vector<int> buttonSizes = {20, 40};
  job.Icon(res::kIconOk, buttonSizes, 20, IconOk);
  job.Icon(res::kIconCancel, buttonSizes, 20, IconCancel);
  job.Icon(res::kIconIdle, buttonSizes, 20, IconIdle);
  job.Icon(res::kIconFolderOut, buttonSizes, 20, [](QPainter& p) { IconFolder(p, false); });
  job.Icon(res::kIconFolderIn, buttonSizes, 20, [](QPainter& p) { IconFolder(p, true); });
  job.Icon(res::kIconVideoSource, buttonSizes, 20, IconVideoSource);
  job.Icon(res::kIconMail, buttonSizes, 20, IconMail);
  // The app icon is drawn on its 32-unit canvas: at 16 pixels the scale is 0.5, and at 256 it is
  // 8.
  job.Icon(res::kIconApp, {16, 24, 32, 48, 64, 128, 256}, 32, IconApp);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the QGuiApplication exists, so no display is needed to draw.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a private runtime directory even for drawing off screen; one
  // beside the output keeps builds from littering /tmp.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && argc == 2) {
    // For an output directory "out", the runtime directory is "out-runtime", beside it.
    const QByteArray runtime = QByteArray(argv[1]) + "-runtime";
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    // Owner-only permissions, which Qt expects of this directory.
    QFile::setPermissions(QString::fromLocal8Bit(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
  }
  // Drawing text needs a QGuiApplication, so one exists before GenerateAll runs, even when the
  // arguments turn out to be wrong.
  QGuiApplication app(argc, argv);
  // Exit code 2 means wrong usage, 1 means a directory or file could not be written, and 0 means
  // success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_skin OUTPUT_DIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "generate_skin: cannot create %s\n", argv[1]);
    return 1;
  }
  Output out(dir);
  GenerateAll(out);
  // skin.qrc is written only when every file succeeded, since ok() is checked first.
  if (!out.ok() || !out.Qrc()) return 1;
  return 0;
}
