/*
 * Builds the settings of a run from a config file and the command line, and prints the stored
 * preferences. One table drives the load: each row pairs a name with a function that checks a raw
 * text and stores it, so file and flags accept the same forms. CLI11 first collects raw texts;
 * then the file's lines are applied, then the flags that were given, and last the rules that span
 * several settings. The first refusal ends the load with a message and exit code 2. The listing
 * looks for the store in the data folder, which a successful load has filled in.
 */
#include "engine/prefs/settings_load.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "engine/prefs/prefs_sqlite.h"
#include "engine/services/services_enet.h"
#include "platform/json.h"
#include "protocol/signed_statement.h"

#ifndef TWANG_VERSION_TEXT
// Only a fallback: a value defined by the build takes precedence.
#define TWANG_VERSION_TEXT "1.1.1"
#endif

namespace twang {
namespace fs = std::filesystem;
namespace {

// Exit code of a refused load; the preferences listing uses 1 for an unreadable store, so the two
// can be told apart.
constexpr int kBadInput = 2;

// Applies one value to the settings; returns why it is not acceptable, or an empty text.
using Apply = std::function<std::string(Settings&, const std::string&)>;

// One row of the settings table. It feeds the command-line parser, the config file reader and the
// help text, so a new setting needs only a new row.
struct Entry {
  std::string name;  // the long flag without "--", also the config file key
  std::string help;
  bool isFlag = false;   // takes no value on the command line; "true"/"false" in the file
  bool inConfig = true;  // may appear in the config file
  // Called once for each config line with this name and once more when the flag is given, so it
  // must overwrite what an earlier call stored.
  Apply apply;
  std::string valueName;  // shown in --help
};

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // A text of nothing but blanks has no first character to keep; without this return, b would be
  // npos and substr would throw.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Reads the whole text as one number, or gives none. from_chars ignores the locale, takes no
// leading '+', and for unsigned types no '-', so "-1" is refused rather than wrapped. A value too
// large for T is refused as well.
template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
  std::string t = Trim(text);
  T v{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops at the first character it can't use and still reports success, so "12x" would
  // read as 12 without the test that end reached the last character.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    // from_chars accepts "inf" and "nan". NaN must go here because it would pass the callers'
    // range checks: both *f <= 0 and *f > 1 are false for it.
    if (!std::isfinite(v)) return std::nullopt;
  }
  return v;
}

std::optional<bool> ParseBool(const std::string& text) {
  std::string t = Trim(text);
  // tolower is undefined for negative values, which a plain char holding a byte above 0x7f can
  // have; hence the cast to unsigned char first.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "true" || t == "yes" || t == "on" || t == "1") return true;
  if (t == "false" || t == "no" || t == "off" || t == "0") return false;
  return std::nullopt;
}

// True for the ASCII control bytes, tab and line breaks included. Bytes from 0x80 up pass, so
// UTF-8 text is accepted.
bool HasControl(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// http(s)://host... with the trailing slashes dropped; empty stays empty when allowed.
std::string WebAddress(std::string& out, const std::string& v, bool allowEmpty) {
  std::string s = Trim(v);
  if (s.empty() && allowEmpty) {
    out.clear();
    return {};
  }
  bool scheme = s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
  size_t hostAt = s.find("//") + 2;
  if (!scheme || s.size() <= hostAt || s[hostAt] == '/' || HasControl(s) ||
      s.find(' ') != std::string::npos)
    return "expected an http:// or https:// address, got '" + v + "'";
  while (s.size() > hostAt && s.back() == '/') s.pop_back();
  out = s;
  return {};
}

// Blanks at the ends are dropped, those inside stay. An empty text is an error here, so a setting
// checked this way can't be cleared from the file or a flag.
std::string Text(std::string& out, const std::string& v) {
  std::string s = Trim(v);
  if (s.empty() || HasControl(s)) return "expected a non-empty text, got '" + v + "'";
  out = s;
  return {};
}

// A path made absolute (as given when it cannot be); what stands there is not looked at.
std::string AbsolutePath(fs::path& out, const std::string& v, const char* what) {
  std::string s = Trim(v);
  if (s.empty()) return std::string("expected a ") + what + ", got an empty text";
  std::error_code ec;
  // A relative path is resolved against the current directory, also when it comes from the config
  // file; the folder of that file plays no part. The error_code overload reports failure without
  // throwing.
  fs::path p = fs::absolute(s, ec);
  out = ec ? fs::path(s) : p;
  return {};
}

std::string Folder(fs::path& out, const std::string& v) { return AbsolutePath(out, v, "folder"); }

// Port 0 is refused too. The number is read as unsigned and narrowed only after the range check,
// so 70000 gives the message and never a wrapped port.
std::string Port(uint16_t& out, const std::string& v) {
  auto n = ParseNumber<unsigned>(v);
  if (!n || *n < 1 || *n > 65535) return "expected a port from 1 to 65535, got '" + v + "'";
  out = static_cast<uint16_t>(*n);
  return {};
}

// The negated test on f comes first, so a text that is no number never reaches the comparisons.
std::string Seconds(float& out, const std::string& v) {
  auto f = ParseNumber<float>(v);
  if (!f || *f <= 0 || *f > 1) return "expected seconds above 0 and at most 1, got '" + v + "'";
  out = *f;
  return {};
}

// Splits at the commas and fills a local array, copied to out only when exactly three codes were
// read. For "77,105,51" the parts start at 0, 3 and 7, and the last one finds no comma and ends
// the loop.
std::string KeyCodes(std::array<char16_t, 3>& out, const std::string& v) {
  std::array<char16_t, 3> codes{};
  size_t start = 0, n = 0;
  const std::string bad =
      "expected three character codes 1 to 65535 like 77,105,51, got '" + v + "'";
  while (true) {
    size_t comma = v.find(',', start);
    std::string part =
        v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto code = ParseNumber<unsigned>(part);
    // The count is tested before codes[n] is written, which keeps a fourth part out of the array.
    // A trailing comma also counts as a part, so "77,105,51," is refused.
    if (n >= 3 || !code || *code < 1 || *code > 0xFFFF) return bad;
    codes[n++] = static_cast<char16_t>(*code);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Too few parts end the loop normally: "77,105" arrives here with n at 2.
  if (n != 3) return bad;
  out = codes;
  return {};
}

// One host:port, or several separated by commas (front ends to choose from).
std::string ServicesAddress(std::string& out, const std::string& v) {
  std::string all = Trim(v);
  // An empty address is accepted and clears the setting, which is how a flag can undo an address
  // given in the file.
  if (all.empty()) {
    out.clear();
    return {};
  }
  std::string joined;
  size_t start = 0;
  // The bound is inclusive so that a trailing comma is noticed: in "a:1," the second round starts
  // at 4, the size, finds an empty part and refuses it.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    // Treating the end as a comma puts start at size + 1 after the last part, which ends the loop.
    if (comma == std::string::npos) comma = all.size();
    std::string s = Trim(all.substr(start, comma - start));
    // The last colon separates the port, so "[::1]:18712" splits into "[::1]" and "18712". An IPv6
    // host needs its brackets: in "::1:80" the host part "::1" still holds a colon and is refused.
    size_t colon = s.rfind(':');
    unsigned port = 0;  // 0: no port given (GCC misreads an optional here at -O3)
    // A port that doesn't parse becomes 0 as well, so the range check below catches both cases.
    if (colon != std::string::npos) port = ParseNumber<unsigned>(s.substr(colon + 1)).value_or(0);
    std::string host = colon == std::string::npos ? "" : s.substr(0, colon);
    bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (port < 1 || port > 65535 || host.empty() || HasControl(host) ||
        host.find(' ') != std::string::npos || (!bracketed && host.find(':') != std::string::npos))
      return "expected host:port with a port 1 to 65535 (or several, separated by commas), got '" +
             v + "'";
    // Blanks around each part are gone, so "a:1 , b:2" is stored as "a:1,b:2".
    joined += (joined.empty() ? "" : ",") + s;
    start = comma + 1;
  }
  out = joined;
  return {};
}

// Builds the table. Its order matters: flags are applied in this order, not in the order they were
// typed, and --help lists the options as they were added from it.
std::vector<Entry> Entries() {
  // Makes a row for a yes/no setting. The pointer to member is captured by value, so the row stays
  // usable after this function returns.
  auto flag = [](std::string name, std::string help, bool inConfig, bool Settings::*field) {
    return Entry{std::move(name),
                 std::move(help),
                 true,
                 inConfig,
                 [field](Settings& s, const std::string& v) -> std::string {
                   auto b = ParseBool(v);
                   if (!b) return "expected true or false, got '" + v + "'";
                   s.*field = *b;
                   return {};
                 },
                 ""};
  };
  // Makes a row that takes a value and is allowed in the config file. Rows for the command line
  // only that take a value are therefore written out as Entry below.
  auto value = [](std::string name, std::string valueName, std::string help, Apply apply) {
    return Entry{std::move(name),  std::move(help),     false, true,
                 std::move(apply), std::move(valueName)};
  };
  return {
      flag("headless", "Run without a window, with a fixed frame time", true, &Settings::headless),
      value("frames", "N", "Stop after N frames",
            [](Settings& s, const std::string& v) -> std::string {
              auto n = ParseNumber<long>(v);
              if (!n || *n < 0) return "expected a whole number of 0 or more, got '" + v + "'";
              s.frames = *n;
              return {};
            }),
      value("seed", "N", "Seed of the random generator, for a reproducible run",
            [](Settings& s, const std::string& v) -> std::string {
              // A minus sign is no part of an unsigned number for from_chars, so the parse alone
              // refuses "-1".
              auto n = ParseNumber<uint64_t>(v);
              if (!n) return "expected a whole number of 0 or more, got '" + v + "'";
              s.seed = *n;
              return {};
            }),
      value("data-dir", "DIR", "Folder for every file the game writes",
            [](Settings& s, const std::string& v) { return Folder(s.dataDir, v); }),
      value("scene", "NAME", "Start in this scene",
            [](Settings& s, const std::string& v) { return Text(s.scene, v); }),
      value("autoplay", "MODE", "Let the autopilot play player 1: bot or quick",
            [](Settings& s, const std::string& v) -> std::string {
              // Compared as written, so "Bot" is refused, unlike the true/false texts, which
              // ignore case.
              std::string m = Trim(v);
              if (m != "bot" && m != "quick") return "expected bot or quick, got '" + v + "'";
              s.autoplay = m;
              return {};
            }),
      flag("prefs", "Print every stored preference as JSON lines and exit", false,
           &Settings::printPrefs),
      flag("no-replays", "Keep no replay of the matches played", true, &Settings::noReplays),
      flag("net-trace", "Log each room message sent or received with its wall-clock time", false,
           &Settings::netTrace),
      value("web-url", "URL", "Base address of the game's web server (empty: run one on loopback)",
            [](Settings& s, const std::string& v) { return WebAddress(s.webUrl, v, true); }),
      value(
          "services", "HOST:PORT",
          "Game services address host:port, or several front ends separated by commas (the game "
          "picks one by its player name and moves on when one does not answer); empty: run them "
          "on loopback",
          [](Settings& s, const std::string& v) { return ServicesAddress(s.servicesAddress, v); }),
      value("services-key", "HEX",
            "Public key of the game services (64 hex digits); empty: the key shown at first "
            "contact is kept and required after",
            [](Settings& s, const std::string& v) -> std::string {
              std::string t = Trim(v);
              // The decoded key is used only as a check; the trimmed hex text is what gets stored.
              // An empty text passes and clears the key.
              if (!t.empty() && !protocol::PublicKeyFromHex(t))
                return "expected 64 hex digits, got '" + v + "'";
              s.servicesKey = t;
              return {};
            }),
      value("web-ca", "FILE",
            "Certificate authority (PEM) an https:// web server is checked with, in place of the system's",
            [](Settings& s, const std::string& v) -> std::string {
              std::string t = Trim(v);
              std::error_code ec;
              // Unlike the other paths, this one must already name a regular file when the
              // settings are read. A failed lookup counts as no file instead of throwing.
              if (t.empty() || !fs::is_regular_file(t, ec)) return "expected a file, got '" + v + "'";
              fs::path p = fs::absolute(t, ec);
              s.webCa = ec ? fs::path(t) : p;
              return {};
            }),
      value("web-port", "PORT",
            "Loopback port of the game's own web server when there is no --web-url (default 18711)",
            [](Settings& s, const std::string& v) { return Port(s.embeddedWebPort, v); }),
      value("services-port", "PORT",
            "Loopback port of the game's own services when there is no --services (default 18712)",
            [](Settings& s, const std::string& v) { return Port(s.embeddedServicesPort, v); }),
      value("sign-in", "NAME",
            "Sign in to the game services as NAME without the sign-in screen (with --password-file)",
            [](Settings& s, const std::string& v) { return Text(s.signInName, v); }),
      value("password-file", "FILE",
            "File holding the password of --sign-in (its first line; never give it on the command line)",
            [](Settings& s, const std::string& v) { return AbsolutePath(s.passwordFile, v, "file"); }),
      value("key-codes", "A,B,C",
            "Character codes of the win-report key, as the web server's: A,B,C",
            [](Settings& s, const std::string& v) { return KeyCodes(s.keyCodes, v); }),
      value("ad-unit", "ID", "Interstitial ad unit id",
            [](Settings& s, const std::string& v) { return Text(s.adUnitId, v); }),
      value("ad-url", "URL", "Where house adverts come from (empty: the web server's /ads/)",
            [](Settings& s, const std::string& v) { return WebAddress(s.adUrl, v, true); }),
      value("store-url", "URL", "Address of the game's store page",
            [](Settings& s, const std::string& v) { return WebAddress(s.storeUrl, v, false); }),
      value("event-coins-added", "ID", "Event id counting coins added",
            [](Settings& s, const std::string& v) { return Text(s.eventCoinsAdded, v); }),
      value("event-coins-spent", "ID", "Event id counting coins spent",
            [](Settings& s, const std::string& v) { return Text(s.eventCoinsSpent, v); }),
      value("physics-step", "S", "Length of a physics step in seconds",
            [](Settings& s, const std::string& v) { return Seconds(s.physicsStep, v); }),
      value("resources", "DIR", "Folder of the game's resources",
            [](Settings& s, const std::string& v) { return Folder(s.resourceDir, v); }),
      value("window", "WxH", "Window size WxH",
            [](Settings& s, const std::string& v) -> std::string {
              // Cut at the first x of either case: "1280x720" gives "1280" and "720". In
              // "1280x720x2" the second part is "720x2", which ParseNumber refuses as a whole.
              std::string t = Trim(v);
              size_t x = t.find_first_of("xX");
              auto w = x == std::string::npos ? std::nullopt : ParseNumber<int>(t.substr(0, x));
              auto h = x == std::string::npos ? std::nullopt : ParseNumber<int>(t.substr(x + 1));
              if (!w || !h || *w < 1 || *h < 1 || *w > 16384 || *h > 16384)
                return "expected a size like 1280x720, got '" + v + "'";
              s.windowWidth = *w;
              s.windowHeight = *h;
              return {};
            }),
      value("frame-time", "S", "Fixed frame time of a headless run, in seconds",
            [](Settings& s, const std::string& v) { return Seconds(s.headlessFrameTime, v); }),
      value("capture-after", "S", "Take a screenshot (as F12 does) after S game seconds, then quit",
            [](Settings& s, const std::string& v) -> std::string {
              auto f = ParseNumber<float>(v);
              // Zero is accepted here, unlike in Seconds.
              if (!f || *f < 0 || *f > 3600) return "expected game seconds 0 to 3600, got '" + v + "'";
              s.captureAfter = *f;
              return {};
            }),
      // A clip is made by one run on purpose, never by every run of a config file.
      Entry{"video",
            "Make a WebM clip of the run (1280x720, 30 frames a second) off screen; implies --headless",
            false, false,
            [](Settings& s, const std::string& v) {
              // This row stands after the headless one, so --video turns headless on even beside
              // --headless=false or a false in the file.
              s.headless = true;
              return AbsolutePath(s.videoFile, v, "file");
            },
            "OUT.webm"},
      // One run plays one replay on purpose, never every run of a config file.
      Entry{"replay", "Play a replay file of a match (in a window, or with --headless to its summary)",
            false, false,
            [](Settings& s, const std::string& v) { return AbsolutePath(s.replayFile, v, "replay file"); },
            "FILE"},
  };
}

// The password is the file's first line without its line break; the text itself is never put
// into a message.
std::string ReadPassword(const fs::path& file, std::string& out) {
  // Binary mode keeps line ends as they are on every platform; a '\r' before the line break is
  // removed by hand below.
  std::ifstream in(file, std::ios::binary);
  if (!in) return file.string() + ": cannot be read";
  std::string line;
  // On an empty file getline fails and leaves line empty, which is reported as no password. Blanks
  // are not trimmed, as they may belong to the password.
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return file.string() + ": holds no password";
  // The limit counts bytes, not characters, and a tab counts as a control character.
  if (line.size() > 256 || HasControl(line)) return file.string() + ": not a usable password";
  out = line;
  return {};
}

// An absolute folder from an XDG variable; relative ones are ignored, as the XDG rules say.
std::optional<fs::path> XdgFolder(const EnvLookup& env, const char* var, const char* homeSub) {
  // Returns the base folder only; callers add "twang" themselves. With /home/ann as HOME and no
  // usable variable, ".config" gives /home/ann/.config.
  if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home) / homeSub;
  return std::nullopt;
}

// ok keeps its default of false, and the settings in the result are plain defaults, so nothing
// half-applied reaches the caller.
LoadedSettings Fail(std::string message) {
  LoadedSettings r;
  r.exitCode = kBadInput;
  r.message = std::move(message);
  return r;
}

// Reads "key = value" lines; '#' starts a comment line. Keys must be settings of the file.
std::string ReadConfig(const fs::path& path, const std::vector<Entry>& entries, Settings& s) {
  // Lines are applied as they are read, so a bad line leaves those before it in s; the caller must
  // drop s when a text comes back. A key given twice keeps its later value.
  std::ifstream in(path);
  if (!in) return path.string() + ": cannot be read";
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Also removes the '\r' of files with Windows line ends.
    std::string t = Trim(line);
    // '#' counts only at the start of a line; later in a line it is part of the value.
    if (t.empty() || t[0] == '#') continue;
    const std::string where = path.string() + ":" + std::to_string(number) + ": ";
    // Only the first '=' separates, so a web address with "?a=b" survives as a value.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return where + "expected key = value, got '" + t + "'";
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    // One surrounding pair of quotes is removed, with no escapes. The size test keeps a lone quote
    // from being taken for a pair. Quotes don't protect blanks at the ends, since the rows trim
    // the value again.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.name == key && e.inConfig; });
    // A setting meant for the command line only, such as "video", gets the same answer as a
    // misspelt one.
    if (it == entries.end()) return where + "unknown setting '" + key + "'";
    if (std::string why = it->apply(s, value); !why.empty()) return where + key + ": " + why;
  }
  return {};
}

