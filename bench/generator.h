#pragma once
// A generator of large synthetic games: plugins, forms of every type the
// game-data file knows, and config files with realistic instruction lines for
// every built patcher. Deterministic: the same preset gives the same folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace benchgen
{
	// Bumped whenever the output changes, so cached games are written again.
	inline constexpr int kGeneratorVersion = 11;

	struct Preset
	{
		const char* name = "";
		std::size_t forms = 0;    // every form of the game
		std::size_t lines = 0;    // instruction lines over all patchers
		std::size_t plugins = 0;  // loaded regular plugins besides the five masters
		std::size_t light = 0;    // loaded light plugins; none given: half the regular ones
	};

	// small, medium, heavy: each step four times the lines times forms of the one
	// before; huge: the size of a large modded load order.
	std::span<const Preset> Presets();
	const Preset* FindPreset(const std::string& name);

	// A form as the game-data file and the config files name it.
	struct FormRef
	{
		std::uint32_t plugin = 0;
		std::uint32_t local = 0;
	};

	struct Plugin
	{
		std::string name;
		std::string stem;  // the name without its extension, for editor IDs
		bool light = false;
		bool loaded = true;
		std::uint32_t nextLocal = 0x800;
	};

	class Random
	{
	public:
		explicit Random(std::uint64_t seed) : engine_(seed) {}
		// Uniform in [0, n); the engine's output is the same on every library.
		std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine_() % n); }
		bool Chance(double p) { return static_cast<double>(engine_() >> 11) * 0x1.0p-53 < p; }
		double Between(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
		template <class T>
		const T& Pick(const std::vector<T>& from)
		{
			return from[Below(from.size())];
		}
		template <class T>
		void Shuffle(std::vector<T>& items)
		{
			for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Below(i)]);
		}

	private:
		std::mt19937_64 engine_;
	};

	// What a patcher row sees while it adds its forms and makes its lines.
	class World
	{
	public:
		Random random{ 20240611 };
		std::vector<Plugin> plugins;
		std::vector<std::uint32_t> masters;  // the five base plugins
		std::vector<std::uint32_t> mods;     // loaded regular and light mod plugins
		std::vector<std::uint32_t> unloaded;

		// Shared forms every patcher may name.
		struct Keyword
		{
			FormRef ref;
			std::string editorID;
		};
		std::vector<Keyword> materialKeywords;  // one per material, on many forms
		std::vector<Keyword> vendorKeywords;    // on very many forms: arrows, bolts, weapons, armour
		std::vector<Keyword> tagKeywords;       // each on a few forms
		std::vector<FormRef> textureSets;
		std::vector<FormRef> formLists;
		std::vector<FormRef> sounds;
		std::vector<FormRef> explosions;
		std::vector<FormRef> impactDataSets;
		std::vector<FormRef> equipSlots;
		std::vector<FormRef> races;
		static const std::vector<std::string>& Materials();

		// A new form ID in a plugin chosen as forms spread over a load order.
		FormRef NewForm();
		FormRef NewFormIn(std::uint32_t plugin);
		[[nodiscard]] std::string Id(FormRef ref) const;
		// The identifier as config files write it: sometimes with 0x and
		// leading zeros, or the plugin name in another letter case.
		std::string ConfigId(FormRef ref);
		// A keyword by editor ID or by identifier.
		std::string ConfigKeyword(const Keyword& keyword);
		[[nodiscard]] const Plugin& PluginOf(FormRef ref) const { return plugins[ref.plugin]; }

		// Writes one form object (JSON text without the braces' surroundings).
		// Scanned forms (of a patcher's own type) are left out of the bare game,
		// and so are forms that name them (`inBare` false); so is every form of
		// a type some patcher patches, and every form that names one left out.
		void WriteForm(const std::string& object, bool scanned) { WriteForm(object, scanned, !scanned); }
		void WriteForm(const std::string& object, bool scanned, bool inBare);
		std::size_t formsWritten = 0;
		std::size_t scannedWritten = 0;

		std::function<void(const std::string& object, bool inBare)> sink;
	};

	// One instruction line of a patcher.
	using LineMaker = std::function<std::string(World& world)>;

	// One built patcher: its forms and its lines. Adding a patcher is one row.
	struct PatcherRow
	{
		const char* name;        // display name
		const char* folder;      // config folder under the patch root
		const char* settingKey;  // its switch in section [Patcher]
		double formShare;        // share of the game's forms that are the patcher's own and those they reference
		double lineShare;        // share of the instruction lines
		// Writes `forms` forms and returns the maker of the patcher's lines.
		LineMaker (*addForms)(World& world, std::size_t forms);
		// The patcher's line parser (the record is dropped).
		void (*parse)(const std::string& line);
	};

	std::span<const PatcherRow> PatcherRows();

	// What a written game holds (also kept in its manifest.txt).
	struct Manifest
	{
		std::string preset;
		int version = 0;
		std::size_t forms = 0;
		std::size_t scannedForms = 0;  // forms of the patchers' own types
		std::size_t lines = 0;
		std::size_t configFiles = 0;
		std::size_t plugins = 0;
		std::map<std::string, std::size_t> linesByPatcher;
	};

	// Writes the game folder: gamedata.json, gamedata-bare.json (the same game
	// without the forms of the patchers' own types), the config files and the
	// settings file, and manifest.txt.
	Manifest WriteGame(const Preset& preset, const std::filesystem::path& folder);
	// The manifest of a written game; false when there is none or it is of
	// another generator version.
	bool ReadManifest(const std::filesystem::path& folder, Manifest& manifest);
	// Writes the game unless the folder already holds it.
	Manifest EnsureGame(const Preset& preset, const std::filesystem::path& folder);

	// The settings file of a benchmark run: the log switch as given, the hooks
	// off, every patcher on or every patcher off.
	void WriteSettings(const std::filesystem::path& folder, bool enableLog, bool patchers = true);
}
