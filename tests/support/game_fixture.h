#pragma once
// A fresh game for every test: platform and plugin state reset, a temporary
// game folder and Documents folder, fatal errors thrown instead of ending the
// process.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RE/Forms.h"
#include "support/system.h"

namespace testing_support
{
	struct FatalError : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

	std::filesystem::path MakeTempDir(const std::string& tag);
	void WriteText(const std::filesystem::path& file, const std::string& text);
	std::string ReadText(const std::filesystem::path& file);
	std::vector<std::string> SplitLines(const std::string& text);
	// The message of a log line: the text after "[hh:mm:ss:mmm][level] ".
	std::string LogMessage(const std::string& line);
	std::string LogLevel(const std::string& line);

	class GameTest : public ::testing::Test
	{
	protected:
		void SetUp() override;
		void TearDown() override;

		// A file under the game folder; the path is written with '/'.
		void WriteGameFile(const std::string& relative, const std::string& text);
		void WriteSettings(const std::string& text) { WriteGameFile("Data/SKSE/Plugins/Tarnwick.ini", text); }
		void WriteConfig(const std::string& relative, const std::string& text)
		{
			WriteGameFile("Data/SKSE/Plugins/Tarnwick/" + relative, text);
		}

		std::filesystem::path LogPath() const;
		// Messages of the log file, one per line, without time and level.
		std::vector<std::string> LogMessages() const;
		std::vector<std::string> LogLines() const;

		RE::PluginFile* Plugin(const std::string& name, bool light = false, bool loaded = true);
		template <class T>
		T* Add(const std::string& plugin, std::uint32_t local, const std::string& editorID = {})
		{
			auto form = std::make_unique<T>();
			return static_cast<T*>(AddForm(std::move(form), plugin, local, editorID));
		}
		RE::GameForm* AddForm(std::unique_ptr<RE::GameForm> form, const std::string& plugin, std::uint32_t local, const std::string& editorID);

		// A line, and how often its patch tells the game that the form's model changed.
		struct ModelNotices
		{
			const char* line;
			std::uint32_t told;
		};
		// Each row's line patched on the form by `patch`, in turn.
		static void ExpectModelNotices(const RE::GameForm& form, std::initializer_list<ModelNotices> rows,
			const std::function<void(const std::string&)>& patch);

		// Calls the plugin's start-up with runtime 1.6.640.
		void LoadPlugin();
		void SendDataLoaded();

		std::filesystem::path game_;
		std::filesystem::path documents_;
	};

	struct HostResult
	{
		int exitCode = -1;
		std::string out;
		std::string err;
	};
	// Runs the host program with the arguments, started in `folder` (empty:
	// the test's current folder) as `as` says; output captured. Run as
	// another user, it is HostForAnyUser's.
	HostResult RunHost(const std::vector<std::string>& args, const std::filesystem::path& folder = {}, const StartAs& as = {});
	// The host, with its plugin and the platform's library beside it, copied
	// once into a folder every user may read: a build tree below a folder of
	// mode 0700 is out of another user's reach. Removed as the tests end.
	const std::filesystem::path& HostForAnyUser();
	// Runs the tests' host, whose test seams are on, as RunHost runs the user's.
	HostResult RunSeamHost(const std::vector<std::string>& args);
}
