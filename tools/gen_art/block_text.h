// Chunky drawn lettering for logos, ads and badges: each glyph is a few strokes on a 4 x 6
// grid, drawn as thick rounded lines with a dark rim, so no font file is needed.
#pragma once

#include <string_view>

#include "tools/gen_art/raster.h"

namespace twang::art {

struct TextStyle {
  double cell = 10;    // pixels per grid step; a glyph is 4 cells wide and 6 tall
  double stroke = 12;  // width of the letter strokes
  double rim = 4;      // dark rim around the strokes
  double depth = 0;    // height of the darker extrusion below the letters
  double slant = 0;    // horizontal shift per pixel of height (italic)
  Paint fill = Color{1, 1, 1, 1};
  Color rimColor = Color{0.16f, 0.11f, 0.18f, 1};
  Color depthColor = Color{0.16f, 0.11f, 0.18f, 1};
};

// Width in pixels of the text as drawn, rim included.
double BlockTextWidth(std::string_view text, const TextStyle& style);
double BlockTextHeight(const TextStyle& style);

// The style scaled down, strokes and all, so the text is at most maxWidth pixels wide.
TextStyle FitWidth(std::string_view text, TextStyle style, double maxWidth);

// Draws UTF-8 text in capitals (Latin and Cyrillic letters), digits and + - ! ? . ' with the
// top-left of the text box at `at`.
void DrawBlockText(Canvas& cv, std::string_view text, Vec2 at, const TextStyle& style);
// The same, centred on a point.
void DrawBlockTextCentred(Canvas& cv, std::string_view text, Vec2 centre, const TextStyle& style);

}  // namespace twang::art
