// Benchmarks of the config-file language and of the whole data-load run on
// generated games, against a reference (the std::regex extractors, every
// filter prepared once per instruction, every form scanned) and a floor (the
// same files read and lines parsed with no form to scan, plus the time of the
// same patches). Prints the figures at the end.
#include <malloc.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "figure_reporter.h"
#include "gamedata.h"
#include "generator.h"
#include "main/plugin.h"
#include "platform/game.h"
#include "platform/services.h"
#include "RE/Armor.h"
#include "RE/GameForm.h"
#include "reference/extractors_reference.h"
#include "utility/seams.h"

namespace fs = std::filesystem;

namespace
{
	// ---- the baseline ----------------------------------------------------------

	template <reference::Compile C>
	struct ReferenceExtractors
	{
		static void Single(const LineIndex& line, const KeyPattern& key, std::string& out)
		{
			reference::ExtractSingleValue(std::string(line.line()), key.pattern(), out, C);
		}
		static void List(const LineIndex& line, const KeyPattern& key, ValueList& out)
		{
			reference::ExtractValueList(std::string(line.line()), key.pattern(), out, C);
		}
		static void ListReplacing(const LineIndex& line, const KeyPattern& key, ValueList& out)
		{
			reference::ExtractValueListReplacing(std::string(line.line()), key.pattern(), out, C);
		}
		static void Tuples(const LineIndex& line, const KeyPattern& key, TupleList& out)
		{
			reference::ExtractTupleList(std::string(line.line()), key.pattern(), out, C);
		}
		static void RangedInts(const LineIndex& line, const KeyPattern& key, ValueList& names, std::vector<std::int32_t>& minima,
			std::vector<std::int32_t>& maxima)
		{
			reference::ExtractRangedIntList(std::string(line.line()), key.pattern(), names, minima, maxima, C);
		}
		static void RangedFloats(const LineIndex& line, const KeyPattern& key, ValueList& names, std::vector<float>& minima,
			std::vector<float>& maxima)
		{
			reference::ExtractRangedFloatList(std::string(line.line()), key.pattern(), names, minima, maxima, C);
		}
		static constexpr ExtractorSet kSet{ Single, List, ListReplacing, Tuples, RangedInts, RangedFloats, nullptr };
	};

	enum class Mode
	{
		Own,        // the system as it ships
		Reference,  // std::regex extractors, filters prepared once per instruction, every form scanned
		PerForm,    // the earlier baseline: that, with every filter prepared again for each form
		Bare,       // the system on the game without the patchers' own forms
		Patches     // the system, summing the time its patches take
	};

	const char* ModeName(Mode mode)
	{
		switch (mode) {
		case Mode::Own: return "own";
		case Mode::Reference: return "reference";
		case Mode::PerForm: return "per-form";
		case Mode::Bare: return "bare";
		case Mode::Patches: return "patches";
		}
		return "";
	}

	// The processor time of the thread, for timing each patch. On this machine
	// the call goes into the kernel and costs more than some patches: the time
	// an empty interval measures is taken off each (the patches are counted by
	// the calls, two a patch).
	std::size_t g_clockCalls = 0;
	double g_emptyInterval = 0;

