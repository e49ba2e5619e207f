// The host: plays the game process. It builds the game from the game folder's
// game-data file, loads the plugin module through its exports as the script
// extender would, sends the data-loaded message, runs the queued tasks and can
// write every form back out.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#	include <fcntl.h>
#endif

#if !defined(_WIN32)
#	include <unistd.h>
#endif

#include "SKSE/SKSE.h"
#include "changes.h"
#include "events.h"
#include "gamedata.h"
#include "module.h"
#include "platform/game.h"
#include "platform/output_file.h"
#include "platform/services.h"
#include "run_files.h"

namespace fs = std::filesystem;

namespace
{
	constexpr const char* kGameDataFile = "gamedata.json";
	// The plugin's own files, as the plugin names them.
	constexpr const char* kSettingsFile = ".\\Data\\SKSE\\Plugins\\Tarnwick.ini";
	constexpr const char* kConfigFolder = ".\\Data\\SKSE\\Plugins\\Tarnwick";
	constexpr const char* kLogFile = "Tarnwick.log";

	// The start of the plugin's version record: what the loader reads of it.
	struct VersionRecordHead
	{
		std::uint32_t dataVersion;
		std::uint32_t pluginVersion;
		char pluginName[256];
		char author[256];
		char supportEmail[252];
		std::uint32_t extendedIndependenceFlags;
		std::uint32_t versionIndependenceFlags;
		std::uint32_t compatibleVersions[16];
		std::uint32_t seVersionRequired;
	};
	static_assert(sizeof(VersionRecordHead) == 848);

	using LoadFn = bool (*)(const SKSE::LoadInterface*);

	struct Options
	{
		fs::path game = ".";
		std::optional<fs::path> documents;
		std::optional<fs::path> dump;
		std::optional<fs::path> changes;
		std::optional<fs::path> plugin;
		std::optional<fs::path> events;
		std::optional<std::uint32_t> randomSeed;
		unsigned loaderThreads = 1;
		bool writeAddressLibrary = false;
		bool addressLibrary = true;
		std::vector<std::string> written;  // the options, in the order given
	};

	void Usage(std::FILE* out)
	{
		std::fputs(
			"usage: tarnwick-host [options]\n"
			"Runs the Tarnwick plugin on a game folder without the game.\n\n"
			"  --game DIR                 the game's working folder (default: the current folder);\n"
			"                             it holds gamedata.json and Data\\SKSE\\Plugins\\...\n"
			"  --documents DIR            the Documents folder under which the log goes\n"
			"                             (default: the user's Documents folder)\n"
			"  --dump FILE                write every form, after the run, to FILE as game data\n"
			"  --changes FILE             write the forms the run changed to FILE, each changed\n"
			"                             field with its value before and after, and the forms\n"
			"                             it made or deleted\n"
			"  --plugin FILE              the plugin module (default: Tarnwick.so, on Windows\n"
			"                             Tarnwick.dll, beside this program)\n"
			"  --events FILE              play the game events of FILE, a JSON list of steps (3D loads,\n"
			"                             saves, loads, ...; see docs/host-events.md), after the data\n"
			"                             has loaded or around its dataLoaded step\n"
			"  --random-seed N            the game's random source gives N (0 to 4294967295), so a\n"
			"                             run that draws random values repeats (default: the machine's)\n"
			"  --loader-threads N         the game loads its races' data on N threads at start-up,\n"
			"                             after the plugin's entry (1 to 64, default 1)\n"
			"  --no-address-library       do not write the address-library file into a game folder\n"
			"                             that lacks it (a hook switched on then stops the game)\n"
			"  --write-address-library    write the address-library file into the game folder and stop\n"
			"  --help                     this text\n",
			out);
	}

	// Allocates nothing of its own: it also ends a run out of memory.
	[[noreturn]] void Fail(std::string_view message, int code = 2)
	{
		std::fprintf(stderr, "tarnwick-host: %.*s\n", static_cast<int>(message.size()), message.data());
		// Like the game, without running the loaded plugin's teardown.
		std::fflush(nullptr);
		std::_Exit(code);
	}

