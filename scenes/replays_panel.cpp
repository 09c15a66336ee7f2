// The Replays screen. A sheet over a veil: the title, five rows a page, the line that tells what
// the last action came to (with the bar of a clip being made), then the pages and the close
// button along the bottom. The export asks for its folder in a small dialog of its own over the
// sheet.
#include "scenes/replays_panel.h"

#include <algorithm>
#include <cctype>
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
// Ten more than the row height, which leaves a gap of 10 between neighbouring rows.
constexpr float kRowStep = 86;
constexpr float kFirstRowTop = 104;
// The fill's width for a finished clip; PollClip() scales it by the share done, so a quarter gives
// 150.
constexpr float kBarWidth = 600;
constexpr Color kRowColor{48, 58, 98, 255};
constexpr Color kStarredRow{92, 74, 40, 255};
constexpr Color kBarBack{20, 24, 44, 255};
constexpr Color kRefusal{255, 150, 130, 255};

// The language is chosen at the call, so a text already put on a label does not follow a later
// change by itself. Returning a std::string lets callers join pieces with +.
std::string T(const char* en, const char* ru) { return std::string(ChooseText(en, ru)); }

// Why a replay was refused (a file that does not read, a ranked match's log that does not hold
// up), as the replay code and the game services word it, and in Russian. The numbers a reason
// tells stand as "#"; a key ending in ": " is the head of a reason whose rest (a system's
// message) is kept as it is.
struct Reason {
  const char* en;
  const char* ru;
};
// ReasonText() fills the "#" marks of the second text from left to right with the numbers found in
// the reason, so both texts of an entry must name their numbers in the same order.
constexpr Reason kReasons[] = {
    {"not a replay file", "это не файл повтора"},
    {"truncated (no whole header)", "файл обрезан (нет заголовка)"},
    {"truncated (# of # bytes)", "файл обрезан (# из # байт)"},
    {"made by a newer game (format #; this one reads up to #)",
     "записан новой версией игры (формат #; эта читает до #)"},
    {"damaged (bad header)", "файл повреждён (неверный заголовок)"},
    {"damaged (bytes after the end)", "файл повреждён (лишние байты в конце)"},
    {"damaged (checksum does not match)", "файл повреждён (не сходится контрольная сумма)"},
    {"damaged (a field does not read)", "файл повреждён (поле не читается)"},
    {"damaged (bytes after the frames)", "файл повреждён (лишние байты после кадров)"},
    {"too large to be a replay", "слишком велик для повтора"},
    {"unreadable", "не читается"},
    {"no such file", "файла нет"},
    {"not a regular file", "это не обычный файл"},
    {"cannot read it whole", "не читается целиком"},
    {"cannot read: ", "не читается: "},
    {"cannot open: ", "не открывается: "},
    {"not an online match", "это не сетевой матч"},
    {"not signed in", "вход в игровые службы не выполнен"},
    {"these game services keep no match logs", "эти игровые службы не хранят записи матчей"},
    {"no ranked match of yours", "это не ваш рейтинговый матч"},
    {"past the log's end", "за концом записи"},
    {"no answer from the game services", "игровые службы не ответили"},
    {"the game services sent a log that does not add up",
     "игровые службы прислали несогласованную запись"},
    {"the match's result is not signed by these game services",
     "результат матча не подписан этими игровыми службами"},
    {"the log is not the one the match's result was judged from",
     "это не та запись, по которой определён результат матча"},
    {"the log is of another room", "запись другой комнаты"},
    {"the log does not read", "запись не читается"},
    {"the replay's messages are not those of the services' log",
     "сообщения повтора расходятся с записью игровых служб"},
};