// Passes log lines to a stream it doesn't own; the stream must outlive it.
class StreamLog : public Log {
 public:
  explicit StreamLog(std::ostream& out) : out_(out) {}
  void Write(std::string_view line) override { out_ << line << '\n'; }

 private:
  std::ostream& out_;
};

}  // namespace

LoadedSettings LoadSettings(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program name; with argc 0 the list stays empty.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return LoadSettings(args, ProcessEnv());
}

LoadedSettings LoadSettings(const std::vector<std::string>& args, const EnvLookup& env) {
  const std::vector<Entry> entries = Entries();
  CLI::App app("Twang: a two-dimensional archery duel.", "twang");
  app.set_version_flag("--version", std::string("twang ") + TWANG_VERSION_TEXT);
  app.get_formatter()->column_width(28);

  // Raw values first; every entry checks its own, so flags and the file report alike.
  std::map<std::string, std::string> values;
  // CLI11 keeps references to the slots of these maps and fills them during parse. A std::map
  // doesn't move its elements when more are added, so the references stay valid while the loop
  // below inserts names.
  std::map<std::string, bool> flags;
  std::string config;
  CLI::Option* configOpt =
      app.add_option("--config", config, "Config file (default: ~/.config/twang/twang.conf)")
          ->type_name("FILE");
  app.footer(
      "The config file holds the same settings as \"name = value\" lines, one a line, for\n"
      "example \"web-url = http://192.168.1.5:18711\"; lines starting with # are comments.\n"
      "Flags override the file.");
  std::map<std::string, CLI::Option*> options;
  for (const Entry& e : entries) {
    CLI::Option* o =
        e.isFlag ? app.add_flag("--" + e.name, flags[e.name], e.help)
                 : app.add_option("--" + e.name, values[e.name], e.help)->type_name(e.valueName);
    // A repeated option keeps its last value rather than being an error.
    o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    options[e.name] = o;
  }
  configOpt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  try {
    // CLI11's parse on a vector takes the arguments from the back, so it needs them in reverse
    // order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // A request for help isn't a failure: ok stays false so the run stops, but the exit code stays
    // 0.
    LoadedSettings r;
    r.message = app.help();
    while (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
    return r;
  } catch (const CLI::CallForVersion& e) {
    LoadedSettings r;
    r.message = e.what();
    return r;
  } catch (const CLI::ParseError& e) {
    return Fail(std::string(e.what()) + "\nRun with --help for more information.");
  }

  LoadedSettings r;
  Settings& s = r.settings;
  // A config file named on the command line must exist, while a missing one at the default place
  // is simply skipped and leaves configFile empty.
  if (configOpt->count() > 0) {
    std::error_code ec;
    s.configFile = fs::absolute(config, ec);
    if (!fs::exists(s.configFile, ec)) return Fail(config + ": no such config file");
  } else if (auto dir = XdgFolder(env, "XDG_CONFIG_HOME", ".config")) {
    std::error_code ec;
    if (fs::exists(*dir / "twang" / "twang.conf", ec)) s.configFile = *dir / "twang" / "twang.conf";
  }
  // The file has to be applied before the flags, since whichever is applied later wins.
  if (!s.configFile.empty()) {
    if (std::string why = ReadConfig(s.configFile, entries, s); !why.empty()) return Fail(why);
  }

  for (const Entry& e : entries) {
    // Without this, the empty raw text of a flag nobody gave would be applied over the file's
    // value or refused.
    if (options[e.name]->count() == 0) continue;
    // A switch goes back to text so that it passes through the same function as a line of the
    // file.
    std::string why =
        e.isFlag ? e.apply(s, flags[e.name] ? "true" : "false") : e.apply(s, values[e.name]);
    if (!why.empty()) return Fail("--" + e.name + ": " + why);
  }

  // Checked after both sources are merged, so the name may stand in the file and the password file
  // on the command line.
  if (!s.signInName.empty() || !s.passwordFile.empty()) {
    if (s.signInName.empty() || s.passwordFile.empty())
      return Fail("--sign-in and --password-file go together");
    if (std::string why = ReadPassword(s.passwordFile, s.password); !why.empty())
      return Fail("--password-file: " + why);
  }

  // The environment is consulted only when neither source named a folder, so a run with --data-dir
  // works without HOME.
  if (s.dataDir.empty()) {
    auto dir = XdgFolder(env, "XDG_DATA_HOME", ".local/share");
    if (!dir) return Fail("no data folder: HOME is not set; pass --data-dir DIR");
    s.dataDir = *dir / "twang" / "data";
  }
  // The only place that sets ok; every earlier return tells the caller to stop.
  r.ok = true;
  return r;
}

// Relies on dataDir being filled, as LoadSettings does; with an empty one the result would be
// relative to the current directory.
fs::path PrefsPath(const Settings& settings) {
  return settings.dataDir / "prefs.db";
}

void PrintPrefs(const Prefs& prefs, std::ostream& out) {
  for (const auto& [key, value] : prefs.All()) {
    // A new object for each entry, and dump with indent -1 keeps it on one line, so the output can
    // be read line by line.
    Json line;
    line["key"] = key;
    // The session token signs the player in: whoever reads it is that player. Its presence
    // is worth seeing, its text is not.
    if (key == kServicesTokenKey)
      line["value"] = "(hidden)";
    else if (auto* i = std::get_if<long long>(&value))
      line["value"] = *i;
    else
      line["value"] = std::get<std::string>(value);
    // Stored texts need not be valid UTF-8; broken bytes print as U+FFFD instead of throwing.
    out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
}

int RunPrintPrefs(const Settings& settings, std::ostream& out, std::ostream& err) {
  // Declared before the store because the store keeps a reference to it: locals are destroyed in
  // reverse order, so the log goes last.
  StreamLog log(err);
  std::error_code ec;
  const fs::path path = PrefsPath(settings);
  // Separates a missing file, which prints nothing and returns 0, from one that is there but can't
  // be used, which returns 1.
  const bool exists = fs::exists(path, ec);
  auto prefs = SqlitePrefs::Open(path, log, /*readOnly=*/true);
  PrintPrefs(*prefs, out);
  out.flush();
  // A file that is there but could not be read is worth a failing exit code.
  return exists && prefs->FellBackToMemory() ? 1 : 0;
}

}  // namespace twang