	// The number an option gives, `least` to `most`: its text all digits,
	// with nothing before or after them (white space neither).
	std::uint64_t WholeNumber(const std::string& option, const std::string& text, std::uint64_t least, std::uint64_t most)
	{
		std::uint64_t n = 0;
		const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
		if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < least || n > most) {
			Fail("option " + option + " needs a number from " + std::to_string(least) + " to " + std::to_string(most) + ", not " + text);
		}
		return n;
	}

	Options ParseOptions(int argc, char** argv)
	{
		Options o;
		// An option given twice is refused: which of the two the user meant is not known.
		std::set<std::string> given;
		for (int i = 1; i < argc; ++i) {
			const std::string arg = argv[i];
			auto value = [&]() -> fs::path {
				if (i + 1 >= argc) {
					Fail("option " + arg + " needs a value");
				}
				return argv[++i];
			};
			// A path must name something: an empty one is no folder or file.
			auto path = [&]() -> fs::path {
				auto p = value();
				if (p.empty()) {
					Fail("option " + arg + " needs a path, not an empty text");
				}
				return p;
			};
			if (arg == "--help" || arg == "-h") {
				Usage(stdout);
				std::exit(0);
			} else if (arg == "--game") {
				o.game = path();
			} else if (arg == "--documents") {
				o.documents = path();
			} else if (arg == "--dump") {
				o.dump = path();
			} else if (arg == "--changes") {
				o.changes = path();
			} else if (arg == "--events") {
				o.events = path();
			} else if (arg == "--plugin") {
				o.plugin = path();
			} else if (arg == "--random-seed") {
				o.randomSeed = static_cast<std::uint32_t>(WholeNumber(arg, value().string(), 0, 0xFFFFFFFFU));
			} else if (arg == "--loader-threads") {
				o.loaderThreads = static_cast<unsigned>(WholeNumber(arg, value().string(), 1, 64));
			} else if (arg == "--write-address-library") {
				o.writeAddressLibrary = true;
			} else if (arg == "--no-address-library") {
				o.addressLibrary = false;
			} else {
				Fail("unknown option " + arg + " (--help lists the options)");
			}
			if (!given.insert(arg).second) {
				Fail("option " + arg + " is given twice");
			}
			o.written.push_back(arg);
		}
		// It writes one file and stops: any other option would go unused.
		if (o.writeAddressLibrary) {
			std::string unused;
			for (const auto& arg : o.written) {
				if (arg != "--game" && arg != "--write-address-library") {
					unused += (unused.empty() ? "" : ", ") + arg;
				}
			}
			if (!unused.empty()) {
				Fail("option --write-address-library cannot go with " + unused);
			}
		}
		return o;
	}

	// Stops unless the path is a folder, naming what it is instead.
	void RequireFolder(const fs::path& folder)
	{
		std::error_code ec;
		const auto status = fs::status(folder, ec);
		if (status.type() == fs::file_type::not_found) {
			Fail("the game folder " + folder.string() + " does not exist");
		}
		if (ec) {
			Fail("the game folder " + folder.string() + " cannot be read: " + ec.message());
		}
		if (!fs::is_directory(status)) {
			Fail("the game folder " + folder.string() + " is not a folder");
		}
	}

	fs::path AddressLibraryFile()
	{
		return *platform::MapWindowsPath(platform::AddressLibraryFileName());
	}

	// Writes the address-library file at its place; what stopped it, with the
	// system's reason, when it cannot.
	std::optional<std::string> WriteAddressLibraryFile(const platform::OutputPlace& place)
	{
		errno = 0;
		if (platform::WriteAddressLibrary(place)) {
			return std::nullopt;
		}
		return "cannot write the address-library file " + AddressLibraryFile().string() + ": " + std::strerror(errno);
	}

	// Whether the game folder lacks the address-library file, which a game
	// install with the address library has; a link that names nothing yet is
	// followed, as for every file the host writes.
	bool LacksAddressLibrary()
	{
		std::error_code ec;
		return !fs::exists(fs::status(AddressLibraryFile(), ec));
	}

	// A place that refuses the file, the one refusal left once the run's files
	// passed, is told in the line --write-address-library would end with.
	void ProvideAddressLibrary(const host::RunFiles& files, std::size_t at)
	{
		if (auto problem = files.FirstRefusal(true); problem || (problem = WriteAddressLibraryFile(files.Place(at)))) {
			std::fprintf(stderr, "tarnwick-host: %s; a hook switched on will stop the game\n", problem->c_str());
		}
	}

	// Why the plugin has no log at that path, if it has none: the plugin goes
	// on without one, so the host must tell. Nothing there is made or removed.
	std::optional<std::string> LogProblem(const fs::path& log)
	{
		std::error_code ec;
		const auto status = fs::status(log, ec);
		if (!fs::exists(status)) {
#if !defined(_WIN32)
			// What a create in its folder (or the nearest that exists) meets
			// now, learnt by a file with no name, gone with its descriptor.
			auto folder = log.parent_path();
			while (!fs::exists(folder, ec) && folder != folder.parent_path()) {
				folder = folder.parent_path();
			}
			const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
			const int why = probe < 0 ? errno : 0;
			if (probe >= 0) {
				::close(probe);
			}
			if (why != 0 && why != EOPNOTSUPP && why != EISDIR && why != EINVAL) {
				return std::strerror(why);
			}
#endif
			return "the plugin did not create it";
		}
		// An old log the plugin could not truncate stands there still; a
		// device or pipe is written through.
		if (!fs::is_regular_file(status)) {
			return std::nullopt;
		}
#if defined(_WIN32)
		errno = 0;
		if (!std::ofstream(log, std::ios::app)) {
			return std::strerror(errno);
		}
#else
		// Close-on-exec, as every descriptor the host opens.
		const int probe = ::open(log.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
		if (probe < 0) {
			return std::strerror(errno);
		}
		::close(probe);
#endif
		return std::nullopt;
	}

	// What the game reads beside its address-library file: the game data,
	// the settings file and the config files.
	void AddGameFiles(host::RunFiles& files)
	{
		files.AddInput(platform::GameFolder() / kGameDataFile, "the game data file");
		files.AddGameInput(kSettingsFile, "the settings file");
		files.AddGameInput(kConfigFolder, "a config file", true);
	}

	// Where the run's outputs land, in the run's files.
	struct Outputs
	{
		std::optional<std::size_t> addressLibrary;
		std::optional<std::size_t> dump;
		std::optional<std::size_t> changes;
	};

	// The files the run reads and the places of those it writes, resolved
	// once, before anything loads; stops at the first output that may not be
	// written. `given` holds the options as the user wrote them, for the messages.
	Outputs PlaceRunFiles(host::RunFiles& files, const Options& options, const Options& given, const host::events::Script* script,
		const fs::path& start, const fs::path& pluginPath)
	{
		AddGameFiles(files);
		Outputs outputs;
		// Where the game folder lacks it, the address-library file is one the
		// run writes, once the game data has loaded; a folder that cannot take
		// it only loses the hooks, as its write tells.
		if (options.addressLibrary && LacksAddressLibrary()) {
			const auto file = AddressLibraryFile();
			outputs.addressLibrary = files.AddOutput(file, platform::OutputWay::ReplacedInNewFolders,
				{ .named = "the address-library file " + file.string(), .doing = "write the address-library file", .what = "the address-library file",
					.gameFile = true });
		} else {
			files.AddGameInput(platform::AddressLibraryFileName(), "the address-library file");
		}
		if (options.events) {
			files.AddInput(*options.events, "the event script");
		}
		files.AddInput(pluginPath, "the plugin module");
		// The plugin opens its log when it loads and truncates it: a link there
		// would empty the file it names.
		if (const auto logFolder = SKSE::log::log_directory()) {
			const auto log = *logFolder / kLogFile;
			files.AddOutput(log, platform::OutputWay::InPlaceInNewFolders,
				{ .named = "the plugin's log " + log.string(), .doing = "create the log", .what = "the plugin's log" });
		}
		if (script) {
			try {
				host::events::AddScriptFiles(*script, start, files);
			} catch (const host::events::Error& e) {
				Fail(e.what());
			}
		}
		for (const auto& [option, file, as, at] : { std::tuple("--dump", options.dump, given.dump, &outputs.dump),
				 std::tuple("--changes", options.changes, given.changes, &outputs.changes) }) {
			if (file) {
				// A folder the run makes (a step's for its file, the plugin's for
				// its log, the address-library file's) is there when the file
				// takes its place.
				const auto way = files.MadeByTheRun(file->parent_path()) ? platform::OutputWay::ReplacedInNewFolders : platform::OutputWay::Replaced;
				*at = files.AddOutput(*file, way, { .named = std::string(option) + " " + as->string(), .what = std::string("the file of ") + option });
			}
		}
		if (const auto why = files.FirstRefusal()) {
			Fail(*why);
		}
		return outputs;
	}

	// The step of the run under way, which a run out of memory names (on
	// whichever thread it runs out).
	std::atomic<const char*> g_step = "reading the options";
#if defined(TARNWICK_HOST_SEAMS)
	// The tests' host: a test names a step at whose start the host runs out
	// of memory, so that the end of such a run is seen in every build (a limit
	// on the address space does not go with the sanitizers). "<step>, no
	// thread" fails as a thread the system will not start does; ", unhandled"
	// after either fails on a thread of its own, where no handler takes it, as
	// in a destructor.
	const char* const g_outOfMemoryAt = std::getenv("TARNWICK_HOST_OUT_OF_MEMORY_AT");
#endif
	std::terminate_handler g_terminate = nullptr;

	[[noreturn]] void RanOutOfMemory(const char* what = "ran out of memory") noexcept
	{
		// Nothing has unwound the stack when std::terminate brings the host here.
		platform::RemoveOutputFiles();
		char line[160];
		std::snprintf(line, sizeof line, "%s while %s", what, g_step.load());
		Fail(line, 1);
	}

	// A thread the system could not start for want of memory (its stack) or
	// of threads ends the run as running out of memory does.
	bool NoThreadStarted(const std::system_error& e) noexcept
	{
		return e.code() == std::errc::resource_unavailable_try_again;
	}
	constexpr const char* kNoThread = "could not start a thread (out of memory or of threads)";

	// An allocation that fails where no handler takes it (a destructor, a
	// thread of the game) ends the run as one on the main thread does.
	[[noreturn]] void OnTerminate() noexcept
	{
		if (const auto thrown = std::current_exception()) {
			try {
				std::rethrow_exception(thrown);
			} catch (const std::bad_alloc&) {
				RanOutOfMemory();
			} catch (const std::system_error& e) {
				if (NoThreadStarted(e)) {
					RanOutOfMemory(kNoThread);
				}
			} catch (...) {
			}
		}
		if (g_terminate) {
			g_terminate();
		}
		std::abort();
	}

	void Enter(const char* step)
	{
		g_step = step;
#if defined(TARNWICK_HOST_SEAMS)
		if (!g_outOfMemoryAt) {
			return;
		}
		std::string_view at = g_outOfMemoryAt;
		auto ends = [&at](std::string_view words) { return at.ends_with(words) && (at.remove_suffix(words.size()), true); };
		const bool unhandled = ends(", unhandled");
		const bool noThread = ends(", no thread");
		if (at != step) {
			return;
		}
		auto fail = [noThread] {
			if (noThread) {
				throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
			}
			throw std::bad_alloc();
		};
		if (unhandled) {
			std::thread(fail).join();
			return;
		}
		fail();
#endif
	}

	bool ListsRuntime(const VersionRecordHead& record, std::uint32_t runtime)
	{
		for (auto v : record.compatibleVersions) {
			if (v == 0) {
				break;
			}
			if (v == runtime) {
				return true;
			}
		}
		return false;
	}
}

