// A tiny vector rasteriser for the generated art: shapes are lists of polygon contours filled
// with the non-zero rule on a supersampled canvas, then box-filtered down to an 8-bit image.
// Everything is plain arithmetic on doubles, so the same program always produces the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace twang::art {

struct Vec2 {
  double x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double s) {
  return {a.x * s, a.y * s};
}
Vec2 Lerp(Vec2 a, Vec2 b, double t);
double Length(Vec2 v);
Vec2 Normalized(Vec2 v);
Vec2 Perp(Vec2 v);  // rotated +90 degrees in image space (y down)

// Straight (not premultiplied) colour, components 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};
constexpr Color Hex(uint32_t rgb, float alpha = 1.0f) {
  return {float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
          float(rgb & 0xff) / 255.0f, alpha};
}
inline constexpr Color kNoColor{0, 0, 0, 0};
Color Mix(Color a, Color b, float t);
Color Shade(Color c, float f);  // f < 0 darkens toward black, f > 0 lightens toward white
Color WithAlpha(Color c, float a);

using Contour = std::vector<Vec2>;

// A filled region: contours combined with the non-zero winding rule. The builders below emit
// contours with one consistent orientation, so adding shapes to one Shape forms their union.
struct Shape {
  std::vector<Contour> contours;
  Shape& Add(const Shape& other);
  Shape& AddContour(Contour c);
  Shape& AddHole(Contour c);  // reversed orientation: cuts a hole where it overlaps
};

// 2D affine map: x' = a*x + c*y + e, y' = b*x + d*y + f.
struct Xform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  static Xform Translate(double x, double y);
  static Xform Rotate(double degrees);  // clockwise on screen (y points down)
  static Xform Scale(double sx, double sy);
  static Xform RotateAbout(Vec2 p, double degrees);
  Xform Then(const Xform& next) const;  // this first, then next
  Xform Inverse() const;
  Vec2 Apply(Vec2 p) const;
};
Shape Transform(const Shape& s, const Xform& m);
Contour Transform(const Contour& c, const Xform& m);

// Shape builders. Angles in degrees; image space, y down.
Shape Polygon(const Contour& points);
Shape Ellipse(Vec2 centre, double rx, double ry, double rotationDeg = 0);
Shape Circle(Vec2 centre, double r);
Shape RoundRect(double x, double y, double w, double h, double radius);
Shape Capsule(Vec2 a, Vec2 b, double radius);  // thick segment with round caps
Shape TaperCapsule(Vec2 a, Vec2 b, double ra, double rb);
Shape ThickPolyline(const std::vector<Vec2>& points, double width, bool closed = false);
Shape Stroke(const Shape& s, double width);  // a band of the given width along every contour
Shape Star(Vec2 centre, double outer, double inner, int points, double rotationDeg = 0);
Shape Arc(Vec2 centre, double r, double fromDeg, double toDeg, double width);

// Smooth outlines: a closed curve through the given points (Catmull-Rom), and Bezier helpers.
Contour SmoothClosed(const std::vector<Vec2>& points, int stepsPerSegment = 8);
std::vector<Vec2> SmoothOpen(const std::vector<Vec2>& points, int stepsPerSegment = 8);
void QuadTo(Contour& c, Vec2 control, Vec2 end, int steps = 12);
void CubicTo(Contour& c, Vec2 c1, Vec2 c2, Vec2 end, int steps = 16);

// 8-bit RGBA with straight alpha, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
  // Composites src over this image with the map from src pixels to this image's pixels,
  // sampling src bilinearly. Used to assemble previews, not for the shipped sprites.
  void Draw(const Image& src, const Xform& srcToDst, float opacity = 1.0f);
  void FillRect(int x, int y, int w, int h, Color c);
};

// Half the width and height (rounded up), each pixel the mean of the 2 x 2 it covers, weighted
// by alpha so that clear pixels lend no colour to an edge.
Image HalfSize(const Image& src);

// How a fill is coloured: flat, or a linear / radial blend between two colours.
struct Paint {
  enum class Kind { kSolid, kLinear, kRadial } kind = Kind::kSolid;
  Color c0, c1;
  Vec2 p0, p1;                      // linear: c0 at p0, c1 at p1
  double r = 1;                     // radial: c0 at p0, c1 at distance r
  Paint(Color c) : c0(c), c1(c) {}  // NOLINT: a colour is a solid paint
  static Paint Linear(Vec2 from, Color a, Vec2 to, Color b);
  static Paint Radial(Vec2 centre, Color inner, double radius, Color outer);
  Color At(double x, double y) const;
};

// Supersampled drawing surface in output-pixel coordinates. Premultiplied float RGBA.
class Canvas {
 public:
  Canvas(int width, int height, int supersample = 4);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Shifts everything drawn afterwards by `offset` pixels: lets a drawing made for one frame
  // sit inside a larger picture.
  void SetOffset(Vec2 offset) { offset_ = offset; }

  void Fill(const Shape& s, const Paint& p);
  // The shape with a dark rim of lineWidth around its edge, lying outside the fill, so an
  // outlined shape grows by lineWidth on every side.
  void FillOutlined(const Shape& s, const Paint& fill, Color line, double lineWidth);
  void Line(const std::vector<Vec2>& points, double width, Color c);

  // Later fills are limited to the given shape (intersected with any clip already set).
  void PushClip(const Shape& s);
  void PopClip();

  // Puts an outline of the given width under everything drawn so far, following the outer
  // silhouette of the opaque pixels. Gives each sprite one clean dark border.
  void OutlineSilhouette(double width, Color c);

  // Composites another canvas of the same size over this one.
  void Composite(const Canvas& top, float opacity = 1.0f);

  Image Resolve() const;

 private:
  struct Span {
    int x0, x1;  // supersampled pixels [x0, x1)
  };
  using Rows = std::vector<std::vector<Span>>;  // one span list per supersampled row
  Rows Rasterize(const Shape& s) const;
  static std::vector<Span> Intersect(const std::vector<Span>& a, const std::vector<Span>& b);

  int width_, height_, ss_, sw_, sh_;
  std::vector<float> px_;  // sw_*sh_*4 premultiplied
  std::vector<Rows> clips_;
  Vec2 offset_;
};

}  // namespace twang::art
