/*
 * Renders a synthetic camera scene and its sound, both determined by the time stamp alone.
 * TestSceneRenderer draws the empty room once per size from layered shapes and hash-based value
 * noise. For each frame it copies the room, draws a walking figure whose position follows the
 * timeline, and adds seeded per-frame sensor noise in RGB or I420. Footstep sound is computed per
 * sample from the same timeline. The timeline is parsed from "key=value" text or the environment.
 * TestSceneDriver plugs the renderer into PacedCaptureDriver: it clamps requested sizes and
 * rebuilds the renderer when the size changes.
 */
#include "platform/capture_test_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "capture/colour_convert.h"
#include "capture/frame_pipeline.h"

namespace vigilorix::platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSeed = 0x5EC0'7A11u;

// An integer mixer whose result depends only on x; this is what makes every frame and sample
// repeatable.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Combines two lattice coordinates and a salt; each salt gives an independent noise layer.
uint32_t Hash2(int x, int y, uint32_t salt) {
  return Hash(static_cast<uint32_t>(x) * 0x9E3779B1u ^ Hash(static_cast<uint32_t>(y) + salt));
}

// Smooth value noise in -1..1 with lattice spacing `cell` pixels.
double ValueNoise(double x, double y, double cell, uint32_t salt) {
  double fx = x / cell, fy = y / cell;
  // floor, not truncation, so that negative coordinates fall into the cell below.
  int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  double tx = fx - ix, ty = fy - iy;
  // Smoothstep 3t² − 2t³ removes creases at cell edges; for example, 0.25 becomes 0.15625 and 0.5
  // stays 0.5.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  // The low 16 bits are mapped onto −1..1: 0 gives −1 and 65535 gives 1.
  auto at = [&](int dx, int dy) { return (Hash2(ix + dx, iy + dy, salt) & 0xFFFF) / 32767.5 - 1.0; };
  double top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
  double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
  return top + (bottom - top) * ty;
}

// Channels are doubles and may leave 0..255 while layers add up; Byte clamps them at the end.
struct Rgb {
  double r, g, b;
};

Rgb Scale(Rgb c, double f) { return {c.r * f, c.g * f, c.b * f}; }
Rgb Add(Rgb c, double d) { return {c.r + d, c.g + d, c.b + d}; }

// Half-open rectangle: the low edges are inside, the high edges are not.
bool Inside(double u, double v, double u0, double v0, double u1, double v1) {
  return u >= u0 && u < u1 && v >= v0 && v < v1;
}

