/*
 * Paints vector shapes into pixel images, with y pointing down. Shapes are closed contours filled
 * by nonzero winding: outer contours run one way and add up where they overlap, holes run the
 * other way and cancel. Canvas turns a shape into spans on each sample row, narrows them to the
 * current clip and blends the paint into premultiplied float samples; Resolve then averages the
 * samples into an 8-bit Image with straight alpha. Image::Draw places finished images on one
 * another through an Xform. Each PushClip needs its PopClip, and OutlineSilhouette works on what
 * has been painted before it.
 */
#include "tools/gen_art/raster.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace twang::art {

namespace {

constexpr double kPi = std::numbers::pi;

// The shoelace sum, positive when the points turn from +x towards +y, clockwise on screen: (0,0),
// (1,0), (1,1) gives 0.5.
double SignedArea(const Contour& c) {
  double a = 0;
  for (size_t i = 0, n = c.size(); i < n; ++i) {
    const Vec2& p = c[i];
    const Vec2& q = c[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a * 0.5;
}

// Gives outer contours one common direction. Two overlapping contours that ran opposite ways would
// sum to zero and leave a gap where they meet.
Contour Positive(Contour c) {
  if (SignedArea(c) < 0) std::reverse(c.begin(), c.end());
  return c;
}

float Clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

uint8_t ToByte(float v) {
  // Clamped before the cast, since a value such as 1.2 would become 306 and wrap round to 50.
  return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// Exact squared Euclidean distance transform of a sampled 1D function: the lower envelope of
// the parabolas (x - q)^2 + f(q). `in` and `out` have n entries.
void Edt1d(const double* in, double* out, int n, std::vector<int>& v, std::vector<double>& z) {
  // v lists the centres of the parabolas on the envelope, and parabola k is the lowest from z[k]
  // to z[k + 1]. The caller lends both buffers so that many rows can reuse their memory. n must be
  // at least 1.
  v.assign(n, 0);
  z.assign(n + 1, 0);
  auto meet = [&](int q, int p) {
    // The x at which the parabolas of q and p are equally high. With both heights 0, p = 0 and q =
    // 4 give 16 / 8 = 2, halfway.
    return ((in[q] + double(q) * q) - (in[p] + double(p) * p)) / (2.0 * q - 2.0 * p);
  };
  int k = 0;
  // Lower than any crossing that can come up, so the loop below stops before k drops under 0.
  z[0] = -1e300;
  z[1] = 1e300;
  for (int q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    // If the new parabola already wins before the last one's stretch begins, the last one is
    // lowest nowhere and is dropped.
    while (s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = 1e300;
  }
  k = 0;
  // q rises, so k just moves forward and the whole pass takes linear time.
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    double d = double(q - v[k]);
    out[q] = d * d + in[v[k]];
  }
}

}  // namespace

Vec2 Lerp(Vec2 a, Vec2 b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
double Length(Vec2 v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}
Vec2 Normalized(Vec2 v) {
  double l = Length(v);
  // A zero vector stays zero instead of dividing by zero; TaperCapsule relies on this to notice
  // equal ends.
  return l > 0 ? Vec2{v.x / l, v.y / l} : Vec2{0, 0};
}
Vec2 Perp(Vec2 v) {
  return {-v.y, v.x};
}

Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}
Color Shade(Color c, float f) {
  // The sign of f picks the target and its size the distance: -0.25 goes a quarter of the way to a
  // near black, taking white's red to 0.77. The target carries c's alpha, so opacity does not
  // change.
  Color target = f < 0 ? Color{0.08f, 0.05f, 0.12f, c.a} : Color{1, 1, 1, c.a};
  return Mix(c, target, std::fabs(f));
}
Color WithAlpha(Color c, float a) {
  return {c.r, c.g, c.b, a};
}

Shape& Shape::Add(const Shape& other) {
  // Contours are copied with their direction, so the holes of the other shape remain holes.
  contours.insert(contours.end(), other.contours.begin(), other.contours.end());
  return *this;
}
Shape& Shape::AddContour(Contour c) {
  contours.push_back(Positive(std::move(c)));
  return *this;
}
Shape& Shape::AddHole(Contour c) {
  c = Positive(std::move(c));
  // Reversed against the outer contours, so the winding inside falls from 1 to 0. Where two outer
  // contours overlap it falls from 2 to 1, and the hole does not show.
  std::reverse(c.begin(), c.end());
  contours.push_back(std::move(c));
  return *this;
}

Xform Xform::Translate(double x, double y) {
  return {1, 0, 0, 1, x, y};
}
Xform Xform::Rotate(double degrees) {
  double r = degrees * kPi / 180.0;
  double cs = std::cos(r), sn = std::sin(r);
  // Positive angles turn +x towards +y: 90 degrees sends (1, 0) to (0, 1), clockwise on screen.
  return {cs, sn, -sn, cs, 0, 0};
}
Xform Xform::Scale(double sx, double sy) {
  return {sx, 0, 0, sy, 0, 0};
}
Xform Xform::RotateAbout(Vec2 p, double degrees) {
  return Translate(-p.x, -p.y).Then(Rotate(degrees)).Then(Translate(p.x, p.y));
}
// Applies this transform first and n second. Scale(2, 2).Then(Translate(5, 0)) sends x = 1 to 7,
// while the other order gives 12.
Xform Xform::Then(const Xform& n) const {
  return {n.a * a + n.c * b, n.b * a + n.d * b,       n.a * c + n.c * d,
          n.b * c + n.d * d, n.a * e + n.c * f + n.e, n.b * e + n.d * f + n.f};
}
// Needs a nonzero determinant, so a scale of 0 on either axis cannot be undone. The offset is the
// old one taken through the inverted matrix and negated.
Xform Xform::Inverse() const {
  double det = a * d - b * c;
  assert(det != 0 && "singular transform");
  double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * e + ic * f), -(ib * e + id * f)};
}
Vec2 Xform::Apply(Vec2 p) const {
  return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
}

Contour Transform(const Contour& c, const Xform& m) {
  Contour out;
  out.reserve(c.size());
  for (const Vec2& p : c) out.push_back(m.Apply(p));
  return out;
}
Shape Transform(const Shape& s, const Xform& m) {
  // A mirroring transform reverses the direction of every contour. Turning them back keeps outer
  // contours positive and holes negative, so the shape still adds up with others.
  bool flips = (m.a * m.d - m.b * m.c) < 0;
  Shape out;
  for (const Contour& c : s.contours) {
    Contour t = Transform(c, m);
    if (flips) std::reverse(t.begin(), t.end());
    out.contours.push_back(std::move(t));
  }
  return out;
}

Shape Polygon(const Contour& points) {
  return Shape{}.AddContour(points);
}

Shape Ellipse(Vec2 centre, double rx, double ry, double rotationDeg) {
  // The point count grows with the larger radius within limits: radius 10 gets the minimum of 24,
  // radius 100 gets 120, and from about 134 it stays at 160.
  int n = std::clamp(int(std::max(rx, ry) * 1.2), 24, 160);
  Contour c;
  c.reserve(n);
  double rot = rotationDeg * kPi / 180.0;
  double cs = std::cos(rot), sn = std::sin(rot);
  for (int i = 0; i < n; ++i) {
    double t = 2 * kPi * i / n;
    double x = std::cos(t) * rx, y = std::sin(t) * ry;
    c.push_back({centre.x + x * cs - y * sn, centre.y + x * sn + y * cs});
  }
  return Polygon(c);
}

Shape Circle(Vec2 centre, double r) {
  return Ellipse(centre, r, r);
}

Shape RoundRect(double x, double y, double w, double h, double radius) {
  // A radius above half of a side is cut back, which gives fully round ends. With radius 0 each
  // corner's points coincide, which yields a plain rectangle.
  radius = std::min({radius, w / 2, h / 2});
  Contour c;
  const int steps = std::clamp(int(radius), 4, 24);
  auto corner = [&](double cx, double cy, double from) {
    for (int i = 0; i <= steps; ++i) {
      double t = (from + 90.0 * i / steps) * kPi / 180.0;
      c.push_back({cx + std::cos(t) * radius, cy + std::sin(t) * radius});
    }
  };
  corner(x + w - radius, y + h - radius, 0);
  corner(x + radius, y + h - radius, 90);
  corner(x + radius, y + radius, 180);
  corner(x + w - radius, y + radius, 270);
  return Polygon(c);
}

Shape TaperCapsule(Vec2 a, Vec2 b, double ra, double rb) {
  Vec2 d = Normalized(b - a);
  // Without a direction there are no sides to draw, so equal ends give a disc of the larger
  // radius.
  if (Length(d) == 0) return Circle(a, std::max(ra, rb));
  double base = std::atan2(d.y, d.x);
  Contour c;
  const int steps = std::clamp(int(std::max(ra, rb) * 0.8), 6, 32);
  for (int i = 0; i <= steps; ++i) {  // cap at b, from -90 to +90 around d
    double t = base - kPi / 2 + kPi * i / steps;
    c.push_back({b.x + std::cos(t) * rb, b.y + std::sin(t) * rb});
  }
  // The straight sides need no code: they are the lines from the end of one cap to the start of
  // the next, and from the last point back to the first.
  for (int i = 0; i <= steps; ++i) {  // cap at a
    double t = base + kPi / 2 + kPi * i / steps;
    c.push_back({a.x + std::cos(t) * ra, a.y + std::sin(t) * ra});
  }
  return Polygon(c);
}

Shape Capsule(Vec2 a, Vec2 b, double radius) {
  return TaperCapsule(a, b, radius, radius);
}

Shape ThickPolyline(const std::vector<Vec2>& points, double width, bool closed) {
  Shape s;
  size_t n = points.size();
  if (n == 1) return Circle(points[0], width / 2);
  size_t segs = closed ? n : n - 1;
  // One capsule per segment gives round joins and ends. Capsules all wind the same way, so
  // overlaps add up and fill as one area. A closed line gets one more segment, back to the first
  // point.
  for (size_t i = 0; i < segs; ++i) s.Add(Capsule(points[i], points[(i + 1) % n], width / 2));
  return s;
}

// The stroke is centred on the edge, half its width on either side, and follows holes as well as
// outer contours.
Shape Stroke(const Shape& s, double width) {
  Shape out;
  for (const Contour& c : s.contours) out.Add(ThickPolyline(c, width, true));
  return out;
}

Shape Star(Vec2 centre, double outer, double inner, int points, double rotationDeg) {
  Contour c;
  for (int i = 0; i < points * 2; ++i) {
    double r = (i % 2 == 0) ? outer : inner;
    // Starts 90 degrees back so that the first outer point faces up. Five points give ten corners,
    // 36 degrees apart, outer and inner in turn.
    double t = (rotationDeg - 90.0 + 180.0 * i / points) * kPi / 180.0;
    c.push_back({centre.x + std::cos(t) * r, centre.y + std::sin(t) * r});
  }
  return Polygon(c);
}

Shape Arc(Vec2 centre, double r, double fromDeg, double toDeg, double width) {
  std::vector<Vec2> pts;
  // One segment for each 6 degrees, but at least 4: a half circle gets 30.
  int n = std::max(4, int(std::fabs(toDeg - fromDeg) / 6));
  for (int i = 0; i <= n; ++i) {
    double t = (fromDeg + (toDeg - fromDeg) * i / n) * kPi / 180.0;
    pts.push_back({centre.x + std::cos(t) * r, centre.y + std::sin(t) * r});
  }
  return ThickPolyline(pts, width);
}

namespace {
// The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 affect just the slope there,
// which is what joins neighbouring pieces smoothly.
Vec2 CatmullRom(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
  double t2 = t * t, t3 = t2 * t;
  auto f = [&](double a, double b, double c, double d) {
    return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                  (-a + 3 * b - 3 * c + d) * t3);
  };
  return {f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)};
}
}  // namespace

