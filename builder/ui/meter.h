// The progress meter: the window class "Meter", a bar filled from the left
// with the per cent done written across it. Its range and position are
// 16-bit values kept in the window's own data; a new meter has range 100
// and position 50.
#pragma once

#include <windows.h>

extern const char kMeterClass[];

// Messages to a meter. Setting repaints at once and answers 0; getting
// answers the value.
constexpr UINT kMeterSetRange = 1024;     // wparam: the range
constexpr UINT kMeterGetRange = 1025;
constexpr UINT kMeterSetPosition = 1026;  // wparam: the position
constexpr UINT kMeterGetPosition = 1027;

// Registers the class once, at start.
void register_meter_class();
