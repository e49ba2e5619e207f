#pragma once
// The files of a run, for the check that nothing the run writes is a file it
// reads or a file another of its outputs writes. Files are compared by
// identity where they exist, so that a link, a hard link or another spelling
// of the path is seen through; in the game folder, also another letter case
// (the platform's lookup).
#include <filesystem>
#include <string>
#include <vector>

namespace host
{
	class RunFiles
	{
	public:
		// `what` as the messages name the file: "the game data file", "the file of --dump".
		void Add(const std::filesystem::path& file, std::string what);
		void Add(const RunFiles& files);
		// Every file under a folder of the game, named as the plugin names it
		// (a Windows path), found by the walk the plugin's config folders take.
		void AddFilesUnder(const std::string& windowsFolder, const std::string& what);

		// What the file is that a write to `output` would write over, the first
		// added; null for none. Where both exist, the same file (a link
		// followed; a path in the game folder that does not exist as written
		// is the file the platform finds by it, if any); else the same
		// absolute path once made normal (on Windows without regard to letter
		// case). A file that is no regular file (a terminal, a pipe, a device)
		// is written through and replaces nothing: it is none of them.
		[[nodiscard]] const std::string* WrittenOver(const std::filesystem::path& output) const;

		// The same files, each that was not there found again where its path
		// leads now: a link made or a folder that came into being since they
		// were added shows.
		[[nodiscard]] RunFiles AsTheyStand() const;

	private:
		struct Identity
		{
			explicit Identity(const std::filesystem::path& path);
			bool operator==(const Identity& other) const;

			std::filesystem::path file;  // where a write lands, or the file the platform finds there
			bool exists = false;
			bool regular = false;
			std::filesystem::path normal;  // of a file that does not exist (on Windows in upper case)
		};

		struct File
		{
			std::filesystem::path path;  // as added
			Identity identity;
			std::string what;
		};

		std::vector<File> files_;
	};
}
