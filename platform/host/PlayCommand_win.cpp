/*
 * Runs the play command: it reads the options, gets a song from a MIDI file or the built-in demo,
 * plays it into one plugin instance and writes the recorded curves as CSV and SVG. Options are
 * collected in a TPlayOptions, where fields left at their defaults mean "not given";
 * ApplyPlayOptions and PlaySong use it later. The exit code is 2 for a bad command line, 1 when
 * the song, the plugin or an output file fails, and 0 otherwise.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/host/Commands.h"
#include "platform/host/Player.h"
#include "util/Strings.h"

namespace {

void PlayUsage() {
  std::printf(
      "usage: velmora play [song.mid] [options]\n"
      "  --attack N          attack parameter 0..256\n"
      "  --release N         release parameter 0..256\n"
      "  --range LOW-HIGH    key range, 0..131 (through the saved state)\n"
      "  --auto-release      \"Note\" returns to the note-off value when no key is held\n"
      "  --note-off V        note-off value 0..1\n"
      "  --ticks-per-beat N  the host's tick rate (default: the file's division)\n"
      "  --out PREFIX        writes PREFIX.csv and PREFIX.svg (default: velmora-play)\n"
      "  --plugin PATH       the plugin library (default: QuorviPlug.dll beside velmora.exe)\n"
      "A note's level is its velocity / 127. Without a file, a built-in demo plays\n"
      "(with attack 150 and release 170 unless given).\n");
}

// Accepts a whole decimal number within Lo..Hi and writes Out only then. "12x" fails because
// parsing stops at the x. An empty text needs its own test, since strtol then stops at the
// terminator just as it does after a good number.
bool ParseInt(const std::string& S, int32_t Lo, int32_t Hi, int32_t& Out) {
  char* end = nullptr;
  long v = std::strtol(S.c_str(), &end, 10);
  if (S.empty() || *end || v < Lo || v > Hi) return false;
  Out = int32_t(v);
  return true;
}

bool WriteFile(const std::string& Path, const std::string& Text) {
  // Binary mode keeps Windows from turning each line feed into a carriage return and line feed.
  std::ofstream f(Path, std::ios::binary);
  f << Text;
  return bool(f);
}

}  // namespace

int CommandPlay(const std::vector<std::string>& Args) {
  TPlayOptions opt;
  std::string song, out = "velmora-play";
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    // Moves i on to the value, so the loop does not see it again as an option. The pointer goes
    // into Args, which stays unchanged here; null means the message is already printed.
    auto value = [&](const char* Name) -> const std::string* {
      if (i + 1 >= Args.size()) {
        std::fprintf(stderr, "velmora play: %s needs a value\n", Name);
        return nullptr;
      }
      return &Args[++i];
    };
    const std::string* v = nullptr;
    if (a == "--help") {
      PlayUsage();
      return 0;
    } else if (a == "--attack" || a == "--release") {
      if (!(v = value(a.c_str()))) return 2;
      if (!ParseInt(*v, 0, 256, a == "--attack" ? opt.Attack : opt.Release)) {
        std::fprintf(stderr, "velmora play: %s wants 0..256, not '%s'\n", a.c_str(), v->c_str());
        return 2;
      }
    } else if (a == "--range") {
      if (!(v = value("--range"))) return 2;
      size_t dash = v->find('-');
      // The split is at the first dash: "48-71" gives 48 and 71, while "-5-10" leaves an empty low
      // part and is refused. Both ends are parsed before they are compared.
      if (dash == std::string::npos || !ParseInt(v->substr(0, dash), 0, 131, opt.RangeLow) ||
          !ParseInt(v->substr(dash + 1), 0, 131, opt.RangeHigh) || opt.RangeHigh < opt.RangeLow) {
        std::fprintf(stderr, "velmora play: --range wants LOW-HIGH within 0..131, not '%s'\n", v->c_str());
        return 2;
      }
    } else if (a == "--auto-release") {
      opt.AutoRelease = 1;
    } else if (a == "--note-off") {
      if (!(v = value("--note-off"))) return 2;
      double d = 0;
      if (!TryStrToFloat(Utf8ToUtf16(*v), d) || d < 0 || d > 1) {
        std::fprintf(stderr, "velmora play: --note-off wants 0..1, not '%s'\n", v->c_str());
        return 2;
      }
      opt.NoteOffValue = float(d);
    } else if (a == "--ticks-per-beat") {
      if (!(v = value("--ticks-per-beat"))) return 2;
      if (!ParseInt(*v, 1, 32767, opt.TicksPerBeat)) {
        std::fprintf(stderr, "velmora play: --ticks-per-beat wants 1..32767, not '%s'\n", v->c_str());
        return 2;
      }
    } else if (a == "--out") {
      if (!(v = value("--out"))) return 2;
      out = *v;
    } else if (a == "--plugin") {
      // The path is only stepped over here; OpenPlugin below receives the whole of Args.
      if (!(v = value("--plugin"))) return 2;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "velmora play: unknown option '%s'\n", a.c_str());
      PlayUsage();
      return 2;
    } else {
      // When several song names are given, the last one counts.
      song = a;
    }
  }

  TMidiSong midi;
  if (song.empty()) {
    midi = DemoSong();
    // Slower smoothing than the plugin's default, so that the glides show.
    if (opt.Attack < 0) opt.Attack = 150;
    // A negative value means the option was not given, so an explicit --release wins over the
    // demo's setting.
    if (opt.Release < 0) opt.Release = 170;
  } else {
    std::ifstream f(song, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "velmora play: cannot open '%s'\n", song.c_str());
      return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    TMidiError error;
    auto parsed = ReadMidiFile(bytes, error);
    if (!parsed) {
      std::fprintf(stderr, "velmora play: %s: %s\n", song.c_str(), error.Describe().c_str());
      return 1;
    }
    midi = std::move(*parsed);
  }

  TVelmoraHost host;
  TPlugObject* plug = OpenPlugin(host, Args, "play");
  if (!plug) return 1;
  std::string error;
  // The options must be in place before the first tick, or the start of the curves would show the
  // plugin's own settings.
  if (!ApplyPlayOptions(host, plug, opt, error)) {
    std::fprintf(stderr, "velmora play: %s\n", error.c_str());
    return 1;
  }
  TPlayRecord record;
  TPlaySummary sum = PlaySong(host, plug, midi, opt, record);
  // The curves are drawn from record alone, so the instance can go before the files are written.
  host.DestroyInstance(plug);

  // Both files are tried even if the first one fails, and the summary marks each failure
  // separately.
  const bool csvOk = WriteFile(out + ".csv", CurvesToCsv(record));
  const bool svgOk = WriteFile(out + ".svg", CurvesToSvg(record));
  // The tick rate is chosen as in PlaySong: the option if it is above zero, else the song's
  // division.
  std::printf("Played %s: %u ticks per beat, %.2f s, %d tempo change(s)\n",
              song.empty() ? "the demo melody" : song.c_str(),
              unsigned(opt.TicksPerBeat > 0 ? opt.TicksPerBeat : midi.TicksPerBeat), record.Duration,
              sum.TempoChanges);
  std::printf("  notes played %d, refused %d (outside the key range)\n", sum.NotesPlayed, sum.NotesRefused);
  std::printf("  %llu ticks; \"Note\" reported %d times, \"Velocity\" %d times\n",
              static_cast<unsigned long long>(sum.Ticks), sum.Reports[0], sum.Reports[1]);
  // Controller values are scaled so that 65536 is 1.0; a final value of 32768 prints as 0.5000.
  std::printf("  final values: Note %.4f, Velocity %.4f; glides %s\n", sum.Final[0] / 65536.0,
              sum.Final[1] / 65536.0, sum.GlidesEnded ? "ended" : "still moving when the tail ran out");
  std::printf("  wrote %s.csv%s and %s.svg%s\n", out.c_str(), csvOk ? "" : " (FAILED)", out.c_str(),
              svgOk ? "" : " (FAILED)");
  return csvOk && svgOk ? 0 : 1;
}
