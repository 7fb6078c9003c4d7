// Shared by every benchmark: how busy the machine was, and the minimum and the
// median of several timed runs. A shared machine makes single runs noisy; the
// minimum is the figure least disturbed by other work, the median the typical
// one, and the load average says how far to trust either.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// "load 1.23 0.98 0.75 on 8 cores" (the 1, 5 and 15 minute averages).
inline std::string load_text() {
  double l[3] = {0, 0, 0};
  const int n = ::getloadavg(l, 3);
  char buf[96];
  if (n < 3)
    std::snprintf(buf, sizeof buf, "load unknown on %u cores", std::thread::hardware_concurrency());
  else
    std::snprintf(buf, sizeof buf, "load %.2f %.2f %.2f on %u cores", l[0], l[1], l[2],
                  std::thread::hardware_concurrency());
  return buf;
}

inline void print_load(const char* tag) { std::printf("[%s] %s\n", tag, load_text().c_str()); }

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Minimum and median of the runs' figures.
struct Spread {
  double min = 0;
  double median = 0;
  std::size_t runs = 0;
};

inline Spread spread(const std::vector<double>& v) {
  Spread s;
  s.runs = v.size();
  if (v.empty()) return s;
  s.min = *std::min_element(v.begin(), v.end());
  s.median = median(v);
  return s;
}

template <class F>
double ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// `runs` timed calls of f, in milliseconds.
template <class F>
Spread time_runs(int runs, F&& f) {
  std::vector<double> v;
  for (int r = 0; r < runs; ++r) v.push_back(ms(f));
  return spread(v);
}

// Wall time of a child process run through the shell, in milliseconds; -1 when
// it fails. The parent's processor time says nothing about the child's work.
inline double child_wall_ms(const std::string& cmd) {
  int rc = 0;
  const double t = ms([&] { rc = std::system(cmd.c_str()); });
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0 ? t : -1.0;
}

// "12.3 ms (median 13.1, 5 runs)".
inline std::string ms_text(const Spread& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.1f ms (median %.1f, %zu runs)", s.min, s.median, s.runs);
  return buf;
}

}  // namespace bench
