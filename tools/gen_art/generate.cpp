/*
 * Draws the game's pictures, makes its sounds and manifests, writes them as one resource tree, and
 * can also make preview sheets. GenerateResources collects jobs, lets RunAll spread them over
 * threads, and writes the files that depend on finished jobs after the threads have joined. The
 * jobs share one OutputTree, which must therefore allow calls from several threads, and the list
 * of bow sets, where each bow job fills its own slot. Write failures are read from the OutputTree
 * and returned as text.
 */
#include "tools/gen_art/generate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tools/gen_art/archer.h"
#include "tools/gen_art/bows.h"
#include "tools/gen_art/interface_art.h"
#include "tools/gen_art/nicknames.h"
#include "tools/gen_art/output.h"
#include "tools/gen_art/palette.h"
#include "tools/gen_art/preview.h"
#include "tools/gen_art/rig.h"
#include "tools/gen_art/scenery.h"
#include "tools/gen_art/sounds.h"

namespace twang::art {

namespace {

using Json = nlohmann::ordered_json;

Json Px(Vec2 p) {
  return Json::array({p.x, p.y});
}

// Sprite pivots in the engine are fractions of the picture from its lower-left corner.
Json Normalized(Vec2 p, int w, int h) {
  // y is flipped as well as scaled: the point (50, 30) in a 200 x 120 picture gives [0.25, 0.75].
  auto round4 = [](double v) { return std::round(v * 10000.0) / 10000.0; };
  return Json::array({round4(p.x / w), round4(1.0 - p.y / h)});
}

// Offset in scene units from the body's pivot, y up.
Json Units(Vec2 p, Vec2 origin) {
  // Subtracts the origin, scales and flips y. At 100 pixels per unit, a point 50 right of the
  // origin and 25 below it would give [0.5, -0.25].
  auto round4 = [](double v) { return std::round(v * 10000.0) / 10000.0; };
  // Adding 0.0 turns a negative zero into a plain one.
  return Json::array({round4((p.x - origin.x) / rig::kPixelsPerUnit) + 0.0,
                      round4(-(p.y - origin.y) / rig::kPixelsPerUnit) + 0.0});
}

Json PartsManifest() {
  Json j;
  j["pixelsPerUnit"] = rig::kPixelsPerUnit;
  j["coordinates"] =
      "pixel points are from the picture's top-left corner, x right, y down; pivotNormalized is "
      "from the lower-left corner, y up; rotations are degrees counter-clockwise";
  Json parts = Json::object();
  for (const rig::PartGeometry& g : rig::AvatarParts()) {
    Json p;
    p["width"] = g.width;
    p["height"] = g.height;
    p["pivot"] = Px(g.pivot);
    p["pivotNormalized"] = Normalized(g.pivot, g.width, g.height);
    Json pts = Json::object();
    for (const rig::NamedPoint& n : g.points) pts[n.name] = Px(n.at);
    p["points"] = pts;
    parts[g.name] = p;
  }
  // Indexing adds a missing key, so these names have to match rig::AvatarParts; a name it lacks
  // would appear as an entry holding this text alone.
  parts["arm"]["drawn"] = "hanging straight down from the shoulder; the bow hand at the bottom";
  parts["arm1"]["drawn"] = "hanging straight down from the shoulder; the string hand at the bottom";
  parts["leg1"]["drawn"] = "near leg, hanging straight down from the hip, toe to the right";
  parts["leg2"]["drawn"] = "far leg, a shade darker, hanging straight down, toe to the right";
  parts["body"]["drawn"] = "side view facing right (toward the opponent of player 1)";
  parts["head"]["drawn"] = "side view facing right; pivot at the base of the neck";
  j["parts"] = parts;

  // The standing archer, back to front: the rig's rest pose and the preview's.
  Json standing = Json::array();
  for (const rig::Placement& p : rig::StandingPose()) {
    standing.push_back({{"part", p.part},
                        {"partPoint", p.partPoint},
                        {"partPixel", Px(p.at)},
                        {"bodyPixel", Px(p.onBody)},
                        {"offsetUnits", Units(p.onBody, rig::kBodyPivot)},
                        {"rotation", p.rotation}});
  }
  j["standingPose"] = standing;
  j["standingPoseNote"] =
      "each entry puts partPixel of the part on bodyPixel of the body picture (offsetUnits: the "
      "same point in scene units from the body's pivot, y up), turned by rotation; entries are in "
      "drawing order, back to front; bow, st and kolchan are the bow set's pictures";
  Json avatars = Json::array();
  for (int id = 1; id <= kAvatarCount; ++id) {
    avatars.push_back({{"id", id}, {"look", Describe(AvatarLook(id))}});
  }
  j["avatars"] = avatars;
  return j;
}

// sets must be complete and in id order, because the id is taken from the position: sets[0] is bow
// 1. Picture sizes and pivots come from the rig and are written once for all sets; the tips are
// listed per set.
Json BowsManifest(const std::vector<BowImages>& sets) {
  Json j;
  j["pixelsPerUnit"] = rig::kPixelsPerUnit;
  j["coordinates"] =
      "pixel points are from the picture's top-left corner, x right, y down; pivotNormalized is "
      "from the lower-left corner, y up";
  j["bow"] = {{"width", rig::kBowW},
              {"height", rig::kBowH},
              {"pivot", Px(rig::kBowGrip)},
              {"pivotNormalized", Normalized(rig::kBowGrip, rig::kBowW, rig::kBowH)},
              {"drawn",
               "upright, grip at the pivot, limbs bending back toward the archer (left); "
               "no string"}};
  const Vec2 arrowCentre{rig::kArrowW / 2.0, rig::kArrowH / 2.0};
  j["st"] = {{"width", rig::kArrowW},
             {"height", rig::kArrowH},
             {"pivot", Px(arrowCentre)},
             {"pivotNormalized", Normalized(arrowCentre, rig::kArrowW, rig::kArrowH)},
             {"tip", Px(rig::kArrowTip)},
             {"nock", Px(rig::kArrowNock)},
             {"drawn", "pointing up (+y in the scene), head at the top"}};
  j["kolchan"] = {{"width", rig::kQuiverW},
                  {"height", rig::kQuiverH},
                  {"pivot", Px(rig::kQuiverPivot)},
                  {"pivotNormalized", Normalized(rig::kQuiverPivot, rig::kQuiverW, rig::kQuiverH)}};
  Json list = Json::array();
  for (size_t i = 0; i < sets.size(); ++i) {
    const BowImages& b = sets[i];
    list.push_back({{"id", int(i + 1)},
                    {"name", b.name},
                    {"tipTop", Px(b.tipTop)},
                    {"tipBottom", Px(b.tipBottom)},
                    {"tipTopUnits", Units(b.tipTop, rig::kBowGrip)},
                    {"tipBottomUnits", Units(b.tipBottom, rig::kBowGrip)}});
  }
  j["sets"] = list;
  return j;
}

// Runs the jobs on a few worker threads and waits for all of them.
void RunAll(const std::vector<std::function<void()>>& jobs) {
  // The next job to take. Each increment returns a different index, so a job runs exactly once, in
  // no fixed order; no job may rely on another's result.
  std::atomic<size_t> next{0};
  // hardware_concurrency may return 0 when the count is unknown; the clamp still gives one worker,
  // and at most 16.
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      // An exception that leaves a job would end the program, since nothing in the thread catches
      // it.
      for (size_t j = next++; j < jobs.size(); j = next++) jobs[j]();
    });
  }
  // Joining also makes what the jobs wrote visible to this thread, which GenerateResources needs
  // to read the bow sets.
  for (std::thread& t : pool) t.join();
}

}  // namespace