Contour SmoothClosed(const std::vector<Vec2>& p, int steps) {
  Contour c;
  size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    for (int s = 0; s < steps; ++s) {
      c.push_back(
          CatmullRom(p[(i + n - 1) % n], p[i], p[(i + 1) % n], p[(i + 2) % n], double(s) / steps));
    }
  }
  return c;
}

std::vector<Vec2> SmoothOpen(const std::vector<Vec2>& p, int steps) {
  std::vector<Vec2> c;
  size_t n = p.size();
  if (n < 3) return p;
  for (size_t i = 0; i + 1 < n; ++i) {
    // The first and last pieces lack an outer neighbour, so the next point is mirrored through the
    // end: ends at 0 and 10 give a neighbour at -10.
    Vec2 p0 = i == 0 ? p[0] * 2 - p[1] : p[i - 1];
    Vec2 p3 = i + 2 < n ? p[i + 2] : p[n - 1] * 2 - p[n - 2];
    for (int s = 0; s < steps; ++s)
      c.push_back(CatmullRom(p0, p[i], p[i + 1], p3, double(s) / steps));
  }
  // Each piece stops just short of its end, where the next one begins, so the last point has to be
  // added by hand.
  c.push_back(p[n - 1]);
  return c;
}

void QuadTo(Contour& c, Vec2 control, Vec2 end, int steps) {
  Vec2 start = c.back();
  // Begins at 1 because the start is already the contour's last point; the contour must therefore
  // not be empty.
  for (int i = 1; i <= steps; ++i) {
    double t = double(i) / steps;
    c.push_back(Lerp(Lerp(start, control, t), Lerp(control, end, t), t));
  }
}

