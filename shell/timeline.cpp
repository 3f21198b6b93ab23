// The scene timeline: which picture each frame shows, and how the slides move. All motion
// advances by fixed steps per frame. Positions and speeds are 32-bit floats; each step is done
// in double precision from the stored values and rounded back on store, and the end-of-slide tests
// look at the double result before that rounding.
#include "shell/globals.h"
#include "shell/timeline.h"

namespace {

struct CaptionSlide {
  OffscreenSurface* surface;
  int32_t width;
  int32_t top;
  uint32_t next;
};

const CaptionSlide* CaptionFor(uint32_t state) {
  static const CaptionSlide slides[] = {
      {&caption1, 306, 340, 7},
      {&caption2, 204, 380, 8},
      {&caption3, 130, 360, 9},
      {&caption4, 190, 350, 2},
  };
  if (state < 6 || state > 9) return nullptr;
  return &slides[state - 6];
}

// Truncation toward zero: a slide at -0.7 is drawn at column 0.
int32_t Column(float x) { return static_cast<int32_t>(x); }

void AddToSpeed(float delta) { slideSpeed = static_cast<float>(static_cast<double>(slideSpeed) + delta); }

// Moves the slide one step left and returns the new position before it is rounded to a float.
double StepSlide() {
  const double next = static_cast<double>(slideX) - static_cast<double>(slideSpeed);
  slideX = static_cast<float>(next);
  return next;
}

void StartNextSlide(uint32_t state) {
  SceneState = state;
  slideSpeed = 6.0f;
  slideX = static_cast<float>(logoWidth);
}

void DrawObjectPicture() {
  if (uint16_t* pixels = objectSurface.Lock(); pixels != nullptr) {
    // The surface is told which part the object covers, so that its blit and its next clear
    // need not go over all of it.
    Rect drawn{0, 0, 0, 0};
    objectSet.Draw(pixels, screenWidth, screenHeight, &drawn);
    objectSurface.Unlock(drawn);
  }
  objectSurface.Blit(&display, 0, 0, screenWidth, screenHeight, 0, 0);
  logoSurface.Blit(&display, 0, logoY, logoWidth, logoHeight, 0, 0);
}

void LogoSlidesIn() {
  logoSurface.Blit(&display, Column(slideX), logoY, logoWidth, logoHeight, 0, 0);
  AddToSpeed(0.1f);
  if (!(StepSlide() > 0.0)) {
    SceneState = 1;
    slideSpeed = 0.0f;
  }
}

void ObjectFliesIn() {
  AnimateObject();
  objectApproach += 50;
  DrawObjectPicture();
  if (objectApproach == 0) SceneState = 2;
}

void ScrollerRuns() {
  AnimateObject();
  DrawObjectPicture();
  scroller.Draw(&display);
  if (scroller.IsFinished() != 0) {
    StartNextSlide(6);
    scroller.Reset();
  }
}

void CaptionSlidesThrough(const CaptionSlide& slide) {
  AnimateObject();
  DrawObjectPicture();
  slide.surface->Blit(&display, Column(slideX), slide.top, slide.width, 20, 0, 0);
  // Slow down until the caption's centre reaches the screen's centre, then speed up again.
  if (static_cast<double>(screenWidth / 2) >= static_cast<double>(slide.width / 2) + static_cast<double>(slideX)) {
    AddToSpeed(0.05f);
  } else {
    AddToSpeed(-0.033f);
  }
  if (StepSlide() < -static_cast<double>(slide.width)) StartNextSlide(slide.next);
}

}  // namespace

int RenderFrame() {
  frameState = SceneState;
  display.Clear(0);
  objectSurface.Clear(0);

  switch (SceneState) {
    case 0:
      LogoSlidesIn();
      break;
    case 1:
      ObjectFliesIn();
      break;
    case 2:
      ScrollerRuns();
      break;
    default:
      if (const CaptionSlide* slide = CaptionFor(SceneState); slide != nullptr) CaptionSlidesThrough(*slide);
      break;
  }

  fire.Update();
  fire.Draw(&display, screenHeight - 100, 0);
  fire.Draw(&display, 0, 1);
  display.Present();
  return 1;
}