// A refusal's reason in the player's language.
std::string ReasonText(const std::string& reason) {
  // The reasons come in English, so they pass through unchanged unless the language is 2, Russian.
  if (gl::lang != 2) return reason;
  std::string key;
  std::vector<std::string> numbers;
  // Each run of digits becomes one "#" in the key and is kept in numbers. "truncated (100 of 250
  // bytes)" gives the key "truncated (# of # bytes)" and the numbers 100 and 250, which then go
  // into the Russian text in that order.
  for (size_t i = 0; i < reason.size();) {
    if (std::isdigit(static_cast<unsigned char>(reason[i]))) {
      const size_t from = i;
      while (i < reason.size() && std::isdigit(static_cast<unsigned char>(reason[i]))) ++i;
      numbers.push_back(reason.substr(from, i - from));
      key += '#';
    } else {
      key += reason[i++];
    }
  }
  for (const Reason& r : kReasons) {
    const std::string_view en = r.en;
    // A head is compared with the reason itself and not with the key, and the rest is cut from the
    // reason too, so digits in the system's message survive.
    if (en.ends_with(": ") && reason.starts_with(en)) return r.ru + reason.substr(en.size());
    if (key != en) continue;
    std::string out;
    size_t next = 0;
    for (const char* c = r.ru; *c; ++c) {
      if (*c == '#' && next < numbers.size()) {
        out += numbers[next++];
      } else {
        out += *c;
      }
    }
    return out;
  }
  // A reason with no entry in the table is shown in English rather than hidden.
  return reason;
}

// Gives local time, for example "5 Mar 2024, 09:07": tm_mday 5, tm_mon 2 and tm_year 124, since tm
// counts months from 0 and years from 1900. A time that localtime_r cannot convert gives an empty
// text.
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

