/*
 * Gives a test its own game and Documents folders under the system's temporary folder, with
 * helpers that fill them and read the log back. SetUp and TearDown bracket each test and reset the
 * platform and plugin state, which the tests of one process share. In between, a test can write
 * files, add plugins and forms, start the plugin and send the data-loaded message. The host
 * runners do without that state: they start a separate program, send its output to files and
 * return the text with the exit code.
 */
#include "support/game_fixture.h"

#include <atomic>
#include <random>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "main/plugin.h"
#include "platform/game.h"
#include "support/system.h"

namespace fs = std::filesystem;

namespace testing_support
{
	fs::path MakeTempDir(const std::string& tag)
	{
		// Windows hands a finished process's ID to the next one soon, and a tree
		// whose paths are too long for the C runtime can outlive its test there:
		// a random part keeps the names apart.
		static const unsigned run = std::random_device{}();
		static std::atomic<int> counter{ 0 };
		auto dir = fs::temp_directory_path() / fmt::format("tarnwick-{}-{}-{:08x}-{}", tag, ProcessID(), run, counter++);
		std::error_code ec;
		// Errors are dropped for the clean-up only: create_directories throws when the folder
		// cannot be made.
		fs::remove_all(dir, ec);
		fs::create_directories(dir);
		return dir;
	}

	void WriteText(const fs::path& file, const std::string& text)
	{
		fs::create_directories(file.parent_path());
		std::ofstream out(file, std::ios::binary | std::ios::trunc);
		out << text;
	}

