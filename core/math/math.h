// The engine's math: scalars, vectors, quaternions, matrices, planes, boxes and rectangles.
// The message payload zrOrientation is in core/math/orientation.h.
#pragma once

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector.h"
