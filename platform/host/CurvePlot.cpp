/*
 * Renders a recorded play run as text, either CSV rows or a self-contained SVG plot. Both
 * renderings format their numbers through one helper and take output names from one table. The
 * plot maps time and value to pixels with two small functions, then appends grid, axis labels,
 * note markers and curves in that order, so later elements paint over earlier ones.
 */
#include "platform/host/CurvePlot.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

std::string Num(double V, int Decimals) {
  char buf[64];
  // to_chars ignores the locale, so the decimal sign stays a dot and can't be confused with the
  // commas separating CSV fields and SVG coordinates. It writes no terminating zero, hence the
  // string is built from the end pointer.
  auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, Decimals);
  return std::string(buf, r.ptr);
}

const char* const OutputNames[2] = {"Note", "Velocity"};
const char* const OutputColours[2] = {"#2a7fd4", "#e0762b"};

}  // namespace

std::string NoteName(int32_t Key) {
  static const char* const Names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Shifting by 100 octaves keeps the remainder and division non-negative for keys down to -1200.
  // Key 60 gives 1260, so index 0 and 105 - 100, which is C5; key -1 gives 1199, which is B-1.
  const int32_t k = Key + 1200;
  return std::string(Names[k % 12]) + std::to_string(k / 12 - 100);
}

std::string CurvesToCsv(const TPlayRecord& R) {
  std::string out = "time_s,output,value\n";
  for (const TCurvePoint& p : R.Points) {
    out += Num(p.Time, 6);
    out += ',';
    // Masking with 1 keeps the index inside the two-entry name table.
    out += OutputNames[p.Output & 1];
    out += ',';
    out += std::to_string(p.Value);
    out += '\n';
  }
  return out;
}

std::string CurvesToSvg(const TPlayRecord& R, int32_t Width, int32_t Height) {
  const double left = 60, right = 20, top = 44, bottom = 50;
  const double plotW = Width - left - right, plotH = Height - top - bottom;
  // The lower bound keeps x() from dividing by zero when the run has no length.
  const double duration = std::max(R.Duration, 1e-3);
  auto x = [&](double t) { return left + t / duration * plotW; };
  // SVG's y axis points down, so the value is inverted. At the default height plotH is 326: value
  // 0 lands at 370, 32768 at 207 and 65536 at 44.
  auto y = [&](double v) { return top + (1.0 - v / 65536.0) * plotH; };

  std::string s;
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Width) + "\" height=\"" +
       std::to_string(Height) + "\" viewBox=\"0 0 " + std::to_string(Width) + " " + std::to_string(Height) + "\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#1e1e22\"/>\n";
  s += "<g font-family=\"sans-serif\" font-size=\"11\" fill=\"#c8c8c8\">\n";
  for (int i = 0; i <= 4; ++i) {
    const double v = i / 4.0;
    s += "<line x1=\"" + Num(left, 1) + "\" x2=\"" + Num(left + plotW, 1) + "\" y1=\"" + Num(y(v * 65536), 1) +
         "\" y2=\"" + Num(y(v * 65536), 1) + "\" stroke=\"#3a3a40\"/>\n";
    s += "<text x=\"" + Num(left - 8, 1) + "\" y=\"" + Num(y(v * 65536) + 4, 1) + "\" text-anchor=\"end\">" +
         Num(v, 2) + "</text>\n";
  }
  const int ticks = 10;
  for (int i = 0; i <= ticks; ++i) {
    const double t = duration * i / ticks;
    s += "<text x=\"" + Num(x(t), 1) + "\" y=\"" + Num(top + plotH + 16, 1) + "\" text-anchor=\"middle\">" +
         Num(t, 2) + "</text>\n";
  }
  s += "<text x=\"" + Num(left + plotW / 2, 1) + "\" y=\"" + Num(Height - 8.0, 1) +
       "\" text-anchor=\"middle\">time (s)</text>\n";
  // Note markers: a tick at each note-on, red when the plugin refused it.
  double lastLabelX = -1e9;
  // Each label is compared with the one before it, so a run of notes less than 18 pixels apart
  // keeps climbing by 9 pixels a step. The third label of such a run has stack 2 and sits at y =
  // 44 - 6 - 18 = 20.
  int stack = 0;
  for (const TNoteMark& n : R.Notes) {
    if (!n.On) continue;
    const char* colour = n.Refused ? "#d04040" : "#5cb85c";
    // Labels of notes that start together stack upwards instead of overlapping.
    stack = x(n.Time) - lastLabelX < 18 ? stack + 1 : 0;
    lastLabelX = x(n.Time);
    s += "<line x1=\"" + Num(x(n.Time), 1) + "\" x2=\"" + Num(x(n.Time), 1) + "\" y1=\"" + Num(top, 1) +
         "\" y2=\"" + Num(top + plotH, 1) + "\" stroke=\"" + colour + "\" stroke-opacity=\"0.35\"/>\n";
    s += "<text x=\"" + Num(x(n.Time) + 2, 1) + "\" y=\"" + Num(top - 6 - stack * 9.0, 1) + "\" fill=\"" + colour +
         "\" font-size=\"9\">" + NoteName(n.Note) + "</text>\n";
  }
  // Each output as a step curve: a value holds until the next report.
  for (int out = 0; out < 2; ++out) {
    std::string pts;
    double lastY = -1;
    for (const TCurvePoint& p : R.Points) {
      if (p.Output != out) continue;
      const double px = x(p.Time), py = y(p.Value);
      // Repeating the previous height at the new time draws the flat part before the jump. lastY
      // starts at -1, below any plotted height for values in range, to mark that no point has come
      // yet.
      if (lastY >= 0) pts += Num(px, 2) + "," + Num(lastY, 2) + " ";
      pts += Num(px, 2) + "," + Num(py, 2) + " ";
      lastY = py;
    }
    // Holds the last value to the right edge. With the default size, 0 at the start and 32768
    // halfway give 60,370 then 520,370 then 520,207 and finally 980,207.
    if (lastY >= 0) pts += Num(x(duration), 2) + "," + Num(lastY, 2);
    s += "<polyline fill=\"none\" stroke=\"" + std::string(OutputColours[out]) + "\" stroke-width=\"1.6\" points=\"" +
         pts + "\"/>\n";
    s += "<text x=\"" + Num(left + 10 + out * 90, 1) + "\" y=\"" + Num(top + 14, 1) + "\" fill=\"" +
         OutputColours[out] + "\">" + OutputNames[out] + "</text>\n";
  }
  s += "</g>\n</svg>\n";
  return s;
}
