// The host's file handling at saves: one host run plays an event script of
// 200 `save` steps to one co-save (a player saving again and again) on a game
// with 2,000 config files, against the same script on the same game with its
// config folder empty. Each file the host writes is checked against the files
// the run reads, the config files among them, so a check whose cost grows with
// the config files shows here 200 times over. Whole host runs, in turns; each
// game also with a script without the saves, so that what the saves alone
// cost shows apart from what a run with config files costs once.
//   tarnwick_save_bench [--games DIR] [--repetitions N]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "generator.h"
#include "whole_process.h"

namespace fs = std::filesystem;

namespace
{
	constexpr int kSaves = 200;
	constexpr int kConfigFiles = 2000;
	constexpr int kFilesPerFolder = 100;  // as mods ship them, a folder each

	// The example game's arrows, which the config lines name.
	constexpr std::string_view kArrows[] = { "Skyrim.esm|1397D", "Skyrim.esm|1397F", "Skyrim.esm|139BB", "Skyrim.esm|139C0" };

	const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

	struct Game
	{
		const char* label;
		fs::path folder;
		bool configFiles;
	};

	// The example game's data, the settings file (every patcher off, so the
	// plugin's data load reads no config file) and, when asked, the config
	// files: small ammunition files of one line each, as the ammunition
	// patcher reads them. The plugin lists them when it loads, and the host
	// checks the files it writes against them, whatever the switches say.
	void WriteGame(const Game& game)
	{
		const fs::path configFolder = game.folder / "Data" / "SKSE" / "Plugins" / "Tarnwick" / "ammo";
		fs::create_directories(configFolder);
		fs::copy_file(fs::path(TARNWICK_EXAMPLE_GAME) / "gamedata.json", game.folder / "gamedata.json");
		benchgen::WriteSettings(game.folder, false, false);
		if (!game.configFiles) return;
		for (int i = 0; i < kConfigFiles; ++i) {
			const fs::path folder = configFolder / fmt::format("mod-{:02}", i / kFilesPerFolder);
			if (i % kFilesPerFolder == 0) fs::create_directories(folder);
			std::ofstream out(folder / fmt::format("arrows-{:04}.ini", i), std::ios::binary);
			out << fmt::format("; mod {}, file {}\nfilterByAmmos={}:value={}\n", i / kFilesPerFolder, i, kArrows[i % std::size(kArrows)], 1 + i % 50);
			if (!out) throw std::runtime_error("cannot write the config files under " + folder.string());
		}
	}

	// `saves` saves to one co-save; none: one pump step, the run without its saves.
	void WriteScript(const fs::path& script, const fs::path& coSave, int saves)
	{
		std::ofstream out(script, std::ios::binary);
		out << "[\n";
		if (saves == 0) out << "  { \"step\": \"pump\" }\n";
		for (int i = 0; i < saves; ++i) out << fmt::format("  {{ \"step\": \"save\", \"file\": \"{}\" }}{}\n", coSave.generic_string(), i + 1 < saves ? "," : "");
		out << "]\n";
		if (!out) throw std::runtime_error("cannot write the event script " + script.string());
	}

	struct Times
	{
		double cpu = 0;
		double wall = 0;
	};
}

int main(int argc, char** argv)
{
	bench::Options options{ TARNWICK_BENCH_GAMES_DIR };
	if (const auto exit = bench::ReadOptions(argc, argv, "tarnwick_save_bench", options)) return *exit;
	const fs::path& gamesRoot = options.games;
	const int repetitions = options.repetitions;

	try {
		const fs::path host = fs::canonical("/proc/self/exe").parent_path() / "tarnwick-host";
		// Written again for every run of the bench: a few thousand small files.
		const fs::path root = gamesRoot / "save-bench";
		fs::remove_all(root);
		const Game games[] = { { "with 2,000 config files", root / "files", true }, { "with none (the config folder empty)", root / "none", false } };
		for (const Game& game : games) WriteGame(game);
		const fs::path coSave = root / "out" / "player.cosave";
		fs::create_directories(coSave.parent_path());
		const fs::path scripts[] = { root / "saves.json", root / "no-saves.json" };
		WriteScript(scripts[0], coSave, kSaves);
		WriteScript(scripts[1], coSave, 0);

		// Each game with each script in every round, the order turned each
		// round, the fastest kept: best[game][script].
		Times best[2][2];
		constexpr int kKinds = 4;
		for (int r = 0; r < repetitions; ++r) {
			for (int k = 0; k < kKinds; ++k) {
				const int kind = (k + r) % kKinds;
				const int g = kind / 2;
				const int s = kind % 2;
				fs::remove(coSave);
				const bench::Finished f = bench::Run({ host.string(), "--game", games[g].folder.string(), "--documents", (root / "documents").string(),
														 "--events", scripts[s].string(), "--no-address-library" },
					true);
				if (!f.Succeeded() || fs::exists(coSave) != (s == 0)) {
					throw std::runtime_error(fmt::format("the host failed on the game {}, script {}:\n{}", games[g].label, scripts[s].string(), f.out));
				}
				Times& t = best[g][s];
				if (r == 0 || f.Cpu() < t.cpu) t.cpu = f.Cpu();
				if (r == 0 || f.wall < t.wall) t.wall = f.wall;
			}
		}

		const Times& files = best[0][0];
		const Times& none = best[1][0];
		const double ratio = files.cpu / none.cpu;
		// The saves alone: the run less the same run without its saves.
		const double filesSaves = files.cpu - best[0][1].cpu;
		const double noneSaves = none.cpu - best[1][1].cpu;
		std::printf("\n==== The host's file checks at saves (processor time of the host, fastest of %d; target in brackets) ====\n\n", repetitions);
		std::printf("One host run of %d saves to one co-save, the example game, iEnablelog 0, every patcher off:\n", kSaves);
		std::printf("  %s %.3f s, %s %.3f s: %.2fx [<= 1.2x] %s\n", games[0].label, files.cpu, games[1].label, none.cpu, ratio, Verdict(ratio <= 1.2));
		std::printf("  wall time: %.3f s against %.3f s\n", files.wall, none.wall);
		std::printf("  the saves alone (the run less the same run without them, %.3f s and %.3f s): %.3f s against %.3f s: %.2fx;\n", best[0][1].cpu,
			best[1][1].cpu, filesSaves, noneSaves, filesSaves / noneSaves);
		std::printf("  the config files cost %.2f ms a save, %.2f us a config file a save\n\n", (filesSaves - noneSaves) / kSaves * 1e3,
			(filesSaves - noneSaves) / kSaves / kConfigFiles * 1e6);
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tarnwick_save_bench: %s\n", e.what());
		return 1;
	}
	return 0;
}
