#include "events.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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
		[[noreturn]] void FailAt(std::size_t number, std::string_view name, const std::string& why)
		{
			throw Error(fmt::format("step {} ({}): {}", number, name, why));
		}

		std::vector<std::uint8_t> ReadCoSave(const Step& step)
		{
			try {
				const auto bytes = gamedata::ReadFile(step.File("file"), gamedata::kCoSave);
				return { bytes.begin(), bytes.end() };
			} catch (const gamedata::Error& e) {
				step.Fail(e.what());
			}
		}

		// The step's file at its place, resolved before the run (or now, where
		// the play has no run files).
		constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

		template <class Write>
		void WriteStepFile(const Step& step, Write write)
		{
			const auto* files = step.play.files;
			const std::size_t output = files ? files->OutputOfStep(step.number).value_or(kNone) : kNone;
			const auto own = output != kNone ? std::nullopt : std::optional(platform::OutputPlace(step.File("file"), platform::OutputWay::ReplacedInNewFolders));
			try {
				gamedata::FileWriter out(output != kNone ? files->Place(output) : *own, step.File("file"));
				write(out);
				out.Commit();
			} catch (const gamedata::Error& e) {
				step.Fail(e.what());
			}
		}

		void WriteCoSave(const Step& step, const std::vector<std::uint8_t>& bytes)
		{
			WriteStepFile(step, [&bytes](gamedata::FileWriter& out) { out.Write({ reinterpret_cast<const char*>(bytes.data()), bytes.size() }); });
		}

		// The form of the FormID, also one the script deleted; null when it names none.
		RE::GameForm* FormOrDeleted(const Play& play, RE::FormID id)
		{
			if (auto* form = RE::FindFormByFormID(id)) {
				return form;
			}
			const auto deleted = play.deleted.find(id);
			return deleted != play.deleted.end() ? deleted->second : nullptr;
		}

		// Each of `threads` threads loads the 3D of every listed reference of
		// kind T (`what` in the message for one of another kind or no form),
		// `repeat` times, through its table's Load3D entry. A reference the
		// script deleted is passed over.
		template <class T>
		void LoadModels(const Step& step, const char* key, const char* what)
		{
			std::vector<RE::FormID> references;
			for (const auto& id : step.Texts(key)) {
				const auto formID = FormIDOf(step, id);
				auto* form = FormOrDeleted(step.play, formID);
				if (!form || !form->As<T>()) {
					step.Fail(fmt::format("{} is no {}", id, what));
				}
				references.push_back(formID);
			}
			const auto threads = step.Count("threads");
			const auto repeat = step.Count("repeat");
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
			// Joined however the loop ends: a thread the system cannot start
			// leaves those started to end before the failure goes on.
			std::vector<std::jthread> loaders;
			for (std::uint64_t t = 0; t < threads; ++t) {
				loaders.emplace_back(load);
			}
			for (auto& loader : loaders) {
				loader.join();
			}
		}

		void Load3D(const Step& step)
		{
			LoadModels<RE::Actor>(step, "actors", "actor");
		}

		// Placed references of other bases than actors.
		void Load3DRefr(const Step& step)
		{
			LoadModels<RE::TESObjectREFR>(step, "refs", "placed reference other than an actor");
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
			auto remaining = std::chrono::milliseconds(step.Count("ms"));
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

		// At most once, which the script's check sees to.
		void DataLoaded(const Step&)
		{
			SendDataLoaded();
		}

		// The game's forms as they stand at this step.
		void Dump(const Step& step)
		{
			WriteStepFile(step, [](gamedata::FileWriter& out) { gamedata::WriteDump(out); });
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
			try {
				gamedata::SetFields(step.Text("id"), FlatText(step.json.at("fields")));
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
		// the script deleted before is passed over.
		void Delete(const Step& step)
		{
			const auto identifier = step.Text("id");
			const auto id = FormIDOf(step, identifier);
			auto* form = RE::FindFormByFormID(id);
			if (!form) {
				if (step.play.deleted.contains(id)) {
					return;
				}
				step.Fail(fmt::format("{} is no form", identifier));
			}
			step.play.deleted.emplace(id, form);
			platform::DeleteForm(id, step.Flag("event"));
		}

		// The game loads races' data again (a cell with other races coming in):
		// the listed races, or every race, through the race-data hook.
		void RaceLoad(const Step& step)
		{
			std::vector<RE::TESRace*> races;
			if (step.Has("races")) {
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
			LoadRaces(races, static_cast<unsigned>(step.Count("threads")), static_cast<unsigned>(step.Count("repeat")));
		}

		// The keys of the rows below.
		constexpr Key Needed(std::string_view name, Kind kind)
		{
			return { name, kind, true };
		}
		constexpr Key Optional(std::string_view name, Kind kind, std::uint64_t byDefault = 0)
		{
			return { name, kind, false, 0, std::numeric_limits<std::uint64_t>::max(), byDefault };
		}
		constexpr Key Number(std::string_view name, std::uint64_t least, std::uint64_t most, std::uint64_t byDefault)
		{
			return { name, Kind::Count, false, least, most, byDefault };
		}
		// load3d and load3dRefr load each listed form threads x repeat times, at
		// most 6,400: for the example game's four actors half a second (ten
		// times the repeats took five); raceLoad loads each race repeat times.
		constexpr Key kThreads = Number("threads", 1, 64, 1);
		constexpr std::uint64_t kMostRepeats = 100;
		// A day of game time: a wait moves the clock from wake to wake of the
		// refresh workers, which wake a bounded number of times, so its cost
		// does not grow with `ms`.
		constexpr Key kMs = { "ms", Kind::Count, true, 0, 86'400'000 };
		constexpr Key kFile = Needed("file", Kind::File);

		// Steps by name.
		constexpr StepRow kSteps[] = {
			{ "dataLoaded", DataLoaded },
			{ "load3d", Load3D, { Needed("actors", Kind::Identifiers), kThreads, Number("repeat", 0, kMostRepeats, 1) } },
			{ "load3dRefr", Load3DRefr, { Needed("refs", Kind::Identifiers), kThreads, Number("repeat", 0, kMostRepeats, 1) } },
			{ "pump", PumpStep },
			{ "wait", Wait, { kMs } },
			{ "advance", Advance, { kMs } },
			{ "set", Set, { Needed("id", Kind::Identifier), Needed("fields", Kind::Object) } },
			{ "dump", Dump, { kFile } },
			{ "save", Save, { kFile } },
			{ "load", Load, { kFile } },
			{ "preLoadGame", PreLoadGame },
			{ "loadCoSave", LoadCoSave, { kFile } },
			{ "postLoadGame", PostLoadGame },
			{ "newGame", NewGame },
			{ "delete", Delete, { Needed("id", Kind::Identifier), Optional("event", Kind::Flag, 1) } },
			{ "raceLoad", RaceLoad, { Optional("races", Kind::Identifiers), kThreads, Number("repeat", 1, kMostRepeats, 1) } },
		};
		// Every count has a bound: a step's work grows with its list times its counts.
		static_assert(std::ranges::all_of(kSteps, [](const StepRow& row) {
			return std::ranges::all_of(row.keys, [](const Key& k) { return k.kind != Kind::Count || k.most != std::numeric_limits<std::uint64_t>::max(); });
		}));

		// The row's key of that name; null for a name it does not list (the
		// empty name too, which only unused slots carry).
		const Key* FindKey(const StepRow& row, std::string_view name)
		{
			const auto key = std::find_if(row.keys.begin(), row.keys.end(), [name](const Key& k) { return !k.name.empty() && k.name == name; });
			return key != row.keys.end() ? &*key : nullptr;
		}

		const Key& KeyOf(const StepRow& row, std::string_view name)
		{
			const auto* key = FindKey(row, name);
			if (!key) {
				throw std::logic_error(fmt::format("step {} has no key {}", row.name, name));
			}
			return *key;
		}

		// Stops at the first key of the step that its row does not list.
		void RefuseUnknownKeys(const Step& step)
		{
			for (auto item = step.json.begin(); item != step.json.end(); ++item) {
				const auto& key = item.key();
				if (key == "step" || FindKey(step.row, key)) {
					continue;
				}
				std::string known;
				for (const auto& k : step.row.keys) {
					if (!k.name.empty()) {
						known += known.empty() ? "its keys: " : ", ";
						known += k.name;
					}
				}
				step.Fail(fmt::format("unknown key \"{}\" ({})", key, known.empty() ? "it has no keys" : known));
			}
		}

		// What a key takes, for the messages: its kind, and a count's range.
		std::string Takes(const Key& key)
		{
			switch (key.kind) {
			case Kind::Identifier:
			case Kind::File:
				return "a text";
			case Kind::Identifiers:
				return "a list of identifiers";
			case Kind::Count:
				return fmt::format("a whole number from {} to {}", key.least, key.most);
			case Kind::Flag:
				return "true or false";
			case Kind::Object:
				return "an object";
			}
			return {};
		}

		// Whether the number lies within the count's range; false for one that
		// is no number. A number past every 64-bit count (a float to the
		// parser) or below 0 is past the range, not of another kind.
		bool WithinRange(const nlohmann::json& value, const Key& key)
		{
			if (value.is_number_unsigned()) {
				const auto n = value.get<std::uint64_t>();
				return n >= key.least && n <= key.most;
			}
			if (value.is_number_float()) {
				const double d = value.get<double>();
				return d >= static_cast<double>(key.least) && d <= static_cast<double>(key.most);
			}
			return false;
		}

		// Stops at the first of the step's keys that is missing though
		// required, or not of its kind and range.
		void CheckValues(const Step& step)
		{
			for (const auto& key : step.row.keys) {
				if (key.name.empty()) {
					continue;
				}
				const auto it = step.json.find(key.name);
				if (it == step.json.end()) {
					if (key.required) {
						step.Fail(fmt::format("{} is required: {}", key.name, Takes(key)));
					}
					continue;
				}
				const auto wrong = [&step, &key] { step.Fail(fmt::format("{} must be {}", key.name, Takes(key))); };
				switch (key.kind) {
				case Kind::Identifier:
				case Kind::File:
					if (!it->is_string()) {
						wrong();
					}
					if (key.kind == Kind::File && it->get_ref<const std::string&>().empty()) {
						step.Fail(fmt::format("{} must name a file, not be empty", key.name));
					}
					break;
				case Kind::Identifiers:
					if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const nlohmann::json& item) { return item.is_string(); })) {
						wrong();
					}
					break;
				case Kind::Count:
					if (it->is_number() && !WithinRange(*it, key)) {
						step.Fail(fmt::format("{} is out of range: {}", key.name, Takes(key)));
					}
					// A fraction, or a whole number written as one (2.0).
					if (!it->is_number_unsigned()) {
						wrong();
					}
					break;
				case Kind::Flag:
					if (!it->is_boolean()) {
						wrong();
					}
					break;
				case Kind::Object:
					if (!it->is_object()) {
						wrong();
					}
					break;
				}
			}
		}

		// What the parser sees of keys given twice, object by object, at every
		// level: the parsed document keeps the last value of such a key.
		class KeysGivenTwice
		{
		public:
			bool See(int depth, nlohmann::json::parse_event_t event, const nlohmann::json& parsed)
			{
				using Event = nlohmann::json::parse_event_t;
				const auto at = static_cast<std::size_t>(depth);
				// Items of the list are the steps; an object's keys stand one level below it.
				if (at == 1 && (event == Event::object_start || event == Event::array_start || event == Event::value)) {
					++step_;
				}
				if (event == Event::object_start) {
					if (keys_.size() < at + 2) {
						keys_.resize(at + 2);
					}
					keys_[at + 1].clear();
				} else if (event == Event::key) {
					const auto& key = parsed.get_ref<const std::string&>();
					if (at == 2) {
						stepKey_ = key;
					}
					if (!keys_[at].insert(key).second && !first_.contains(step_)) {
						first_[step_] = at == 2 ? fmt::format("key \"{}\" is given twice", key) : fmt::format("key \"{}\" in {} is given twice", key, stepKey_);
					}
				}
				return true;
			}

			// The first key given twice in the step of that number.
			const std::string* Of(std::size_t step) const
			{
				const auto found = first_.find(step);
				return found != first_.end() ? &found->second : nullptr;
			}

		private:
			std::vector<std::unordered_set<std::string>> keys_;  // of the object open at each level
			std::size_t step_ = 0;
			std::string stepKey_;  // the step's key whose value is read
			std::unordered_map<std::size_t, std::string> first_;
		};
	}

	std::span<const StepRow> StepTable()
	{
		return kSteps;
	}

	bool Step::Has(std::string_view key) const
	{
		return json.contains(key);
	}

	std::string Step::Text(std::string_view key) const
	{
		return json.at(std::string(KeyOf(row, key).name)).get<std::string>();
	}

	fs::path Step::File(std::string_view key) const
	{
		const fs::path file(Text(key));
		// No start folder (the current one removed under the host): a relative name stands on nothing.
		if (std::error_code gone; play.folder.empty() && file.is_relative() && fs::current_path(gone).empty()) {
			Fail(CurrentFolderGone(file, gone));
		}
		return play.folder / file;
	}

	std::uint64_t Step::Count(std::string_view key) const
	{
		const auto& k = KeyOf(row, key);
		const auto it = json.find(k.name);
		return it == json.end() ? k.byDefault : it->get<std::uint64_t>();
	}

	bool Step::Flag(std::string_view key) const
	{
		const auto& k = KeyOf(row, key);
		const auto it = json.find(k.name);
		return it == json.end() ? k.byDefault != 0 : it->get<bool>();
	}

	std::vector<std::string> Step::Texts(std::string_view key) const
	{
		return json.at(std::string(KeyOf(row, key).name)).get<std::vector<std::string>>();
	}

	void Step::Fail(const std::string& why) const
	{
		FailAt(number, name, why);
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

	Script ReadScript(const fs::path& file)
	{
		try {
			return ParseScript(gamedata::ReadFile(file, gamedata::kEventScript), file.string());
		} catch (const gamedata::Error& e) {
			throw Error(e.what());
		}
	}

	Script ParseScript(std::string_view text, std::string_view source)
	{
		KeysGivenTwice twice;
		Script script;
		script.steps = nlohmann::json::parse(
			text, [&twice](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) { return twice.See(depth, event, parsed); }, false);
		if (script.steps.is_discarded() || !script.steps.is_array()) {
			throw Error(fmt::format("the event script {} is not a JSON list of steps", source));
		}
		bool dataLoaded = false;
		Play none;
		std::size_t number = 0;
		for (const auto& item : script.steps) {
			++number;
			if (!item.is_object() || !item.contains("step") || !item["step"].is_string()) {
				throw Error(fmt::format("step {}: each step must be an object with a \"step\" text", number));
			}
			const auto& name = item["step"].get_ref<const std::string&>();
			const auto row = std::find_if(kSteps, std::end(kSteps), [&name](const StepRow& r) { return name == r.name; });
			if (row == std::end(kSteps)) {
				FailAt(number, name, "no such step");
			}
			const Step step{ item, number, name, *row, none };
			if (const auto* key = twice.Of(number)) {
				step.Fail(*key);
			}
			RefuseUnknownKeys(step);
			CheckValues(step);
			if (row->run == DataLoaded) {
				if (dataLoaded) {
					step.Fail("the data-loaded message is sent once");
				}
				dataLoaded = true;
			}
			script.rows.push_back(&*row);
		}
		return script;
	}

	void AddScriptFiles(const Script& script, const fs::path& folder, RunFiles& files)
	{
		Play play;
		play.folder = folder;
		for (std::size_t i = 0; i < script.rows.size(); ++i) {
			const auto run = script.rows[i]->run;
			const auto& item = script.steps[i];
			const Step step{ item, i + 1, item["step"].get<std::string>(), *script.rows[i], play };
			if (run == Dump || run == Save) {
				files.AddOutput(step.File("file"), platform::OutputWay::ReplacedInNewFolders,
					{ .named = "the file " + step.Text("file"),
						.prefix = fmt::format("step {} ({}): ", step.number, step.name),
						.what = fmt::format("the file step {} ({}) writes", step.number, step.name),
						.step = step.number });
			} else if (run == Load || run == LoadCoSave) {
				files.AddStepRead(step.number, step.name, step.File("file"), step.Text("file"));
			}
		}
	}

	std::string CurrentFolderGone(const fs::path& relative, const std::error_code& why)
	{
		return fmt::format("cannot find the current folder, which the relative path {} needs: {}", relative.string(), why.message());
	}

	void SendDataLoaded()
	{
		platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
		Pump();
	}

	void RunScript(const Script& script, const fs::path& folder, const RunFiles* files)
	{
		Play play;
		play.folder = folder;
		play.files = files;
		if (std::find_if(script.rows.begin(), script.rows.end(), [](const StepRow* row) { return row->run == DataLoaded; }) == script.rows.end()) {
			SendDataLoaded();
		}
		// No real time passes while the script plays: waits end as its steps move the clock.
		platform::SetClockMode(platform::ClockMode::Manual);
		for (std::size_t i = 0; i < script.rows.size(); ++i) {
			const auto& item = script.steps[i];
			const Step step{ item, i + 1, item["step"].get<std::string>(), *script.rows[i], play };
			step.row.run(step);
		}
	}

	void PlayGame(const Script* script, unsigned loaderThreads, const fs::path& folder, const RunFiles* files)
	{
		// The game loads its races' data after the plugins have loaded, before
		// the data-loaded message; the race-data hook, when installed, runs on
		// these loads.
		LoadRaces(AllRaces(), loaderThreads, 1);
		if (script) {
			RunScript(*script, folder, files);
			// What the script started runs out on its clock.
			Pump();
		} else {
			SendDataLoaded();
		}
	}
}