void CubicTo(Contour& c, Vec2 c1, Vec2 c2, Vec2 end, int steps) {
  Vec2 start = c.back();
  for (int i = 1; i <= steps; ++i) {
    double t = double(i) / steps, u = 1 - t;
    c.push_back(start * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) +
                end * (t * t * t));
  }
}

Paint Paint::Linear(Vec2 from, Color a, Vec2 to, Color b) {
  Paint p(a);
  p.kind = Kind::kLinear;
  p.c1 = b;
  p.p0 = from;
  p.p1 = to;
  return p;
}

Paint Paint::Radial(Vec2 centre, Color inner, double radius, Color outer) {
  Paint p(inner);
  p.kind = Kind::kRadial;
  p.c1 = outer;
  p.p0 = centre;
  p.r = radius;
  return p;
}

Color Paint::At(double x, double y) const {
  switch (kind) {
    case Kind::kSolid:
      return c0;
    case Kind::kLinear: {
      Vec2 d = p1 - p0;
      double len2 = d.x * d.x + d.y * d.y;
      // How far the point lies along the line from p0 to p1, ignoring any sideways distance.
      // Beyond the ends the clamp holds the end colours, and equal ends give the first colour
      // throughout.
      double t = len2 > 0 ? ((x - p0.x) * d.x + (y - p0.y) * d.y) / len2 : 0;
      return Mix(c0, c1, Clamp01(float(t)));
    }
    case Kind::kRadial: {
      double t = Length(Vec2{x, y} - p0) / r;
      return Mix(c0, c1, Clamp01(float(t)));
    }
  }
  return c0;
}