	std::string ReadText(const fs::path& file)
	{
		// A file that cannot be opened reads as empty text, just like an empty file.
		std::ifstream in(file, std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}

	std::vector<std::string> SplitLines(const std::string& text)
	{
		// Empty lines are kept, but a final line feed adds none: "a\r\n\r\nb\n" gives "a", "" and
		// "b".
		std::vector<std::string> lines;
		std::istringstream in(text);
		// A text file's lines: on Windows they end in a carriage return and a line feed.
		for (std::string line; std::getline(in, line);) {
			if (!line.empty() && line.back() == '\r') {
				line.pop_back();
			}
			lines.push_back(line);
		}
		return lines;
	}

	std::string LogMessage(const std::string& line)
	{
		// In "[12:00:00:000][info] Done" the "][" is at 13 and the "] " after it at 19, so the
		// message starts at 21. A line without "][" comes back whole.
		const auto close = line.find("] ", line.find("]["));
		return close == std::string::npos ? line : line.substr(close + 2);
	}

	std::string LogLevel(const std::string& line)
	{
		// In the same example the level starts at 15 and has 19 - 13 - 2 = 4 characters.
		const auto open = line.find("][");
		const auto close = line.find("] ", open);
		return open == std::string::npos || close == std::string::npos ? std::string() : line.substr(open + 2, close - open - 2);
	}

	void GameTest::SetUp()
	{
		platform::ResetGame();
		ResetPluginState();
		game_ = MakeTempDir("game");
		documents_ = MakeTempDir("documents");
		platform::SetGameFolder(game_);
		platform::SetDocumentsFolder(documents_);
		platform::SetFatalErrorHandler([](std::string_view message) { throw FatalError(std::string(message)); });
	}

	void GameTest::TearDown()
	{
		ResetPluginState();
		platform::SetFatalErrorHandler(nullptr);
		platform::ResetGame();
		// On Windows the game folder is the current folder, which cannot be removed.
		platform::SetGameFolder(fs::temp_directory_path());
		std::error_code ec;
		fs::remove_all(game_, ec);
		fs::remove_all(documents_, ec);
	}

	void GameTest::WriteGameFile(const std::string& relative, const std::string& text)
	{
		WriteText(game_ / relative, text);
	}

	fs::path GameTest::LogPath() const
	{
		return documents_ / "My Games" / "Skyrim Special Edition GOG" / "SKSE" / "Tarnwick.log";
	}

	std::vector<std::string> GameTest::LogLines() const
	{
		// Without the flush, messages still in a buffer could be absent from the file read next.
		spdlog::default_logger()->flush();
		return SplitLines(ReadText(LogPath()));
	}

	std::vector<std::string> GameTest::LogMessages() const
	{
		std::vector<std::string> out;
		for (const auto& line : LogLines()) {
			out.push_back(LogMessage(line));
		}
		return out;
	}

	RE::PluginFile* GameTest::Plugin(const std::string& name, bool light, bool loaded)
	{
		// An existing plugin is returned as it is, whatever `light` and `loaded` say. AddForm asks
		// with the defaults, so a light or unloaded plugin must be made here before its first
		// form.
		if (auto* p = platform::FindPlugin(name)) {
			return p;
		}
		return platform::AddPlugin(name, light, loaded);
	}

	RE::GameForm* GameTest::AddForm(std::unique_ptr<RE::GameForm> form, const std::string& plugin, std::uint32_t local, const std::string& editorID)
	{
		auto* file = Plugin(plugin);
		// A light plugin's forms share the top byte FE, then 12 bits of plugin index and 12 of
		// local ID: index 1 and local 800 give FE001800. Otherwise the index is the top byte:
		// index 1 and local 12EB7 give 01012EB7. Higher bits of `local` are cut off.
		form->formID = file->IsLight() ? (0xFE000000U | static_cast<std::uint32_t>(file->smallFileCompileIndex) << 12 | (local & 0xFFF))
		                               : (static_cast<std::uint32_t>(file->compileIndex) << 24 | (local & 0xFFFFFF));
		form->sourceFiles.push_back(file);
		auto* raw = platform::AddForm(std::move(form));
		if (raw && !editorID.empty()) {
			if (RE::FormTypeKeepsEditorID(raw->formType)) {
				RE::FormSetEditorID(raw, editorID);
			} else {
				platform::SetProviderEditorID(raw->formID, editorID);
			}
		}
		return raw;
	}

	void GameTest::ExpectModelNotices(const RE::GameForm& form, std::initializer_list<ModelNotices> rows,
		const std::function<void(const std::string&)>& patch)
	{
		for (const auto& row : rows) {
			SCOPED_TRACE(row.line);
			// Counted afresh for each row, so `told` is that row's own share. The form is not
			// reset: a row sees what earlier rows changed.
			const auto before = form.modelChangedCount;
			patch(row.line);
			EXPECT_EQ(form.modelChangedCount - before, row.told);
		}
	}

	void GameTest::LoadPlugin()
	{
		SKSE::LoadInterface load;
		// A failed ASSERT_TRUE leaves only this function; the calling test is marked failed but
		// runs on.
		ASSERT_TRUE(PluginLoad(&load));
	}

	void GameTest::SendDataLoaded()
	{
		platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
		platform::skse::RunPendingTasks();
	}

	namespace
	{
		HostResult RunCaptured(const char* program, const std::vector<std::string>& args, const std::filesystem::path& folder, const StartAs& as)
		{
			const auto dir = MakeTempDir("host-out");
			const auto outFile = dir / "out.txt";
			const auto errFile = dir / "err.txt";
			HostResult result;
			result.exitCode = RunProgram(program, args, outFile, errFile, folder, as);
			result.out = ReadText(outFile);
			result.err = ReadText(errFile);
			std::error_code ec;
			fs::remove_all(dir, ec);
			return result;
		}
	}

	const fs::path& HostForAnyUser()
	{
		static const struct Copy
		{
			// Members are initialized in the order declared, so `folder` must stay before `host`,
			// which is built from it.
			fs::path folder = MakeTempDir("host-copy");
			fs::path host = folder / fs::path(TARNWICK_HOST_PATH).filename();
			Copy()
			{
				fs::permissions(folder, static_cast<fs::perms>(0755));
				for (const fs::path file : { TARNWICK_HOST_PATH, TARNWICK_PLUGIN_PATH, TARNWICK_PLATFORM_LIBRARY_PATH }) {
					fs::copy_file(file, folder / file.filename());
				}
			}
			~Copy()
			{
				std::error_code ec;
				fs::remove_all(folder, ec);
			}
		} copy;
		return copy.host;
	}

	HostResult RunHost(const std::vector<std::string>& args, const std::filesystem::path& folder, const StartAs& as)
	{
		// The temporary string behind c_str() lives to the end of the full expression, so the
		// pointer stays valid for the whole run.
		return RunCaptured(as.user ? HostForAnyUser().string().c_str() : TARNWICK_HOST_PATH, args, folder, as);
	}

	HostResult RunSeamHost(const std::vector<std::string>& args)
	{
		return RunCaptured(TARNWICK_SEAM_HOST_PATH, args, {}, {});
	}
}
