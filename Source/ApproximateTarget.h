#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** The band envelopes restart their ramp only when the target really moves, with the same
    tolerance as the framework's approximate float comparison (absolute float minimum, relative
    epsilon). The processor applies it before it sets a new target, and so do the benchmark's
    reference loops. */
inline bool sameTarget (float a, float b) noexcept
{
    // Not both finite: the same only when both are the same infinity (a NaN equals nothing).
    if (! (std::isfinite (a) && std::isfinite (b)))
        return std::isinf (a) && std::isinf (b) && std::signbit (a) == std::signbit (b);

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