void Image::Draw(const Image& src, const Xform& srcToDst, float opacity) {
  // Works backwards from each target pixel to its place in the source, so scaling up or turning
  // leaves no holes.
  Xform inv = srcToDst.Inverse();
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  // The box around the four moved corners limits the work; cutting it to the target's size keeps
  // At in range.
  for (Vec2 corner : {Vec2{0, 0}, Vec2{double(src.width), 0}, Vec2{0, double(src.height)},
                      Vec2{double(src.width), double(src.height)}}) {
    Vec2 p = srcToDst.Apply(corner);
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  int x0 = std::max(0, int(std::floor(minX))), x1 = std::min(width, int(std::ceil(maxX)));
  int y0 = std::max(0, int(std::floor(minY))), y1 = std::min(height, int(std::ceil(maxY)));
  // Premultiplying keeps the colour of transparent texels out of the blend, and zeros outside make
  // the source's edges fade out.
  auto texel = [&](int x, int y, float* out) {  // premultiplied, zero outside
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    const uint8_t* p = src.At(x, y);
    float a = p[3] / 255.0f;
    out[0] = p[0] / 255.0f * a;
    out[1] = p[1] / 255.0f * a;
    out[2] = p[2] / 255.0f * a;
    out[3] = a;
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Vec2 s = inv.Apply({x + 0.5, y + 0.5});
      // Texel centres lie at half units, so half a unit is taken off to get indices. Without
      // scaling, pixel 5 maps to 5.5 and then 5.0, a plain copy with no blur.
      double u = s.x - 0.5, v = s.y - 0.5;
      int iu = int(std::floor(u)), iv = int(std::floor(v));
      float fu = float(u - iu), fv = float(v - iv);
      float t00[4], t10[4], t01[4], t11[4], c[4];
      texel(iu, iv, t00);
      texel(iu + 1, iv, t10);
      texel(iu, iv + 1, t01);
      texel(iu + 1, iv + 1, t11);
      for (int k = 0; k < 4; ++k) {
        c[k] = ((t00[k] * (1 - fu) + t10[k] * fu) * (1 - fv) +
                (t01[k] * (1 - fu) + t11[k] * fu) * fv) *
               opacity;
      }
      if (c[3] <= 0) continue;
      uint8_t* d = At(x, y);
      float da = d[3] / 255.0f;
      // The source over the target. The target stores straight alpha, so its colour is multiplied
      // by its alpha for the sum and divided by the new alpha afterwards.
      float outA = c[3] + da * (1 - c[3]);
      for (int k = 0; k < 3; ++k) {
        float dv = d[k] / 255.0f * da;
        float ov = c[k] + dv * (1 - c[3]);
        d[k] = ToByte(outA > 0 ? ov / outA : 0);
      }
      d[3] = ToByte(outA);
    }
  }
}

