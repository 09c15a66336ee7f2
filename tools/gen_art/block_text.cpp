/*
 * Turns UTF-8 text into thick polylines and fills them on a Canvas. Glyphs decodes and upper-cases
 * the text, GlyphStrokes looks up each character's stroke string, Parse turns that string into
 * grid points, and TextShape scales, slants and places them. DrawBlockText fills such shapes one
 * over another, from the extrusion up to the letter face. BlockTextWidth repeats the spacing
 * arithmetic of TextShape without drawing, so a change to one needs the same change in the other.
 */
#include "tools/gen_art/block_text.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace twang::art {

namespace {

// Strokes on the grid (x 0..4 right, y 0..6 down): points "x,y" separated by spaces,
// strokes separated by '|'.
const char* GlyphStrokes(char32_t c) {
  // A character with no case gets an empty string, which Parse turns into no strokes; TextShape
  // still moves on by a full advance, so a gap stays in its place.
  switch (c) {
    case 'A':
      return "0,6 0,2 2,0 4,2 4,6|0,3.6 4,3.6";
    case 'B':
      return "0,3 0,0 3,0 4,1 4,2 3,3 0,3 0,6 3,6 4,5 4,4 3,3";
    case 'C':
      return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5";
    case 'D':
      return "0,0 0,6 2.5,6 4,4.5 4,1.5 2.5,0 0,0";
    case 'E':
      return "4,0 0,0 0,6 4,6|0,3 3,3";
    case 'F':
      return "4,0 0,0 0,6|0,3 3,3";
    case 'G':
      return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3.5 2.4,3.5";
    case 'H':
      return "0,0 0,6|4,0 4,6|0,3 4,3";
    case 'I':
      return "0.6,0 3.4,0|2,0 2,6|0.6,6 3.4,6";
    case 'J':
      return "1,0 4,0|3.2,0 3.2,5 2.2,6 1,6 0,5";
    case 'K':
      return "0,0 0,6|4,0 0,3.6|1.4,2.8 4,6";
    case 'L':
      return "0,0 0,6 4,6";
    case 'M':
      return "0,6 0,0 2,3 4,0 4,6";
    case 'N':
      return "0,6 0,0 4,6 4,0";
    case 'O':
    case '0':
      return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0";
    case 'P':
      return "0,6 0,0 3,0 4,1 4,2 3,3 0,3";
    case 'Q':
      return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0|2.5,4.5 4,6.2";
    case 'R':
      return "0,6 0,0 3,0 4,1 4,2 3,3 0,3|2,3 4,6";
    case 'S':
      return "4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5";
    case 'T':
      return "0,0 4,0|2,0 2,6";
    case 'U':
      return "0,0 0,5 1,6 3,6 4,5 4,0";
    case 'V':
      return "0,0 2,6 4,0";
    case 'W':
      return "0,0 1,6 2,3 3,6 4,0";
    case 'X':
      return "0,0 4,6|4,0 0,6";
    case 'Y':
      return "0,0 2,3 4,0|2,3 2,6";
    case 'Z':
      return "0,0 4,0 0,6 4,6";
    case '1':
      return "1,1 2,0 2,6|0.8,6 3.2,6";
    case '2':
      return "0,1 1,0 3,0 4,1 4,2 0,6 4,6";
    case '3':
      return "0,0 4,0 2,2.5 3,2.5 4,3.5 4,5 3,6 1,6 0,5";
    case '4':
      return "3,6 3,0 0,4 4,4";
    case '5':
      return "4,0 0,0 0,2.8 3,2.8 4,3.8 4,5 3,6 0,6";
    case '6':
      return "3.5,0 1,0 0,1.5 0,5 1,6 3,6 4,5 4,4 3,3 0,3";
    case '7':
      return "0,0 4,0 1.5,6";
    case '8':
      return "1,3 0,2 0,1 1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3";
    case '9':
      return "4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,4.5 2.5,6 0.5,6";
    case '+':
      return "2,1.5 2,4.5|0.5,3 3.5,3";
    case '-':
      return "0.8,3 3.2,3";
    case '!':
      return "2,0 2,3.8|2,5.9";
    case '?':
      return "0,1 1,0 3,0 4,1 4,2 2,3.4 2,4|2,5.9";
    case '.':
      return "2,5.9";
    case '\'':
      return "2,0 2,1.6";
    // Cyrillic capitals; those shaped as Latin ones share their strokes.
    case U'А':
      return GlyphStrokes('A');
    case U'В':
      return GlyphStrokes('B');
    case U'Е':
    case U'Ё':
      return GlyphStrokes('E');
    case U'К':
      return GlyphStrokes('K');
    case U'М':
      return GlyphStrokes('M');
    case U'Н':
      return GlyphStrokes('H');
    case U'О':
      return GlyphStrokes('O');
    case U'Р':
      return GlyphStrokes('P');
    case U'С':
      return GlyphStrokes('C');
    case U'Т':
      return GlyphStrokes('T');
    case U'Х':
      return GlyphStrokes('X');
    case U'Б':
      return "4,0 0,0 0,6 3,6 4,5 4,4 3,3 0,3";
    case U'Г':
      return "4,0 0,0 0,6";
    case U'Д':
      return "0.6,5 1.4,0 3.4,0 3.4,5|0,6.6 0,5 4,5 4,6.6";
    case U'Ж':
      return "2,0 2,6|0,0 2,3 4,0|0,6 2,3 4,6";
    case U'З':
      return "0,1 1,0 3,0 4,1 4,2 3,3 1.6,3|3,3 4,4 4,5 3,6 1,6 0,5";
    case U'И':
      return "0,0 0,6 4,0 4,6";
    case U'Й':
      return "0,1.2 0,6 4,1.2 4,6|1.2,0 2.8,0";
    case U'Л':
      return "0,6 0.8,5.4 1.4,0 4,0 4,6";
    case U'П':
      return "0,6 0,0 4,0 4,6";
    case U'У':
      return "0,0 2,3.6|4,0 1.4,6";
    case U'Ч':
      return "0,0 0,2 1,3 4,3|4,0 4,6";
    case U'Ш':
      return "0,0 0,6 4,6 4,0|2,0 2,6";
    case U'Щ':
      return "0,0 0,6 3.6,6 3.6,0|1.8,0 1.8,6|3.6,6 4.2,6.9";
    case U'Ы':
      return "0,0 0,6 1.6,6 2.6,5 2.6,4 1.6,3 0,3|4,0 4,6";
    case U'Ь':
      return "0,0 0,6 3,6 4,5 4,4 3,3 0,3";
    case U'Э':
      return "0,1 1,0 3,0 4,1 4,5 3,6 1,6 0,5|1.4,3 4,3";
    case U'Я':
      return "4,6 4,0 1,0 0,1 0,2 1,3 4,3|2,3 0,6";
    default:
      return "";
  }
}

// Walks the string once, adding points to the last stroke in the list: "2,0 2,3.8|2,5.9" gives one
// stroke of two points and one of a single point. Nothing checks the format, so a table entry must
// keep to number, comma, number.
std::vector<std::vector<Vec2>> Parse(const char* spec) {
  std::vector<std::vector<Vec2>> strokes(1);
  const char* p = spec;
  while (*p) {
    if (*p == '|') {
      strokes.emplace_back();
      ++p;
      continue;
    }
    if (*p == ' ') {
      ++p;
      continue;
    }
    // strtod leaves end on the first character it cannot use, here the comma. It takes its decimal
    // mark from the C locale, so "3.6" needs one that uses a dot.
    char* end = nullptr;
    double x = std::strtod(p, &end);
    p = end + 1;  // past ','
    double y = std::strtod(p, &end);
    p = end;
    strokes.back().push_back({x, y});
  }
  if (strokes.back().empty()) strokes.pop_back();
  return strokes;
}

// The characters of a UTF-8 text, upper-cased (Latin and Cyrillic); a broken sequence is
// skipped.
std::u32string Glyphs(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    size_t n = 1;
    // A two-byte sequence carries 5 bits in the lead and 6 in the next byte: D0 AF gives 0x10 << 6
    // | 0x2F = 0x42F, the letter Я.
    if (b >= 0xC0 && b < 0xE0 && i + 1 < text.size()) {
      c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      n = 2;
    } else if (b >= 0x80) {
      // Three- and four-byte characters end here too: each of their bytes is 0x80 or more and is
      // passed over singly, so they vanish without leaving a gap.
      ++i;
      continue;
    }
    i += n;
    if (c < 0x80) c = static_cast<char32_t>(std::toupper(static_cast<int>(c)));
    // Small а to я lie 0x20 above their capitals, so ж, 0x436, becomes 0x416. The letter ё is
    // outside that run and needs the line below.
    if (c >= U'а' && c <= U'я') c -= 0x20;
    if (c == U'ё') c = U'Ё';
    out += c;
  }
  return out;
}