// The empty room at normalised position (u, v), pixel (x, y).
Rgb RoomAt(double u, double v, int x, int y, int width, int height) {
  // Horizontal offsets are multiplied by the aspect ratio so that round shapes stay round on wide
  // frames.
  const double aspect = static_cast<double>(width) / height;
  const double px = u * 640, py = v * 480;  // texture coordinates independent of the size
  // Later tests overwrite earlier ones, so the order below is the drawing order: wall bands,
  // window, sill, door, picture, cabinet, shadow, lamp.
  Rgb c;
  if (v < 0.60) {
    // Wallpaper: stripes, a small repeating motif and plaster texture.
    c = {196, 178, 150};
    // 28 stripes across the width, each darker over its first 16 %.
    double s = std::fmod(u * 28, 1.0);
    if (s < 0.16) c = Add(c, -20);
    double motif = std::sin(px * 0.55) * std::sin(py * 0.55);
    if (motif > 0.75) c = Add(c, 16);
    c = Add(c, 10 * ValueNoise(px, py, 24, 1) + 6 * ValueNoise(px, py, 3, 2));
  } else if (v < 0.625) {
    c = {235, 232, 225};  // skirting board
    if (v < 0.605) c = Add(c, -70);
    c = Add(c, 4 * ValueNoise(px, py, 4, 3));
  } else {
    // Plank floor with seams, end joints and grain.
    double fv = (v - 0.625) / 0.045;
    // Each plank is 4.5 % of the frame height; the plank index picks its shade, grain phase and
    // joint offset.
    int plank = static_cast<int>(fv);
    double frac = fv - plank;
    // The shade is −20..19, constant within a plank.
    double shade = static_cast<int>(Hash(plank + 77) % 40) - 20;
    c = {150 + shade, 100 + shade * 0.7, 60 + shade * 0.5};
    double grain = std::sin(px * 0.09 + 4 * ValueNoise(px, py, 40, 4) + plank * 1.7);
    c = Add(c, 14 * grain + 6 * ValueNoise(px, py, 2.5, 5));
    // A per-plank offset staggers the end joints from plank to plank.
    double joint = std::fmod(u + (Hash(plank) % 1000) / 1000.0, 0.33);
    if (frac < 0.09 || joint < 0.004) c = {70, 45, 30};
    // A rug in front of the cabinet.
    double ru = (u - 0.62) / 0.20, rv = (v - 0.86) / 0.065;
    // The rug is an ellipse; rr < 1 is inside, and rr × 6 gives six colour rings.
    double rr = ru * ru + rv * rv;
    if (rr < 1) {
      c = {150, 40, 45};
      if (std::fmod(rr * 6, 1.0) < 0.25) c = {220, 190, 120};
      c = Add(c, 8 * ValueNoise(px, py, 2, 6));
    }
  }
  // Window with sky, a tree, cross bars, frame and sill.
  if (Inside(u, v, 0.60, 0.08, 0.88, 0.44)) {
    double t = (v - 0.08) / 0.36;
    c = {120 + 70 * t, 170 + 45 * t, 225 + 10 * t};
    c = Add(c, 5 * ValueNoise(px, py, 30, 7));
    double tu = (u - 0.70) * aspect, tv = v - 0.33;
    if (tu * tu + tv * tv < 0.07 * 0.07) c = Add(Rgb{60, 110, 50}, 25 * ValueNoise(px, py, 5, 8));
    if (Inside(u, v, 0.693, 0.38, 0.707, 0.44)) c = {80, 55, 35};
    // The frame and the cross bars are drawn last within the window, over sky and tree.
    bool frame = u < 0.612 || u >= 0.868 || v < 0.092 || v >= 0.428;
    bool bars = std::fabs(u - 0.74) < 0.005 || std::fabs(v - 0.26) < 0.006;
    if (frame || bars) c = {240, 240, 235};
  }
  if (Inside(u, v, 0.58, 0.44, 0.90, 0.46)) c = {225, 220, 210};
  // Door with panels and a knob.
  if (Inside(u, v, 0.38, 0.10, 0.50, 0.60)) {
    c = Add(Rgb{120, 80, 50}, 10 * std::sin(py * 0.3 + 3 * ValueNoise(px, py, 20, 9)));
    bool edge = u < 0.386 || u >= 0.494 || v < 0.108;
    bool panel = Inside(u, v, 0.395, 0.14, 0.485, 0.33) || Inside(u, v, 0.395, 0.37, 0.485, 0.57);
    bool panelInner = Inside(u, v, 0.40, 0.15, 0.48, 0.32) || Inside(u, v, 0.40, 0.38, 0.48, 0.56);
    if (panel && !panelInner) c = {70, 45, 28};
    if (edge) c = {55, 38, 25};
    double ku = (u - 0.485) * aspect, kv = v - 0.35;
    if (ku * ku + kv * kv < 0.012 * 0.012) c = {210, 180, 60};
  }
  // A framed picture: mountains under a sky.
  if (Inside(u, v, 0.10, 0.14, 0.26, 0.32)) {
    double iu = (u - 0.10) / 0.16, iv = (v - 0.14) / 0.18;
    c = {110, 150, 200};
    double ridge = 0.55 + 0.25 * std::fabs(std::fmod(iu * 3, 1.0) - 0.5) * 2 - 0.2;
    if (iv > ridge) c = iv < ridge + 0.08 ? Rgb{245, 245, 250} : Rgb{90, 95, 100};
    if (iv > 0.85) c = {70, 120, 60};
    if (iu < 0.07 || iu > 0.93 || iv < 0.07 || iv > 0.93) c = {60, 40, 25};
  }
  // Cabinet with drawers and handles, a lamp on top, a shadow below.
  if (Inside(u, v, 0.04, 0.46, 0.30, 0.80)) {
    c = Add(Rgb{100, 70, 45}, 8 * ValueNoise(px, py, 6, 10));
    for (double line : {0.48, 0.57, 0.66, 0.75})
      if (std::fabs(v - line) < 0.006) c = {50, 35, 20};
    if (u < 0.047 || u >= 0.293) c = {50, 35, 20};
    for (double mid : {0.525, 0.615, 0.705})
      if (Inside(u, v, 0.15, mid - 0.008, 0.19, mid + 0.008)) c = {200, 200, 190};
  }
  // The shadow scales whatever is already there, so it also darkens the rug or floor.
  if (Inside(u, v, 0.05, 0.80, 0.33, 0.83)) c = Scale(c, 0.65);
  if (Inside(u, v, 0.165, 0.40, 0.175, 0.46)) c = {40, 40, 40};
  if (v >= 0.32 && v < 0.40) {
    // The lamp shade widens downwards: its half width grows from 0.025 at v = 0.32 to 0.057 at v =
    // 0.40.
    double half = 0.025 + (v - 0.32) * 0.4;
    if (std::fabs(u - 0.17) < half) c = Add(Rgb{240, 220, 170}, 8 * ValueNoise(px, py, 3, 11));
  }
  (void)x;
  (void)y;
  return c;
}