void Image::FillRect(int x, int y, int w, int h, Color c) {
  for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy) {
    for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx) {
      uint8_t* d = At(xx, yy);
      float da = d[3] / 255.0f;
      float outA = c.a + da * (1 - c.a);
      float src[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        float ov = src[k] * c.a + d[k] / 255.0f * da * (1 - c.a);
        d[k] = ToByte(outA > 0 ? ov / outA : 0);
      }
      d[3] = ToByte(outA);
    }
  }
}

// Memory grows with the square of supersample: 1280 x 720 at 2 holds about 14.7 million floats,
// some 59 MB. Samples start fully transparent.
Canvas::Canvas(int width, int height, int supersample)
    : width_(width),
      height_(height),
      ss_(supersample),
      sw_(width * supersample),
      sh_(height * supersample),
      px_(size_t(sw_) * sh_ * 4, 0.0f) {}

Canvas::Rows Canvas::Rasterize(const Shape& s) const {
  struct Edge {
    double y0, y1, x0, dxdy;
    int dir;
  };
  std::vector<Edge> edges;
  double ymin = 1e30, ymax = -1e30;
  for (const Contour& c : s.contours) {
    for (size_t i = 0, n = c.size(); i < n; ++i) {
      Vec2 p = (c[i] + offset_) * ss_, q = (c[(i + 1) % n] + offset_) * ss_;
      // Level edges cross no sample row. The others are stored from top to bottom, with dir
      // keeping the way they ran, which the winding count needs.
      if (p.y == q.y) continue;
      int dir = q.y > p.y ? 1 : -1;
      if (dir < 0) std::swap(p, q);
      edges.push_back({p.y, q.y, p.x, (q.x - p.x) / (q.y - p.y), dir});
      ymin = std::min(ymin, p.y);
      ymax = std::max(ymax, q.y);
    }
  }
  Rows rows(sh_);
  if (edges.empty()) return rows;
  // Sorted by upper end, so edges join the active list by advancing one index.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  int r0 = std::max(0, int(std::floor(ymin))), r1 = std::min(sh_, int(std::ceil(ymax)) + 1);
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> xs;
  size_t next = 0;
  for (int row = r0; row < r1; ++row) {
    double y = row + 0.5;
    while (next < edges.size() && edges[next].y0 <= y) active.push_back(&edges[next++]);
    // An edge covers y0 <= y < y1. A corner shared by two edges that run on downwards is thus
    // counted once, not twice.
    std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
    xs.clear();
    for (const Edge* e : active) {
      if (e->y0 <= y && y < e->y1) xs.push_back({e->x0 + (y - e->y0) * e->dxdy, e->dir});
    }
    if (xs.empty()) continue;
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    std::vector<Span>& out = rows[row];
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      if (wind == 0) continue;
      // A sample belongs to the span if its centre does: a crossing at 2.3 starts at sample 2, one
      // at 2.6 at sample 3. The end rounds the same way, so neighbouring spans neither overlap nor
      // leave a gap.
      int a = std::max(0, int(std::ceil(xs[i].first - 0.5)));
      int b = std::min(sw_, int(std::ceil(xs[i + 1].first - 0.5)));
      if (b <= a) continue;
      if (!out.empty() && out.back().x1 >= a) {
        out.back().x1 = std::max(out.back().x1, b);
      } else {
        out.push_back({a, b});
      }
    }
  }
  return rows;
}

