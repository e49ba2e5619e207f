#include "events.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "RE/Actors.h"
#include "RE/Race.h"
#include "SKSE/SKSE.h"
#include "gamedata.h"
#include "platform/game.h"
#include "platform/services.h"
#include "race_load.h"

namespace fs = std::filesystem;

namespace host::events
{
	namespace
	{
		std::vector<std::uint8_t> ReadCoSave(const Step& step)
		{
			try {
				const auto bytes = gamedata::ReadFile(step.Text("file"), "the co-save");
				return { bytes.begin(), bytes.end() };
			} catch (const gamedata::Error& e) {
				step.Fail(e.what());
			}
		}

		// A file a step writes has the folders it needs; one that cannot be
		// made shows when the file is written.
		void MakeParentFolders(const fs::path& file)
		{
			std::error_code ec;
			if (file.has_parent_path()) {
				fs::create_directories(file.parent_path(), ec);
			}
		}

		void WriteCoSave(const Step& step, const std::vector<std::uint8_t>& bytes)
		{
			const fs::path file = step.Text("file");
			MakeParentFolders(file);
			try {
				gamedata::WriteFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
			} catch (const gamedata::Error& e) {
				step.Fail(e.what());
			}
		}

		// Each of `threads` threads loads the 3D of every listed reference of
		// kind T, `repeat` times, through its table's Load3D entry. A reference
		// deleted meanwhile, or of another kind, is passed over.
		template <class T>
		void LoadModels(const Step& step, const char* key)
		{
			std::vector<RE::FormID> references;
			for (const auto& id : step.Texts(key)) {
				references.push_back(FormIDOf(step, id));
			}
			const auto threads = step.Count("threads", 1);
			const auto repeat = step.Count("repeat", 1);
			if (threads == 0 || threads > 64) {
				step.Fail("threads must be 1 to 64");
			}
			auto load = [&] {
				for (std::uint64_t r = 0; r < repeat; ++r) {
					for (const auto id : references) {
						auto* form = RE::FindFormByFormID(id);
						if (auto* reference = form ? form->As<T>() : nullptr) {
							platform::LoadReference3D(reference, threads > 1);
						}
					}
				}
			};
			if (threads == 1) {
				load();
				return;
			}
			std::vector<std::thread> loaders;
			for (std::uint64_t t = 0; t < threads; ++t) {
				loaders.emplace_back(load);
			}
			for (auto& loader : loaders) {
				loader.join();
			}
		}

		void Load3D(const Step& step)
		{
			LoadModels<RE::Actor>(step, "actors");
		}

		// Placed references of other bases than actors.
		void Load3DRefr(const Step& step)
		{
			LoadModels<RE::TESObjectREFR>(step, "refs");
		}

		// Whether the main thread runs the queued tasks while the game plays on.
		enum class MainThread
		{
			RunsTasks,
			Busy  // the tasks stay queued
		};

		// Lets every refresh worker reach its end or a sleep until a time the
		// clock has not reached; with RunsTasks the queued tasks run meanwhile,
		// until none is queued.
		void Settle(MainThread main = MainThread::RunsTasks)
		{
			using namespace std::chrono_literals;
			const bool runTasks = main == MainThread::RunsTasks;
			while (true) {
				if (runTasks && platform::skse::RunPendingTasks() != 0) {
					continue;
				}
				// The waiters are counted before the live workers: a waiter stays
				// asleep, and alive, until this thread moves the clock, so equal
				// counts mean that every live worker waits. A worker that ended
				// meanwhile had queued its task, which the task count then shows
				// when the tasks run.
				const auto waiting = platform::ClockWaiters();
				if (platform::LiveWorkers() == waiting && (!runTasks || platform::skse::PendingTaskCount() == 0)) {
					return;
				}
				// A worker is on its way to its task, its end or its wait.
				std::this_thread::sleep_for(1ms);
			}
		}

		void PumpStep(const Step&)
		{
			Pump();
		}

		// The game plays on for the step's `ms`: the clock moves to each wake a
		// worker waits for within it, and what the wake brings about runs, in
		// order; then the clock stands `ms` later.
		void PlayOn(const Step& step, MainThread main)
		{
			constexpr std::uint64_t kMostMs = 86'400'000;
			const auto ms = step.Count("ms");
			if (ms > kMostMs) {
				step.Fail(fmt::format("ms must be 0 to {}", kMostMs));
			}
			auto remaining = std::chrono::milliseconds(ms);
			Settle(main);
			for (auto next = platform::NextClockWake(); next && *next <= remaining; next = platform::NextClockWake()) {
				platform::AdvanceClock(*next);
				remaining -= *next;
				Settle(main);
			}
			platform::AdvanceClock(remaining);
			Settle(main);
		}

		void Wait(const Step& step)
		{
			PlayOn(step, MainThread::RunsTasks);
		}

