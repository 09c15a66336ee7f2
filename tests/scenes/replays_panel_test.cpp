// The menu's Replays screen over a real replays folder: the rows and pages newest first, star,
// delete and export doing what they say to the files, a file that does not read told as such,
// and a clip made from the screen by another run of the game with its bar and closing line,
// going on while the menu is away.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/menu_replays.h"
#include "engine/core/test_engine.h"
#include "platform/ui.h"
#include "replay/replay_folder.h"
#include "scenes/program_run.h"
#include "scenes/replay_shelf.h"
#include "scenes/replays_panel.h"
#include "scenes/ui_kit.h"
#include "state/globals.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_probe.h"

namespace twang {
namespace {

namespace fs = std::filesystem;

// Each test gets its own engine over a temporary data folder, and writes its replays into the very
// folder the screen lists. SetUp only registers the scene; nothing is built until Open loads it.
// The tests then work through the widgets by name and check both what is shown and what happened
// to the files.
class ReplaysScreen : public ::testing::Test {
 protected:
  // The language and the shelf filler live outside the engine, so both are set again here whatever
  // an earlier test left. Language 1 is English, which the texts expected below rely on; the
  // Russian test switches to 2 by itself.
  void SetUp() override {
    ResetAllGlobals();
    gl::lang = 1;
    gl::langSet = true;
    SetReplayShelfFiller(FillReplayShelf);
    Settings settings;
    settings.dataDir = dir / "data";
    engine = MakeTestEngine(std::move(settings));
    // The builder runs at every load of the scene and points `panel` at the new tree. Rows, bars
    // and buttons looked up before a reload belong to the old tree, so they have to be looked up
    // again after it.
    engine->Register("replays", [this](Scene& scene) {
      SceneObject& canvas = kit::Canvas(scene);
      // Starts from the menu's own shelf and changes only what a test must control: which program
      // makes clips, where they go and that its runs stay offline. The changes come before the
      // move into BuildReplaysPanel.
      ReplayShelf shelf = MenuReplayShelf(scene.Rt());
      shelf.program = TWANG_BINARY;
      shelf.clipsFolder = dir / "clips";
      // The runs it starts stay offline.
      for (const char* a : {"--web-url", "http://127.0.0.1:9", "--services", "127.0.0.1:9"})
        shelf.runArgs.push_back(a);
      panel = &BuildReplaysPanel(scene, canvas, std::move(shelf));
    });
  }
  // Takes back the filler set in SetUp, so that it does not stay behind for the tests that follow
  // in the same process.
  void TearDown() override { SetReplayShelfFiller(nullptr); }

  fs::path Folder() const { return replay::FolderIn(dir / "data"); }

  // A saved match against `opponent` that ended at `unixTime`.
  fs::path Save(const std::string& opponent, int64_t unixTime, int wins1, int wins2, double seconds) {
    replay::Replay r;
    r.unixTime = unixTime;
    // Only more wins than the opponent make a win: 5 to 4 is a "win", while 5 to 5 and 5 to 6 are
    // both saved as a "loss".
    r.summary.result = wins1 > wins2 ? "win" : "loss";
    r.summary.mode = "bot";
    r.summary.opponent = opponent;
    r.summary.wins1 = wins1;
    r.summary.wins2 = wins2;
    r.summary.gameSeconds = seconds;
    auto saved = replay::SaveNew(Folder(), r);
    EXPECT_TRUE(saved) << saved.error().message;
    // A failed save is already recorded by the EXPECT above; the test goes on with an empty path.
    return saved ? *saved : fs::path{};
  }

  // Loads the scene afresh, even when it is already open, so the folder is read again and `panel`
  // is renewed. The ASSERT leaves only this helper, not the test that called it.
  void Open() {
    ASSERT_TRUE(engine->LoadSceneNow("replays"));
    engine->RunFrames(2);
    OpenReplays(*panel);
    engine->RunFrames(1);
  }

  SceneObject& Row(int i) { return *panel->FindChild("ReplayRow" + std::to_string(i)); }
  std::string Text(SceneObject& o, const char* child) {
    return o.FindChild(child)->Get<UiText>()->text;
  }
  UiButton& Button(SceneObject& o, const char* name) { return *o.FindChild(name)->Get<UiButton>(); }
  // Calls the click handler directly, past the pointer and the `interactable` flag. A disabled
  // button therefore has to be checked through that flag. The frame afterwards lets the screen
  // show the result.
  void Press(SceneObject& o, const char* name) {
    Button(o, name).onClick();
    engine->RunFrames(1);
  }
  std::string Status() { return Text(*panel, "TextReplaysStatus"); }