// Rounds to whole seconds before splitting, so 59.6 becomes 60 and reads "1:00", never "0:60".
// Minutes do not roll over into hours: 3725 seconds read "62:05". A negative length counts as
// zero.
std::string LengthText(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// The widgets of one line of the page. BuildRow() fills the pointers once, and Show() then puts
// another entry's data into the same widgets when the page or the list changes. buttons and
// captions are both indexed by RowButton.
struct RowView {
  SceneObject* root = nullptr;
  UiImage* back = nullptr;
  UiText* date = nullptr;
  UiText* opponent = nullptr;
  UiText* score = nullptr;
  UiText* length = nullptr;
  UiText* reason = nullptr;  // in place of the others for a file that does not read
  UiButton* buttons[6] = {};  // play, star, delete, export, clip, ranked play
  UiText* captions[6] = {};
};

// The first five values must keep the order of the specs table in BuildRow(), which casts its loop
// index to this type. kRanked comes last because its button is built apart from that loop.
enum RowButton { kPlay, kStar, kDelete, kExport, kClip, kRanked };

// The runs started from the screen outlive the menu that started them: a clip goes on while a
// match is played, and the menu shows its bar again on the way back. Stopped at the program's end.
struct StartedRuns {
  // Null while no replay window is open; the screen takes that as leave to start one.
  std::unique_ptr<ProgramRun> watch;
  std::unique_ptr<ProgramRun> clip;
  // Kept with the run and not in the view, so that a view built later can still name the file and
  // work out the share done.
  std::filesystem::path clipFile;
  double clipSeconds = 0;
};

StartedRuns& ScreenRuns() {
  static StartedRuns runs;
  return runs;
}

// The screen's state and actions. A row's button goes to Press(), which acts on the entry and
// reports through SetStatus(); Show() then redraws the rows from entries_, page_, fetching_ and
// runs_, so it has to be called after one of those changes what the rows display. Update() follows
// the child processes and the language. BuildReplaysPanel() must set the widget pointers before
// Update() or Open() runs.
class ReplaysView : public Script {
 public:
  // Its functions may be empty; each is tested before it is called.
  ReplayShelf shelf;
  SceneObject* panel = nullptr;
  UiText* title = nullptr;
  UiText* empty = nullptr;
  UiText* status = nullptr;
  UiText* page = nullptr;
  SceneObject* bar = nullptr;
  RectTransform* fill = nullptr;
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

  // Reads the list afresh and starts at the first page, so matches played since the last visit
  // appear.
  void Open() {
    panel->SetActive(true);
    gl::UIMode = true;
    page_ = 0;
    Reload();
  }
  // The export dialog is hidden too, or it would still be up when the sheet is next opened. A
  // clip, a replay window or a ranked fetch under way is left to go on.
  void Close() {
    exportPanel->SetActive(false);
    panel->SetActive(false);
    gl::UIMode = false;
  }

  void Reload() {
    entries_ = shelf.list ? shelf.list() : std::vector<ReplayEntry>{};
    const int pages = Pages();
    // Deleting can shorten the list by a page: with six entries and the second page open, removing
    // the sixth leaves one page, and page_ falls from 1 to 0.
    page_ = std::clamp(page_, 0, pages - 1);
    Show();
  }

  void Turn(int by) {
    page_ = std::clamp(page_ + by, 0, Pages() - 1);
    Show();
  }

  void Press(int row, RowButton what) {
    // row counts within the page: row 3 of the second page (page_ 1) is entry 8. An index past the
    // list, as on a short last page, is ignored.
    const size_t i = static_cast<size_t>(page_ * kRowsPerPage + row);
    if (i >= entries_.size()) return;
    // A copy, because Reload() replaces entries_ and would leave a reference dangling.
    const ReplayEntry e = entries_[i];
    switch (what) {
      case kPlay: Watch(e); break;
      case kStar:
        // The empty text means that success leaves the status line as it was; the star and the
        // row's colour show the change after Reload().
        if (shelf.star) Report(shelf.star(e.file, !e.starred), "");
        Reload();
        break;
      case kDelete:
        if (shelf.remove) Report(shelf.remove(e.file), T("Replay deleted", "Повтор удалён"));
        Reload();
        break;
      case kExport:
        // Remembered here because the copying happens later, in FinishExport(), when the player
        // confirms the folder.
        exporting_ = e.file;
        exportFolder->text = shelf.exportFolder.string();
        exportFolder->focused = true;
        exportPanel->SetActive(true);
        ApplyTexts();
        break;
      case kClip: MakeClip(e); break;
      case kRanked: FetchRanked(e); break;
    }
  }

  // The dialog closes before the folder is checked, so a refusal is told on the sheet's status
  // line and the player presses Export again to retry. go is false for Cancel and the back key.
  void FinishExport(bool go) {
    exportPanel->SetActive(false);
    exportFolder->focused = false;
    if (!go || !shelf.exportTo) return;
    std::string folder = exportFolder->text;
    // "~" is the home folder, as a player types it.
    if (folder.rfind("~", 0) == 0)
      if (const char* home = std::getenv("HOME")) folder = home + folder.substr(1);
    // A relative path would depend on the directory the game was started from. A "~" left in place
    // because HOME is unset is refused here as well.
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
    // Offered the next time the dialog opens. It is set only after a copy succeeded, so a folder
    // that failed does not replace the last good one.
    shelf.exportFolder = folder;
    SetStatus(T("Copied to ", "Скопировано в ") + copied->string(), false);
  }

  void Update() override {
    // lang_ starts at -1, so the first Update() also comes through here and fills the labels, many
    // of which are built empty.
    if (lang_ != gl::lang) {
      lang_ = gl::lang;
      ApplyTexts();
      Show();
      // Makes ShowFetching() write its line again in the new language, even within the same
      // second.
      if (fetching_) fetchShown_ = -1;
    }
    if (fetching_) ShowFetching();
    if (runs_.watch) {
      runs_.watch->Poll();
      if (!runs_.watch->Running()) {
        // A run that ended with code 0 says nothing. Any other code, including the -1 of a run
        // ended by a signal, is reported with its last full line.
        if (runs_.watch->Failed() || runs_.watch->ExitCode() != 0)
          SetStatus(T("The replay could not be played: ", "Повтор не воспроизвёлся: ") +
                        runs_.watch->LastFullLine(),
                    true);
        // Reset before Show(), which enables the Watch and Ranked buttons according to whether
        // this pointer is null.
        runs_.watch.reset();
        Show();
      }
    }
    if (runs_.clip) PollClip();
  }

 private:
  // Rounds up: 11 entries give (11 + 4) / 5 = 3 pages. An empty list still counts as one page,
  // which keeps the upper bound of the clamps on page_ from falling below 0 and shows "1 / 1".
  int Pages() const {
    return std::max(1, static_cast<int>((entries_.size() + kRowsPerPage - 1) / kRowsPerPage));
  }

  // The shelf's common arguments, then the replay. MakeClip() adds its own arguments after these.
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
      // Dropped at once, so that Update() does not report the same failure again and another try
      // is possible.
      runs_.watch.reset();
      SetStatus(T("The replay could not be started", "Повтор не запустился"), true);
    }
  }

  // A ranked match played once the services' log of its room is in and holds the replay's
  // messages. The answer comes frames later; the screen may have gone by then.
  void FetchRanked(const ReplayEntry& e) {
    // Does nothing if the shelf offers no fetching, if an answer is still awaited, or if a replay
    // is already playing.
    if (!shelf.fetchRanked || fetching_ || runs_.watch) return;
    // Set before the request goes out: if the answer came within the call itself, setting it
    // afterwards would undo FetchDone() and leave the screen waiting.
    fetching_ = true;
    fetchFrom_ = Rt().Clock().TimeSinceStart();
    fetchShown_ = -1;
    ShowFetching();
    Show();
    // The callback holds a weak pointer to self_ instead of this. Once the view is destroyed
    // lock() fails and the answer is dropped. The entry is captured by value, since the caller's
    // copy is gone by then.
    std::weak_ptr<ReplaysView*> alive = self_;
    shelf.fetchRanked(e.file, [alive, e](Status checked) {
      if (auto view = alive.lock()) (*view)->FetchDone(e, checked);
    });
  }

  void ShowFetching() {
    const int seconds = static_cast<int>(Rt().Clock().TimeSinceStart() - fetchFrom_);
    // Called on each Update() during a fetch, but the line is rewritten only when the whole second
    // changes. The first second shows no number; after 3.4 seconds the text ends in "3 s".
    if (seconds == fetchShown_) return;
    fetchShown_ = seconds;
    std::string text = T("Fetching the ranked match's log from the game services…",
                         "Загружается запись рейтингового матча из игровых служб…");
    if (seconds > 0) text += " " + std::to_string(seconds) + T(" s", " с");
    SetStatus(text, false);
  }

  void FetchDone(const ReplayEntry& e, const Status& checked) {
    fetching_ = false;
    if (!checked) {
      SetStatus(T("Not played as ranked: ", "Не воспроизведён как рейтинговый: ") +
                    ReasonText(checked.error().message),
                true);
    } else {
      SetStatus(T("Checked against the signed result: playing",
                  "Сверено с подписанным результатом: воспроизводится"),
                false);
      // Comes after the status text, so if the run cannot start, Watch() replaces "playing" with
      // its own message.
      Watch(e);
    }
    Show();
  }

  void MakeClip(const ReplayEntry& e) {
    // One clip at a time, as there is a single bar, file name and length to follow it with.
    if (runs_.clip) return;
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing out of the button's
    // handler.
    std::filesystem::create_directories(shelf.clipsFolder, ec);
    // Named after the replay with its extension changed, so a second clip of the same replay gets
    // the same path.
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
    // Clears the width left by an earlier clip, which would otherwise show until the first
    // progress line arrives.
    fill->size.x = 0;
    SetStatus(T("Making the clip…", "Клип делается…"), false);
    Show();
  }

  void PollClip() {
    runs_.clip->Poll();
    // Set on each poll and not just at the start, because a menu built while a clip is running
    // begins with its bar hidden.
    bar->SetActive(runs_.clip->Running());
    // A line that is not progress leaves the bar and text as they are. The test on clipSeconds
    // keeps a replay of length 0 from dividing by zero.
    if (auto done = ClipProgressSeconds(runs_.clip->LastLine()); done && runs_.clipSeconds > 0) {
      // With 12.5 of 40 seconds done the share is 0.3125: the fill is 187.5 wide and the text says
      // 31%. The clamp holds the bar within its back if the clip runs past the replay's stated
      // length.
      const double share = std::clamp(*done / runs_.clipSeconds, 0.0, 1.0);
      fill->size.x = static_cast<float>(kBarWidth * share);
      SetStatus(T("Making the clip… ", "Клип делается… ") +
                    std::to_string(static_cast<int>(share * 100)) + "%",
                false);
    }
    if (runs_.clip->Running()) return;
    // From here on the run has ended, and the messages below replace a percentage written earlier
    // in this same call.
    const bool ok = runs_.clip->ExitCode() == 0;
    bar->SetActive(false);
    if (ok) {
      SetStatus(T("Clip saved: ", "Клип сохранён: ") + runs_.clipFile.string(), false);
    } else {
      SetStatus(T("The clip failed: ", "Клип не получился: ") + runs_.clip->LastFullLine(), true);
    }
    // Only now, as the failure message above still reads the run's last line; and before Show(),
    // which enables the Clip buttons when no clip is running.
    runs_.clip.reset();
    Show();
  }

  // A failure shows its own message in the refusal colour. Success shows done, or leaves the line
  // untouched when done is empty.
  void Report(const Status& s, const std::string& done) {
    if (!s) {
      SetStatus(s.error().message, true);
    } else if (!done.empty()) {
      SetStatus(done, false);
    }
  }

  void SetStatus(const std::string& text, bool refusal) {
    status->text = text;
    // Set with every text, so the colour of an earlier refusal does not stay on a plain message.
    status->color = refusal ? kRefusal : kit::kCream;
  }

  // Sets the texts that depend on the language alone. The star's caption is missing here because
  // it depends on the entry, and Show() sets it.
  void ApplyTexts() {
    title->text = T("Replays", "Повторы");
    empty->text = T("No replays yet: every match you play leaves one here.",
                    "Повторов пока нет: здесь остаётся каждый сыгранный матч.");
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
      r.captions[kRanked]->text = T("Ranked", "Рейтинг");
    }
  }

  // Redraws the page from what is in memory and does not read the list again; Reload() does that
  // first when the replays themselves may have changed.
  void Show() {
    const int pages = Pages();
    page->text = std::to_string(page_ + 1) + " / " + std::to_string(pages);
    prev->interactable = page_ > 0;
    next->interactable = page_ + 1 < pages;
    empty->Object().SetActive(entries_.empty());
    for (int r = 0; r < kRowsPerPage; ++r) {
      const size_t i = static_cast<size_t>(page_ * kRowsPerPage + r);
      RowView& row = rows[r];
      // Rows beyond the end of the list are hidden, and the loop moves on before entries_ is
      // indexed out of range.
      row.root->SetActive(i < entries_.size());
      if (i >= entries_.size()) continue;
      const ReplayEntry& e = entries_[i];
      const bool readable = e.error.empty();
      row.back->color = e.starred ? kStarredRow : kRowColor;
      for (UiText* t : {row.date, row.opponent, row.score, row.length})
        t->Object().SetActive(readable);
      // The reason takes the place of the date, opponent, score and length, so exactly one of the
      // two sets is visible.
      row.reason->Object().SetActive(!readable);
      row.date->text = DateText(e.unixTime);
      row.opponent->text = e.opponent;
      row.score->text = std::to_string(e.wins1) + " : " + std::to_string(e.wins2);
      row.length->text = LengthText(e.seconds);
      row.reason->text = T("Does not read: ", "Не читается: ") + ReasonText(e.error);
      row.captions[kStar]->text = e.starred ? "★" : "☆";
      // A file that does not read cannot be watched, starred, exported or clipped, but its Delete
      // button is left alone so the player can still remove it.
      row.buttons[kPlay]->interactable = readable && !runs_.watch;
      row.buttons[kStar]->interactable = readable;
      row.buttons[kExport]->interactable = readable;
      row.buttons[kClip]->interactable = readable && !runs_.clip;
      // Shown only for a readable ranked replay when the shelf can fetch logs; during a fetch or a
      // running replay it stays visible but cannot be pressed.
      row.buttons[kRanked]->Object().SetActive(readable && e.ranked && shelf.fetchRanked);
      row.buttons[kRanked]->interactable = !fetching_ && !runs_.watch;
    }
  }

  std::vector<ReplayEntry> entries_;
  // Counted from 0, while the page label shows it plus one.
  int page_ = 0;
  int lang_ = -1;
  std::filesystem::path exporting_;
  // Refers to the one static object, so a new view picks up runs begun by an earlier one.
  StartedRuns& runs_ = ScreenRuns();
  // The ranked play waiting for the services, since when, and the seconds its line shows.
  bool fetching_ = false;
  double fetchFrom_ = 0;
  // The value -1 matches no elapsed second and so forces the next ShowFetching() to write.
  int fetchShown_ = -1;
  // Held by the answers the screen waits for: gone with the screen.
  std::shared_ptr<ReplaysView*> self_ = std::make_shared<ReplaysView*>(this);
};