constexpr double kAdvance = 5.6;  // grid units from one glyph to the next
constexpr double kSpace = 3.4;

// width is the thickness to draw with, while the inset and the spacing come from st alone. The rim
// pass and the face pass therefore share the same centre lines and stay aligned.
Shape TextShape(std::string_view text, Vec2 at, const TextStyle& st, double width) {
  Shape s;
  double pad = st.stroke / 2 + st.rim;
  double x = at.x + pad;
  for (char32_t c : Glyphs(text)) {
    if (c == U' ') {
      x += kSpace * st.cell;
      continue;
    }
    for (const std::vector<Vec2>& stroke : Parse(GlyphStrokes(c))) {
      std::vector<Vec2> pts;
      for (Vec2 g : stroke) {
        double py = at.y + pad + g.y * st.cell;
        // The slant is measured from the baseline, grid y 6, which stays put. With cell 10 and
        // slant 0.2 a point at y 0 moves 12 pixels right.
        double px = x + g.x * st.cell + (at.y + pad + 6 * st.cell - py) * st.slant;
        pts.push_back({px, py});
      }
      s.Add(ThickPolyline(pts, width));
    }
    x += kAdvance * st.cell;
  }
  return s;
}

}  // namespace

double BlockTextWidth(std::string_view text, const TextStyle& st) {
  double w = 0;
  const std::u32string glyphs = Glyphs(text);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    bool last = i + 1 == glyphs.size();
    // The last glyph counts only its own 4 units, without the gap after it. "AB" in the default
    // style is 56 + 40, plus 12 of stroke and 8 of rim: 116.
    w += glyphs[i] == U' ' ? kSpace * st.cell : (last ? 4.0 : kAdvance) * st.cell;
  }
  return w + st.stroke + 2 * st.rim + 6 * st.cell * st.slant;
}

