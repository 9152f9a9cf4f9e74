/*
 * Computes the colours of the background's wall, floor and scrubbed band pixel by pixel from
 * hashed lattice noise, and writes them into the picture. hash gives each lattice point a
 * repeatable value, valueNoise blends the four corners around a point, and fractalNoise sums
 * several such layers at rising frequencies. The colour functions combine these layers with fixed
 * seeds, so each texture gets its own independent pattern. paintGround visits every pixel once,
 * picks wall, floor or a blend of the two near floorTop, and then lays the scrubbed band over the
 * result; streakCover exposes that same band so other drawing can avoid it.
 */
#include "ArtworkTextures.h"

#include <cmath>

namespace ArtworkTextures
{
namespace
{
    // Cubic ease 3t² − 2t³: 0, 0.5 and 1 map to themselves, and the slope is flat at both ends.
    float smooth (float t)  { return t * t * (3.0f - 2.0f * t); }

    // The edges may run downwards. paintGround passes floorTop + 1 and then floorTop − 1, so y =
    // 301 gives 1, y = 303 gives 0 and y = 302 gives 0.5.
    float smoothstep (float edge0, float edge1, float x)
    {
        return smooth (juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0)));
    }

    // Uses floor, not truncation, so negative coordinates fall into the cell on their left; at
    // whole-number points the result is exactly that point's hash.
    float valueNoise (float x, float y, uint32_t seed)
    {
        const auto xf = std::floor (x), yf = std::floor (y);
        const auto xi = (int) xf, yi = (int) yf;
        const auto fx = smooth (x - xf), fy = smooth (y - yf);
        const auto top = juce::jmap (fx, hash (xi, yi, seed), hash (xi + 1, yi, seed));
        const auto bottom = juce::jmap (fx, hash (xi, yi + 1, seed), hash (xi + 1, yi + 1, seed));
        return juce::jmap (fy, top, bottom);
    }

    struct Rgb
    {
        // Channels are on a 0 to 255 scale and stay unclamped until toPixel, so shading may
        // overshoot along the way.
        float r, g, b;

        Rgb operator* (float k) const           { return { r * k, g * k, b * k }; }
        Rgb mixedWith (Rgb o, float t) const    { return { r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t }; }

        juce::PixelARGB toPixel() const
        {
            const auto channel = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v)); };
            return { 255, channel (r), channel (g), channel (b) };
        }
    };

    //==============================================================================
    Rgb wallColour (int x, int y)
    {
        // The base colour shifts slightly from left to right. Plaster, stipple and grain then move
        // the brightness by up to ±5, ±3.5 and ±2 per cent.
        const auto base = Rgb { 0xe4, 0xa9, 0x00 }.mixedWith ({ 0xdb, 0xa1, 0x00 }, (float) x / pictureWidth);
        const auto plaster = fractalNoise ((float) x / 90.0f, (float) y / 90.0f, 4, 11) - 0.5f;
        const auto stipple = fractalNoise ((float) x / 5.0f, (float) y / 5.0f, 2, 13) - 0.5f;
        const auto grain = hash (x, y, 12) - 0.5f;
        auto shade = 1.0f + 0.10f * plaster + 0.07f * stipple + 0.04f * grain;
        shade *= 1.0f - 0.12f * smoothstep (170.0f, floorTop, (float) y); // less light down by the floor
        auto colour = base * shade;
        colour.b += 10.0f * (stipple + 0.5f);
        return colour;
    }

    Rgb floorColour (int x, int y)
    {
        // depth is 0 at floorTop and 1 at the bottom row. A size of 0.5 at floorTop doubles the
        // coordinates, so the far floor shows twice as many features per pixel as the near edge.
        const auto depth = ((float) y - floorTop) / ((float) pictureHeight - floorTop);
        const auto size = 0.5f + 0.5f * depth; // the texture grows towards the viewer
        const auto u = (float) x / size, v = (float) y / size;

        const auto patches = fractalNoise (u / 90.0f, v / 40.0f, 5, 21) - 0.5f;
        const auto soil = fractalNoise (u / 3.0f, v / 2.0f, 2, 24) - 0.5f;
        const auto clumps = fractalNoise (u / 11.0f, v / 6.0f, 4, 22);
        const auto grain = hash (x, y, 23) - 0.5f;

        auto colour = Rgb { 0x6d, 0x3e, 0x00 } * (1.0f + 0.28f * patches + 0.16f * soil + 0.08f * grain);
        colour.b += 8.0f * (soil + 0.5f);
        colour = colour.mixedWith ({ 50, 27, 6 }, 0.5f * smoothstep (0.62f, 0.78f, clumps));

        // Light pools in the middle of the floor and fades into the corner by the wall.
        const auto pool = std::exp (-(juce::square (((float) x - 640.0f) / 520.0f) + juce::square (((float) y - 640.0f) / 260.0f)));
        // Darkens the floor just below the wall: at floorTop the factor is 0.55, and 16 rows lower
        // it is about 0.83.
        const auto contactShadow = std::exp (-juce::jmax (0.0f, (float) y - floorTop) / 16.0f);
        return colour * ((1.0f + 0.14f * pool) * (1.0f - 0.45f * contactShadow));
    }

    struct Streak
    {
        float cover = 0.0f;     // 0 outside the scrubbed band, 1 inside
        float rim = 0.0f;       // the dirt pushed aside along its edges
        float across = 0.0f;    // 0 at its left edge, 1 at its right
    };

    // The band that the brush has scrubbed clean, from under the bristles down past the bottom
    // edge, with ragged edges and the strokes of the bristles along them.
    Streak streakAt (float x, float y)
    {
        // Above this row the band is absent, and an empty Streak leaves the ground unchanged.
        if (y < 590.0f)
            return {};

        // The brush travelled up from the lower left; the band widens towards the viewer.
        const auto t = (y - 615.0f) / 185.0f;
        // t runs from 0 at y = 615 to 1 at y = 800 and is not clamped, so the edges extrapolate
        // above 615. At the bottom the band spans about x 290 to 980, and each edge wanders by up
        // to 22 pixels.
        const auto left = juce::jmap (t, 790.0f, 290.0f) + 44.0f * (fractalNoise (y / 40.0f, 0.5f, 3, 41) - 0.5f);
        const auto right = juce::jmap (t, 1320.0f, 980.0f) + 44.0f * (fractalNoise (y / 40.0f, 7.5f, 3, 43) - 0.5f);

        Streak streak;
        streak.across = (x - left) / (right - left);

        // Negative outside the band, so cover fades in over 16 pixels around each ragged edge.
        const auto edgeDistance = juce::jmin (x - left, right - x);
        const auto strokes = fractalNoise (streak.across * 40.0f, (x * 0.6f + y) / 160.0f, 2, 42);
        const auto ragged = 10.0f * (strokes - 0.5f);
        streak.cover = smoothstep (-4.0f, 12.0f, edgeDistance + ragged)
                         * smoothstep (600.0f, 650.0f, y + 30.0f * (fractalNoise (x / 30.0f, 2.5f, 2, 44) - 0.5f));
        // Near the edges, where the stroke noise is high, up to half the cover is taken away,
        // which leaves marks of the bristles.
        streak.cover *= 1.0f - 0.5f * (1.0f - smoothstep (4.0f, 24.0f, edgeDistance)) * smoothstep (0.55f, 0.7f, strokes);
        // Nonzero only near an edge: 0 at 18 pixels outside, 1 at 4 pixels outside, and back to 0
        // at 4 pixels inside.
        streak.rim = smoothstep (-18.0f, -4.0f, edgeDistance) * (1.0f - smoothstep (-4.0f, 4.0f, edgeDistance));
        return streak;
    }

    // Clean marble shows where the dirt is gone: soft clouds with fine veins.
    Rgb streakColour (int x, int y, float across)
    {
        const auto fx = (float) x, fy = (float) y;
        const auto cloud = fractalNoise (fx / 220.0f, fy / 220.0f, 4, 50) - 0.5f;
        // A vein appears only where the noise lies within 0.012 of its midpoint, which gives thin
        // lines rather than patches.
        const auto vein = 1.0f - smoothstep (0.0f, 0.012f, std::abs (fractalNoise (fx / 170.0f, fy / 150.0f, 5, 51) - 0.5f));
        const auto hairline = 1.0f - smoothstep (0.0f, 0.008f, std::abs (fractalNoise (fx / 60.0f, fy / 70.0f, 4, 53) - 0.5f));
        // Brightest along the middle of the band and 0 at its edges; clamped below because across
        // leaves the 0 to 1 range outside the band.
        const auto sheen = 1.0f - std::abs (across - 0.5f) * 2.0f;
        const auto grain = hash (x, y, 52) - 0.5f;

        return Rgb { 0xe0, 0xd3, 0xc1 }.mixedWith ({ 168, 152, 136 }, 0.2f * vein + 0.1f * hairline)
                 * (1.0f + 0.06f * cloud + 0.03f * juce::jlimit (0.0f, 1.0f, sheen) + 0.02f * grain);
    }
} // namespace

