// Numbers of the desktop program's embedded resources: bitmaps, icons, raw
// data (JPEG backgrounds and window outlines) and strings. The artwork
// generator (resources/skin) draws every picture listed here.
#pragma once

namespace vigilorix::ui::res {

// Icons.
constexpr int kIconApp = 128;
constexpr int kIconFolderIn = 193;  // capture directory chooser, pointer inside
constexpr int kIconFolderOut = 192;
constexpr int kIconVideoSource = 194;
constexpr int kIconCancel = 195;
constexpr int kIconOk = 196;
constexpr int kIconIdle = 200;  // OK/Cancel/Add/Set while the pointer is outside
constexpr int kIconMail = 202;

// Raw data: JPEG backgrounds and outlines in region-data layout.
constexpr int kMainBackground = 129;   // 653 × 409 JPEG
constexpr int kRegionOpen = 130;       // 653 × 409 outline, file panel shown
constexpr int kRegionClosed = 131;     // 488 × 409 outline, file panel hidden
constexpr int kExitBackground = 2098;  // 182 × 86 JPEG
constexpr int kExitRegion = 2099;

// Bitmaps of the main window.
constexpr int kDigitStrip = 132;  // 12 glyphs side by side: 0-9, blank, minus
constexpr int kExitNormal = 135, kExitHover = 136;
constexpr int kHelpNormal = 138, kHelpHover = 139;
constexpr int kHideNormal = 140, kHideHover = 141;
constexpr int kHomeNormal = 142, kHomeHover = 143, kHomePressed = 144;
constexpr int kLampStrip = 145;        // 43 × 129: idle 0, armed 43, recording 86
constexpr int kRoundButtonMask = 147;  // 22 × 23, pure red outside the button
constexpr int kPlayPressed = 154;
constexpr int kSensitivityStepHover = 155;  // "-" hover and pressed
constexpr int kSensitivityUpNormal = 156, kSensitivityUpHover = 157;
constexpr int kFileNormal = 158, kFilePressed = 159, kFileHover = 160;
constexpr int kOptionNormal = 161, kOptionPressed = 162, kOptionHover = 163;
constexpr int kPlayNormal = 164;
constexpr int kSensitivityDownNormal = 165;
constexpr int kViewHover = 166;
constexpr int kSchedNormal = 167, kSchedPressed = 168, kSchedHover = 169;
constexpr int kRecNormal = 170, kRecPressed = 171, kRecHover = 172;
constexpr int kStopNormal = 173, kStopPressed = 174, kStopHover = 175;
constexpr int kViewNormal = 176, kViewPressed = 177;
constexpr int kPlayHover = 178;
constexpr int kSensitivityStrip = 179;  // 80 wide; part at "Sencetive" × 18 + 18
constexpr int kDeleteNormal = 204, kDeleteHover = 205, kDeletePressed = 206;
constexpr int kMailPressed = 207, kMailHover = 208, kMailNormal = 209;
constexpr int kMotionSeen = 210, kMotionQuiet = 211;
// Exit confirmation buttons.
constexpr int kExitCancelHover = 220, kExitOkHover = 221, kExitCancelNormal = 222, kExitOkNormal = 223;

// Strings.
constexpr int kStrAboutMenu = 101;  // "Vigilorix Video Security ver1.0  "
constexpr int kStrExit = 102;
constexpr int kStrHelp = 103;
constexpr int kStrHide = 104;
constexpr int kStrUp = 105;
constexpr int kStrDown = 106;
constexpr int kStrStart = 107;
constexpr int kStrStop = 108;
constexpr int kStrChangeDirectory = 109;
constexpr int kStrWebAddress = 110;
constexpr int kStrChangeListView = 111;
constexpr int kStrSendMail = 112;
constexpr int kStrPlay = 113;
constexpr int kStrDelete = 114;
constexpr int kStrSetMailOption = 115;
constexpr int kStrVideoSource = 116;
constexpr int kStrOption = 117;
constexpr int kStrSchedule = 118;
constexpr int kStrViewList = 119;
constexpr int kStrDeleteQuestion = 120;
constexpr int kStrFileMissing = 121;
constexpr int kStrCaptureInitFailed = 122;
constexpr int kStrRecordingError = 123;

}  // namespace vigilorix::ui::res