std::string GenerateResources(const std::filesystem::path& root) {
  OutputTree out(root);
  // Every picture is independent of the others, so they are drawn on all cores; each job
  // writes its own files and the manifest is sorted, so the result does not depend on order.
  std::vector<std::function<void()>> jobs;
  // The heads again at half size, for the web server's public ladder pages.
  jobs.push_back([&] {
    out.WritePng("pers/0/head.png", BlankHead());
    out.WritePng("web/heads/0.png", HalfSize(BlankHead()));
  });
  for (int id = 1; id <= kAvatarCount; ++id) {
    // id is copied because the loop changes it before the job runs; out is held by reference and
    // outlives RunAll.
    jobs.push_back([&out, id] {
      AvatarImages a = DrawAvatar(AvatarLook(id));
      std::string dir = "pers/" + std::to_string(id) + "/";
      out.WritePng(dir + "body.png", a.body);
      out.WritePng(dir + "head.png", a.head);
      out.WritePng("web/heads/" + std::to_string(id) + ".png", HalfSize(a.head));
      out.WritePng(dir + "arm.png", a.arm);
      out.WritePng(dir + "arm1.png", a.arm1);
      out.WritePng(dir + "leg1.png", a.leg1);
      out.WritePng(dir + "leg2.png", a.leg2);
    });
  }
  // This manifest can be a job because it reads the rig and the looks, not the drawn pictures.
  jobs.push_back([&] { out.WriteText("pers/parts.json", PartsManifest().dump(2) + "\n"); });
  // Sized before any job starts: the vector never grows, so each job's reference to its slot stays
  // valid.
  std::vector<BowImages> bows(kBowCount);
  for (int id = 1; id <= kBowCount; ++id) {
    jobs.push_back([&out, &bows, id] {
      BowImages& b = bows[size_t(id - 1)];
      b = DrawBowSet(id);
      std::string dir = "bow/" + std::to_string(id) + "/";
      out.WritePng(dir + "bow.png", b.bow);
      out.WritePng(dir + "st.png", b.st);
      out.WritePng(dir + "kolchan.png", b.kolchan);
    });
  }
  jobs.push_back([&] { out.WriteText("text/nicknames.txt", JoinCrLf(MakeNicknames())); });
  jobs.push_back([&] { WriteScenery(out); });
  jobs.push_back([&] { WriteEffects(out); });
  for (int part = 0; part < kInterfaceParts; ++part) {
    jobs.push_back([&out, part] { WriteInterface(out, part); });
  }
  jobs.push_back([&] {
    for (const SoundFile& s : MakeSounds()) out.WriteBytes(s.path, s.wav);
  });
  RunAll(jobs);
  // The bow manifest needs every bow's tips.
  out.WriteText("bow/bows.json", BowsManifest(bows).dump(2) + "\n");

  // After a failed write the function ends without writing manifest.json.
  if (!out.Ok()) return out.Error();
  Json manifest;
  manifest["generator"] = "twang_gen_art";
  manifest["files"] = out.Files();
  out.WriteText("manifest.json", manifest.dump(2) + "\n");
  return out.Error();
}