// Clamps and rounds half away from zero: −3 gives 0, 300 gives 255 and 127.5 gives 128.
uint8_t Byte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); }

// Distance from p to the segment a–b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  // t is where p projects onto the line through a and b. Clamping it to 0..1 measures the distance
  // to the nearer end when p lies beyond the segment.
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// Works on a copy of *timeline, so keys left out keep their current values and a failure leaves
// *timeline unchanged.
bool ParseTestSceneTimeline(const std::string& text, TestSceneTimeline* timeline, std::string* error) {
  TestSceneTimeline t = *timeline;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // Empty items are skipped, so "first=3,,walk=4" and a trailing comma are accepted.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    char* end = nullptr;
    double value = eq == std::string::npos ? -1 : std::strtod(item.c_str() + eq + 1, &end);
    // The number must fill the rest of the item and be 0..1e6. "walk=-1", "first=" and "period=2s"
    // are all refused; !(value >= 0) also refuses NaN.
    if (eq == std::string::npos || end == item.c_str() + eq + 1 || *end != '\0' || !(value >= 0) || value > 1e6) {
      if (error) *error = "bad item \"" + item + "\" (expected first=S,period=S,walk=S)";
      return false;
    }
    if (key == "first")
      t.first = value;
    else if (key == "period")
      t.period = value;
    else if (key == "walk")
      t.walk = value;
    else {
      if (error) *error = "unknown item \"" + key + "\" (expected first, period or walk)";
      return false;
    }
  }
  // Checked after merging: "walk=0" passes the item check but fails here. first may be 0.
  if (t.walk <= 0 || t.period <= 0) {
    if (error) *error = "walk and period must be above 0";
    return false;
  }
  *timeline = t;
  return true;
}

TestSceneTimeline TestSceneTimelineFromEnvironment() {
  TestSceneTimeline t;
  if (const char* text = std::getenv(kTestSceneEnvironment)) {
    // parsed starts from the defaults, so the variable may name only some keys. A bad value falls
    // back to the whole default, and the error text is discarded.
    TestSceneTimeline parsed;
    if (ParseTestSceneTimeline(text, &parsed, nullptr)) t = parsed;
  }
  return t;
}

TestSceneRenderer::TestSceneRenderer(int width, int height, TestSceneTimeline timeline)
    : width_(width), height_(height), timeline_(timeline) {
  room_.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Scene row y is stored at row height − 1 − y, so memory runs bottom-up like the RGB24 output.
    uint8_t* row = room_.data() + static_cast<size_t>(height - 1 - y) * width * 3;  // bottom-up
    for (int x = 0; x < width; ++x) {
      // Sampled at pixel centres.
      Rgb c = RoomAt((x + 0.5) / width, (y + 0.5) / height, x, y, width, height);
      row[3 * x] = Byte(c.b);
      row[3 * x + 1] = Byte(c.g);
      row[3 * x + 2] = Byte(c.r);
    }
  }
}

