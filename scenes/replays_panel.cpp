// The Replays screen. A sheet over a veil: the title, five rows a page, the line that tells what
// the last action came to (with the bar of a clip being made), then the fetch of a ranked
// replay, the pages and the close button along the bottom. The export asks for its folder in a
// small dialog of its own over the sheet.
#include "scenes/replays_panel.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <system_error>

#include "platform/runtime.h"
#include "platform/ui.h"
#include "scenes/menu_widgets.h"
#include "scenes/program_run.h"
#include "scenes/ui_kit.h"
#include "state/globals.h"

namespace twang {

namespace {

constexpr int kRowsPerPage = 5;
constexpr Vec2 kSheet{1100, 640};
constexpr float kRowWidth = 1020;
constexpr float kRowHeight = 76;
constexpr float kRowStep = 86;
constexpr float kFirstRowTop = 104;
constexpr float kBarWidth = 600;
constexpr Color kRowColor{48, 58, 98, 255};
constexpr Color kStarredRow{92, 74, 40, 255};
constexpr Color kBarBack{20, 24, 44, 255};
constexpr Color kRefusal{255, 150, 130, 255};

std::string T(const char* en, const char* ru) { return std::string(ChooseText(en, ru)); }

std::string DateText(int64_t unixTime) {
  static const char* const kEn[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kRu[] = {"янв", "фев", "мар", "апр", "мая", "июн",
                                    "июл", "авг", "сен", "окт", "ноя", "дек"};
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  if (!localtime_r(&t, &local)) return "";
  const int month = std::clamp(local.tm_mon, 0, 11);
  const std::string name = gl::lang == 2 ? kRu[month] : kEn[month];
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
  return std::to_string(local.tm_mday) + " " + name + " " + std::to_string(local.tm_year + 1900) +
         ", " + clock;
}

std::string LengthText(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

struct RowView {
  SceneObject* root = nullptr;
  UiImage* back = nullptr;
  UiText* date = nullptr;
  UiText* opponent = nullptr;
  UiText* score = nullptr;
  UiText* length = nullptr;
  UiText* reason = nullptr;  // in place of the others for a file that does not read
  UiButton* buttons[5] = {};  // play, star, delete, export, clip
  UiText* captions[5] = {};
};

enum RowButton { kPlay, kStar, kDelete, kExport, kClip };

// The runs started from the screen outlive the menu that started them: a clip goes on while a
// match is played, and the menu shows its bar again on the way back. Stopped at the program's end.
struct StartedRuns {
  std::unique_ptr<ProgramRun> watch;
  std::unique_ptr<ProgramRun> clip;
  std::filesystem::path clipFile;
  double clipSeconds = 0;
};

StartedRuns& ScreenRuns() {
  static StartedRuns runs;
  return runs;
}

class ReplaysView : public Script {
 public:
  ReplayShelf shelf;
  SceneObject* panel = nullptr;
  UiText* title = nullptr;
  UiText* empty = nullptr;
  UiText* status = nullptr;
  UiText* page = nullptr;
  SceneObject* bar = nullptr;
  RectTransform* fill = nullptr;
  UiText* fetchCaption = nullptr;
  UiButton* fetch = nullptr;
  UiText* closeCaption = nullptr;
  UiButton* prev = nullptr;
  UiButton* next = nullptr;
  RowView rows[kRowsPerPage];
  // The export's dialog.
  SceneObject* exportPanel = nullptr;
  UiText* exportTitle = nullptr;
  UiTextInput* exportFolder = nullptr;
  UiText* exportOk = nullptr;
  UiText* exportCancel = nullptr;

  void Open() {
    panel->SetActive(true);
    gl::UIMode = true;
    page_ = 0;
    Reload();
  }
  void Close() {
    exportPanel->SetActive(false);
    panel->SetActive(false);
    gl::UIMode = false;
  }

  void Reload() {
    entries_ = shelf.list ? shelf.list() : std::vector<ReplayEntry>{};
    const int pages = Pages();
    page_ = std::clamp(page_, 0, pages - 1);
    Show();
  }

  void Turn(int by) {
    page_ = std::clamp(page_ + by, 0, Pages() - 1);
    Show();
  }

  void Press(int row, RowButton what) {
    const size_t i = static_cast<size_t>(page_ * kRowsPerPage + row);
    if (i >= entries_.size()) return;
    const ReplayEntry e = entries_[i];
    switch (what) {
      case kPlay: Watch(e); break;
      case kStar:
        if (shelf.star) Report(shelf.star(e.file, !e.starred), "");
        Reload();
        break;
      case kDelete:
        if (shelf.remove) Report(shelf.remove(e.file), T("Replay deleted", "Повтор удалён"));
        Reload();
        break;
      case kExport:
        exporting_ = e.file;
        exportFolder->text = shelf.exportFolder.string();
        exportFolder->focused = true;
        exportPanel->SetActive(true);
        ApplyTexts();
        break;
      case kClip: MakeClip(e); break;
    }
  }

  void FinishExport(bool go) {
    exportPanel->SetActive(false);
    exportFolder->focused = false;
    if (!go || !shelf.exportTo) return;
    std::string folder = exportFolder->text;
    // "~" is the home folder, as a player types it.
    if (folder.rfind("~", 0) == 0)
      if (const char* home = std::getenv("HOME")) folder = home + folder.substr(1);
    if (folder.empty() || !std::filesystem::path(folder).is_absolute()) {
      SetStatus(T("Name a whole folder, such as ", "Укажите полный путь, например ") +
                    shelf.exportFolder.string(),
                true);
      return;
    }
    auto copied = shelf.exportTo(exporting_, folder);
    if (!copied) {
      SetStatus(T("Not exported: ", "Не скопировано: ") + copied.error().message, true);
      return;
    }
    shelf.exportFolder = folder;
    SetStatus(T("Copied to ", "Скопировано в ") + copied->string(), false);
  }

  void Fetch() {
    if (!shelf.fetchRanked) return;
    auto got = shelf.fetchRanked();
    if (!got) {
      SetStatus(T("No ranked replay: ", "Нет рейтингового повтора: ") + got.error().message, true);
      return;
    }
    SetStatus(T("Ranked replay fetched", "Рейтинговый повтор загружен"), false);
    page_ = 0;
    Reload();
  }

  void Update() override {
    if (lang_ != gl::lang) {
      lang_ = gl::lang;
      ApplyTexts();
      Show();
    }
    if (runs_.watch) {
      runs_.watch->Poll();
      if (!runs_.watch->Running()) {
        if (runs_.watch->Failed() || runs_.watch->ExitCode() != 0)
          SetStatus(T("The replay could not be played: ", "Повтор не воспроизвёлся: ") +
                        runs_.watch->LastFullLine(),
                    true);
        runs_.watch.reset();
      }
    }
    if (runs_.clip) PollClip();
  }

 private:
  int Pages() const {
    return std::max(1, static_cast<int>((entries_.size() + kRowsPerPage - 1) / kRowsPerPage));
  }

  std::vector<std::string> RunArgs(const ReplayEntry& e) const {
    std::vector<std::string> args = shelf.runArgs;
    args.push_back("--replay");
    args.push_back(e.file.string());
    return args;
  }

  void Watch(const ReplayEntry& e) {
    if (runs_.watch) return;
    runs_.watch = std::make_unique<ProgramRun>(shelf.program.string(), RunArgs(e));
    if (runs_.watch->Failed()) {
      runs_.watch.reset();
      SetStatus(T("The replay could not be started", "Повтор не запустился"), true);
    }
  }

  void MakeClip(const ReplayEntry& e) {
    if (runs_.clip) return;
    std::error_code ec;
    std::filesystem::create_directories(shelf.clipsFolder, ec);
    runs_.clipFile = shelf.clipsFolder / (e.file.stem().string() + ".webm");
    runs_.clipSeconds = e.seconds;
    std::vector<std::string> args = RunArgs(e);
    args.push_back("--video");
    args.push_back(runs_.clipFile.string());
    runs_.clip = std::make_unique<ProgramRun>(shelf.program.string(), args);
    if (runs_.clip->Failed()) {
      runs_.clip.reset();
      SetStatus(T("The clip could not be started", "Клип не запустился"), true);
      return;
    }
    bar->SetActive(true);
    fill->size.x = 0;
    SetStatus(T("Making the clip…", "Клип делается…"), false);
    Show();
  }

  void PollClip() {
    runs_.clip->Poll();
    bar->SetActive(runs_.clip->Running());
    if (auto done = ClipProgressSeconds(runs_.clip->LastLine()); done && runs_.clipSeconds > 0) {
      const double share = std::clamp(*done / runs_.clipSeconds, 0.0, 1.0);
      fill->size.x = static_cast<float>(kBarWidth * share);
      SetStatus(T("Making the clip… ", "Клип делается… ") +
                    std::to_string(static_cast<int>(share * 100)) + "%",
                false);
    }
    if (runs_.clip->Running()) return;
    const bool ok = runs_.clip->ExitCode() == 0;
    bar->SetActive(false);
    if (ok) {
      SetStatus(T("Clip saved: ", "Клип сохранён: ") + runs_.clipFile.string(), false);
    } else {
      SetStatus(T("The clip failed: ", "Клип не получился: ") + runs_.clip->LastFullLine(), true);
    }
    runs_.clip.reset();
    Show();
  }

  void Report(const Status& s, const std::string& done) {
    if (!s) {
      SetStatus(s.error().message, true);
    } else if (!done.empty()) {
      SetStatus(done, false);
    }
  }

  void SetStatus(const std::string& text, bool refusal) {
    status->text = text;
    status->color = refusal ? kRefusal : kit::kCream;
  }

  void ApplyTexts() {
    title->text = T("Replays", "Повторы");
    empty->text = T("No replays yet: every match you play leaves one here.",
                    "Повторов пока нет: здесь остаётся каждый сыгранный матч.");
    fetchCaption->text = T("Fetch a ranked replay", "Загрузить рейтинговый повтор");
    closeCaption->text = T("Close", "Закрыть");
    exportTitle->text = T("Copy the replay into the folder:", "Скопировать повтор в папку:");
    exportFolder->placeholder = T("A folder, such as ~/Replays", "Папка, например ~/Replays");
    exportOk->text = T("Copy", "Копировать");
    exportCancel->text = T("Cancel", "Отмена");
    for (RowView& r : rows) {
      r.captions[kPlay]->text = T("Watch", "Смотреть");
      r.captions[kDelete]->text = "✕";
      r.captions[kExport]->text = T("Export", "Экспорт");
      r.captions[kClip]->text = T("Clip", "Клип");
    }
  }

  void Show() {
    const int pages = Pages();
    fetch->Object().SetActive(static_cast<bool>(shelf.fetchRanked));
    page->text = std::to_string(page_ + 1) + " / " + std::to_string(pages);
    prev->interactable = page_ > 0;
    next->interactable = page_ + 1 < pages;
    empty->Object().SetActive(entries_.empty());
    for (int r = 0; r < kRowsPerPage; ++r) {
      const size_t i = static_cast<size_t>(page_ * kRowsPerPage + r);
      RowView& row = rows[r];
      row.root->SetActive(i < entries_.size());
      if (i >= entries_.size()) continue;
      const ReplayEntry& e = entries_[i];
      const bool readable = e.error.empty();
      row.back->color = e.starred ? kStarredRow : kRowColor;
      for (UiText* t : {row.date, row.opponent, row.score, row.length})
        t->Object().SetActive(readable);
      row.reason->Object().SetActive(!readable);
      row.date->text = DateText(e.unixTime);
      row.opponent->text = e.opponent;
      row.score->text = std::to_string(e.wins1) + " : " + std::to_string(e.wins2);
      row.length->text = LengthText(e.seconds);
      row.reason->text = T("Does not read: ", "Не читается: ") + e.error;
      row.captions[kStar]->text = e.starred ? "★" : "☆";
      row.buttons[kPlay]->interactable = readable && !runs_.watch;
      row.buttons[kStar]->interactable = readable;
      row.buttons[kExport]->interactable = readable;
      row.buttons[kClip]->interactable = readable && !runs_.clip;
    }
  }

  std::vector<ReplayEntry> entries_;
  int page_ = 0;
  int lang_ = -1;
  std::filesystem::path exporting_;
  StartedRuns& runs_ = ScreenRuns();
};

RowView BuildRow(Scene& scene, SceneObject& face, int index, ReplaysView* view) {
  RowView r;
  SceneObject& row = kit::Flat(scene, face, "ReplayRow" + std::to_string(index), {0.5f, 1},
                               {0, -kFirstRowTop - index * kRowStep}, {kRowWidth, kRowHeight},
                               kRowColor);
  r.root = &row;
  r.back = row.Get<UiImage>();
  r.back->raycastTarget = false;
  r.date = &kit::Label(scene, row, "Date", "", {0, 0.5f}, {154, 17}, {260, 28}, 19, kit::kMuted,
                       TextAlign::Left);
  r.opponent = &kit::Label(scene, row, "Opponent", "", {0, 0.5f}, {154, -17}, {260, 30}, 22,
                           kit::kCream, TextAlign::Left);
  r.opponent->bold = true;
  r.opponent->wrap = false;
  r.score = &kit::Label(scene, row, "Score", "", {0, 0.5f}, {350, 0}, {90, 44}, 30, kit::kGold);
  r.score->bold = true;
  r.length = &kit::Label(scene, row, "Length", "", {0, 0.5f}, {460, 0}, {90, 32}, 22, kit::kMuted);
  r.reason = &kit::Label(scene, row, "Reason", "", {0, 0.5f}, {264, 0}, {480, 64}, 19, kRefusal,
                         TextAlign::Left);
  struct Spec {
    const char* name;
    float x, w;
  };
  const Spec specs[5] = {{"ButtonWatch", -438, 132}, {"ButtonStarReplay", -338, 52},
                         {"ButtonDeleteReplay", -278, 52}, {"ButtonExportReplay", -182, 124},
                         {"ButtonClipReplay", -62, 100}};
  for (int b = 0; b < 5; ++b) {
    SceneObject& button = kit::Button(
        scene, row, specs[b].name, "", {1, 0.5f}, {specs[b].x, 0}, {specs[b].w, 58},
        [view, index, b] { view->Press(index, static_cast<RowButton>(b)); }, 18);
    r.buttons[b] = button.Get<UiButton>();
    r.captions[b] = kit::Caption(button);
  }
  return r;
}

}  // namespace

SceneObject& BuildReplaysPanel(Scene& scene, SceneObject& canvas, ReplayShelf shelf) {
  SceneObject* face = nullptr;
  SceneObject& root = kit::Modal(scene, canvas, "PanelReplays", kSheet, face);
  // The screen's script lives beside the panel, so a clip's progress is followed while the
  // panel is closed too.
  auto& view = scene.Create("ReplaysControl").Add<ReplaysView>();
  ReplaysView* v = &view;
  view.panel = &root;
  root.Add<UiBackKey>().onBack = [v] { v->Close(); };

  view.title = &kit::Label(scene, *face, "TitleReplays", "", {0.5f, 1}, {0, -44}, {600, 48}, 34,
                           kit::kFrameGold);
  view.title->bold = true;
  for (int i = 0; i < kRowsPerPage; ++i) view.rows[i] = BuildRow(scene, *face, i, v);
  view.empty = &kit::Label(scene, *face, "TextNoReplays", "", {0.5f, 1}, {0, -200}, {860, 80}, 26,
                           kit::kMuted);

  view.status = &kit::Label(scene, *face, "TextReplaysStatus", "", {0.5f, 0}, {0, 126}, {1000, 30}, 20,
                            kit::kCream);
  view.status->wrap = false;
  SceneObject& bar = kit::Flat(scene, *face, "ClipProgress", {0.5f, 0}, {0, 96}, {kBarWidth, 14}, kBarBack);
  bar.Get<UiImage>()->raycastTarget = false;
  SceneObject& fill = kit::Flat(scene, bar, "Fill", {0, 0.5f}, {0, 0}, {0, 14}, kit::kGold);
  fill.Get<UiImage>()->raycastTarget = false;
  view.fill = fill.Get<RectTransform>();
  view.fill->pivot = {0, 0.5f};
  view.bar = &bar;
  bar.SetActive(false);

  SceneObject& fetch = kit::Button(scene, *face, "ButtonFetchRanked", "", {0, 0}, {240, 50},
                                   {400, 64}, [v] { v->Fetch(); }, 19);
  view.fetch = fetch.Get<UiButton>();
  view.fetchCaption = kit::Caption(fetch);
  view.prev = kit::Button(scene, *face, "ButtonReplaysPrev", "‹", {0.5f, 0}, {60, 50}, {64, 64},
                          [v] { v->Turn(-1); }, 34)
                  .Get<UiButton>();
  view.page = &kit::Label(scene, *face, "TextReplaysPage", "", {0.5f, 0}, {150, 50}, {100, 40}, 22,
                          kit::kMuted);
  view.next = kit::Button(scene, *face, "ButtonReplaysNext", "›", {0.5f, 0}, {240, 50}, {64, 64},
                          [v] { v->Turn(1); }, 34)
                  .Get<UiButton>();
  view.closeCaption = kit::Caption(kit::Button(scene, *face, "ButtonReplaysClose", "", {1, 0},
                                               {-130, 50}, {200, 64}, [v] { v->Close(); }, 26));

  // The export's folder, asked over the sheet.
  SceneObject* exportFace = nullptr;
  SceneObject& exportRoot = kit::Modal(scene, root, "PanelExport", {720, 300}, exportFace);
  view.exportPanel = &exportRoot;
  view.exportTitle = &kit::Label(scene, *exportFace, "TitleExport", "", {0.5f, 1}, {0, -50}, {640, 40},
                                 26, kit::kCream);
  view.exportTitle->bold = true;
  SceneObject& box = kit::Rect(scene, *exportFace, "InputExportFolder", {0.5f, 1}, {0, -126}, {640, 62});
  auto& boxImg = box.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/input"));
  boxImg.sliced = true;
  boxImg.border = 16;
  auto& input = box.Add<UiTextInput>();
  input.maxLength = 400;
  input.fontSize = 24;
  input.onSubmit = [v](const std::string&) { v->FinishExport(true); };
  view.exportFolder = &input;
  view.exportOk = kit::Caption(kit::Button(scene, *exportFace, "ButtonExportCopy", "", {0.5f, 0},
                                           {-130, 56}, {220, 68}, [v] { v->FinishExport(true); }, 26));
  view.exportCancel = kit::Caption(kit::Button(scene, *exportFace, "ButtonExportCancel", "", {0.5f, 0},
                                               {130, 56}, {220, 68},
                                               [v] { v->FinishExport(false); }, 26));
  exportRoot.Add<UiBackKey>().onBack = [v] { v->FinishExport(false); };

  view.shelf = std::move(shelf);
  return root;
}

namespace {

ReplaysView* ViewOf(SceneObject& panel) {
  SceneObject* control = panel.GetScene().Find("ReplaysControl");
  return control ? control->Get<ReplaysView>() : nullptr;
}

}  // namespace

void OpenReplays(SceneObject& panel) {
  if (ReplaysView* view = ViewOf(panel)) view->Open();
}

void SetReplayShelf(SceneObject& panel, ReplayShelf shelf) {
  if (ReplaysView* view = ViewOf(panel)) view->shelf = std::move(shelf);
}

}  // namespace twang