// first and last are both drawn, and last must not be below first, as cols is a divisor. With
// extras, a second sheet is written before the main one.
std::string WriteContactSheet(const std::filesystem::path& file, int first, int last, double scale,
                              bool extras) {
  const int count = last - first + 1;
  const int cols = std::min(count, 8);
  // Rounds up: 10 avatars in 8 columns take (10 + 7) / 8 = 2 rows.
  const int rows = (count + cols - 1) / cols;
  const int cellW = int(340 * scale), cellH = int(520 * scale);
  const int bowCellW = 150, bowRowH = 340;
  // The bow rows need 12 * 150 / 2 + 20 = 920 pixels, so the sheet is at least that wide even for
  // a single avatar.
  const int width = std::max(cols * cellW, kBowCount * bowCellW / 2 + 20);
  // Room for exactly two bow rows, which at six in a row hold the 12 sets; a larger kBowCount
  // needs more height.
  const int height = rows * cellH + 2 * bowRowH;
  Image sheet(width, height);
  for (int y = 0; y < height; ++y) {
    Color c = Mix(Hex(0xbfe3f7), Hex(0xf3f7ee), float(y) / float(height));
    sheet.FillRect(0, y, width, 1, c);
  }
  std::vector<BowImages> bows;
  for (int id = 1; id <= kBowCount; ++id) bows.push_back(DrawBowSet(id));
  for (int i = 0; i < count; ++i) {
    int id = first + i;
    AvatarImages a = DrawAvatar(AvatarLook(id));
    // Cell corner plus an offset that scales with the picture. At scale 0.5 with 8 columns, i = 9
    // is column 1, row 1, so at is (170 + 60, 260 + 115).
    Vec2 at{(i % cols) * cellW + 120.0 * scale, (i / cols) * cellH + 230.0 * scale};
    // Avatars take the sets in turn: id 12 gets the last one and id 13 the first again.
    DrawStandingArcher(sheet, at, scale, a, &bows[size_t((id - 1) % kBowCount)]);
  }
  // Every bow set at half size: bow, arrow, quiver.
  for (int b = 0; b < kBowCount; ++b) {
    int row = b / 6, col = b % 6;
    double x = col * (width / 6.0) + 10, y = rows * cellH + row * bowRowH + 10;
    sheet.Draw(bows[size_t(b)].bow, Xform::Translate(x, y));
    sheet.Draw(bows[size_t(b)].st, Xform::Translate(x + 110, y + 20));
    sheet.Draw(bows[size_t(b)].kolchan, Xform::Translate(x + 140, y + 40));
  }
  std::vector<uint8_t> png = EncodePng(sheet);
  if (extras) {
    // A second sheet beside the first: scenery, effects and interface pictures at half size.
    std::vector<NamedPicture> pics;
    for (int id = 1; id <= kAvatarCount; ++id)
      pics.push_back({"head", DrawAvatar(AvatarLook(id)).head});
    for (NamedPicture& p : SceneryPictures()) pics.push_back(std::move(p));
    for (NamedPicture& p : EffectPictures()) pics.push_back(std::move(p));
    for (int part = 0; part < kInterfaceParts; ++part) {
      for (NamedPicture& p : InterfacePictures(part)) pics.push_back(std::move(p));
    }
    const int ew = 1400;
    int x = 0, y = 0, rowH = 0;
    std::vector<std::pair<Vec2, size_t>> placed;
    // Fills rows from left to right, each as tall as its tallest picture; one that no longer fits
    // starts a new row.
    for (size_t i = 0; i < pics.size(); ++i) {
      // Only the place is stored, so the drawing loop works this factor out again and must use the
      // same limits: width 800 gives 0.5, 400 gives 0.75, 300 gives 1.
      double k = pics[i].image.width > 700 ? 0.5 : (pics[i].image.width > 300 ? 0.75 : 1.0);
      int w = int(pics[i].image.width * k) + 10, h = int(pics[i].image.height * k) + 10;
      if (x + w > ew) {
        x = 0;
        y += rowH;
        rowH = 0;
      }
      placed.push_back({{double(x), double(y)}, i});
      x += w;
      rowH = std::max(rowH, h);
    }
    // y is the top of the last row, so that row's height is still to be added.
    Image extra(ew, y + rowH);
    extra.FillRect(0, 0, ew, y + rowH, Hex(0x8fa8c0));
    for (auto [at, i] : placed) {
      double k = pics[i].image.width > 700 ? 0.5 : (pics[i].image.width > 300 ? 0.75 : 1.0);
      extra.Draw(pics[i].image, Xform::Scale(k, k).Then(Xform::Translate(at.x + 5, at.y + 5)));
    }
    std::filesystem::path other = file;
    other.replace_filename(file.stem().string() + "-extras.png");
    // A bare file name has an empty parent path, so the current directory stands in.
    OutputTree out(other.parent_path().empty() ? std::filesystem::path(".") : other.parent_path());
    out.WriteBytes(other.filename().string(), EncodePng(extra));
    // Leaving here means the main sheet is not written either.
    if (!out.Ok()) return out.Error();
  }
  OutputTree out(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  out.WriteBytes(file.filename().string(), png);
  return out.Ok() ? std::string() : out.Error();
}

}  // namespace twang::art