// With the defaults, 25000 ms gives t = 22 and within = 2, which is under 4, so progress is 0.5.
// 8000 ms gives within = 5, so the room is empty.
bool TestSceneRenderer::FigureAt(uint32_t ms, double* progress) const {
  double t = ms / 1000.0 - timeline_.first;
  if (t < 0) return false;
  double within = std::fmod(t, timeline_.period);
  if (within >= timeline_.walk) return false;
  if (progress) *progress = within / timeline_.walk;
  return true;
}

void TestSceneRenderer::Compose(uint32_t ms) {
  // The room is copied first; only pixels inside the figure's bounding box are drawn over.
  frame_ = room_;
  double progress;
  if (!FigureAt(ms, &progress)) return;
  const double w = width_, h = height_;
  // s is one eighth of a figure 0.62 frame heights tall; for 240 rows, s = 18.6 pixels.
  const double s = 0.62 * h / 8;  // one eighth of the figure's height
  const double top = 0.30 * h;
  // cx runs from −2.5 s to w + 2.5 s, so the figure enters and leaves completely outside the
  // frame.
  const double cx = -2.5 * s + progress * (w + 5 * s);
  // The phase is 2π × seconds into the crossing, so the arms and legs make one full swing a
  // second.
  const double phase = 2 * kPi * (progress * timeline_.walk);  // one stride a second
  const double arm = 0.45 * std::sin(phase), leg = 0.40 * std::sin(phase);
  struct Limb {
    double ax, ay, bx, by, radius;
    Rgb colour;
  };
  const double shoulderY = top + 1.3 * s, hipY = top + 3.9 * s;
  const Limb limbs[] = {
      // Far arm and leg first, so the near ones cover them.
      {cx - 0.2 * s,
       shoulderY,
       cx - 0.2 * s + 2.6 * s * std::sin(-arm),
       shoulderY + 2.6 * s * std::cos(arm),
       0.26 * s,
       {170, 130, 105}},
      {cx - 0.2 * s,
       hipY,
       cx - 0.2 * s + 3.9 * s * std::sin(-leg),
       hipY + 3.9 * s * std::cos(leg),
       0.34 * s,
       {35, 40, 62}},
      {cx + 0.2 * s,
       hipY,
       cx + 0.2 * s + 3.9 * s * std::sin(leg),
       hipY + 3.9 * s * std::cos(leg),
       0.34 * s,
       {45, 50, 78}},
  };
  const double nearArmEndX = cx + 0.2 * s + 2.6 * s * std::sin(arm), nearArmEndY = shoulderY + 2.6 * s * std::cos(arm);
  // The box is clamped to the frame, so a figure partly or wholly outside only touches visible
  // pixels.
  const int x0 = std::max(0, static_cast<int>(cx - 3.5 * s)), x1 = std::min(width_, static_cast<int>(cx + 3.5 * s) + 1);
  const int y0 = std::max(0, static_cast<int>(top)), y1 = std::min(height_, static_cast<int>(top + 8.4 * s) + 1);
  const double feetY = top + 7.9 * s;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = frame_.data() + static_cast<size_t>(height_ - 1 - y) * width_ * 3;
    for (int x = x0; x < x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool hit = false;
      Rgb c{};
      // Shadow on the floor under the feet.
      double su = (px - cx) / (1.8 * s), sv = (py - feetY) / (0.35 * s);
      // The shadow darkens the pixel already in the row to 60 %; it is drawn first so that the
      // body covers it.
      if (su * su + sv * sv < 1) {
        hit = true;
        c = {row[3 * x + 2] * 0.6, row[3 * x + 1] * 0.6, row[3 * x] * 0.6};
      }
      for (const Limb& l : limbs) {
        if (SegmentDistance(px, py, l.ax, l.ay, l.bx, l.by) < l.radius) {
          hit = true;
          c = l.colour;
          // Only the legs have a radius above 0.3 s, so only they get shoes over their last half
          // s.
          if (l.radius > 0.3 * s && py > l.by - 0.5 * s) c = {20, 20, 22};  // shoes
        }
      }
      // Torso: a striped shirt, a little wider at the shoulders.
      double torsoHalf = 0.85 * s - 0.1 * s * (py - top - 1.1 * s) / (2.8 * s);
      if (py >= top + 1.1 * s && py < hipY + 0.2 * s && std::fabs(px - cx) < torsoHalf) {
        hit = true;
        bool stripe = std::fmod((py - top) / (0.35 * s), 2.0) < 1.0;
        c = stripe ? Rgb{40, 90, 170} : Rgb{225, 225, 220};
        if (std::fabs(px - cx) > torsoHalf - 0.12 * s) c = Scale(c, 0.7);
      }
      // The near arm is drawn after the torso so it covers the shirt; a hand is drawn within 0.35
      // s of its end.
      if (SegmentDistance(px, py, cx + 0.2 * s, shoulderY, nearArmEndX, nearArmEndY) < 0.26 * s) {
        hit = true;
        c = std::hypot(px - nearArmEndX, py - nearArmEndY) < 0.35 * s ? Rgb{224, 172, 140} : Rgb{40, 90, 170};
      }
      // Neck, head and hair.
      if (std::fabs(px - cx) < 0.2 * s && py >= top + 0.8 * s && py < top + 1.2 * s) {
        hit = true;
        c = {214, 162, 130};
      }
      double hx = px - (cx + 0.08 * s), hy = py - (top + 0.5 * s);
      if (hx * hx + hy * hy < 0.5 * s * 0.5 * s) {
        hit = true;
        // Hair covers the top and the left, the back of a head walking rightwards; the eye sits to
        // the right.
        c = hy < -0.1 * s || hx < -0.3 * s ? Rgb{60, 40, 22} : Rgb{224, 172, 140};
        if (std::hypot(hx - 0.25 * s, hy + 0.02 * s) < 0.06 * s) c = {30, 30, 30};  // an eye
      }
      // Only pixels some part hit are written, so the rest of the box keeps the room.
      if (hit) {
        row[3 * x] = Byte(c.b);
        row[3 * x + 1] = Byte(c.g);
        row[3 * x + 2] = Byte(c.r);
      }
    }
  }
}