		// Time passes while the main thread is busy: the workers' wakes queue
		// their tasks, which the next pump or wait runs. A worker waits for a
		// task only for its disable, which the pump or wait that started it ran,
		// so each woken worker reaches its next sleep or its end without the
		// main thread.
		void Advance(const Step& step)
		{
			PlayOn(step, MainThread::Busy);
		}

		void DataLoaded(const Step& step)
		{
			if (step.play.dataLoaded) {
				step.Fail("the data-loaded message is sent once");
			}
			step.play.dataLoaded = true;
			step.play.sendDataLoaded();
		}

		// The game's forms as they stand at this step.
		void Dump(const Step& step)
		{
			const fs::path file = step.Text("file");
			MakeParentFolders(file);
			try {
				gamedata::DumpFile(file);
			} catch (const gamedata::Error& e) {
				step.Fail(e.what());
			}
		}

		// The JSON text of a value, written without recursion: a value of the
		// script may nest deeper than a recursive writer's stack reaches. The
		// game-data reader takes the text as deep as it is.
		std::string FlatText(const nlohmann::json& value)
		{
			struct Open
			{
				nlohmann::json::const_iterator at, end;
				bool object;
				bool first = true;
			};
			std::string out;
			std::vector<Open> open;
			const nlohmann::json* next = &value;
			while (true) {
				if (next) {
					if (next->is_structured() && !next->empty()) {
						out += next->is_object() ? '{' : '[';
						open.push_back({ next->cbegin(), next->cend(), next->is_object() });
					} else {
						out += next->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
					}
					next = nullptr;
				}
				if (open.empty()) {
					return out;
				}
				auto& top = open.back();
				if (top.at == top.end) {
					out += top.object ? '}' : ']';
					open.pop_back();
					continue;
				}
				if (!top.first) {
					out += ',';
				}
				top.first = false;
				if (top.object) {
					out += nlohmann::json(top.at.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
					out += ':';
				}
				next = &*top.at;
				++top.at;
			}
		}

		// Fields of a form change, as the game (or another plugin) changes them.
		void Set(const Step& step)
		{
			const auto id = step.Text("id");
			const auto fields = step.json.find("fields");
			if (fields == step.json.end() || !fields->is_object()) {
				step.Fail("fields must be an object");
			}
			try {
				gamedata::SetFields(id, FlatText(*fields));
			} catch (const gamedata::Error& e) {
				step.Fail(e.what());
			}
		}

		void Save(const Step& step)
		{
			WriteCoSave(step, platform::skse::SaveCoSave());
		}

		// The load of a saved game, one part at a time.
		void PreLoadGame(const Step&)
		{
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPreLoadGame);
		}

		void LoadCoSave(const Step& step)
		{
			platform::skse::LoadCoSave(ReadCoSave(step));
		}

		void PostLoadGame(const Step&)
		{
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
		}

		// A saved game loads: the message before, the co-save, the message
		// after. A file that cannot be read stops the script before the first.
		void Load(const Step& step)
		{
			const auto bytes = ReadCoSave(step);
			PreLoadGame(step);
			platform::skse::LoadCoSave(bytes);
			PostLoadGame(step);
		}

		void NewGame(const Step&)
		{
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kNewGame);
		}

		// The game deletes a form, with or without the form-delete event; one
		// already gone is passed over.
		void Delete(const Step& step)
		{
			platform::DeleteForm(FormIDOf(step, step.Text("id")), step.Flag("event", true));
		}

		// The game loads races' data again (a cell with other races coming in):
		// the listed races, or every race, through the race-data hook.
		void RaceLoad(const Step& step)
		{
			std::vector<RE::TESRace*> races;
			if (step.json.contains("races")) {
				for (const auto& id : step.Texts("races")) {
					auto* form = RE::FindFormByFormID(FormIDOf(step, id));
					auto* race = form ? form->As<RE::TESRace>() : nullptr;
					if (!race) {
						step.Fail(fmt::format("{} is no race", id));
					}
					races.push_back(race);
				}
			} else {
				races = AllRaces();
			}
			const auto threads = step.Count("threads", 1);
			const auto repeat = step.Count("repeat", 1);
			if (threads == 0 || threads > 64) {
				step.Fail("threads must be 1 to 64");
			}
			if (repeat == 0 || repeat > std::numeric_limits<unsigned>::max()) {
				step.Fail(fmt::format("repeat must be 1 to {}", std::numeric_limits<unsigned>::max()));
			}
			LoadRaces(races, static_cast<unsigned>(threads), static_cast<unsigned>(repeat));
		}

		// Steps by name.
		constexpr StepRow kSteps[] = {
			{ "dataLoaded", DataLoaded },
			{ "load3d", Load3D, { "actors", "threads", "repeat" } },
			{ "load3dRefr", Load3DRefr, { "refs", "threads", "repeat" } },
			{ "pump", PumpStep },
			{ "wait", Wait, { "ms" } },
			{ "advance", Advance, { "ms" } },
			{ "set", Set, { "id", "fields" } },
			{ "dump", Dump, { "file" } },
			{ "save", Save, { "file" } },
			{ "load", Load, { "file" } },
			{ "preLoadGame", PreLoadGame },
			{ "loadCoSave", LoadCoSave, { "file" } },
			{ "postLoadGame", PostLoadGame },
			{ "newGame", NewGame },
			{ "delete", Delete, { "id", "event" } },
			{ "raceLoad", RaceLoad, { "races", "threads", "repeat" } },
		};

