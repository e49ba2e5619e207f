// The host's game-data loader on the generated games, against the reference
// (the loader the host had before: a document of the whole file, then the
// forms built from it; bench/reference_loader): loading time in a fresh
// process each (as the host loads) and again in one process, the dump, the
// peak memory of the host, and that both loaders build the same game.
//   tarnwick_loader_bench [--games DIR] [--repetitions N]
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gamedata.h"
#include "generator.h"
#include "platform/game.h"
#include "reference_loader/reference_loader.h"
#include "whole_process.h"

namespace fs = std::filesystem;

namespace
{
	enum class Loader
	{
		Reference,
		Own
	};

	const char* LoaderName(Loader loader) { return loader == Loader::Own ? "own" : "reference"; }

	void Load(Loader loader, const fs::path& file)
	{
		if (loader == Loader::Own) {
			gamedata::LoadFile(file);
		} else {
			reference_loader::LoadFile(file);
		}
	}

	double ProcessSeconds()
	{
		timespec now{};
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
		return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
	}

	double MB(double bytes) { return bytes / (1024.0 * 1024.0); }

	// The process's resident size now and at its peak, in MB.
	struct Resident
	{
		double now = 0;
		double peak = 0;
	};

	Resident ResidentSizes()
	{
		Resident r;
		std::ifstream in("/proc/self/status");
		for (std::string field; in >> field;) {
			double kilobytes = 0;
			if (field == "VmRSS:" && in >> kilobytes) r.now = kilobytes / 1024.0;
			if (field == "VmHWM:" && in >> kilobytes) r.peak = kilobytes / 1024.0;
		}
		return r;
	}

	const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

	// ---- processes -------------------------------------------------------------

	using bench::Finished;
	using bench::Run;

	fs::path g_self;

	// What a fresh process measured of one load.
	struct ColdLoad
	{
		double cpu = 0;
		double faults = 0;
		double peakMB = 0;   // the process's peak resident size after the load
		double startMB = 0;  // its resident size before it
		double gameMB = 0;   // the heap in use after the load over before it: the game
	};

	double HeapInUseMB()
	{
		const struct mallinfo2 info = mallinfo2();
		return MB(static_cast<double>(info.uordblks + info.hblkhd));
	}

	// In the child: loads the file and prints what it measured.
	int ChildLoad(Loader loader, const fs::path& file)
	{
		const double start = ResidentSizes().now;
		const double heap = HeapInUseMB();
		rusage before{};
		getrusage(RUSAGE_SELF, &before);
		const double t = ProcessSeconds();
		Load(loader, file);
		const double cpu = ProcessSeconds() - t;
		rusage after{};
		getrusage(RUSAGE_SELF, &after);
		std::printf("%.6f %ld %.3f %.3f %.3f\n", cpu, after.ru_minflt - before.ru_minflt, ResidentSizes().peak, start, HeapInUseMB() - heap);
		return 0;
	}

	ColdLoad LoadInFreshProcess(Loader loader, const fs::path& file)
	{
		const Finished f = Run({ g_self.string(), "--child-load", LoaderName(loader), file.string() });
		ColdLoad c;
		std::istringstream in(f.out);
		if (f.status != 0 || !(in >> c.cpu >> c.faults >> c.peakMB >> c.startMB >> c.gameMB))
			throw std::runtime_error(fmt::format("the {} load in a fresh process failed", LoaderName(loader)));
		return c;
	}

