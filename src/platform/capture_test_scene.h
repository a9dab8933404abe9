// The built-in camera, "Vigilorix test scene": a textured room (wallpaper, a
// window, a door, a picture, a cabinet, a plank floor) with light sensor noise
// from a seeded generator, and a person-sized figure that walks across the
// room on a fixed timeline (first after 3 s, every 20 s, 4 s per crossing;
// VIGILORIX_TEST_SCENE="first=3,period=20,walk=4" changes it). Everything is a
// function of the frame's time stamp, so the same time always gives the same
// picture and sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/capture_paced_driver.h"

namespace vigilorix::platform {

inline constexpr char kTestSceneName[] = "Vigilorix test scene";
inline constexpr char kTestSceneEnvironment[] = "VIGILORIX_TEST_SCENE";

struct TestSceneTimeline {
  double first = 3;    // seconds after streaming starts
  double period = 20;  // seconds between crossings
  double walk = 4;     // seconds per crossing
};

// Parses "first=3,period=20,walk=4" (any subset, any order).
bool ParseTestSceneTimeline(const std::string& text, TestSceneTimeline* timeline, std::string* error);
// The timeline from VIGILORIX_TEST_SCENE, or the default when unset or unreadable.
TestSceneTimeline TestSceneTimelineFromEnvironment();

class TestSceneRenderer {
 public:
  TestSceneRenderer(int width, int height, TestSceneTimeline timeline = {});

  int width() const { return width_; }
  int height() const { return height_; }
  const TestSceneTimeline& timeline() const { return timeline_; }

  // The figure's progress across the room (0..1) at `ms`; false when the room is empty.
  bool FigureAt(uint32_t ms, double* progress = nullptr) const;
  // Bottom-up rows of B, G, R (width × height × 3 bytes).
  void RenderRgb24(uint32_t ms, uint8_t* out);
  // Planar Y, U, V 4:2:0 (width × height × 3 / 2 bytes).
  void RenderI420(uint32_t ms, uint8_t* out);

  // Stereo 16-bit samples at 44 100 Hz from sample frame `first`: a quiet
  // noise floor, and footsteps while the figure walks.
  static void RenderSound(const TestSceneTimeline& timeline, uint64_t first, int16_t* samples, size_t frames);

 private:
  // The room and the figure at `ms`, top-down B, G, R, without noise.
  void Compose(uint32_t ms);

  int width_, height_;
  TestSceneTimeline timeline_;
  std::vector<uint8_t> room_;   // the empty room, top-down B, G, R
  std::vector<uint8_t> frame_;  // scratch for Compose
};

class TestSceneDriver : public PacedCaptureDriver {
 public:
  explicit TestSceneDriver(TestSceneTimeline timeline = TestSceneTimelineFromEnvironment());

 protected:
  bool AdjustFormat(capture::VideoFormatHeader* format) override;
  bool MakeFrame(int64_t index, uint32_t ms, const capture::VideoFormatHeader& format,
                 std::vector<uint8_t>& frame) override;
  size_t MakeSound(uint64_t firstFrame, int16_t* samples, size_t frames) override;

 private:
  TestSceneTimeline timeline_;
  std::unique_ptr<TestSceneRenderer> renderer_;
};

// Sizes the test scene offers: multiples of 16 within these bounds.
inline constexpr int kTestSceneMinWidth = 176, kTestSceneMinHeight = 144;
inline constexpr int kTestSceneMaxWidth = 1920, kTestSceneMaxHeight = 1088;

}  // namespace vigilorix::platform