#if defined(TARNWICK_HOST_SEAMS) && !defined(_WIN32)
// The tests' host: as a commit puts its first file in place,
// TARNWICK_HOST_STOP_IN_COMMIT stops the host (SIGTERM), and
// TARNWICK_HOST_MOVE_IN_COMMIT ("FROM:TO") moves a file as another program would.
extern "C" __attribute__((visibility("default"))) int TarnwickCommitRenameSeam()
{
	static std::atomic<bool> done{ false };
	if (done.exchange(true)) {
		return 0;
	}
	if (std::getenv("TARNWICK_HOST_STOP_IN_COMMIT")) {
		::kill(::getpid(), SIGTERM);
	}
	if (const char* move = std::getenv("TARNWICK_HOST_MOVE_IN_COMMIT"); move && std::strchr(move, ':')) {
		const std::string from(move, std::strchr(move, ':'));
		std::rename(from.c_str(), std::strchr(move, ':') + 1);
	}
	return 0;
}
#endif

// A run out of memory ends with one line and exit code 1, its new files
// removed as the stack unwinds to the handler.
int main(int argc, char** argv)
try {
#if !defined(_WIN32)
	// A standard descriptor closed at start (`>&-`) would go to the next file
	// opened, the plugin's log say: standard output or error would write into
	// it. Close-on-exec, as the host's every own descriptor: no target names it.
	for (int fd = 0; fd <= 2; ++fd) {
		if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
			::open("/dev/null", O_RDWR | O_CLOEXEC);
		}
	}