// Both lists must be sorted without overlaps, as Rasterize makes them. The span that ends first is
// finished, so its list advances: {0,10} with {2,4} and {6,12} gives {2,4} and {6,10}.
std::vector<Canvas::Span> Canvas::Intersect(const std::vector<Span>& a,
                                            const std::vector<Span>& b) {
  std::vector<Span> out;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    int lo = std::max(a[i].x0, b[j].x0), hi = std::min(a[i].x1, b[j].x1);
    if (lo < hi) out.push_back({lo, hi});
    if (a[i].x1 < b[j].x1) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

void Canvas::Fill(const Shape& s, const Paint& p) {
  Rows rows = Rasterize(s);
  const bool solid = p.kind == Paint::Kind::kSolid;
  const float inv = 1.0f / float(ss_);
  for (int row = 0; row < sh_; ++row) {
    if (rows[row].empty()) continue;
    // The top of the stack is enough, because PushClip has already narrowed it by the clips below.
    const std::vector<Span>& spans =
        clips_.empty() ? rows[row] : Intersect(rows[row], clips_.back()[row]);
    for (const Span& sp : spans) {
      float* d = &px_[(size_t(row) * sw_ + sp.x0) * 4];
      for (int x = sp.x0; x < sp.x1; ++x, d += 4) {
        // Turns the sample back into the shape's own units without the offset, so a gradient moves
        // along with the shapes.
        Color c = solid ? p.c0 : p.At((x + 0.5) * inv - offset_.x, (row + 0.5) * inv - offset_.y);
        float a = c.a;
        d[0] = c.r * a + d[0] * (1 - a);
        d[1] = c.g * a + d[1] * (1 - a);
        d[2] = c.b * a + d[2] * (1 - a);
        d[3] = a + d[3] * (1 - a);
      }
    }
  }
}

void Canvas::FillOutlined(const Shape& s, const Paint& fill, Color line, double lineWidth) {
  // Stroked at twice the width because the fill then covers the inner half; lineWidth is what
  // remains outside the shape. The line colour also lies under the whole shape, so a translucent
  // fill lets it show through.
  Shape rim = Stroke(s, lineWidth * 2);
  rim.Add(s);
  Fill(rim, line);
  Fill(s, fill);
}

void Canvas::Line(const std::vector<Vec2>& points, double width, Color c) {
  Fill(ThickPolyline(points, width), c);
}

void Canvas::PushClip(const Shape& s) {
  Rows rows = Rasterize(s);
  if (!clips_.empty()) {
    // Nested clips can just shrink the area, and PopClip brings back the previous one untouched.
    for (int r = 0; r < sh_; ++r) rows[r] = Intersect(rows[r], clips_.back()[r]);
  }
  clips_.push_back(std::move(rows));
}

void Canvas::PopClip() {
  assert(!clips_.empty() && "PopClip without PushClip");
  clips_.pop_back();
}

void Canvas::OutlineSilhouette(double width, Color c) {
  const size_t n = size_t(sw_) * sh_;
  // Large but finite, as Edt1d subtracts these values and true infinities would give NaN. On a
  // blank canvas all distances stay far above the limit, so nothing is drawn.
  const double inf = 1e20;
  std::vector<double> dist(n);
  for (size_t i = 0; i < n; ++i) dist[i] = px_[i * 4 + 3] > 0.5f ? 0.0 : inf;
  std::vector<int> v;
  std::vector<double> z;
  std::vector<double> col(sh_), colOut(sh_);
  // The columns first, then the rows over their result: squared distances add per axis, so two 1D
  // passes give the exact 2D value.
  for (int x = 0; x < sw_; ++x) {
    for (int y = 0; y < sh_; ++y) col[y] = dist[size_t(y) * sw_ + x];
    Edt1d(col.data(), colOut.data(), sh_, v, z);
    for (int y = 0; y < sh_; ++y) dist[size_t(y) * sw_ + x] = colOut[y];
  }
  std::vector<double> rowOut(sw_);
  for (int y = 0; y < sh_; ++y) {
    Edt1d(&dist[size_t(y) * sw_], rowOut.data(), sw_, v, z);
    std::copy(rowOut.begin(), rowOut.end(), dist.begin() + size_t(y) * sw_);
  }
  const double r2 = (width * ss_) * (width * ss_);
  for (size_t i = 0; i < n; ++i) {
    if (dist[i] > r2) continue;
    float* d = &px_[i * 4];
    // Paints behind what is there: opaque samples have k = 0 and keep their colour, empty ones
    // take the full line colour.
    float k = 1 - d[3];
    d[0] += c.r * c.a * k;
    d[1] += c.g * c.a * k;
    d[2] += c.b * c.a * k;
    d[3] += c.a * k;
  }
}

void Canvas::Composite(const Canvas& top, float opacity) {
  assert(top.sw_ == sw_ && top.sh_ == sh_ && "Composite needs canvases of one size");
  for (size_t i = 0; i < px_.size(); i += 4) {
    float a = top.px_[i + 3] * opacity;
    if (a <= 0) continue;
    // The top samples are premultiplied, so opacity scales colour and alpha alike. Clips play no
    // part here.
    for (int k = 0; k < 3; ++k) px_[i + k] = top.px_[i + k] * opacity + px_[i + k] * (1 - a);
    px_[i + 3] = a + px_[i + 3] * (1 - a);
  }
}

Image Canvas::Resolve() const {
  Image img(width_, height_);
  const float norm = 1.0f / float(ss_ * ss_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < ss_; ++sy) {
        const float* p = &px_[((size_t(y) * ss_ + sy) * sw_ + size_t(x) * ss_) * 4];
        for (int sx = 0; sx < ss_; ++sx, p += 4) {
          acc[0] += p[0];
          acc[1] += p[1];
          acc[2] += p[2];
          acc[3] += p[3];
        }
      }
      uint8_t* o = img.At(x, y);
      float a = acc[3] * norm;
      // Averages premultiplied samples and then divides by alpha, so a half covered red pixel
      // comes out as full red at half alpha rather than dark red.
      for (int k = 0; k < 3; ++k) o[k] = a > 0 ? ToByte(acc[k] * norm / a) : 0;
      o[3] = ToByte(a);
    }
  }
  return img;
}

Image HalfSize(const Image& src) {
  Image out((src.width + 1) / 2, (src.height + 1) / 2);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          // Odd sizes round up, 5 to 3, and the last row or column is read twice to fill its
          // block, so the edge keeps its full alpha.
          const int sx = std::min(2 * x + dx, src.width - 1), sy = std::min(2 * y + dy, src.height - 1);
          const uint8_t* p = src.At(sx, sy);
          const double a = p[3];
          // Weighted by alpha, so transparent pixels add no colour; a fully transparent block
          // becomes zero.
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * a;
          sum[3] += a;
        }
      }
      uint8_t* q = out.At(x, y);
      for (int c = 0; c < 3; ++c)
        q[c] = sum[3] > 0 ? static_cast<uint8_t>(std::lround(sum[c] / sum[3])) : 0;
      q[3] = static_cast<uint8_t>(std::lround(sum[3] / 4));
    }
  }
  return out;
}

}  // namespace twang::art
