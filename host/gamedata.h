#pragma once
// The game-data file: the game's loaded plugins and forms as JSON. Loading it
// builds the platform's game straight from the text; dumping writes every form
// back in the same format.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RE/GameForm.h"
#include "platform/output_file.h"

namespace gamedata
{
	// Bad game data: the message is one line that says what and where.
	class Error : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// A form of the game holds a value no JSON file can hold (a float that is
	// not finite): nothing is written for it. The message names the form and
	// the field.
	class UnwritableValue : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// A kind of file the host reads: what messages call it, and the most bytes
	// of it the host reads. Each bound stands far above any real file of its
	// kind, so that a file that never ends (a device such as /dev/zero) stops
	// the host with one line before it fills the memory.
	struct FileKind
	{
		std::string_view what;
		std::uint64_t most;
	};
	// The largest generated game, a large modded load order (1,000,000 forms),
	// is 260 MB of game data, its dump about 780 MB. The host's peak memory is
	// about four times the file: 2 GiB loads in some 8 GiB, where twice that
	// would crowd a machine of 24 GiB (and the parser takes no more than 4 GiB).
	inline constexpr FileKind kGameData{ "the game data file", std::uint64_t{ 2 } << 30 };
	// A script is a few kilobytes of steps.
	inline constexpr FileKind kEventScript{ "the event script", std::uint64_t{ 64 } << 20 };
	// The plugin's co-save takes 8 bytes an actor: 64 MiB holds 8 million.
	inline constexpr FileKind kCoSave{ "the co-save", std::uint64_t{ 64 } << 20 };

	// Builds the game from a document (its text; tests). The platform must be fresh.
	void Load(const nlohmann::ordered_json& document);
	// Builds the game from the file; Error for a file that is a folder, cannot
	// be read, or holds more than `kind.most` bytes (a smaller bound: tests).
	void LoadFile(const std::filesystem::path& file, const FileKind& kind = kGameData);
	// Builds the game from JSON text (fuzzing, tests).
	void LoadText(std::string_view text);

	// LoadText for a caller that builds game after game (the fuzz targets):
	// keeps the parser's buffers, as large as the text, between loads, where
	// getting them anew would map and unmap memory on every load.
	class TextLoader
	{
	public:
		TextLoader();
		~TextLoader();
		TextLoader(const TextLoader&) = delete;
		TextLoader& operator=(const TextLoader&) = delete;

		void Load(std::string_view text);

	private:
		struct Buffers;
		std::unique_ptr<Buffers> buffers_;
	};

	// Writes fields of a form of the game, as the game-data file names and
	// writes them (`fields` is the text of a JSON object); each field takes
	// the value as a whole. Error, with the form and the field, for a form
	// not in the game or a field its type does not have or cannot take; the
	// fields before it are written.
	void SetFields(std::string_view identifier, std::string_view fields);

	// Every form of the game as the dump writes it; UnwritableValue for a form
	// that holds a value JSON cannot hold.
	nlohmann::ordered_json Dump();
	// A value as JSON text, the way every file the host writes has it. The
	// game's texts are bytes: a config file saved in a Windows code page puts
	// bytes into them that are no UTF-8, and each such sequence (the longest
	// start of a character that cannot go on, or a byte no character starts
	// with) is written as one U+FFFD, so that the file stays JSON.
	std::string JsonText(const nlohmann::ordered_json& value, int indent = -1);

	// A file the host writes, whole or not at all (platform::OutputFile): its
	// target is replaced only at the commit, and a write that stops before
	// (a failure, UnwritableValue) leaves the target as it was. A file that
	// cannot be written throws Error, "cannot write F: " and the system's
	// reason; F is the file as the user named it.
	class FileWriter
	{
	public:
		FileWriter(const platform::OutputPlace& place, const std::filesystem::path& file);

		void Write(std::string_view text);
		// Every byte written; the target is replaced at the commit.
		void Close();
		// Close, then the commit of this file alone.
		void Commit();

	private:
		void Check(bool written);

		std::filesystem::path file_;
		platform::OutputFile out_;

		friend void Commit(std::initializer_list<FileWriter*> files, bool last);
	};

	// Puts closed files in their targets' places (null entries passed over):
	// none of them unless every one is written whole. `last`: as for
	// platform::OutputFile::CommitAll.
	void Commit(std::initializer_list<FileWriter*> files, bool last = false);
	// The text of JsonText(Dump(), 2), written form by form and closed.
	void WriteDump(FileWriter& out);
	// WriteDump to a file of its own, committed.
	void DumpFile(const std::filesystem::path& file);

	// The bytes of a file a user named; Error, with what the file is, for a
	// folder ("the co-save F is a folder"), a file that cannot be read
	// ("cannot read the co-save F: " and the system's reason) and one larger
	// than its kind's bound ("the co-save F is larger than 64 MiB").
	std::string ReadFile(const std::filesystem::path& file, const FileKind& kind);

	// A form the game made while running (a copy, a keyword of the plugin's),
	// in this run or in the one whose dump the game data is: it belongs to no
	// plugin.
	bool MadeAtRunTime(const RE::GameForm* form);
	// The identifier of a form as the config files write it (Plugin.esp|1A2B);
	// for a form made at run time, its FormID in eight hexadecimal digits.
	std::string IdentifierOf(const RE::GameForm* form);
	// The FormID such an identifier names in the loaded game (eight digits FF...
	// name themselves); Error when it is malformed or its plugin is not loaded.
	RE::FormID FormIDOfIdentifier(std::string_view identifier);
}