	// In the child: the processor time of a first write to each page of fresh memory.
	int ChildTouch(std::size_t megabytes)
	{
		const std::size_t size = megabytes << 20;
		const long page = ::sysconf(_SC_PAGESIZE);
		const double t = ProcessSeconds();
		auto* memory = static_cast<volatile char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		if (memory == MAP_FAILED) return 1;
		for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(page)) memory[at] = 1;
		std::printf("%.6f %ld\n", ProcessSeconds() - t, page);
		return 0;
	}

	// Seconds a first touch of a page of fresh memory takes, and the page size.
	std::pair<double, double> PageTouch(int repetitions)
	{
		constexpr std::size_t kMegabytes = 64;
		double fastest = 0;
		double page = 4096;
		for (int r = 0; r < repetitions; ++r) {
			const Finished f = Run({ g_self.string(), "--child-touch", std::to_string(kMegabytes) });
			double seconds = 0;
			std::istringstream in(f.out);
			if (f.status != 0 || !(in >> seconds >> page)) throw std::runtime_error("the page-touch process failed");
			fastest = r == 0 ? seconds : std::min(fastest, seconds);
		}
		return { fastest / (static_cast<double>(kMegabytes << 20) / page), page };
	}

	// ---- in one process ----------------------------------------------------------

	template <class F>
	double CpuOf(F&& work)
	{
		const double t = ProcessSeconds();
		work();
		return ProcessSeconds() - t;
	}

	double LoadInProcess(Loader loader, const fs::path& file)
	{
		platform::ResetGame();
		return CpuOf([&] { Load(loader, file); });
	}

	std::string ReadFile(const fs::path& file)
	{
		std::ifstream in(file, std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	// ---- the figures -----------------------------------------------------------------

	struct Game
	{
		std::string name;
		fs::path folder;
		benchgen::Manifest manifest;
		fs::path file() const { return folder / "gamedata.json"; }
	};

	// The game as the dump writes it: its plugins and forms (whether the
	// editor-ID provider was asked for is the dump's own note of the last load).
	std::string GameText()
	{
		auto document = gamedata::Dump();
		document.erase("editorIdProvider");
		return document.dump();
	}

	// Both loaders build the same game: the same dump after each; and the
	// streamed dump file holds the text of the dump document.
	void CheckSameGame(const Game& game, const fs::path& scratch)
	{
		platform::ResetGame();
		reference_loader::LoadFile(game.file());
		const std::string reference = GameText();
		platform::ResetGame();
		gamedata::LoadFile(game.file());
		const bool same = GameText() == reference;
		const auto document = gamedata::Dump();
		gamedata::DumpFile(scratch);
		const bool streamed = ReadFile(scratch) == document.dump(2) + "\n";
		std::printf("  %-6s %zu forms: same game from both loaders: %s; dump file is the dump document's text: %s\n", game.name.c_str(),
			game.manifest.forms, same ? "yes" : "NO", streamed ? "yes" : "NO");
		if (!same || !streamed) throw std::runtime_error("the loaders or the dump differ");
	}
}

int main(int argc, char** argv)
{
	g_self = fs::canonical("/proc/self/exe");
	if (argc == 3 && std::string(argv[1]) == "--child-touch") {
		return ChildTouch(static_cast<std::size_t>(std::atoi(argv[2])));
	}
	if (argc == 4 && std::string(argv[1]) == "--child-load") {
		try {
			return ChildLoad(std::string(argv[2]) == "own" ? Loader::Own : Loader::Reference, argv[3]);
		} catch (const std::exception& e) {
			std::fprintf(stderr, "%s\n", e.what());
			return 1;
		}
	}
	bench::Options options{ TARNWICK_BENCH_GAMES_DIR };
	if (const auto exit = bench::ReadOptions(argc, argv, "tarnwick_loader_bench", options)) return *exit;
	const fs::path& gamesRoot = options.games;
	const int repetitions = options.repetitions;

	try {
		std::vector<Game> games;
		for (const benchgen::Preset& preset : benchgen::Presets()) {
			// The loader's figures are of the three sizes up to heavy; huge is
			// the data-load run's.
			if (std::string_view(preset.name) == "huge") continue;
			const fs::path folder = gamesRoot / preset.name;
			games.push_back({ preset.name, folder, benchgen::EnsureGame(preset, folder) });
		}
		const Game& heavy = games.back();
		const double fileMB = MB(static_cast<double>(fs::file_size(heavy.file())));
		const fs::path scratch = fs::temp_directory_path() / fmt::format("tarnwick-loader-bench-{}", ::getpid());
		fs::create_directories(scratch);

		// The host itself on the heavy game: load, run, dump. First, while this
		// process is small: a child's peak resident size counts the memory of
		// the process that started it.
		benchgen::WriteSettings(heavy.folder, false);
		double hostPeakMB = 0;
		double hostSeconds = 0;
		for (int r = 0; r < repetitions; ++r) {
			const Finished f = Run({ (g_self.parent_path() / "tarnwick-host").string(), "--game", heavy.folder.string(), "--documents",
				(scratch / "documents").string(), "--dump", (scratch / "host-dump.json").string() });
			if (f.status != 0) throw std::runtime_error("the host failed on the heavy game");
			const double peak = static_cast<double>(f.usage.ru_maxrss) / 1024.0;
			const double seconds = f.Cpu();
			hostPeakMB = r == 0 ? peak : std::min(hostPeakMB, peak);
			hostSeconds = r == 0 ? seconds : std::min(hostSeconds, seconds);
		}

		// A fresh process for each load, as the host loads; the two loaders take turns.
		std::map<Loader, ColdLoad> cold;
		for (int r = 0; r < repetitions; ++r) {
			for (const Loader loader : r % 2 ? std::vector{ Loader::Own, Loader::Reference } : std::vector{ Loader::Reference, Loader::Own }) {
				const ColdLoad c = LoadInFreshProcess(loader, heavy.file());
				auto& best = cold[loader];
				if (r == 0 || c.cpu < best.cpu) best = c;
			}
		}
		const auto [touchSeconds, pageBytes] = PageTouch(repetitions);
		std::printf("\n==== Game-data loader (processor time, fastest of %d; targets in brackets) ====\n\n", repetitions);
		std::printf("The same game from the reference loader and the own one:\n");
		for (const Game& game : games) CheckSameGame(game, scratch / "dump.json");

		// In one process, after a first load of each: memory the heap already has.
		std::map<Loader, double> warm;
		LoadInProcess(Loader::Reference, heavy.file());
		LoadInProcess(Loader::Own, heavy.file());
		for (int r = 0; r < repetitions; ++r) {
			for (const Loader loader : r % 2 ? std::vector{ Loader::Own, Loader::Reference } : std::vector{ Loader::Reference, Loader::Own }) {
				const double s = LoadInProcess(loader, heavy.file());
				warm[loader] = r == 0 ? s : std::min(warm[loader], s);
			}
		}

		// The dump of the loaded game: the forms' JSON built, then written as
		// text by the JSON library's writer, form by form as the dump file is.
		double build = 0;
		double write = 0;
		double streamed = 0;
		for (int r = 0; r < repetitions; ++r) {
			nlohmann::ordered_json document;
			const double b = CpuOf([&] { document = gamedata::Dump(); });
			std::size_t size = 0;
			const double w = CpuOf([&] {
				for (const auto& form : document["forms"]) size += form.dump(2).size();
			});
			if (size == 0) throw std::runtime_error("the dump wrote no form");
			const double s = CpuOf([&] { gamedata::DumpFile(scratch / "dump.json"); });
			build = r == 0 ? b : std::min(build, b);
			write = r == 0 ? w : std::min(write, w);
			streamed = r == 0 ? s : std::min(streamed, s);
		}

		const ColdLoad& ref = cold[Loader::Reference];
		const ColdLoad& own = cold[Loader::Own];
		std::printf("\nLoading the %s game's data (%.1f MB, %zu forms):\n", heavy.name.c_str(), fileMB, heavy.manifest.forms);
		std::printf("  in a fresh process (as the host): reference %.3f s, own %.3f s: %.1fx faster [>= 4x] %s\n", ref.cpu, own.cpu, ref.cpu / own.cpu,
			Verdict(ref.cpu / own.cpu >= 4));
		std::printf("      page faults: reference %.0f, own %.0f; peak resident size after the load: reference %.0f MB, own %.0f MB (%.0f MB before it)\n",
			ref.faults, own.faults, ref.peakMB, own.peakMB, own.startMB);
		// What no loader saves: the game's own memory, touched for the first time.
		const double gamePages = own.gameMB * 1024 * 1024 / pageBytes;
		std::printf("      the game in memory after the load: %.0f MB (%.1fx the file); a first touch of a page of fresh memory takes %.1f us here,\n",
			own.gameMB, own.gameMB / fileMB, touchSeconds * 1e6);
		std::printf("      so touching the game's %.0f pages alone takes %.3f s: %.0f%% of the own load, a quarter of the reference's is %.3f s\n", gamePages,
			gamePages * touchSeconds, 100 * gamePages * touchSeconds / own.cpu, ref.cpu / 4);
		std::printf("  in one process, the heap's memory already in use once: reference %.3f s, own %.3f s: %.1fx faster\n", warm[Loader::Reference],
			warm[Loader::Own], warm[Loader::Reference] / warm[Loader::Own]);
		std::printf("\nDumping the loaded game (in one process): the dump file %.3f s; apart, the forms' JSON built %.3f s and their text\n", streamed, build);
		std::printf("  written by the JSON library's writer %.3f s\n", write);
		std::printf("\nThe host on the %s game (load, run with iEnablelog 0, dump), fastest of %d:\n", heavy.name.c_str(), repetitions);
		std::printf("  processor time %.2f s; peak memory %.0f MB = %.2fx the game-data file [<= 2x] %s\n", hostSeconds, hostPeakMB, hostPeakMB / fileMB,
			Verdict(hostPeakMB / fileMB <= 2));
		std::printf("\n");
		platform::ResetGame();
		std::error_code ec;
		fs::remove_all(scratch, ec);
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tarnwick_loader_bench: %s\n", e.what());
		return 1;
	}
	return 0;
}