namespace {

// Sensor noise: -2..2 luma levels, from a generator seeded by the time stamp.
class Noise {
 public:
  // Seeded from the stamp, so equal stamps give equal noise. The | 1 keeps the xorshift state from
  // being zero, which it could never leave.
  explicit Noise(uint32_t ms) : state_(Hash(kSeed ^ (ms * 2654435761u)) | 1) {}
  int Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Maps the state onto −2..2.
    return static_cast<int>((state_ >> 8) % 5) - 2;
  }

 private:
  uint32_t state_;
};

uint8_t AddNoise(uint8_t v, int n) { return static_cast<uint8_t>(std::clamp(v + n, 0, 255)); }

}  // namespace

void TestSceneRenderer::RenderRgb24(uint32_t ms, uint8_t* out) {
  Compose(ms);
  Noise noise(ms);
  const size_t pixels = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < pixels; ++i) {
    int n = noise.Next();
    // The same value goes to B, G and R, so the noise is grey.
    out[3 * i] = AddNoise(frame_[3 * i], n);
    out[3 * i + 1] = AddNoise(frame_[3 * i + 1], n);
    out[3 * i + 2] = AddNoise(frame_[3 * i + 2], n);
  }
}

void TestSceneRenderer::RenderI420(uint32_t ms, uint8_t* out) {
  Compose(ms);
  capture::ConvertRgb24ToYuv420(out, frame_.data(), width_, height_);
  Noise noise(ms);
  const size_t pixels = static_cast<size_t>(width_) * height_;
  // Only the first width × height bytes, the Y plane, get noise; the chroma planes stay as
  // converted.
  for (size_t i = 0; i < pixels; ++i) out[i] = AddNoise(out[i], noise.Next());
}