  // Declared before the engine so that it is destroyed after it: the engine still has its data
  // folder while it shuts down.
  test::TempDir dir;
  std::unique_ptr<Engine> engine;
  // Not owned: it points into the scene's tree, is null until the first load and is replaced by
  // each later one.
  SceneObject* panel = nullptr;
};

TEST_F(ReplaysScreen, ListsPagesStarsDeletesAndExportsTheFolder) {
  // 10:40 UTC on 1 January 2027. The matches end an hour apart, the last at 16:40, and the
  // earliest one whose date is checked, Bot3, at 12:40. Even twelve hours behind UTC that is still
  // January.
  const int64_t t0 = 1798800000;
  std::vector<fs::path> files;
  for (int i = 0; i < 7; ++i)
    files.push_back(Save("Bot" + std::to_string(i + 1), t0 + i * 3600, 5, i, 30.0 + i * 61));
  Open();
  ASSERT_TRUE(panel->ActiveSelf());
  // Five rows fit a page, so seven replays make two pages.
  EXPECT_EQ(Text(*panel, "TextReplaysPage"), "1 / 2");
  // Newest first: Bot7 ended last.
  struct Shown {
    int row;
    const char* opponent;
    const char* score;
    const char* length;
  };
  // The lengths come from 30 + 61 * i seconds: Bot7 has i = 6, so 396 seconds or 6:36; Bot3 has i
  // = 2, so 152 seconds or 2:32. Row 4 is the last of the first page.
  for (const Shown& s : {Shown{0, "Bot7", "5 : 6", "6:36"}, Shown{1, "Bot6", "5 : 5", "5:35"},
                         Shown{4, "Bot3", "5 : 2", "2:32"}}) {
    SCOPED_TRACE(s.opponent);
    EXPECT_TRUE(Row(s.row).ActiveSelf());
    EXPECT_EQ(Text(Row(s.row), "Opponent"), s.opponent);
    EXPECT_EQ(Text(Row(s.row), "Score"), s.score);
    EXPECT_EQ(Text(Row(s.row), "Length"), s.length);
    EXPECT_NE(Text(Row(s.row), "Date").find(" Jan 2027, "), std::string::npos) << Text(Row(s.row), "Date");
  }

  // Row 0 is Bot7, saved last and so files[6]. The same button sets the star and takes it away,
  // and each press must reach the file, not just the label.
  Press(Row(0), "ButtonStarReplay");
  EXPECT_TRUE(replay::IsStarred(files[6]));
  EXPECT_EQ(Text(*Row(0).FindChild("ButtonStarReplay"), "Text"), "★");
  Press(Row(0), "ButtonStarReplay");
  EXPECT_FALSE(replay::IsStarred(files[6]));

  // Row 1 is Bot6, files[5]. Once it is gone the rows below move up, so the same row now shows
  // Bot5.
  Press(Row(1), "ButtonDeleteReplay");
  EXPECT_FALSE(fs::exists(files[5]));
  EXPECT_EQ(Text(Row(1), "Opponent"), "Bot5");
  Press(*panel, "ButtonReplaysNext");
  // Six replays are left, five on the first page and Bot1 alone on the second. The unused rows are
  // hidden, and there is no page to go on to.
  EXPECT_EQ(Text(*panel, "TextReplaysPage"), "2 / 2");
  EXPECT_EQ(Text(Row(0), "Opponent"), "Bot1");
  EXPECT_FALSE(Row(1).ActiveSelf());
  EXPECT_FALSE(Button(*panel, "ButtonReplaysNext").interactable);

  // Export: a folder given whole is made and gets the copy; a partial one is refused.
  Press(Row(0), "ButtonExportReplay");
  // The export panel is hidden and shown again rather than rebuilt, so this reference and `folder`
  // stay good through both exports.
  SceneObject& exportPanel = *panel->FindChild("PanelExport");
  ASSERT_TRUE(exportPanel.ActiveSelf());
  UiTextInput& folder = *exportPanel.FindChild("InputExportFolder")->Get<UiTextInput>();
  EXPECT_FALSE(folder.text.empty()) << "a folder is offered";
  // A relative path would depend on where the game was started. It is refused, the panel closes
  // all the same, and the check below makes sure no such folder appeared in the working directory.
  folder.text = "exported";
  Press(exportPanel, "ButtonExportCopy");
  EXPECT_FALSE(exportPanel.ActiveSelf());
  EXPECT_NE(Status().find("Name a whole folder"), std::string::npos) << Status();
  EXPECT_FALSE(fs::exists("exported"));
  Press(Row(0), "ButtonExportReplay");
  // Set after the panel is opened, because opening it offers a folder of its own. Neither
  // "exported" nor "mine" exists yet, so both levels have to be made; the copy keeps the replay's
  // file name.
  folder.text = (dir / "exported" / "mine").string();
  Press(exportPanel, "ButtonExportCopy");
  EXPECT_TRUE(fs::exists(dir / "exported" / "mine" / files[0].filename())) << Status();
  EXPECT_NE(Status().find("Copied to"), std::string::npos) << Status();
}

TEST_F(ReplaysScreen, AFileThatDoesNotReadCanOnlyBeDeleted) {
  Save("Bot1", 1798800000, 5, 0, 40);
  fs::create_directories(Folder());
  // The name carries the end of 2099, which puts it ahead of the good replay from 2027 although
  // nothing inside it can be read.
  const fs::path broken = Folder() / "20991231-235959-00-bot.twreplay";
  std::ofstream(broken) << "not a replay";
  Open();
  SceneObject& row = Row(0);  // the newest by name
  EXPECT_TRUE(row.FindChild("Reason")->ActiveSelf());
  EXPECT_FALSE(row.FindChild("Opponent")->ActiveSelf());
  EXPECT_NE(Text(row, "Reason").find("Does not read: "), std::string::npos);
  // Everything that needs the replay's contents is off. Deleting needs only the file, and the good
  // replay then moves up to row 0.
  for (const char* name : {"ButtonWatch", "ButtonStarReplay", "ButtonExportReplay", "ButtonClipReplay"})
    EXPECT_FALSE(Button(row, name).interactable) << name;
  Press(row, "ButtonDeleteReplay");
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_EQ(Text(Row(0), "Opponent"), "Bot1");
}

// Each way a file fails to read is told in the game's language, the numbers it names kept.
TEST_F(ReplaysScreen, WhyAFileDoesNotReadIsToldInEnglishAndInRussian) {
  // A good replay supplies the bytes that the cases below spoil. It is removed once read, so that
  // the spoiled file is the only one in the folder and lands in row 0.
  const fs::path good = Save("Bot1", 1798800000, 5, 0, 40);
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the offsets used below inside the file: byte 8 and the middle one.
  ASSERT_GT(bytes.size(), 40u);
  fs::remove(good);
  // The message names both sizes: a replay of 300 bytes cut in half reads "150 of 300".
  const std::string half = std::to_string(bytes.size() / 2) + " of " + std::to_string(bytes.size());
  const std::string halfRu = std::to_string(bytes.size() / 2) + " из " + std::to_string(bytes.size());
  struct Case {
    const char* what;
    std::string content;
    std::string english;
    std::string russian;
  };
  std::string flipped = bytes, newer = bytes;
  // XOR with a value other than zero is sure to change the byte, and the length stays the same, so
  // only the checksum can tell.
  flipped[bytes.size() / 2] ^= 0x5a;
  // Byte 8 holds the format number, which is why the message expected for this case names format
  // 7.
  newer[8] = 7;
  const Case cases[] = {
      {"another file", "not a replay", "not a replay file", "это не файл повтора"},
      {"cut in half", bytes.substr(0, bytes.size() / 2), "truncated (" + half + " bytes)",
       "файл обрезан (" + halfRu + " байт)"},
      {"a byte flipped", flipped, "damaged (checksum does not match)",
       "файл повреждён (не сходится контрольная сумма)"},
      {"a newer format", newer, "made by a newer game (format 7; this one reads up to 1)",
       "записан новой версией игры (формат 7; эта читает до 1)"},
      {"bytes after its end", bytes + "xyz", "damaged (bytes after the end)",
       "файл повреждён (лишние байты в конце)"},
  };
  fs::create_directories(Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = Folder() / "20991231-235959-00-bot.twreplay";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    gl::lang = 1;
    Open();
    EXPECT_EQ(Text(Row(0), "Reason"), "Does not read: " + c.english);
    // The language changes while the screen is open. One frame must be enough to tell the reason
    // anew, without loading the scene again.
    gl::lang = 2;
    engine->RunFrames(1);
    const std::string russian = Text(Row(0), "Reason");
    EXPECT_EQ(russian, "Не читается: " + c.russian);
    // In the default C locale isalpha knows only ASCII letters, so the UTF-8 bytes of the Russian
    // text do not count and a word left in English does. The cast is needed because isalpha is
    // undefined for negative values.
    EXPECT_EQ(std::count_if(russian.begin(), russian.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }), 0)
        << "no English left: " << russian;
  }
}

// A clip still being made when the game quits is stopped with it, and leaves no part of a file.
TEST_F(ReplaysScreen, AClipStoppedHalfwayLeavesNothingBehind) {
  // Plays a whole match in another process and waits for it to end, which leaves a replay in the
  // data folder. The addresses on the local machine keep the run offline.
  const std::string match = std::string("XDG_CONFIG_HOME=") + dir.Path().string() + " " + TWANG_BINARY +
                            " --headless --autoplay bot --seed 3 --data-dir " + (dir / "data").string() +
                            " --web-url http://127.0.0.1:9 --services 127.0.0.1:9 >/dev/null 2>&1";
  ASSERT_EQ(std::system(match.c_str()), 0);
  const fs::path file = replay::List(Folder()).at(0).file;
  const fs::path clip = dir / "clip.webm";
  fs::path partial = clip;
  // Adds to the whole name, giving "clip.webm.part"; replace_extension would have dropped the
  // ".webm".
  partial += ".part";
  {
    ProgramRun run(TWANG_BINARY, {"--replay", file.string(), "--video", clip.string(), "--data-dir",
                                  (dir / "data").string()});
    ASSERT_FALSE(run.Failed());
    // Halfway: frames are being written into the unfinished file.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Ends when two seconds of the clip are made, the program stops or two minutes are up. A last
    // line that tells no progress counts as zero.
    while (run.Running() && std::chrono::steady_clock::now() < until &&
           ClipProgressSeconds(run.LastLine()).value_or(0) < 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      run.Poll();
    }
    // Without this the checks after the block would prove nothing: a run that had already ended
    // would not have been stopped halfway.
    ASSERT_TRUE(run.Running()) << run.LastFullLine();
    ASSERT_TRUE(fs::exists(partial));
  }  // as the screen's runs go when the game ends
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(clip));
}

