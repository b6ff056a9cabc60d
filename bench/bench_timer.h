// Shared timing for the benchmark programs: best of several runs, so that a
// disturbance on a busy machine does not count against either side.
// The methods' benchmark also builds natively (bench/native), hence the
// second clock.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include <stdio.h>

inline double bench_seconds() {
#if defined(_WIN32)
  LARGE_INTEGER freq, now;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(freq.QuadPart);
#else
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
#endif
}

// Runs fn `runs` times and returns the best time in seconds.
template <typename Fn>
double bench_best_of(int runs, Fn fn) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    double start = bench_seconds();
    fn();
    double t = bench_seconds() - start;
    if (t < best)
      best = t;
  }
  return best;
}

// One line per figure: name, ours, peer's, ratio (>1 means we are faster).
inline void bench_report(const char* name, const char* unit, double ours, double peer) {
  printf("%-28s ours %10.1f %s   peer %10.1f %s   ratio %.2f\n", name, ours, unit, peer, unit,
         ours / peer);
}