		// Stops at the first key of the step that its row does not list (the
		// row's unused slots are empty, and the empty key is none of its keys).
		void RefuseUnknownKeys(const Step& step, const StepRow& row)
		{
			for (auto item = step.json.begin(); item != step.json.end(); ++item) {
				const auto& key = item.key();
				const bool own = std::any_of(row.keys.begin(), row.keys.end(), [&key](std::string_view k) { return !k.empty() && k == key; });
				if (key == "step" || own) {
					continue;
				}
				std::string known;
				for (const auto k : row.keys) {
					if (!k.empty()) {
						known += known.empty() ? "its keys: " : ", ";
						known += k;
					}
				}
				step.Fail(fmt::format("unknown key \"{}\" ({})", key, known.empty() ? "it has no keys" : known));
			}
		}
	}

	std::span<const StepRow> StepTable()
	{
		return kSteps;
	}

	std::string Step::Text(const char* key) const
	{
		const auto it = json.find(key);
		if (it == json.end() || !it->is_string()) {
			Fail(fmt::format("{} must be a text", key));
		}
		return it->get<std::string>();
	}

	std::uint64_t Step::Count(const char* key, std::uint64_t defaultValue) const
	{
		const auto it = json.find(key);
		if (it == json.end()) {
			return defaultValue;
		}
		if (!it->is_number_unsigned()) {
			Fail(fmt::format("{} must be a whole number of at least 0", key));
		}
		return it->get<std::uint64_t>();
	}

	std::uint64_t Step::Count(const char* key) const
	{
		if (!json.contains(key)) {
			Fail(fmt::format("{} must be a whole number of at least 0", key));
		}
		return Count(key, 0);
	}

	bool Step::Flag(const char* key, bool defaultValue) const
	{
		const auto it = json.find(key);
		if (it == json.end()) {
			return defaultValue;
		}
		if (!it->is_boolean()) {
			Fail(fmt::format("{} must be true or false", key));
		}
		return it->get<bool>();
	}

	std::vector<std::string> Step::Texts(const char* key) const
	{
		const auto it = json.find(key);
		if (it == json.end() || !it->is_array()) {
			Fail(fmt::format("{} must be a list of identifiers", key));
		}
		std::vector<std::string> out;
		for (const auto& item : *it) {
			if (!item.is_string()) {
				Fail(fmt::format("{} must be a list of identifiers", key));
			}
			out.push_back(item.get<std::string>());
		}
		return out;
	}

	void Step::Fail(const std::string& why) const
	{
		throw Error(fmt::format("step {} ({}): {}", number, name, why));
	}

	std::uint32_t FormIDOf(const Step& step, const std::string& identifier)
	{
		try {
			return gamedata::FormIDOfIdentifier(identifier);
		} catch (const gamedata::Error& e) {
			step.Fail(e.what());
		}
	}

	void Pump()
	{
		for (Settle(); platform::LiveWorkers() != 0; Settle()) {
			// Every worker waits for the manual clock.
			if (const auto next = platform::NextClockWake()) {
				platform::AdvanceClock(*next);
			}
		}
	}

	void RunScript(const fs::path& file, std::function<void()> sendDataLoaded)
	{
		std::ifstream in(file, std::ios::binary);
		if (!in) {
			throw Error(fmt::format("cannot read the event script {}", file.string()));
		}
		std::stringstream text;
		text << in.rdbuf();
		const auto script = nlohmann::json::parse(text.str(), nullptr, false);
		if (script.is_discarded() || !script.is_array()) {
			throw Error(fmt::format("the event script {} is not a JSON list of steps", file.string()));
		}
		Play play{ std::move(sendDataLoaded) };
		const bool placesDataLoad = std::any_of(script.begin(), script.end(), [](const nlohmann::json& item) {
			return item.is_object() && item.contains("step") && item["step"] == "dataLoaded";
		});
		if (!placesDataLoad) {
			play.dataLoaded = true;
			play.sendDataLoaded();
		}
		// No real time passes while the script plays: waits end as its steps move the clock.
		platform::SetClockMode(platform::ClockMode::Manual);
		std::size_t number = 0;
		for (const auto& item : script) {
			++number;
			if (!item.is_object() || !item.contains("step") || !item["step"].is_string()) {
				throw Error(fmt::format("step {}: each step must be an object with a \"step\" text", number));
			}
			const Step step{ item, number, item["step"].get<std::string>(), play };
			const StepRow* row = nullptr;
			for (const auto& r : StepTable()) {
				if (step.name == r.name) {
					row = &r;
				}
			}
			if (!row) {
				step.Fail("no such step");
			}
			RefuseUnknownKeys(step, *row);
			row->run(step);
		}
	}
}
