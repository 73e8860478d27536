#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a play run records, and its two renderings: CSV rows and an SVG plot of
// both output curves with the notes marked.

struct TCurvePoint {
  double Time;   // seconds
  int32_t Output;  // 0 "Note", 1 "Velocity"
  int32_t Value;   // 0..65536
};

struct TNoteMark {
  double Time;
  int32_t Note;
  bool On;
  bool Refused;
};

struct TPlayRecord {
  std::vector<TCurvePoint> Points;
  std::vector<TNoteMark> Notes;
  double Duration = 0;
  int32_t RangeLow = 0, RangeHigh = 0;
};

std::string CurvesToCsv(const TPlayRecord& Record);
std::string CurvesToSvg(const TPlayRecord& Record, int32_t Width = 1000, int32_t Height = 420);
// Note names as the system spells them: key 60 is C5.
std::string NoteName(int32_t Key);