// The handlers capture the row's place on the page, not an entry, so turning pages needs no new
// buttons: Press() works out the entry at the moment of the tap. index must stay below
// kRowsPerPage.
RowView BuildRow(Scene& scene, SceneObject& face, int index, ReplaysView* view) {
  RowView r;
  SceneObject& row = kit::Flat(scene, face, "ReplayRow" + std::to_string(index), {0.5f, 1},
                               {0, -kFirstRowTop - index * kRowStep}, {kRowWidth, kRowHeight},
                               kRowColor);
  r.root = &row;
  r.back = row.Get<UiImage>();
  // A flat rectangle blocks taps by default; the row's back is only a picture and gives that up.
  r.back->raycastTarget = false;
  r.date = &kit::Label(scene, row, "Date", "", {0, 0.5f}, {154, 17}, {260, 28}, 19, kit::kMuted,
                       TextAlign::Left);
  r.opponent = &kit::Label(scene, row, "Opponent", "", {0, 0.5f}, {154, -17}, {260, 30}, 22,
                           kit::kCream, TextAlign::Left);
  r.opponent->bold = true;
  r.opponent->wrap = false;
  // The score over the match's length, and right of them the ranked play of an online match.
  r.score = &kit::Label(scene, row, "Score", "", {0, 0.5f}, {350, 10}, {100, 38}, 28, kit::kGold);
  r.score->bold = true;
  r.length = &kit::Label(scene, row, "Length", "", {0, 0.5f}, {350, -22}, {100, 26}, 18, kit::kMuted);
  r.reason = &kit::Label(scene, row, "Reason", "", {0, 0.5f}, {264, 0}, {480, 64}, 19, kRefusal,
                         TextAlign::Left);
  struct Spec {
    const char* name;
    float x, w;
  };
  // In the order of RowButton, with x measured from the row's right edge.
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
  SceneObject& ranked = kit::Button(scene, row, "ButtonRankedReplay", "", {0, 0.5f}, {458, 0},
                                    {104, 58}, [view, index] { view->Press(index, kRanked); }, 16);
  r.buttons[kRanked] = ranked.Get<UiButton>();
  r.captions[kRanked] = kit::Caption(ranked);
  return r;
}

}  // namespace

