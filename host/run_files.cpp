#include "run_files.h"

#include "platform/output_file.h"

namespace fs = std::filesystem;

namespace host
{
	RunFiles::Identity::Identity(const fs::path& path) :
		file(platform::OutputTarget(path))
	{
		std::error_code ec;
		const auto status = fs::status(file, ec);
		exists = fs::exists(status);
		regular = fs::is_regular_file(status);
		if (!exists) {
			normal = fs::weakly_canonical(file, ec);
			if (ec) {
				normal = fs::absolute(file, ec).lexically_normal();
			}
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
		files_.emplace_back(Identity(file), std::move(what));
	}

	const std::string* RunFiles::WrittenOver(const fs::path& output) const
	{
		const Identity written(output);
		for (const auto& [identity, what] : files_) {
			if (identity == written) {
				return &what;
			}
		}
		return nullptr;
	}
}
