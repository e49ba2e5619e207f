#include "run_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/game.h"
#include "utility/reading/folder_walk.h"

namespace fs = std::filesystem;

namespace
{
	// One file: the same identity, or, `asTheGame` finds it, names not there
	// that differ in letter case alone.
	bool Reaches(const platform::FileIdentity& output, const platform::FileIdentity& file, bool tree = false, bool asTheGame = false)
	{
		return output.Is(file, asTheGame) || (tree && output.Within(file, asTheGame));
	}

	// What the game finds at the output's path below the game folder, where
	// that is another file: on Linux the platform finds names without regard
	// to letter case (g/DATA/skse/plugins/tarnwick.ini is the settings file).
	std::optional<platform::FileIdentity> AsTheGameFindsIt(
		[[maybe_unused]] const platform::OutputPlace& place, [[maybe_unused]] const std::optional<platform::FileId>& game)
	{
#if !defined(_WIN32)
		const auto names = game ? place.Below(*game) : std::nullopt;
		std::string path = ".";
		for (const auto& name : names.value_or(std::vector<std::string>{})) {
			path.append("\\").append(name);
		}
		const auto found = names ? platform::MapWindowsPath(path) : std::nullopt;
		std::error_code ec;
		auto alias = found ? platform::IdentityOf(*found, ec) : platform::FileIdentity{};
		if (found && !ec && !alias.Is(place.Identity())) {
			return alias;
		}
#endif
		return std::nullopt;
	}
}

namespace host
{
	void RunFiles::AddInput(const fs::path& file, std::string what, bool tree, std::string readBy)
	{
		std::error_code ec;
		auto identity = platform::IdentityOf(file, ec);
		if (!ec) {
			inputs_.push_back({ std::move(identity), std::move(what), tree, false, std::move(readBy) });
		} else if (std::error_code gone; !unknown_ && fs::exists(file, gone)) {
			// The system reaches it where the run's walk may not (a link on the
			// process file system): no output could be told from it.
			unknown_ = fmt::format("cannot read {} {}: {}", what, file.string(), ec.message());
		}
	}

	void RunFiles::AddGameInput(const std::string& windowsPath, const std::string& what, bool tree)
	{
		auto add = [&](const platform::FileIdentity& identity, bool isTree) { inputs_.push_back({ identity, what, isTree, true }); };
		if (win::FileStatus root; !tree || !win::stat(windowsPath.c_str(), &root)) {
			// A file, or a folder not there: whatever would be made there.
			std::error_code ec;
			const auto path = platform::MapWindowsPath(windowsPath);
			if (const auto identity = path ? platform::IdentityOf(*path, ec) : platform::FileIdentity{}; path && !ec) {
				add(identity, tree);
			}
			return;
		}
		auto status = [&](const win::FileStatus& s, bool isTree) {
			add({ { s.volume, s.fileIndex }, {}, !s.isRegular && !s.isDirectory }, isTree);
		};
		WalkFolderTree(
			windowsPath,
			[&](const FolderEntry& entry) {
				if (entry.hasStatus && entry.status.isRegular) {
					status(entry.status, false);
				}
			},
			{},
			[&](const std::string& folder) {
				if (win::FileStatus s; win::stat(folder.c_str(), &s)) {
					status(s, true);
				}
			});
	}

	void RunFiles::AddStepRead(std::size_t step, const std::string& stepName, const fs::path& file, const std::string& shown)
	{
		std::error_code ec;
		const auto named = platform::IdentityOf(file, ec, true);
		if (ec) {
			unknown_ = unknown_ ? unknown_ : fmt::format("step {} ({}): cannot read the co-save {}: {}", step, stepName, shown, ec.message());
			return;
		}
		// A name a step before it writes is the script's own; another link to
		// the file it replaces still names the user's.
		for (const auto& placed : outputs_) {
			if (placed.output.step != 0 && placed.output.step < step && Reaches(placed.place.Named(), named)) {
				return;
			}
		}
		AddInput(file, fmt::format("the co-save step {} ({}) reads", step, stepName), false, fmt::format("step {} ({}): the co-save {}", step, stepName, shown));
	}