#endif
	g_terminate = std::set_terminate(OnTerminate);
	// A file the host is writing when it is stopped leaves what stood at its target.
	platform::RemoveOutputFilesOnInterrupt();
	platform::OnFileLeftBehind([](const std::string& file, const std::string& reason) {
		std::fprintf(stderr, "tarnwick-host: warning: could not remove %s: %s\n", file.c_str(), reason.c_str());
	});
#if !defined(_WIN32)
	// A write past the file-size limit fails as a write (File too large), its
	// new file removed, rather than ending the host where it stands.
	std::signal(SIGXFSZ, SIG_IGN);
#endif
	Options options = ParseOptions(argc, argv);
	const Options given = options;
	// Relative paths are the start folder's: on Windows the game folder becomes
	// the current one, as the game's working folder. A current folder removed
	// leaves absolute paths alone to the run.
	std::error_code noStart;
	const fs::path start = fs::current_path(noStart);
	auto fromStart = [&start, &noStart](fs::path& path, bool byDefault = false) {
		if (noStart && path.is_relative()) {
			Fail(byDefault ? "cannot find the current folder, the game folder when no --game is given: " + noStart.message()
			               : host::events::CurrentFolderGone(path, noStart));
		}
		path = start / path;
	};
	fromStart(options.game, std::ranges::find(options.written, "--game") == options.written.end());
	for (auto* path : { &options.documents, &options.dump, &options.changes, &options.plugin, &options.events }) {
		if (*path) {
			fromStart(**path);
		}
	}

	RequireFolder(options.game);
	const fs::path game = options.game;
	platform::SetGameFolder(game);

	if (options.writeAddressLibrary) {
		Enter("writing the address library");
		const auto file = AddressLibraryFile();
		// Written through a link at its path, it would replace the file the link names.
		host::RunFiles files;
		AddGameFiles(files);
		const auto at = files.AddOutput(file, platform::OutputWay::ReplacedInNewFolders,
			{ .named = "the address-library file " + file.string(), .doing = "write the address-library file", .what = "the address-library file" });
		if (const auto why = files.FirstRefusal()) {
			Fail(*why);
		}
		if (const auto problem = WriteAddressLibraryFile(files.Place(at))) {
			Fail(*problem);
		}
		// The host's own lines go to standard error: standard output carries
		// only what the user sends there (/dev/stdout as a target).
		std::fprintf(stderr, "address library: %s\n", file.string().c_str());
		return 0;
	}

	if (options.documents) {
		platform::SetDocumentsFolder(*options.documents);
	}
	if (options.randomSeed) {
		platform::SetRandomSource([seed = *options.randomSeed] { return seed; });
	}
	// The script is checked whole before anything runs: a bad step found
	// after the load would leave a log of a run that did not happen.
	std::optional<host::events::Script> script;
	if (options.events) {
		Enter("reading the event script");
		try {
			script = host::events::ReadScript(*options.events);
		} catch (const host::events::Error& e) {
			Fail(e.what());
		}
	}

	// The plugin reads the settings file whole at each setting: one that
	// never ends would fill the memory.
	if (std::string settings; win::ReadTextFile(kSettingsFile, settings) == win::TextFileRead::TooLarge) {
		Fail("the settings file " + platform::MapWindowsPath(kSettingsFile).value_or(kSettingsFile).string() + " is larger than " +
			 std::to_string(win::kTextFileMost >> 20) + " MiB");
	}

	// A bare file name is the start folder's, not one looked up on the
	// system's library path.
	const fs::path pluginPath = options.plugin ? *options.plugin : host::DefaultPluginPath(argv[0]);
	Enter("checking the files of the run");
	host::RunFiles files;
	const auto outputs = PlaceRunFiles(files, options, given, script ? &*script : nullptr, start, pluginPath);

	Enter("loading the game data");
	try {
		gamedata::LoadFile(game / kGameDataFile);
	} catch (const gamedata::Error& e) {
		Fail(e.what());
	}
	// The game makes its script event hub at start-up, before the data-loaded message.
	platform::MakeScriptEventHub();
	if (outputs.addressLibrary) {
		ProvideAddressLibrary(files, *outputs.addressLibrary);
	}

	// Load the module as the script extender does: read its version record,
	// refuse it unless it lists the running runtime, then call its entry.
	Enter("loading the plugin");
	std::string loadError;
	void* module = host::OpenModule(pluginPath, loadError);
	if (!module) {
		Fail("cannot load the plugin: " + loadError);
	}
	const auto* record = static_cast<const VersionRecordHead*>(host::ModuleExport(module, "SKSEPlugin_Version"));
	auto load = reinterpret_cast<LoadFn>(host::ModuleExport(module, "SKSEPlugin_Load"));
	if (!record || !load) {
		Fail(pluginPath.string() + " is not a plugin: SKSEPlugin_Version or SKSEPlugin_Load is missing");
	}
	SKSE::LoadInterface loadInterface;
	if (record->dataVersion != 1 || !ListsRuntime(*record, loadInterface.RuntimeVersion())) {
		Fail(std::string(record->pluginName, strnlen(record->pluginName, sizeof(record->pluginName))) +
			 " does not support the running runtime 1.6.640.0; not loaded");
	}
	if (!load(&loadInterface)) {
		Fail("the plugin reported a failed load", 1);
	}
	std::optional<fs::path> log;
	if (auto folder = SKSE::log::log_directory()) {
		const std::string name(record->pluginName, strnlen(record->pluginName, sizeof(record->pluginName)));
		log = *folder / (name + ".log");
		if (const auto problem = LogProblem(*log)) {
			Fail("cannot create the log " + log->string() + ": " + *problem);
		}
	}

	std::optional<nlohmann::ordered_json> before;
	if (options.changes) {
		Enter("keeping the forms before the run");
		before = gamedata::Dump();
	}
	Enter("running the game");
	try {
		host::events::PlayGame(script ? &*script : nullptr, options.loaderThreads, start, &files);
	} catch (const host::events::Error& e) {
		Fail(e.what());
	} catch (const gamedata::UnwritableValue& e) {
		Fail(e.what(), 1);
	}

	try {
		// The run's files are put in place both or neither: a dump without the
		// changes beside it would pass for a run that ended well. Both open
		// before either is written, so a target that cannot take its file
		// stops the host before a byte goes anywhere.
		std::optional<gamedata::FileWriter> dump;
		std::optional<gamedata::FileWriter> changes;
		if (outputs.dump) {
			dump.emplace(files.Place(*outputs.dump), *options.dump);
		}
		if (outputs.changes) {
			changes.emplace(files.Place(*outputs.changes), *options.changes);
		}
		if (dump) {
			Enter("writing the dump");
			gamedata::WriteDump(*dump);
		}
		if (changes) {
			Enter("building the changes");
			const auto text = gamedata::ChangesText(gamedata::Changes(*before, gamedata::Dump()));
			Enter("writing the changes");
			changes->Write(text);
			changes->Close();
		}
		Enter("putting the files in place");
		gamedata::Commit({ dump ? &*dump : nullptr, changes ? &*changes : nullptr }, true);
	} catch (const gamedata::Error& e) {
		// A stop that came while the files were put in place waited for them
		// to go back: told beside why they did not land.
		if (const int signal = platform::HoldStopsAndTakePending()) {
			std::fprintf(stderr, "tarnwick-host: %s\n", e.what());
			Fail("stopped by signal " + std::to_string(signal) + " while the files were put in place");
		}
		Fail(e.what());
	} catch (const gamedata::UnwritableValue& e) {
		// The run put a value into the game that no file can hold.
		Fail(e.what(), 1);
	}

	if (log) {
		std::fprintf(stderr, "log: %s\n", log->string().c_str());
	}
	// A stop that came since the last commit began waited for the files to
	// take their places; one that comes after this waits for the end.
	if (const int signal = platform::HoldStopsAndTakePending()) {
		std::fprintf(stderr, "tarnwick-host: stopped by signal %d once every file was written\n", signal);
	}
	std::fflush(nullptr);
	// The game process ends without unloading its plugins.
	std::_Exit(0);
} catch (const std::bad_alloc&) {
	RanOutOfMemory();
} catch (const std::system_error& e) {
	if (NoThreadStarted(e)) {
		RanOutOfMemory(kNoThread);
	}
	Fail(e.what());
}
