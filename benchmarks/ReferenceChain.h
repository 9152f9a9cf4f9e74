#pragma once

#include <array>

/** The constants of the processor's chain as both reference loops restate them: the bands'
    centres, the detectors' thresholds and slopes. */
namespace ReferenceChain
{
    constexpr int numBands = 3;
    constexpr std::array<float, numBands> frequencies { 60.0f, 250.0f, 500.0f };
    constexpr std::array<float, numBands> thresholds { 0.08f, 0.06f, 0.06f };
    constexpr std::array<float, numBands> slopes { 0.3f, 0.25f, 0.25f };
}