TEST_F(ReplaysScreen, MakesAClipOfAPlayedMatchWithItsProgress) {
  // A real match leaves the replay the clip is made of.
  const std::string match = std::string("XDG_CONFIG_HOME=") + dir.Path().string() + " " + TWANG_BINARY +
                            " --headless --autoplay bot --seed 3 --data-dir " + (dir / "data").string() +
                            " --web-url http://127.0.0.1:9 --services 127.0.0.1:9 >/dev/null 2>&1";
  ASSERT_EQ(std::system(match.c_str()), 0);
  Open();
  // The game's own length of the match, against which the finished video is measured.
  const double seconds = replay::List(Folder()).at(0).replay->summary.gameSeconds;
  Press(Row(0), "ButtonClipReplay");
  EXPECT_TRUE(panel->FindChild("ClipProgress")->ActiveSelf());
  // The menu goes (a match is played) and comes back: the clip has gone on, its bar shows again.
  Open();
  // Looked up after the second Open, since the bar seen before belongs to the tree that was
  // replaced.
  SceneObject& bar = *panel->FindChild("ClipProgress");
  EXPECT_TRUE(bar.ActiveSelf());
  EXPECT_FALSE(Button(Row(0), "ButtonClipReplay").interactable) << "one clip at a time";
  // The widest the fill has been. It is gathered along the way because the bar is hidden once the
  // clip ends.
  float most = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (bar.ActiveSelf() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The screen follows the other program only as frames run, so each wait is paired with one.
    // The bar is checked again afterwards, as this frame may be the one that hides it.
    engine->RunFrames(1);
    if (bar.ActiveSelf()) most = std::max(most, bar.FindChild("Fill")->Get<RectTransform>()->size.x);
  }
  ASSERT_FALSE(bar.ActiveSelf()) << "the clip never ended";
  EXPECT_GT(most, 0) << "the bar never moved";
  EXPECT_NE(Status().find("Clip saved: "), std::string::npos) << Status();
  const auto probe = test::ProbeVideo(dir / "clips" / (replay::List(Folder()).at(0).file.stem().string() + ".webm"));
  ASSERT_TRUE(probe) << Status();
  // A tenth either way is allowed: for a match of 60 seconds, a clip of 54 to 66.
  EXPECT_NEAR(probe->seconds, seconds, seconds * 0.1);
  EXPECT_TRUE(Button(Row(0), "ButtonClipReplay").interactable);
}

}  // namespace
}  // namespace twang
