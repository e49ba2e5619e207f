#pragma once
// The console report of Google Benchmark, with the runs kept so that the
// figures printed after it can compare them.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench
{
	class FigureReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			for (const Run& run : runs)
				if (run.run_type == Run::RT_Iteration) runs_[Key(run)].push_back(run);
			ConsoleReporter::ReportRuns(runs);
		}

		// Processor seconds per iteration of a benchmark, its fastest repetition;
		// none when it did not run. A benchmark on several threads is named
		// "name/threads:n"; its iterations are those of all its threads.
		[[nodiscard]] std::optional<double> CpuSeconds(const std::string& name) const
		{
			std::optional<double> fastest;
			if (const auto found = runs_.find(name); found != runs_.end())
				for (const Run& run : found->second)
					if (run.iterations > 0)
						fastest = std::min(fastest.value_or(1e300), run.cpu_accumulated_time / static_cast<double>(run.iterations));
			return fastest;
		}
		// A counter over the repetitions: the smallest time and game size, else
		// the largest (so that the memory figure errs on the high side).
		[[nodiscard]] std::optional<double> Counter(const std::string& name, const std::string& counter) const
		{
			std::optional<double> picked;
			if (const auto found = runs_.find(name); found != runs_.end()) {
				for (const Run& run : found->second) {
					const auto value = run.counters.find(counter);
					if (value == run.counters.end()) continue;
					const auto number = static_cast<double>(value->second);
					const bool smallest = counter == "cpu_s" || counter == "game_MB";
					picked = !picked ? number : smallest ? std::min(*picked, number) : std::max(*picked, number);
				}
			}
			return picked;
		}

	private:
		static std::string Key(const Run& run)
		{
			return run.run_name.threads.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + run.run_name.threads;
		}

		std::map<std::string, std::vector<Run>> runs_;
	};
}
