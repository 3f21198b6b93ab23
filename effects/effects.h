// The visual effects: fire, 3D object (model, loader, transform, polygon fill) and sine scroller.
#pragma once

#include "effects/fire.h"
#include "effects/object.h"
#include "effects/scroller.h"
#include "effects/transform.h"
