#pragma once
// The files of a run known by identity, resolved once, before the run: what
// it reads, and the places its outputs land. One check decides whether an
// output may be written.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace host
{
	class RunFiles
	{
	public:
		// A file the run reads; `what` as messages name it: "the game data file".
		// `tree`: a folder, with whatever would be made in it. `readBy`: the
		// step that reads it, as a message names it. One the system reaches by
		// a path that cannot be followed is refused.
		void AddInput(const std::filesystem::path& file, std::string what, bool tree = false, std::string readBy = {});
		// A file of the game folder (a Windows path) as the game finds it,
		// names not there compared without regard to letter case; `tree`: a
		// folder, every file under it walked as the plugin walks its config
		// folders, and whatever would be made in one.
		void AddGameInput(const std::string& windowsPath, const std::string& what, bool tree = false);
		// A co-save a step reads: the user's, unless a step before writes that
		// name; one whose path cannot be followed is refused.
		void AddStepRead(std::size_t step, const std::string& stepName, const std::filesystem::path& file, const std::string& shown);

		// An output, its place resolved and held now: `named` in a message
		// ("--dump x.json") after `prefix` ("step 3 (save): "), `doing` what a
		// refusal could not do, `what` as the others name it, `step` the step
		// that writes it (0: none; steps may write one name many times).
		// `gameFile`: the game's own file, which the run adds to the game
		// folder before any other output: the outputs after it are compared
		// with it as the game finds it, and a place that refuses it is no
		// refusal of the run, whose write of it tells instead.
		struct Output
		{
			std::string named{};
			std::string prefix{};
			std::string doing = "write";
			std::string what{};
			std::size_t step = 0;
			bool gameFile = false;
		};
		std::size_t AddOutput(const std::filesystem::path& file, platform::OutputWay way, Output output);

		// The first refusal, one line: a file the run reads whose path cannot
		// be followed (above), an output over a file the run reads or another output
		// writes, a co-save of the user's a step reads that an output writes,
		// or a place that refuses its file (the game's own file's only with
		// `gameFile`).
		[[nodiscard]] std::optional<std::string> FirstRefusal(bool gameFile = false) const;

		[[nodiscard]] const platform::OutputPlace& Place(std::size_t output) const;
		// The output that step writes.
		[[nodiscard]] std::optional<std::size_t> OutputOfStep(std::size_t step) const;
		// A folder the run makes (a step's, the plugin's for its log, the
		// address-library file's).
		[[nodiscard]] bool MadeByTheRun(const std::filesystem::path& folder) const;

	private:
		struct Input
		{
			platform::FileIdentity identity{};
			std::string what{};
			bool tree = false;
			bool asTheGame = false;
			std::string readBy{};
		};
		struct Placed
		{
			platform::OutputPlace place;
			// As the game finds the path, where it names a file in the game
			// folder in another letter case: compared with what the run reads.
			std::optional<platform::FileIdentity> alias;
			Output output;
		};

		[[nodiscard]] const std::string* Over(const Placed& output) const;

		std::vector<Input> inputs_;
		std::vector<Placed> outputs_;
		std::optional<platform::FileId> game_;
		std::optional<std::string> unknown_;  // the first file read whose path cannot be followed
	};
}
