#pragma once

#include <juce_graphics/juce_graphics.h>

/** The painted surfaces of the window's background picture: the plaster wall, the dirt floor
    and the band the brush has scrubbed clean. Integer hashing makes them the same on every
    machine. Picture pixels, twice the editor's coordinates. */
namespace ArtworkTextures
{
    constexpr int pictureWidth = 1400;
    constexpr int pictureHeight = 800;
    constexpr float floorTop = 302.0f;

    /** A hash of a lattice point, 0 to 1. */
    float hash (int x, int y, uint32_t seed);

    /** Smooth value noise summed over octaves, 0 to 1. */
    float fractalNoise (float x, float y, int octaves, uint32_t seed);

    /** How much of the scrubbed band covers a point, 0 to 1. */
    float streakCover (float x, float y);

    /** Paints the wall, the floor and the scrubbed band over the whole picture. */
    void paintGround (juce::Image& picture);
}