// Builds the hidden sheet, its rows and the export dialog once, and wires their handlers to the
// view by raw pointer. Most labels are created empty, since the first Update() of the view fills
// them. The name given to the control object below is the one ViewOf() searches for, so the two
// must agree.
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
  // With the pivot on the left edge, a growing size.x extends the fill to the right from the bar's
  // start instead of both ways from its middle.
  view.fill->pivot = {0, 0.5f};
  view.bar = &bar;
  bar.SetActive(false);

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
  // A child of the sheet's root, so it lies over the sheet and cannot be seen while the sheet is
  // hidden.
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
  // Submitting the field does the same as the Copy button. The passed text is not needed, as
  // FinishExport() reads the field itself.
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

// Looks the view up by name in the panel's scene, because the script sits on an object of its own
// and not on the panel. Gives null if that object is not there, and the two functions below then
// do nothing.
ReplaysView* ViewOf(SceneObject& panel) {
  SceneObject* control = panel.GetScene().Find("ReplaysControl");
  return control ? control->Get<ReplaysView>() : nullptr;
}

}  // namespace

void OpenReplays(SceneObject& panel) {
  if (ReplaysView* view = ViewOf(panel)) view->Open();
}

// Replaces the shelf but not the rows already on show; they follow at the next Reload(), such as
// when the screen is opened.
void SetReplayShelf(SceneObject& panel, ReplayShelf shelf) {
  if (ReplaysView* view = ViewOf(panel)) view->shelf = std::move(shelf);
}

}  // namespace twang
