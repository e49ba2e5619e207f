#include "run_files.h"

#include <optional>

#include "platform/game.h"
#include "platform/output_file.h"
#include "utility/reading/folder_walk.h"

#if defined(_WIN32)
// After the platform's headers: windows.h makes macros of names they declare.
// clang-format off
#	ifndef NOMINMAX
#		define NOMINMAX
#	endif
#	define WIN32_LEAN_AND_MEAN
#	include <windows.h>
// clang-format on
#endif

namespace fs = std::filesystem;

namespace
{
	// The file the platform finds at a path in the game folder that does not
	// exist as written: on Linux it finds a game path's components without
	// regard to letter case, so g/DATA/skse/plugins/tarnwick.ini is the
	// settings file the plugin reads (Windows finds names so itself). None
	// outside the game folder.
	std::optional<fs::path> AsTheGameFindsIt([[maybe_unused]] const fs::path& file)
	{
#if defined(_WIN32)
		return std::nullopt;
#else
		std::error_code ec;
		const auto game = fs::weakly_canonical(platform::GameFolder(), ec);
		const auto normal = ec ? fs::path() : fs::weakly_canonical(file, ec);
		const auto relative = normal.lexically_relative(game);
		if (ec || relative.empty() || *relative.begin() == "..") {
			return std::nullopt;
		}
		return platform::MapWindowsPath(relative.string());
#endif
	}

#if defined(_WIN32)
	// Windows finds names without regard to letter case, each letter as the
	// system's table of upper-case letters maps it (é as É, σ as Σ, not the
	// ASCII letters alone): out\é.json and out\É.json are one file once it is
	// there.
	std::wstring InUpperCase(const std::wstring& name)
	{
		std::wstring upper(name.size(), L'\0');
		const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), upper.data(),
			static_cast<int>(upper.size()), nullptr, nullptr, 0);
		if (size <= 0) {
			return name;
		}
		upper.resize(static_cast<std::size_t>(size));
		return upper;
	}
#endif
}

namespace host
{
	RunFiles::Identity::Identity(const fs::path& path) :
		file(platform::OutputTarget(path))
	{
		std::error_code ec;
		auto status = fs::status(file, ec);
		if (!fs::exists(status)) {
			if (const auto found = AsTheGameFindsIt(file); found && fs::exists(fs::status(*found, ec))) {
				file = *found;
				status = fs::status(file, ec);
			}
		}
		exists = fs::exists(status);
		regular = fs::is_regular_file(status);
		if (!exists) {
			normal = fs::weakly_canonical(file, ec);
			if (ec) {
				normal = fs::absolute(file, ec).lexically_normal();
			}
#if defined(_WIN32)
			normal = InUpperCase(normal.native());
#endif
		}
	}

	bool RunFiles::Identity::operator==(const Identity& other) const
	{
		if (exists != other.exists || (exists && (!regular || !other.regular))) {
			return false;
		}
		std::error_code ec;
		return exists ? fs::equivalent(file, other.file, ec) : normal == other.normal;
	}

	void RunFiles::Add(const fs::path& file, std::string what)
	{
		files_.push_back({ file, Identity(file), std::move(what) });
	}

	void RunFiles::Add(const RunFiles& files)
	{
		files_.insert(files_.end(), files.files_.begin(), files.files_.end());
	}

	void RunFiles::AddFilesUnder(const std::string& windowsFolder, const std::string& what)
	{
		WalkFolderTree(windowsFolder, [&](const FolderEntry& entry) {
			if (!entry.hasStatus || !entry.status.isRegular) {
				return;
			}
			if (const auto file = platform::MapWindowsPath(entry.path)) {
				Add(*file, what);
			}
		});
	}

	const std::string* RunFiles::WrittenOver(const fs::path& output) const
	{
		const Identity written(output);
		for (const auto& file : files_) {
			if (file.identity == written) {
				return &file.what;
			}
		}
		return nullptr;
	}

	RunFiles RunFiles::AsTheyStand() const
	{
		// A file that was there is the file the run reads or wrote, wherever
		// its path leads now: found again are only those that were not.
		RunFiles now;
		for (const auto& file : files_) {
			if (file.identity.exists) {
				now.files_.push_back(file);
			} else {
				now.Add(file.path, file.what);
			}
		}
		return now;
	}
}