void TestSceneRenderer::RenderSound(const TestSceneTimeline& timeline, uint64_t first, int16_t* samples,
                                    size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    const uint64_t n = first + i;
    const double t = n / 44100.0;
    // A noise floor of −24..24, separate for each channel and derived from the sample index alone.
    double left = static_cast<int>(Hash(static_cast<uint32_t>(n) ^ 0xA5A5u) % 49) - 24;
    double right = static_cast<int>(Hash(static_cast<uint32_t>(n) ^ 0x5A5Au) % 49) - 24;
    double rel = t - timeline.first;
    if (rel >= 0) {
      double within = std::fmod(rel, timeline.period);
      // Two steps a second while walking, each a short low thump with a scuff.
      double stepStart = std::floor(within / 0.5) * 0.5;
      double dt = within - stepStart;
      if (stepStart < timeline.walk && dt < 0.15) {
        // A 65 Hz tone decaying as e^(−30 dt); at dt = 0.1 its amplitude is about 300.
        double thump = 6000 * std::exp(-dt * 30) * std::sin(2 * kPi * 65 * dt);
        double scuff = 1500 * std::exp(-dt * 150) * ((Hash(static_cast<uint32_t>(n) * 7u) % 2001) / 1000.0 - 1);
        // Pans from left to right. At stepStart 3.5 of 4, the left gain is 0.475 and the right
        // gain 0.925.
        double pan = stepStart / timeline.walk;  // the figure walks from left to right
        left += (thump + scuff) * (1 - 0.6 * pan);
        right += (thump + scuff) * (0.4 + 0.6 * pan);
      }
    }
    // Loud sums are clipped to the int16 range rather than wrapping.
    samples[2 * i] = static_cast<int16_t>(std::clamp(std::lround(left), -32768L, 32767L));
    samples[2 * i + 1] = static_cast<int16_t>(std::clamp(std::lround(right), -32768L, 32767L));
  }
}

TestSceneDriver::TestSceneDriver(TestSceneTimeline timeline) : timeline_(timeline) {}

// Decides bitCount from the compression; UYVY and any other compression are refused.
bool TestSceneDriver::AdjustFormat(capture::VideoFormatHeader* f) {
  switch (f->compression) {
    case capture::kCompressionRgb: f->bitCount = 24; break;
    case capture::kFourCcI420:
    case capture::kFourCcIyuv: f->bitCount = 12; break;
    default: return false;  // UYVY and anything else
  }
  // Like a camera, fall back to the nearest size it can give.
  int w = std::abs(f->width), h = std::abs(f->height);
  // Sizes are rounded down to multiples of 16 and clamped: 640×480 stays, 100×100 becomes 176×144
  // and 1000×1000 becomes 992×992.
  f->width = std::clamp(w / 16 * 16, kTestSceneMinWidth, kTestSceneMaxWidth);
  f->height = std::clamp(h / 16 * 16, kTestSceneMinHeight, kTestSceneMaxHeight);
  return true;
}

bool TestSceneDriver::MakeFrame(int64_t, uint32_t ms, const capture::VideoFormatHeader& format,
                                std::vector<uint8_t>& frame) {
  // Drawing the room is costly, so the renderer is rebuilt only when the size changes.
  if (!renderer_ || renderer_->width() != format.width || renderer_->height() != format.height)
    renderer_ = std::make_unique<TestSceneRenderer>(format.width, format.height, timeline_);
  // Anything but RGB is drawn as I420; IYUV has the same layout.
  if (format.compression == capture::kCompressionRgb)
    renderer_->RenderRgb24(ms, frame.data());
  else
    renderer_->RenderI420(ms, frame.data());
  return true;
}

size_t TestSceneDriver::MakeSound(uint64_t firstFrame, int16_t* samples, size_t frames) {
  TestSceneRenderer::RenderSound(timeline_, firstFrame, samples, frames);
  // Always the full count, so this sound never ends a stream's audio.
  return frames;
}

}  // namespace vigilorix::platform