TextStyle FitWidth(std::string_view text, TextStyle st, double maxWidth) {
  double w = BlockTextWidth(text, st);
  if (w <= maxWidth) return st;
  // One factor is enough because every term of the width grows with cell, stroke or rim; slant is
  // a ratio and stays.
  double k = maxWidth / w;
  st.cell *= k;
  st.stroke *= k;
  st.rim *= k;
  st.depth *= k;
  return st;
}

double BlockTextHeight(const TextStyle& st) {
  return 6 * st.cell + st.stroke + 2 * st.rim + st.depth;
}

void DrawBlockText(Canvas& cv, std::string_view text, Vec2 at, const TextStyle& st) {
  if (st.depth > 0) {
    Shape deep = TextShape(text, {at.x, at.y + st.depth}, st, st.stroke + 2 * st.rim);
    // Copies every 2 pixels fill the side of the extrusion. The loop stops short of the full
    // depth, which is why deep starts with that copy: depth 5 gives offsets 5, 0, 2 and 4.
    for (double d = 0; d < st.depth; d += 2) {
      deep.Add(TextShape(text, {at.x, at.y + d}, st, st.stroke + 2 * st.rim));
    }
    cv.Fill(deep, st.rimColor);
    cv.Fill(TextShape(text, {at.x, at.y + st.depth}, st, st.stroke), st.depthColor);
  }
  cv.Fill(TextShape(text, at, st, st.stroke + 2 * st.rim), st.rimColor);
  cv.Fill(TextShape(text, at, st, st.stroke), st.fill);
}

void DrawBlockTextCentred(Canvas& cv, std::string_view text, Vec2 centre, const TextStyle& st) {
  double w = BlockTextWidth(text, st), h = BlockTextHeight(st);
  DrawBlockText(cv, text, {centre.x - w / 2, centre.y - h / 2}, st);
}

}  // namespace twang::art