//==============================================================================
// Integer hashing keeps the textures the same on every machine.
float hash (int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps around, so the mixing yields the same bits everywhere.
    auto h = (uint32_t) x * 374761393u + (uint32_t) y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps 24 bits, which a float holds exactly, and divides by their maximum, so the result lies
    // in 0 to 1 inclusive.
    return (float) (h & 0xffffffu) / (float) 0xffffffu;
}

float fractalNoise (float x, float y, int octaves, uint32_t seed)
{
    // Each octave has 2.03 times the frequency and half the weight of the one before, plus its own
    // seed. Dividing by total keeps the sum in 0 to 1; for example, four octaves weigh 0.5, 0.25,
    // 0.125 and 0.0625, for a total of 0.9375.
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;

    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * valueNoise (x, y, seed + (uint32_t) i);
        total += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }

    return sum / total;
}

float streakCover (float x, float y)
{
    return streakAt (x, y).cover;
}

void paintGround (juce::Image& picture)
{
    juce::Image::BitmapData pixels { picture, juce::Image::BitmapData::writeOnly };

    for (int y = 0; y < pictureHeight; ++y)
    {
        for (int x = 0; x < pictureWidth; ++x)
        {
            // Blends wall and floor over two rows around floorTop; only that seam needs both
            // colours computed.
            const auto wallCover = smoothstep (floorTop + 1.0f, floorTop - 1.0f, (float) y);
            auto colour = wallCover >= 1.0f ? wallColour (x, y)
                        : wallCover <= 0.0f ? floorColour (x, y)
                                            : floorColour (x, y).mixedWith (wallColour (x, y), wallCover);

            // The rim darkens the ground by up to 30 per cent before the marble is mixed in
            // according to cover.
            if (const auto streak = streakAt ((float) x, (float) y); streak.cover > 0.0f || streak.rim > 0.0f)
                colour = (colour * (1.0f - 0.3f * streak.rim)).mixedWith (streakColour (x, y, streak.across), streak.cover);

            *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y)) = colour.toPixel();
        }
    }
}

} // namespace ArtworkTextures
