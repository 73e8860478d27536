#pragma once
#include <cstdint>
#include <vector>

#include "graphics/DIBmp.h"

// Raw pixel access for checks that must not go through the code under test.
uint32_t Raw(TDIB& B, int32_t X, int32_t Y);  // absolute coordinates; 24-bit as 0x00RRGGBB
void SetRaw(TDIB& B, int32_t X, int32_t Y, uint32_t V);
void FillRaw(TDIB& B, uint32_t V);
// A deterministic pattern (seeded), every byte varying.
void FillNoise(TDIB& B, uint32_t Seed);
// Every pixel, absolute, row by row.
std::vector<uint32_t> Snapshot(TDIB& B);
