/*
 * Collects plugins, forms and files for one game, runs the host program on them as a separate
 * process and answers questions about the outcome. Files go to disk as soon as they are given,
 * while plugins and forms gather in `data` and are written only when Run starts. Run then fills
 * `result`, `logLines` and `dump`, which the query methods read, so it must have returned true
 * before they are asked. The free functions work on any dump, not just this game's.
 */
#include "support/host_game.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testing_support
{
	HostGame::HostGame() :
		root(MakeTempDir("hostgame"))
	{
		fs::create_directories(root / "game");
	}

	HostGame::~HostGame()
	{
		// Members are destroyed only after this body has run, which would be too late for the
		// removal below.
		unopenable_.reset();
		std::error_code ec;
		fs::remove_all(root, ec);
	}

	void HostGame::Plugin(const std::string& name, bool light, bool loaded)
	{
		nlohmann::ordered_json p{ { "name", name } };
		if (light) {
			p["light"] = true;
		}
		if (!loaded) {
			p["loaded"] = false;
		}
		data["plugins"].push_back(std::move(p));
	}

	void HostGame::Settings(const std::string& text)
	{
		File("Data/SKSE/Plugins/Tarnwick.ini", text);
	}

	void HostGame::Config(const std::string& relative, const std::string& text)
	{
		File("Data/SKSE/Plugins/Tarnwick/" + relative, text);
	}

	void HostGame::File(const std::string& relative, const std::string& text)
	{
		WriteText(root / "game" / relative, text);
	}

	void HostGame::Events(const nlohmann::ordered_json& steps)
	{
		File("events.json", steps.dump(1));
		// Replaces the whole list, so further host arguments must be added after this call.
		hostArgs = { "--events", (root / "game" / "events.json").string() };
	}

	void HostGame::UnopenableFile(const std::string& relative)
	{
		// One holder serves all such files; emplacing it again would destroy the one that holds
		// the earlier files.
		if (!unopenable_) {
			unopenable_.emplace();
		}
		unopenable_->Make(root / "game" / relative);
	}

	HostResult HostGame::RunRaw(const std::string& gameData, const std::vector<std::string>& extraArgs)
	{
		WriteText(root / "game" / "gamedata.json", gameData);
		std::vector<std::string> args{ "--game", (root / "game").string(), "--documents", (root / "documents").string(), "--dump",
			(root / "dump.json").string() };
		args.insert(args.end(), extraArgs.begin(), extraArgs.end());
		return RunHost(args);
	}

	bool HostGame::Run()
	{
		// Kept even when the run fails, so a test can look at the exit code and output. `logLines`
		// and `dump` then still hold what an earlier run left.
		result = RunRaw(data.dump(1), hostArgs);
		if (result.exitCode != 0) {
			ADD_FAILURE() << "host failed with " << result.exitCode << "\n" << result.err << result.out;
			return false;
		}
		logLines = SplitLines(ReadText(root / "documents" / "My Games" / "Skyrim Special Edition GOG" / "SKSE" / "Tarnwick.log"));
		dump = nlohmann::ordered_json::parse(ReadText(root / "dump.json"));
		return true;
	}

	std::vector<std::string> HostGame::Messages(const std::string& level) const
	{
		std::vector<std::string> out;
		for (const auto& line : logLines) {
			// A line without the log prefix has an empty level, so it appears only when all levels
			// are asked for.
			if (level.empty() || LogLevel(line) == level) {
				out.push_back(LogMessage(line));
			}
		}
		return out;
	}

	std::set<std::string> HostGame::Marked(const std::string& type, const std::string& field, const nlohmann::ordered_json& mark) const
	{
		std::set<std::string> marked;
		for (const auto& f : dump["forms"]) {
			// The contains test must come first: reading an absent key of a const JSON object is
			// undefined. Values compare as JSON, so 77 also matches 77.0 but not the text "77".
			if (f["type"] == type && f.contains(field) && f[field] == mark) {
				marked.insert(f["id"].get<std::string>());
			}
		}
		return marked;
	}

	std::vector<std::string> HostGame::ChangeLines() const
	{
		auto lines = Messages("debug");
		for (const char* every : { "processing patch instructions", "Registered TESFormDeleteEvent listener." }) {
			lines.erase(std::remove(lines.begin(), lines.end(), every), lines.end());
		}
		return lines;
	}

	std::vector<std::string> HostGame::PatchersRun() const
	{
		const std::string prefix = std::string(27, '>') + " ";
		std::vector<std::string> names;
		for (const auto& line : Messages("info")) {
			// The name lies between the 28 characters of the prefix and " Patcher finished in ":
			// if that text is found at 34, the name is the 6 characters from 28.
			if (const auto end = line.find(" Patcher finished in "); line.starts_with(prefix) && end != std::string::npos) {
				names.push_back(line.substr(prefix.size(), end - prefix.size()));
			}
		}
		return names;
	}

	const nlohmann::ordered_json& FormIn(const nlohmann::ordered_json& dump, const std::string& id)
	{
		if (const auto forms = dump.find("forms"); forms != dump.end()) {
			for (const auto& f : *forms) {
				if (f["id"] == id) {
					return f;
				}
			}
		}
		// Static because the caller gets a reference that must outlive this call.
		static const nlohmann::ordered_json none = nlohmann::ordered_json::object();
		ADD_FAILURE() << "no form " << id << " in the dump";
		return none;
	}

	nlohmann::ordered_json AfterARunOn(const nlohmann::ordered_json& dump)
	{
		std::uint32_t next = 0xFF000800;
		for (const auto& f : dump["forms"]) {
			const auto id = f["id"].get<std::string>();
			if (id.size() == 8 && id.starts_with("FF")) {
				// One above the highest ID that starts with FF, and never below the start value:
				// FF000805 as the highest gives FF000806, while FF000001 alone leaves FF000800.
				next = std::max(next, static_cast<std::uint32_t>(std::stoul(id, nullptr, 16)) + 1);
			}
		}
		auto after = dump;
		after["forms"].push_back({ { "type", "KYWD" }, { "id", fmt::format("{:08X}", next) }, { "editorId", "Tarnwick_RandomVisualStyleAssigned" },
			{ "deleted", false }, { "formFlags", 0 }, { "overrides", nlohmann::ordered_json::array() } });
		return after;
	}

	const nlohmann::ordered_json& HostGame::Dumped(const std::string& id) const
	{
		return FormIn(dump, id);
	}
}