	double ThreadSeconds() noexcept
	{
		++g_clockCalls;
		timespec now{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
	}

	// The fastest of several means over many empty intervals.
	void MeasureEmptyInterval()
	{
		constexpr int kIntervals = 20'000;
		double fastest = 0;
		for (int round = 0; round < 5; ++round) {
			double sum = 0;
			for (int i = 0; i < kIntervals; ++i) {
				const double start = ThreadSeconds();
				sum += ThreadSeconds() - start;
			}
			fastest = round == 0 ? sum / kIntervals : std::min(fastest, sum / kIntervals);
		}
		g_emptyInterval = fastest;
	}

	// The time of the patches of the run that just ended, without the clock's own.
	double PatchSecondsOfRun() { return std::max(0.0, selection::PatchSeconds() - static_cast<double>(g_clockCalls / 2) * g_emptyInterval); }

	// Installs what the mode runs with for the lifetime of the object.
	class ModeScope
	{
	public:
		explicit ModeScope(Mode mode)
		{
			if (mode == Mode::Reference || mode == Mode::PerForm) {
				SetInstructionExtractors(&ReferenceExtractors<reference::Compile::Once>::kSet);
				selection::SetBaseline(mode == Mode::Reference ? selection::Baseline::FullScan : selection::Baseline::PreparePerForm);
			}
			if (mode == Mode::Patches) {
				g_clockCalls = 0;
				selection::SetPatchClock(ThreadSeconds);
			}
		}
		~ModeScope()
		{
			SetInstructionExtractors(nullptr);
			selection::SetBaseline(selection::Baseline::Off);
			selection::SetPatchClock(nullptr);
		}
		ModeScope(const ModeScope&) = delete;
		ModeScope& operator=(const ModeScope&) = delete;
	};

	// ---- memory --------------------------------------------------------------

	std::size_t StatusKilobytes(const char* field)
	{
		std::ifstream in("/proc/self/status");
		const std::size_t length = std::strlen(field);
		for (std::string line; std::getline(in, line);)
			if (line.compare(0, length, field) == 0) return std::stoul(line.substr(length + 1));
		return 0;
	}

	double ResidentMB() { return static_cast<double>(StatusKilobytes("VmRSS")) / 1024.0; }
	double PeakResidentMB() { return static_cast<double>(StatusKilobytes("VmHWM")) / 1024.0; }

	// Bytes the allocator has handed out and not taken back, over all arenas.
	double HeapInUseMB()
	{
		const struct mallinfo2 info = mallinfo2();
		return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
	}

	// Starts the peak resident size again from the current one.
	bool ResetPeakResident()
	{
		std::ofstream out("/proc/self/clear_refs");
		out << "5";
		out.flush();
		return static_cast<bool>(out);
	}

	// ---- games ----------------------------------------------------------------

	struct Game
	{
		benchgen::Preset preset;
		fs::path folder;
		benchgen::Manifest manifest;
	};

	fs::path g_gamesRoot;
	fs::path g_documents;
	std::map<std::string, Game> g_games;

	const Game& GameOf(const std::string& preset) { return g_games.at(preset); }

	// Runs `work` on a thread of its own: the game's forms then live in that
	// thread's allocator arena, apart from what the run allocates.
	void OnOwnThread(const std::function<void()>& work)
	{
		std::exception_ptr failure;
		std::thread thread([&] {
			try {
				work();
			} catch (...) {
				failure = std::current_exception();
			}
		});
		thread.join();
		if (failure) std::rethrow_exception(failure);
	}

	struct Loaded
	{
		double gameHeapMB = 0;
		double gameResidentMB = 0;
		double residentBeforeRunMB = 0;
	};

	// A fresh process state and the game built from its game-data file.
	Loaded LoadGame(const Game& game, Mode mode, bool log)
	{
		ResetPluginState();
		platform::ResetGame();
		// One seed for every run, so that runs that draw random values compare.
		platform::SetRandomSource([] { return 20240611U; });
		malloc_trim(0);
		Loaded loaded;
		const double heapBefore = HeapInUseMB();
		const double residentBefore = ResidentMB();
		benchgen::WriteSettings(game.folder, log);
		platform::SetGameFolder(game.folder);
		fs::remove_all(g_documents);
		fs::create_directories(g_documents);
		platform::SetDocumentsFolder(g_documents);
		const fs::path file = game.folder / (mode == Mode::Bare ? "gamedata-bare.json" : "gamedata.json");
		OnOwnThread([&] { gamedata::LoadFile(file); });
		malloc_trim(0);
		loaded.gameHeapMB = HeapInUseMB() - heapBefore;
		loaded.gameResidentMB = ResidentMB() - residentBefore;
		loaded.residentBeforeRunMB = ResidentMB();
		return loaded;
	}

	// With TARNWICK_PERF_CTL naming the control pipe of `perf record
	// --control fifo:...`, the profiler records only the data-load runs.
	void Profiler(const char* command)
	{
		static const char* const pipe = std::getenv("TARNWICK_PERF_CTL");
		if (!pipe) return;
		std::ofstream control(pipe);
		control << command << '\n';
	}

	// The data-load run; `flushEveryLine` false leaves out the log's flush of
	// every line (the same lines are written), to show what that flush costs.
	void DataLoadRun(bool flushEveryLine = true)
	{
		Profiler("enable");
		SKSE::LoadInterface load;
		if (!PluginLoad(&load)) throw std::runtime_error("the plugin refused to load");
		if (!flushEveryLine) spdlog::default_logger()->flush_on(spdlog::level::off);
		platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
		platform::skse::RunPendingTasks();
		Profiler("disable");
	}

	// Seconds of processor time the process has used.
	double ProcessSeconds()
	{
		timespec now{};
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
		return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
	}

	void BM_Run(benchmark::State& state, const std::string& preset, Mode mode, bool log, bool flushEveryLine)
	{
		const Game& game = GameOf(preset);
		double gameHeap = 0;
		double gameResident = 0;
		double runPeak = 0;
		bool peakMeasured = true;
		double fastest = 0;
		double patches = 0;
		for (auto _ : state) {
			state.PauseTiming();
			const Loaded loaded = LoadGame(game, mode, log);
			gameHeap = loaded.gameHeapMB;
			gameResident = loaded.gameResidentMB;
			peakMeasured = ResetPeakResident() && peakMeasured;
			{
				const ModeScope scope(mode);
				state.ResumeTiming();
				const double start = ProcessSeconds();
				DataLoadRun(flushEveryLine);
				const double seconds = ProcessSeconds() - start;
				state.PauseTiming();
				fastest = fastest == 0 ? seconds : std::min(fastest, seconds);
				if (mode == Mode::Patches) patches = patches == 0 ? PatchSecondsOfRun() : std::min(patches, PatchSecondsOfRun());
			}
			runPeak = std::max(runPeak, PeakResidentMB() - loaded.residentBeforeRunMB);
			spdlog::default_logger()->flush();
			state.ResumeTiming();
		}
		state.counters["cpu_s"] = fastest;
		if (mode == Mode::Patches) state.counters["patch_s"] = patches;
		state.counters["lines"] = static_cast<double>(game.manifest.lines);
		state.counters["forms"] = static_cast<double>(game.manifest.forms);
		state.counters["scanned"] = static_cast<double>(mode == Mode::Bare ? 0 : game.manifest.scannedForms);
		state.counters["game_MB"] = gameHeap;
		state.counters["game_rss_MB"] = gameResident;
		if (peakMeasured) state.counters["run_peak_MB"] = runPeak;
		std::error_code ec;
		std::uintmax_t logBytes = 0;
		std::size_t logLines = 0;
		for (const auto& entry : fs::recursive_directory_iterator(g_documents, ec)) {
			if (!entry.is_regular_file(ec)) continue;
			logBytes += entry.file_size(ec);
			std::ifstream in(entry.path(), std::ios::binary);
			logLines += static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
		}
		state.counters["log_MB"] = static_cast<double>(logBytes) / (1024.0 * 1024.0);
		state.counters["log_lines"] = static_cast<double>(logLines);
	}

	// ---- clause extraction -----------------------------------------------------

	// The instruction lines of a patcher's folder, as the walk reads them.
	std::vector<std::string> ReadLines(const fs::path& folder)
	{
		std::vector<fs::path> files;
		for (const auto& entry : fs::recursive_directory_iterator(folder))
			if (entry.is_regular_file() && entry.path().filename().string().find(".ini") != std::string::npos) files.push_back(entry.path());
		std::sort(files.begin(), files.end());
		std::vector<std::string> lines;
		for (const fs::path& file : files) {
			std::ifstream in(file, std::ios::binary);
			for (std::string line; std::getline(in, line);) {
				if (!line.empty() && line.back() == '\r') line.pop_back();
				if (!line.empty() && line.front() != ';') lines.push_back(line);
			}
		}
		return lines;
	}

	enum class Extractors
	{
		Own,
		Reference,
		ReferencePerCall  // the reference compiling its pattern on every call
	};

	// Writes over more memory than the processor's caches hold, so that what
	// runs next finds none of its data there.
	void EvictCaches()
	{
		static std::vector<unsigned char> buffer(64U << 20);
		static unsigned char value = 0;
		++value;
		for (std::size_t at = 0; at < buffer.size(); at += 64) buffer[at] = value;
		benchmark::DoNotOptimize(buffer.data());
	}

	// Each iteration parses every line twice, the first time after the caches
	// were emptied (cold), then again at once (warm); both sides alike.
	void BM_Parse(benchmark::State& state, const benchgen::PatcherRow& record, std::vector<std::string> lines, Extractors extractors)
	{
		const ExtractorSet* set = nullptr;
		if (extractors == Extractors::Reference) set = &ReferenceExtractors<reference::Compile::Once>::kSet;
		if (extractors == Extractors::ReferencePerCall) set = &ReferenceExtractors<reference::Compile::EveryCall>::kSet;
		SetInstructionExtractors(set);
		double cold = 0;
		double warm = 0;
		for (auto _ : state) {
			EvictCaches();
			const double start = ProcessSeconds();
			for (const std::string& line : lines) record.parse(line);
			const double middle = ProcessSeconds();
			for (const std::string& line : lines) record.parse(line);
			const double end = ProcessSeconds();
			cold = cold == 0 ? middle - start : std::min(cold, middle - start);
			warm = warm == 0 ? end - middle : std::min(warm, end - middle);
		}
		SetInstructionExtractors(nullptr);
		state.counters["cold_s"] = cold;
		state.counters["warm_s"] = warm;
		state.counters["lines"] = static_cast<double>(lines.size());
	}

	// ---- reading and extracting, measured apart ----------------------------------

	// What the floor's read-and-parse part cannot go below: every config file
	// of the game read whole (std::ifstream), then every instruction line
	// split off and parsed by its patcher's line parser. No walk through the
	// platform, no identifier resolved, no log line.
	void BM_ReadAndExtract(benchmark::State& state, const std::string& preset)
	{
		const fs::path root = GameOf(preset).folder / "Data" / "SKSE" / "Plugins" / "Tarnwick";
		std::vector<std::pair<const benchgen::PatcherRow*, std::vector<fs::path>>> files;
		for (const benchgen::PatcherRow& record : benchgen::PatcherRows()) {
			files.emplace_back(&record, std::vector<fs::path>{});
			for (const auto& entry : fs::recursive_directory_iterator(root / record.folder))
				if (entry.is_regular_file() && entry.path().filename().string().find(".ini") != std::string::npos)
					files.back().second.push_back(entry.path());
		}
		double read = 0;
		double extract = 0;
		std::size_t lines = 0;
		for (auto _ : state) {
			const double start = ProcessSeconds();
			std::vector<std::pair<const benchgen::PatcherRow*, std::string>> texts;
			for (const auto& [record, paths] : files) {
				for (const fs::path& path : paths) {
					std::ifstream in(path, std::ios::binary);
					texts.emplace_back(record, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
				}
			}
			const double middle = ProcessSeconds();
			lines = 0;
			for (const auto& [record, text] : texts) {
				std::size_t at = 0;
				while (at < text.size()) {
					std::size_t end = text.find('\n', at);
					if (end == std::string::npos) end = text.size();
					std::string line = text.substr(at, end - at);
					at = end + 1;
					if (!line.empty() && line.back() == '\r') line.pop_back();
					if (line.empty() || line.front() == ';') continue;
					record->parse(line);
					++lines;
				}
			}
			const double end = ProcessSeconds();
			read = read == 0 ? middle - start : std::min(read, middle - start);
			extract = extract == 0 ? end - middle : std::min(extract, end - middle);
		}
		state.counters["read_s"] = read;
		state.counters["extract_s"] = extract;
		state.counters["lines"] = static_cast<double>(lines);
	}

	std::string ReadAndExtractName(const std::string& preset) { return fmt::format("ReadAndExtract/{}", preset); }

	// ---- a direct list of n forms ------------------------------------------------

	// The largest game with one config file of one armour line whose direct
	// list names n forms (the game's armour over and over) and one change.
	fs::path g_directFolder;
	const std::vector<std::size_t> kDirectSizes{ 10'000, 100'000, 1'000'000 };

	std::string DirectLine(std::size_t entries)
	{
		std::vector<std::string> ids;
		if (auto* registry = RE::FormRegistryInstance()) {
			for (const RE::GameForm* form : RE::FormRegistryFormsOfType(*registry, RE::TESObjectARMO::kType)) {
				const RE::PluginFile* file = form ? RE::FormSourceFile(form, 0) : nullptr;
				if (!file) continue;
				ids.push_back(fmt::format("{}|{:X}", file->fileName, form->formID & (file->IsLight() ? 0xFFFU : 0xFFFFFFU)));
			}
		}
		if (ids.empty()) throw std::runtime_error("the game holds no armour");
		std::string line = "filterByArmors=";
		for (std::size_t n = 0; n < entries; ++n) {
			if (n) line += ',';
			line += ids[n % ids.size()];
		}
		return line + ":value=7";
	}

	void BM_DirectList(benchmark::State& state, const std::string& preset, std::size_t entries)
	{
		const Game game{ GameOf(preset).preset, g_directFolder, GameOf(preset).manifest };
		const fs::path file = g_directFolder / "Data" / "SKSE" / "Plugins" / "Tarnwick" / "armor" / "direct.ini";
		double fastest = 0;
		for (auto _ : state) {
			state.PauseTiming();
			LoadGame(game, Mode::Own, false);
			fs::create_directories(file.parent_path());
			std::ofstream(file, std::ios::binary | std::ios::trunc) << DirectLine(entries) << '\n';
			state.ResumeTiming();
			const double start = ProcessSeconds();
			DataLoadRun();
			const double seconds = ProcessSeconds() - start;
			fastest = fastest == 0 ? seconds : std::min(fastest, seconds);
		}
		state.counters["cpu_s"] = fastest;
		state.counters["entries"] = static_cast<double>(entries);
	}

	// ---- results: the same forms and log lines with and without the baseline ----

	struct Outcome
	{
		std::string forms;
		std::vector<std::string> log;
	};

	Outcome RunForOutcome(const Game& game, Mode mode)
	{
		LoadGame(game, mode, true);
		{
			const ModeScope scope(mode);
			DataLoadRun();
		}
		spdlog::default_logger()->flush();
		Outcome outcome;
		outcome.forms = gamedata::Dump().dump();
		for (const auto& entry : fs::recursive_directory_iterator(g_documents)) {
			if (!entry.is_regular_file()) continue;
			std::ifstream in(entry.path());
			for (std::string line; std::getline(in, line);) {
				// Without the time of day and the measured durations.
				const auto message = line.find("] ", line.find("]["));
				if (line.find("finished in") == std::string::npos) outcome.log.push_back(line.substr(message == std::string::npos ? 0 : message));
			}
		}
		return outcome;
	}

	std::vector<std::string> g_sameResults;

	// The run leaves the same forms and writes the same log lines as the other mode.
	void CheckSameResults(const std::string& preset, Mode against)
	{
		const Game& game = GameOf(preset);
		const Outcome own = RunForOutcome(game, Mode::Own);
		const Outcome other = RunForOutcome(game, against);
		const bool sameForms = own.forms == other.forms;
		const bool sameLog = own.log == other.log;
		g_sameResults.push_back(fmt::format("{} game, own and {}, iEnablelog 1: forms after the run {}, log lines ({}) {}", preset,
			ModeName(against), sameForms ? "identical" : "DIFFER", own.log.size(), sameLog ? "identical" : "DIFFER"));
	}

	// ---- figures -----------------------------------------------------------------

	using bench::FigureReporter;

	const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

	std::string RunName(const std::string& preset, Mode mode, bool log, bool flushEveryLine = true)
	{
		return fmt::format("Run/{}/{}/iEnablelog:{}{}", preset, ModeName(mode), log ? 1 : 0, flushEveryLine ? "" : "/unflushed");
	}

	std::string ParseName(const std::string& record, Extractors extractors)
	{
		const char* kind = extractors == Extractors::Own ? "own" : extractors == Extractors::Reference ? "reference" : "reference-per-call";
		return fmt::format("Parse/{}/{}", record, kind);
	}

	// The processor time of the fastest iteration of a data-load run.
	std::optional<double> RunSeconds(const FigureReporter& r, const std::string& preset, Mode mode, bool log, bool flushEveryLine = true)
	{
		return r.Counter(RunName(preset, mode, log, flushEveryLine), "cpu_s");
	}

	std::string DirectName(std::size_t entries) { return fmt::format("DirectList/{}", entries); }

	// Each size's cost per unit as a multiple of the largest size's; linear or
	// better when no size costs less per unit than the largest (within a tenth).
	void PrintGrowth(const std::vector<std::pair<std::string, double>>& perUnit, const char* unit)
	{
		if (perUnit.size() < 2) return;
		const double largest = perUnit.back().second;
		bool linear = true;
		std::printf("  cost per %s against the largest size's:", unit);
		for (const auto& [name, cost] : perUnit) {
			std::printf(" %s %.2f", name.c_str(), cost / largest);
			linear = linear && cost / largest >= 1 / 1.10;
		}
		std::printf(" [each >= 0.91: linear or better] %s\n", Verdict(linear));
	}

	// The size the reference runs on: the largest but huge, where the reference
	// would take many minutes a run (the largest when only huge is chosen).
	std::string ComparedPreset(const std::vector<std::string>& presets)
	{
		for (auto it = presets.rbegin(); it != presets.rend(); ++it)
			if (*it != "huge") return *it;
		return presets.back();
	}

	// The sizes whose whole run, floor and reference are printed: the compared
	// size and the largest.
	std::vector<std::string> WholeRunPresets(const std::vector<std::string>& presets)
	{
		std::vector<std::string> sizes{ ComparedPreset(presets) };
		if (presets.back() != sizes.front()) sizes.push_back(presets.back());
		return sizes;
	}

	void PrintFigures(const FigureReporter& r, const std::vector<std::string>& presets)
	{
		std::printf("\n==== Figures (processor time; targets in brackets) ====\n\n");
		std::printf("Clause extraction of whole instruction lines, per line (all lines of the %s game; each side the fastest of the\n"
					"same repetitions, interleaved; cold: the first pass after the caches were emptied, warm: the pass right after it):\n",
			ComparedPreset(presets).c_str());
		for (const benchgen::PatcherRow& record : benchgen::PatcherRows()) {
			const std::string own = ParseName(record.name, Extractors::Own);
			const std::string ref = ParseName(record.name, Extractors::Reference);
			const auto lines = r.Counter(own, "lines");
			if (!lines) continue;
			std::printf("  %-8s", record.name);
			for (const char* pass : { "cold", "warm" }) {
				const std::string counter = fmt::format("{}_s", pass);
				const auto ownSeconds = r.Counter(own, counter);
				const auto refSeconds = r.Counter(ref, counter);
				if (!ownSeconds) continue;
				const double ownLine = *ownSeconds / *lines * 1e6;
				std::printf(" %s: own %.2f us", pass, ownLine);
				if (refSeconds) {
					const double refLine = *refSeconds / *lines * 1e6;
					std::printf(", std::regex %.0f us = %.0fx [>= 100x] %s;", refLine, refLine / ownLine, Verdict(refLine / ownLine >= 100));
				}
			}
			const auto perCall = r.Counter(ParseName(record.name, Extractors::ReferencePerCall), "cold_s");
			const auto perCallLines = r.Counter(ParseName(record.name, Extractors::ReferencePerCall), "lines");
			if (perCall && perCallLines) std::printf(" (std::regex compiled per call %.0f us)", *perCall / *perCallLines * 1e6);
			std::printf("\n");
		}
		for (const std::string& same : g_sameResults) std::printf("  results of the whole run, %s\n", same.c_str());

		for (const std::string& size : WholeRunPresets(presets)) {
			const Game& game = GameOf(size);
			std::printf("\nWhole data-load run, %s game (%zu forms, %zu of the patchers' own types; %zu lines in %zu files), the fastest of\n"
						"the same number of interleaved runs on each side:\n",
				size.c_str(), game.manifest.forms, game.manifest.scannedForms, game.manifest.lines, game.manifest.configFiles);
			for (const bool log : { false, true }) {
				const auto own = RunSeconds(r, size, Mode::Own, log);
				const auto reference = RunSeconds(r, size, Mode::Reference, log);
				if (!own) continue;
				std::printf("  iEnablelog %d: own %.3f s", log ? 1 : 0, *own);
				if (reference) {
					std::printf(", reference (std::regex, filters once per instruction, every form scanned) %.2f s: %.1fx faster", *reference,
						*reference / *own);
					if (!log) std::printf(" [>= 20x] %s", Verdict(*reference / *own >= 20));
				}
				std::printf("\n");
				const auto bare = RunSeconds(r, size, Mode::Bare, log);
				const auto patches = r.Counter(RunName(size, Mode::Patches, log), "patch_s");
				if (bare && patches) {
					const double floor = *bare + *patches;
					std::printf("                floor: the same files read and lines parsed with no form to scan %.3f s + the same patches %.3f s\n"
								"                = %.3f s; own over floor %.2fx",
						*bare, *patches, floor, *own / floor);
					if (!log) std::printf(" [<= 1.3x] %s", Verdict(*own / floor <= 1.3));
					std::printf("; the selection itself about %.3f s\n", *own - floor);
					if (reference)
						std::printf("                reference over floor %.1fx: the most a run that reads, parses and patches as this one can be faster\n",
							*reference / floor);
					std::printf("                (each patch timed on the thread's processor clock, less %.2f us for the clock's own calls)\n",
						g_emptyInterval * 1e6);
				}
				if (const auto perForm = RunSeconds(r, size, Mode::PerForm, log))
					std::printf("                the earlier baseline (that reference with every filter prepared again for each form): %.2f s = %.0fx\n",
						*perForm, *perForm / *own);
				// The log flushes every line it writes: one write to the file each.
				const auto unflushed = RunSeconds(r, size, Mode::Own, log, false);
				const auto lines = r.Counter(RunName(size, Mode::Own, log), "log_lines");
				if (unflushed && lines) {
					const double flush = std::max(0.0, *own - *unflushed);
					std::printf("                the log's flush of every line (it stays): %.3f s for %.0f lines (%.2f us a line) = %.0f%% of the run\n", flush,
						*lines, flush / *lines * 1e6, 100 * flush / *own);
					std::printf("                the same run without that flush: own %.3f s", *unflushed);
					if (const auto referenceUnflushed = RunSeconds(r, size, Mode::Reference, log, false))
						std::printf(", reference %.2f s: %.1fx faster", *referenceUnflushed, *referenceUnflushed / *unflushed);
					if (reference && flush > 0) std::printf("; the flushes bound the ratio at %.0fx", *reference / flush);
					std::printf("\n");
				}
			}
			const auto bare = RunSeconds(r, size, Mode::Bare, false);
			const std::string apart = ReadAndExtractName(size);
			const auto read = r.Counter(apart, "read_s");
			const auto extract = r.Counter(apart, "extract_s");
			if (bare && read && extract) {
				const double both = *read + *extract;
				std::printf("  iEnablelog 0: the floor's read-and-parse part (no form to scan) %.3f s against reading the files %.4f s\n"
							"                + extracting their lines %.3f s measured apart = %.3f s: %.2fx [<= 2x] %s\n",
					*bare, *read, *extract, both, *bare / both, Verdict(*bare / both <= 2));
			}
		}

		std::printf("\nCost growth, run time (iEnablelog 0) against lines x forms of the patchers' own types:\n");
		std::printf("  %-7s %8s %8s %10s %16s %10s %12s\n", "size", "lines", "forms", "scanned", "lines x scanned", "run (s)", "ns per unit");
		std::vector<std::pair<std::string, double>> growth;
		for (const std::string& preset : presets) {
			const auto own = RunSeconds(r, preset, Mode::Own, false);
			if (!own) continue;
			const Game& g = GameOf(preset);
			const double units = static_cast<double>(g.manifest.lines) * static_cast<double>(g.manifest.scannedForms);
			const double perUnit = *own / units * 1e9;
			growth.emplace_back(preset, perUnit);
			std::printf("  %-7s %8zu %8zu %10zu %16.3g %10.3f %12.3f\n", preset.c_str(), g.manifest.lines, g.manifest.forms, g.manifest.scannedForms,
				units, *own, perUnit);
		}
		PrintGrowth(growth, "line x form");

		std::vector<std::pair<std::string, double>> direct;
		for (const std::size_t entries : kDirectSizes) {
			const auto seconds = r.Counter(DirectName(entries), "cpu_s");
			if (!seconds) continue;
			if (direct.empty())
				std::printf("\nA direct list of n forms (one armour line on the %s game, whole run, iEnablelog 0):\n", ComparedPreset(presets).c_str());
			direct.emplace_back(fmt::format("{}", entries), *seconds / static_cast<double>(entries));
			std::printf("  %9zu entries: %.3f s, %.2f us an entry", entries, *seconds, *seconds / static_cast<double>(entries) * 1e6);
			if (entries == 100'000) std::printf(" [< 1 s] %s", Verdict(*seconds < 1));
			std::printf("\n");
		}
		PrintGrowth(direct, "entry");

		std::printf("\nPeak memory of the run (resident size above the loaded game, VmHWM), against the game data in use:\n");
		for (const std::string& preset : presets) {
			for (const bool log : { false, true }) {
				const std::string name = RunName(preset, Mode::Own, log);
				const auto peak = r.Counter(name, "run_peak_MB");
				const auto gameMB = r.Counter(name, "game_MB");
				const auto gameRss = r.Counter(name, "game_rss_MB");
				if (!peak || !gameMB) continue;
				std::printf("  %-6s iEnablelog %d: game data %.1f MB (%.1f MB resident), run peak +%.2f MB = %.1f%% [<= 10%%] %s\n", preset.c_str(),
					log ? 1 : 0, *gameMB, gameRss.value_or(0), *peak, 100 * *peak / *gameMB, Verdict(*peak / *gameMB <= 0.10));
			}
		}
		std::printf("\n");
	}

	void Usage()
	{
		std::puts("usage: tarnwick_bench [--games DIR] [--sizes small,medium,heavy,huge] [--no-baseline] [--repetitions N] [Google Benchmark options]");
	}
}

int main(int argc, char** argv)
{
	g_gamesRoot = TARNWICK_BENCH_GAMES_DIR;
	std::vector<std::string> presets;
	for (const benchgen::Preset& p : benchgen::Presets()) presets.push_back(p.name);
	bool withBaseline = true;
	int repetitions = 3;
	std::vector<char*> rest{ argv[0] };
	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		if (arg == "--games" && i + 1 < argc) {
			g_gamesRoot = argv[++i];
		} else if (arg == "--sizes" && i + 1 < argc) {
			presets.clear();
			std::stringstream list(argv[++i]);
			for (std::string name; std::getline(list, name, ',');) {
				if (!benchgen::FindPreset(name)) {
					Usage();
					return 2;
				}
				presets.push_back(name);
			}
		} else if (arg == "--repetitions" && i + 1 < argc) {
			repetitions = std::max(1, std::atoi(argv[++i]));
		} else if (arg == "--no-baseline") {
			withBaseline = false;
		} else if (arg == "--help") {
			Usage();
			return 0;
		} else {
			rest.push_back(argv[i]);
		}
	}
	std::string interleave = "--benchmark_enable_random_interleaving=true";
	rest.insert(rest.begin() + 1, interleave.data());
	int restCount = static_cast<int>(rest.size());
	benchmark::Initialize(&restCount, rest.data());
	if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

	MeasureEmptyInterval();
	g_documents = fs::temp_directory_path() / fmt::format("tarnwick-bench-documents-{}", ::getpid());
	for (const std::string& name : presets) {
		const benchgen::Preset& preset = *benchgen::FindPreset(name);
		const fs::path folder = g_gamesRoot / name;
		std::printf("game %s: %s\n", name.c_str(), folder.c_str());
		std::fflush(stdout);
		g_games[name] = { preset, folder, benchgen::EnsureGame(preset, folder) };
	}

	const std::string largest = ComparedPreset(presets);
	// The reference takes minutes a run on the huge game: it runs on smaller ones.
	if (largest == "huge") withBaseline = false;
	const std::vector<std::string> wholeRun = WholeRunPresets(presets);
	const auto inWholeRun = [&](const std::string& preset) { return std::find(wholeRun.begin(), wholeRun.end(), preset) != wholeRun.end(); };
	// Reading and extracting take tens of milliseconds, which the machine's
	// neighbours shift by as much: more repetitions, the fastest kept.
	for (const std::string& preset : wholeRun)
		benchmark::RegisterBenchmark(ReadAndExtractName(preset).c_str(), BM_ReadAndExtract, preset)
			->Unit(benchmark::kMillisecond)
			->Iterations(1)
			->Repetitions(std::max(repetitions, 10));
	for (const benchgen::PatcherRow& record : benchgen::PatcherRows()) {
		const auto lines = ReadLines(GameOf(largest).folder / "Data" / "SKSE" / "Plugins" / "Tarnwick" / record.folder);
		benchmark::RegisterBenchmark(ParseName(record.name, Extractors::Own).c_str(), BM_Parse, record, lines, Extractors::Own)
			->Unit(benchmark::kMillisecond)
			->Iterations(1)
			->Repetitions(repetitions);
		if (!withBaseline) continue;
		benchmark::RegisterBenchmark(ParseName(record.name, Extractors::Reference).c_str(), BM_Parse, record, lines, Extractors::Reference)
			->Unit(benchmark::kMillisecond)
			->Iterations(1)
			->Repetitions(repetitions);
		const std::vector<std::string> some(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(lines.size(), 200)));
		benchmark::RegisterBenchmark(ParseName(record.name, Extractors::ReferencePerCall).c_str(), BM_Parse, record, some,
			Extractors::ReferencePerCall)
			->Unit(benchmark::kMillisecond)
			->Iterations(1);
	}
	for (auto it = presets.rbegin(); it != presets.rend(); ++it) {
		const std::string& preset = *it;
		for (const bool log : { false, true }) {
			std::vector<Mode> modes{ Mode::Own };
			if (inWholeRun(preset)) modes.push_back(Mode::Bare);
			// The floor's patches: its target is the run without the log.
			if (inWholeRun(preset) && !log) modes.push_back(Mode::Patches);
			if (preset == largest && withBaseline) modes.push_back(Mode::Reference);
			// The earlier baseline once, apart: it takes long.
			if (preset == largest && withBaseline && !log) modes.push_back(Mode::PerForm);
			for (const Mode mode : modes) {
				// With the log on, the largest game runs also without its flush
				// of every line, to show what the flush costs.
				for (const bool flushEveryLine : { true, false }) {
					if (!flushEveryLine && (!log || preset != largest || mode == Mode::Bare || mode == Mode::Patches)) continue;
					// Repetitions of one iteration each, interleaved with the other
					// sizes': the machine's speed drifts, and each size meets it alike.
					benchmark::RegisterBenchmark(RunName(preset, mode, log, flushEveryLine).c_str(), BM_Run, preset, mode, log, flushEveryLine)
						->Unit(benchmark::kMillisecond)
						->Iterations(1)
						->Repetitions(mode == Mode::PerForm ? 1 : repetitions)
						->UseRealTime();
				}
			}
		}
	}
	g_directFolder = g_gamesRoot / "direct-list";
	fs::create_directories(g_directFolder);
	if (!fs::exists(fs::symlink_status(g_directFolder / "gamedata.json")))
		fs::create_symlink(fs::absolute(GameOf(largest).folder / "gamedata.json"), g_directFolder / "gamedata.json");
	for (const std::size_t entries : kDirectSizes)
		benchmark::RegisterBenchmark(DirectName(entries).c_str(), BM_DirectList, largest, entries)
			->Unit(benchmark::kMillisecond)
			->Iterations(1)
			->Repetitions(repetitions)
			->UseRealTime();

	FigureReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	if (withBaseline) {
		for (const std::string& preset : presets)
			if (preset != "huge") CheckSameResults(preset, Mode::Reference);
		CheckSameResults(presets.front(), Mode::PerForm);
	}
	PrintFigures(reporter, presets);
	ResetPluginState();
	platform::ResetGame();
	std::error_code ec;
	fs::remove_all(g_documents, ec);
	benchmark::Shutdown();
	return 0;
}
