#include "run_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/game.h"
#include "utility/reading/folder_walk.h"

namespace fs = std::filesystem;

namespace
{
	// The file the platform finds at a game path not there as written, letter
	// case aside: g/DATA/skse/plugins/tarnwick.ini is the settings file.
	std::optional<platform::FileIdentity> AsTheGameFindsIt([[maybe_unused]] const fs::path& file, [[maybe_unused]] const platform::FileIdentity& identity)
	{
#if defined(_WIN32)
		return std::nullopt;
#else
		std::error_code ec;
		const auto game = fs::weakly_canonical(platform::GameFolder(), ec);
		const auto relative = ec || identity.Exists() ? fs::path() : fs::absolute(file, ec).lexically_normal().lexically_relative(game);
		if (ec || relative.empty() || *relative.begin() == "..") {
			return std::nullopt;
		}
		const auto found = platform::MapWindowsPath(relative.string());
		auto alias = found ? platform::IdentityOf(*found, ec) : platform::FileIdentity{};
		return found && !ec && !alias.Is(identity) ? std::optional(alias) : std::nullopt;
#endif
	}

	template <class Placed>
	bool Earlier(const Placed& a, const Placed& b)
	{
		return (a.output.step == 0) != (b.output.step == 0) ? a.output.step == 0 : &a < &b;
	}

	bool Reaches(const platform::FileIdentity& output, const platform::FileIdentity& file, bool tree)
	{
		return output.Is(file) || (tree && output.Within(file));
	}
}

namespace host
{
	void RunFiles::AddInput(const fs::path& file, std::string what, bool tree, std::string readBy)
	{
		std::error_code ec;
		auto identity = platform::IdentityOf(file, ec);
		if (!ec) {
			inputs_.push_back({ std::move(identity), std::move(what), tree, std::move(readBy) });
		}
	}

	void RunFiles::AddFolderTree(const std::string& windowsFolder, const std::string& what)
	{
		auto add = [&](const win::FileStatus& status, bool tree) {
			inputs_.push_back({ { { status.volume, status.fileIndex }, {}, !status.isRegular && !status.isDirectory }, what, tree });
		};
		if (win::FileStatus root; !win::stat(windowsFolder.c_str(), &root)) {
			// Not there: whatever would be made there.
			if (const auto folder = platform::MapWindowsPath(windowsFolder)) {
				AddInput(*folder, what, true);
			}
			return;
		}
		WalkFolderTree(
			windowsFolder,
			[&](const FolderEntry& entry) {
				if (entry.hasStatus && entry.status.isRegular) {
					add(entry.status, false);
				}
			},
			{},
			[&](const std::string& folder) {
				if (win::FileStatus status; win::stat(folder.c_str(), &status)) {
					add(status, true);
				}
			});
	}

	void RunFiles::AddStepRead(std::size_t step, const std::string& stepName, const fs::path& file, const std::string& shown)
	{
		std::error_code ec;
		const auto identity = platform::IdentityOf(file, ec);
		// A file a step before it writes is the script's own.
		for (const auto& placed : outputs_) {
			if (placed.output.step != 0 && placed.output.step < step && placed.place.Identity().Is(identity)) {
				return;
			}
		}
		AddInput(file, fmt::format("the co-save step {} ({}) reads", step, stepName), false, fmt::format("step {} ({}): the co-save {}", step, stepName, shown));
	}

	std::size_t RunFiles::AddOutput(const fs::path& file, platform::OutputWay way, Output output)
	{
		platform::OutputPlace place(file, way);
		// Steps that write one file share its place.
		for (std::size_t i = 0; i < outputs_.size(); ++i) {
			if (output.step != 0 && outputs_[i].output.step != 0 && !place.Refusal() && place.Identity().Is(outputs_[i].place.Identity())) {
				steps_.emplace_back(output.step, i);
				return i;
			}
		}
		auto alias = AsTheGameFindsIt(file, place.Identity());
		if (output.step != 0) {
			steps_.emplace_back(output.step, outputs_.size());
		}
		outputs_.push_back({ std::move(place), std::move(alias), std::move(output) });
		return outputs_.size() - 1;
	}

	const std::string* RunFiles::Over(const Placed& output, bool now) const
	{
		const auto identity = now ? output.place.IdentityNow() : output.place.Identity();
		for (const auto* id : { &identity, output.alias ? &*output.alias : nullptr }) {
			if (!id) {
				continue;
			}
			for (const auto& input : inputs_) {
				if (Reaches(*id, input.identity, input.tree)) {
					return &input.what;
				}
			}
			for (const auto& other : outputs_) {
				// Steps may write one file many times; before the run each pair
				// is told once, by the later of the two.
				if (&other == &output || (other.output.step != 0 && output.output.step != 0) || (!now && !Earlier(other, output))) {
					continue;
				}
				if (id->Is(other.place.Identity()) || (now && id->Is(other.place.IdentityNow()))) {
					return &other.output.what;
				}
			}
		}
		return nullptr;
	}

	std::optional<std::string> RunFiles::Told(const Placed& placed, bool now, bool over, bool refused) const
	{
		const auto& o = placed.output;
		if (const auto* what = over ? Over(placed, now) : nullptr) {
			return fmt::format("{}{} is {}", o.prefix, o.named, *what);
		}
		if (const auto& refusal = placed.place.Refusal(); refusal && refused) {
			return fmt::format("{}cannot {} {}{}: {}", o.prefix, o.doing, refusal->folder ? "in the folder " : "", refusal->at.string(), refusal->why.message());
		}
		return std::nullopt;
	}

	std::optional<std::string> RunFiles::Refusal(std::size_t output, bool now) const
	{
		return Told(outputs_[output], now, true, true);
	}

	std::optional<std::string> RunFiles::FirstRefusal() const
	{
		// A co-save of the user's that a step reads, which an output of the run writes.
		for (const auto& input : inputs_) {
			for (const auto& placed : outputs_) {
				if (!input.readBy.empty() && placed.output.step == 0 && placed.place.Identity().Is(input.identity)) {
					return fmt::format("{} is {}", input.readBy, placed.output.what);
				}
			}
		}
		// What each would be written over, then what refuses each, the steps' last.
		for (const bool over : { true, false }) {
			for (const bool ofSteps : { false, true }) {
				for (const auto& placed : outputs_) {
					if (auto told = (placed.output.step != 0) == ofSteps ? Told(placed, false, over, !over) : std::nullopt) {
						return told;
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
		for (const auto& [writer, output] : steps_) {
			if (writer == step) {
				return output;
			}
		}
		return std::nullopt;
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
