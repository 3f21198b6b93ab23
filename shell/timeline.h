// The scene timeline: composes and shows one frame. Always 1.
#pragma once

int RenderFrame();
