#pragma once
// The files of a run known by identity: what it reads, and the places its
// outputs land, resolved once. One check decides whether an output may be
// written, before the run and just before it lands.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/output_file.h"

namespace host
{
	class RunFiles
	{
	public:
		// A file the run reads; `what` as messages name it: "the game data file".
		// `tree`: a folder, with whatever would be made in it. `readBy`: the
		// step that reads it, as a message names it.
		void AddInput(const std::filesystem::path& file, std::string what, bool tree = false, std::string readBy = {});
		// Every file under a game folder (a Windows path), walked as the plugin
		// walks its config folders, and whatever would be made in one.
		void AddFolderTree(const std::string& windowsFolder, const std::string& what);
		// A co-save a step reads: the user's, unless a step before writes it.
		void AddStepRead(std::size_t step, const std::string& stepName, const std::filesystem::path& file, const std::string& shown);

		// An output, its place resolved and held now: `named` in a message
		// ("--dump x.json") after `prefix` ("step 3 (save): "), `doing` what a
		// refusal could not do, `what` as the others name it, `step` the step
		// that writes it (0: none; steps may share a file).
		struct Output
		{
			std::string named{};
			std::string prefix{};
			std::string doing = "write";
			std::string what{};
			std::size_t step = 0;
		};
		std::size_t AddOutput(const std::filesystem::path& file, platform::OutputWay way, Output output);

		// Why an output may not be written, one line: a file the run reads or
		// another output writes at its place, or a place that refuses it.
		// `now`: the place as it stands, just before the file lands.
		[[nodiscard]] std::optional<std::string> Refusal(std::size_t output, bool now) const;
		// The first refusal of any output or co-save a step reads, before the run.
		[[nodiscard]] std::optional<std::string> FirstRefusal() const;

		[[nodiscard]] const platform::OutputPlace& Place(std::size_t output) const;
		// The output that step writes.
		[[nodiscard]] std::optional<std::size_t> OutputOfStep(std::size_t step) const;
		// A folder the run makes (a step's, the plugin's for its log).
		[[nodiscard]] bool MadeByTheRun(const std::filesystem::path& folder) const;

	private:
		struct Input
		{
			platform::FileIdentity identity{};
			std::string what{};
			bool tree = false;
			std::string readBy{};
		};
		struct Placed
		{
			platform::OutputPlace place;
			// As the game finds the path, where it names a file in the game
			// folder in another letter case.
			std::optional<platform::FileIdentity> alias;
			Output output;
		};

		[[nodiscard]] const std::string* Over(const Placed& output, bool now) const;
		// The line that tells what it would be written over (`over`) or what
		// refuses its place (`refused`).
		[[nodiscard]] std::optional<std::string> Told(const Placed& placed, bool now, bool over, bool refused) const;

		std::vector<Input> inputs_;
		std::vector<Placed> outputs_;
		std::vector<std::pair<std::size_t, std::size_t>> steps_;  // a step, the output it writes
	};
}