	std::size_t RunFiles::AddOutput(const fs::path& file, platform::OutputWay way, Output output)
	{
		if (!game_) {
			// A zero id where the game folder cannot be resolved (IdentityOf gives an empty identity).
			std::error_code ec;
			game_ = platform::IdentityOf(platform::GameFolder(), ec).at;
		}
		// Copies of a place share it: the one in the list is the one resolved here.
		const platform::OutputPlace place(file, way);
		outputs_.push_back({ place, AsTheGameFindsIt(place, game_), std::move(output) });
		return outputs_.size() - 1;
	}

	const std::string* RunFiles::Over(const Placed& output) const
	{
		// The output's file, and with `alias` what the game finds at its path.
		auto reaches = [&output](const platform::FileIdentity& file, bool tree, bool asTheGame, bool alias) {
			return Reaches(output.place.Identity(), file, tree, asTheGame) || (alias && output.alias && Reaches(*output.alias, file, tree, asTheGame));
		};
		for (const auto& input : inputs_) {
			if (reaches(input.identity, input.tree, input.asTheGame, true)) {
				return &input.what;
			}
		}
		for (const auto& other : outputs_) {
			// Steps may write one file many times: two steps' files are not
			// compared, any other pair once, by the later of the two (a step's
			// file comes after every other). The run's own files are two where the
			// system tells them apart; the game's own file is found as the game finds it.
			const auto& o = other.output;
			if (o.step == 0 && (output.output.step != 0 || &other < &output) && reaches(other.place.Identity(), false, o.gameFile, o.gameFile)) {
				return &o.what;
			}
		}
		return nullptr;
	}

	std::optional<std::string> RunFiles::FirstRefusal(bool gameFile) const
	{
		if (unknown_) {
			return unknown_;
		}
		// A co-save of the user's that a step reads, which an output of the run writes.
		for (const auto& input : inputs_) {
			for (const auto& placed : outputs_) {
				if (!input.readBy.empty() && placed.output.step == 0 && Reaches(placed.place.Identity(), input.identity)) {
					return fmt::format("{} is {}", input.readBy, placed.output.what);
				}
			}
		}
		// What each would be written over, then what refuses each, the steps' last.
		for (const bool over : { true, false }) {
			for (const bool ofSteps : { false, true }) {
				for (const auto& placed : outputs_) {
					const auto& o = placed.output;
					if ((o.step != 0) != ofSteps) {
						continue;
					}
					if (const auto* what = over ? Over(placed) : nullptr) {
						return fmt::format("{}{} is {}", o.prefix, o.named, *what);
					}
					if (const auto& refusal = placed.place.Refusal(); refusal && !over && (!o.gameFile || gameFile)) {
						return fmt::format("{}cannot {} {}{}: {}", o.prefix, o.doing, refusal->folder ? "in the folder " : "", refusal->at.string(), refusal->why.message());
					}
				}
			}
		}
		return std::nullopt;
	}

	const platform::OutputPlace& RunFiles::Place(std::size_t output) const
	{
		return outputs_[output].place;
	}

	std::optional<std::size_t> RunFiles::OutputOfStep(std::size_t step) const
	{
		const auto at = std::find_if(outputs_.begin(), outputs_.end(), [step](const Placed& placed) { return step != 0 && placed.output.step == step; });
		return at == outputs_.end() ? std::nullopt : std::optional(static_cast<std::size_t>(at - outputs_.begin()));
	}

	bool RunFiles::MadeByTheRun(const fs::path& folder) const
	{
		// A folder not there yet that holds a file a step writes or the log.
		std::error_code ec;
		const auto identity = platform::IdentityOf(folder, ec);
		return !ec && !identity.Exists() &&
		       std::any_of(outputs_.begin(), outputs_.end(), [&identity](const Placed& placed) { return placed.place.Identity().Within(identity); });
	}
}
