// A console reporter that also keeps each benchmark's figures for the table
// of ratios a benchmark prints at the end of its run: the times per
// iteration and the counters of its run, or with repetitions of the median
// of its runs (never the mean, deviation or spread). Benchmarks are named
// by function and arguments, without the minimum time or other options.
// Processor time is what counts for our side (the machine may be shared);
// a benchmark that times itself (a peer program run as a whole) counts
// the time it reported.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class RunFigures : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> realTime, cpuTime;                // per iteration, in the run's unit
  std::map<std::string, std::map<std::string, double>> counters;  // by benchmark, then counter
  std::set<std::string> manual;                                   // benchmarks that time themselves

  // Whether [name] ran, and the time per iteration that counts for it.
  bool Has(const std::string& name) const { return cpuTime.count(name) != 0; }
  double Time(const std::string& name) const {
    return manual.count(name) ? realTime.at(name) : cpuTime.at(name);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median) {
        medians_.insert(name);
      } else if (r.run_type != Run::RT_Iteration || medians_.count(name)) {
        continue;
      }
      if (!r.run_name.time_type.empty()) manual.insert(name);
      realTime[name] = r.GetAdjustedRealTime();
      cpuTime[name] = r.GetAdjustedCPUTime();
      auto& c = counters[name];
      for (const auto& [key, counter] : r.counters) c[key] = counter.value;
    }
  }

 private:
  std::set<std::string> medians_;
};
