/*
 * Patches NPC records from text config lines and keeps, per NPC, the facts the actor runtime
 * needs. readConfig walks a folder; a line goes through the static parser into a
 * patch_instruction, and batches reach process_patch_instructions, where the rules of findObject
 * choose NPCs and patch runs one instruction on one of them. patch is a fixed sequence of blocks
 * in which later ones see or overwrite what earlier ones wrote, so their order is part of the
 * behaviour. The blocks share the global actorData, which gains an entry when a block has
 * something to record.
 */
#include "npc/npc.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <span>

#include <spdlog/spdlog.h>

#include "RE/Armor.h"
#include "utility/changing/inventory_blocks.h"
#include "utility/changing/patch_blocks.h"
#include "utility/changing/record_edits.h"
#include "utility/changing/attack_data.h"
#include "utility/changing/run_random.h"
#include "utility/parsing/grammar_keys.h"
#include "utility/patcher_settings.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/selection.h"
#include "utility/timing.h"

namespace NPC
{
	// Filled while patch runs and kept across batches. Indexing it by FormID creates a missing
	// entry with the defaults of NPCData, so the blocks index it once they have something to
	// store. References to an entry stay valid while others are inserted, because unordered_map
	// does not move its elements.
	ActorData actorData;

	namespace
	{
		using R = patch_instruction;
		using N = RE::TESNPC;
		using Key = InstructionKey<R>;

		// Maps each clause name to the member it fills. A value mostly runs up to the next colon,
		// so a colon ends a clause; fullName instead stands between tildes and may contain colons.
		// The name must be followed by an equals sign, possibly after spaces, so the
		// filterByKeywords pattern does not match the text filterByKeywordsOr=. levelRange accepts
		// digits alone, so 10~30 is read and -5~30 is not.
		const InstructionParser<R>& Parser()
		{
			// A function-local static is built once, on the first call, and then shared, so the
			// patterns are not set up again for each config line. Keys that name two or three
			// members fill lists that must stay parallel, because the code below reads them with
			// one index.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByNpcs, "filterByNpcs\\s*=([^:]+)"),
				Key::List(&R::filterByNpcsExcluded, "filterByNpcsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByDefaultOutfits, "filterByDefaultOutfits\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByRaces, "filterByRaces\\s*=([^:]+)"),
				Key::List(&R::restrictToRaces, "restrictToRaces\\s*=([^:]+)"),
				Key::List(&R::filterByClass, "filterByClass\\s*=([^:]+)"),
				Key::List(&R::filterByCombatStyle, "filterByCombatStyle\\s*=([^:]+)"),
				Key::List(&R::filterByClassExclude, "filterByClassExclude\\s*=([^:]+)"),
				Key::List(&R::filterByFactions, "filterByFactions\\s*=([^:]+)"),
				Key::List(&R::filterByFactionsOr, "filterByFactionsOr\\s*=([^:]+)"),
				Key::List(&R::filterByFactionsExcluded, "filterByFactionsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToMaleModelContains, "restrictToMaleModelContains\\s*=([^:]+)"),
				Key::Single(&R::setAutoCalcStats, "setAutoCalcStats\\s*=([^:]+)"),
				Key::RangedInts(&R::setPcLevelMult, &R::setPcLevelMultMins, &R::setPcLevelMultMaxs, "setPcLevelMult\\s*=([^:]+)"),
				Key::Single(&R::setEssential, "setEssential\\s*=([^:]+)"),
				Key::Single(&R::setProtected, "setProtected\\s*=([^:]+)"),
				grammar::LevelRange(&R::levelRangeMin, &R::levelRangeMax, "levelRange\\s*=\\s*(\\d+)\\s*~\\s*(\\d+)"),
				Key::RangedFloats(&R::changeStats, &R::changeStatsMins, &R::changeStatsMaxs, "changeStats\\s*=([^:]+)"),
				Key::RangedInts(&R::changeSkills, &R::changeSkillsMins, &R::changeSkillsMaxs, "changeSkills\\s*=([^:]+)"),
				Key::Tuples(&R::restrictToSkill, "restrictToSkill\\s*=([^:]+)"),
				grammar::RankedForms(&R::factionsToAdd, &R::factionsToAddMinRanks, &R::factionsToAddMaxRanks, "factionsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::List(&R::factionsToRemove, "factionsToRemove\\s*=([^:]+)"),
				Key::List(&R::perksToAdd, "perksToAdd\\s*=([^:]+)"),
				grammar::ItemPairs(&R::objectsToAdd, &R::objectsToAddCounts, "objectsToAdd\\s*=([^:]+)", kFormCountItem),
				Key::List(&R::ObjectsToRemove, "ObjectsToRemove\\s*=([^:]+)"),
				Key::List(&R::objectsToRemove, "objectsToRemove\\s*=([^:]+)"),
				Key::Single(&R::outfitDefault, "outfitDefault\\s*=([^:]+)"),
				Key::Single(&R::outfitSleep, "outfitSleep\\s*=([^:]+)"),
				Key::Single(&R::deathItem, "deathItem\\s*=([^:]+)"),
				Key::Single(&R::skin, "skin\\s*=([^:]+)"),
				Key::Single(&R::race, "race\\s*=([^:]+)"),
				Key::Single(&R::class_, "class\\s*=([^:]+)"),
				Key::Single(&R::level, "level\\s*=([^:]+)"),
				Key::Single(&R::calcLevelMin, "calcLevelMin\\s*=([^:]+)"),
				Key::Single(&R::calcLevelMax, "calcLevelMax\\s*=([^:]+)"),
				Key::Single(&R::filterByGender, "filterByGender\\s*=([^:]+)"),
				Key::Single(&R::restrictToGender, "restrictToGender\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToCombatStyle, "restrictToCombatStyle\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToKeywords, "restrictToKeywords\\s*=([^:]+)"),
				Key::Single(&R::healthBonus, "healthBonus\\s*=([^:]+)"),
				Key::Single(&R::staminaBonus, "staminaBonus\\s*=([^:]+)"),
				Key::Single(&R::magickaBonus, "magickaBonus\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::List(&R::shoutsToAdd, "shoutsToAdd\\s*=([^:]+)"),
				Key::List(&R::shoutsToRemove, "shoutsToRemove\\s*=([^:]+)"),
				Key::List(&R::levSpellsToAdd, "levSpellsToAdd\\s*=([^:]+)"),
				Key::List(&R::levSpellsToRemove, "levSpellsToRemove\\s*=([^:]+)"),
				Key::List(&R::spellsToAdd, "spellsToAdd\\s*=([^:]+)"),
				Key::List(&R::spellsToRemove, "spellsToRemove\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::speedMultiplier, "speedMultiplier\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Single(&R::clearClassFromAttributes, "clearClassFromAttributes\\s*=([^:]+)"),
				Key::Single(&R::filterByPCLevelMult, "filterByPCLevelMult\\s*=([^:]+)"),
				Key::Single(&R::filterByAutoCalc, "filterByAutoCalc\\s*=([^:]+)"),
				Key::Single(&R::filterByEssential, "filterByEssential\\s*=([^:]+)"),
				Key::Single(&R::filterByProtected, "filterByProtected\\s*=([^:]+)"),
				Key::Single(&R::voiceType, "voiceType\\s*=([^:]+)"),
				Key::List(&R::restrictToVoiceType, "restrictToVoiceType\\s*=([^:]+)"),
				Key::Replacing(&R::setTemplateFlags, "setTemplateFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeTemplateFlags, "removeTemplateFlags\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Single(&R::clearInventory, "clearInventory\\s*=([^:]+)"),
				Key::Tuples(&R::removeInventoryObjectsByCount, "removeInventoryObjectsByCount\\s*=([^:]+)"),
				Key::List(&R::removeInventoryObjectsByKeywords, "removeInventoryObjectsByKeywords\\s*=([^:]+)"),
				Key::Tuples(&R::addOnceToInventory, "addOnceToInventory\\s*=([^:]+)"),
				Key::Tuples(&R::setRandomCombatStyle, "setRandomCombatStyle\\s*=([^:]+)"),
				Key::Single(&R::copyVisualStyle, "copyVisualStyle\\s*=([^:]+)"),
				Key::Single(&R::rvsRestrictToTraits, "rvsRestrictToTraits\\s*=([^:]+)"),
				Key::Tuples(&R::setRandomVisualStyle, "setRandomVisualStyle\\s*=([^:]+)"),
				Key::Tuples(&R::aggressionRadiusRanges, "aggressionRadiusRanges\\s*=([^:]+)"),
				Key::Tuples(&R::addRandomVisualStyle, "addRandomVisualStyle\\s*=([^:]+)"),
				Key::Single(&R::weight, "weight\\s*=([^:]+)"),
				Key::Single(&R::height, "height\\s*=([^:]+)"),
				Key::Single(&R::setAggression, "setAggression\\s*=([^:]+)"),
				Key::Single(&R::setAssistance, "setAssistance\\s*=([^:]+)"),
				Key::Single(&R::setConfidence, "setConfidence\\s*=([^:]+)"),
				Key::Single(&R::setMood, "setMood\\s*=([^:]+)"),
				Key::Single(&R::setMorality, "setMorality\\s*=([^:]+)"),
				Key::Single(&R::aggressionRadiusBehavior, "aggressionRadiusBehavior\\s*=([^:]+)"),
				Key::Replacing(&R::attackDataToRemove, "attackDataToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToFlags, "restrictToFlags\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToTemplateFlags, "restrictToTemplateFlags\\s*=([^:]+)"),
				Key::Single(&R::haircolor, "haircolor\\s*=([^:]+)"),
				Key::Tuples(&R::objectsToReplace, "objectsToReplace\\s*=([^:]+)"),
				grammar::AttackData(&R::attackDataToAdd, "attackDataToAdd\\s*=([^:]+)"),
				grammar::AttackData(&R::attackDataToChange, "attackDataToChange\\s*=([^:]+)"),
				Key::Single(&R::changeBaseObject, "changeBaseObject\\s*=([^:]+)"),
			};
			return parser;
		}

		// ---- names -------------------------------------------------------------

		constexpr RE::FormID kPlayerID = 0x7;

		// The flag word of the NPC's actor base data.
		constexpr std::uint32_t kFemale = 0x1;
		constexpr std::uint32_t kEssential = 0x2;
		constexpr std::uint32_t kAutoCalcStats = 0x10;
		constexpr std::uint32_t kPCLevelMult = 0x80;
		constexpr std::uint32_t kProtected = 0x800;

		// The values must be unsigned 32-bit, as the last row uses the top bit. The names serve
		// restrictToFlags as well as setFlags and removeFlags, so a new row extends all three
		// clauses.
		constexpr NamedValue<std::uint32_t> kActorFlags[] = {
			{ "female", kFemale },
			{ "essential", kEssential },
			{ "ischargenfacepreset", 0x4 },
			{ "respawn", 0x8 },
			{ "autocalcstats", kAutoCalcStats },
			{ "unique", 0x20 },
			{ "doesntaffectstealthmeter", 0x40 },
			{ "pclevelmult", kPCLevelMult },
			{ "usestemplate", 0x100 },
			{ "calcfalltemplates", 0x200 },
			{ "protected", kProtected },
			{ "norumors", 0x2000 },
			{ "summonable", 0x4000 },
			{ "doesntbleed", 0x10000 },
			{ "bleedoutoverride", 0x40000 },
			{ "oppositegenderanims", 0x80000 },
			{ "simpleactor", 0x100000 },
			{ "loopedscript", 0x200000 },
			{ "noactivation", 0x800000 },
			{ "loopedaudio", 0x10000000 },
			{ "isghost", 0x20000000 },
			{ "invulnerable", 0x80000000 },
		};

		// The template-use flags of the NPC's actor base data.
		constexpr NamedValue<std::uint16_t> kTemplateFlags[] = {
			{ "traits", 0x1 },
			{ "stats", 0x2 },
			{ "factions", 0x4 },
			{ "spells", 0x8 },
			{ "aidata", 0x10 },
			{ "aipackages", 0x20 },
			{ "unused", 0x40 },
			{ "basedata", 0x80 },
			{ "inventory", 0x100 },
			{ "script", 0x200 },
			{ "aidefpacklist", 0x400 },
			{ "attackdata", 0x800 },
			{ "keywords", 0x1000 },
			{ "copiedtemplate", 0x8000 },
		};

		// Index into the NPC's 18 skill values.
		constexpr NamedValue<std::size_t> kSkills[] = {
			{ "onehanded", 0 },
			{ "twohanded", 1 },
			{ "marksman", 2 },
			{ "block", 3 },
			{ "smithing", 4 },
			{ "heavyarmor", 5 },
			{ "lightarmor", 6 },
			{ "pickpocket", 7 },
			{ "lockpicking", 8 },
			{ "sneak", 9 },
			{ "alchemy", 10 },
			{ "speechcraft", 11 },
			{ "alteration", 12 },
			{ "conjuration", 13 },
			{ "destruction", 14 },
			{ "illusion", 15 },
			{ "restoration", 16 },
			{ "enchanting", 17 },
		};
		// Ties the table's length to the skill array, since the table's values index that array
		// without a bounds check. The indices themselves are not checked here, so a changed row
		// still needs a correct one.
		static_assert(std::size(kSkills) == N::kSkillCount);

		// ---- selection -----------------------------------------------------------

		using NpcFilter = Filter<R, N>;

		// The selection takes this as its exemption test and SwitchActorFlag as its guard, so a
		// change here alters both.
		bool IsPlayer(const N& npc)
		{
			return npc.formID == kPlayerID;
		}

		// An NPC holds its race's keywords as its own.
		const RE::GameForm* RaceOf(const RE::GameForm& npc)
		{
			// The parameter has the general form type, so the cast relies on the caller passing an
			// NPC. An NPC without a race yields null.
			return static_cast<const N&>(npc).race;
		}

		bool InFaction(const N& npc, const RE::TESFaction* faction)
		{
			return RE::NPCInFaction(&npc, faction);
		}

		// filterByRaces: the NPC's race is listed. An NPC without a race matches
		// nothing, with a line for each entry that names a race.
		NpcFilter RaceGroup()
		{
			// The first function decides whether the clause takes part at all; the second builds
			// the test for single NPCs from the instruction. The other filters written out here
			// have the same two steps.
			return NpcFilter{ [](const R& r) { return !r.filterByRaces.empty(); },
				[](const R& r) -> FormTest<N> {
					// The listed races become FormIDs while the test is built and are moved into
					// the lambda, so testing an NPC costs a few integer comparisons. With no
					// usable race the loop does not run and the result is false, so this group
					// does not select the NPC.
					return [ids = selection::FormIDsOfType(r.filterByRaces, RE::FormType::Race)](N* npc) {
						for (const auto id : ids) {
							if (!npc->race) {
								spdlog::debug("npc has no race id({:08X} ).", npc->formID);
							} else if (npc->race->formID == id) {
								return true;
							}
						}
						return false;
					};
				} }
				.Logging()
				.Exempt();
		}

		// A value lower-cased to `on` keeps only the NPCs with the flag, one
		// lower-cased to `off` only those without; any other value tests nothing.
		NpcFilter FlagTest(std::string R::*member, std::uint32_t flag, const char* on, const char* off)
		{
			// The result rejects: filterByEssential=false drops an NPC whose flag word holds 0x2
			// and keeps one without it. The mask isolates one bit, so other flags in the word do
			// not matter.
			return selection::WordRestriction<R, N>(member, [flag](const N& npc) { return (npc.actorData.actorBaseFlags & flag) != 0; }, on, off);
		}

		// restrictToSkill items skill~min~max: the skill value within both bounds.
		// An unknown skill or a negative bound restricts nothing; its line is
		// written for every NPC the scan decides on, selected or not.
		NpcFilter SkillRestriction()
		{
			struct Item
			{
				std::string name;
				// Null when the name is not in kSkills. The item is kept all the same, so that the
				// problem can be logged with the NPC being tested.
				const NamedValue<std::size_t>* skill;
				std::int32_t minimum;
				std::int32_t maximum;
			};
			return NpcFilter{ [](const R& r) { return !r.restrictToSkill.empty(); },
				[](const R& r) -> FormTest<N> {
					std::vector<Item> items;
					for (const auto& tuple : r.restrictToSkill) {
						// An item without a name and both bounds is dropped here without a
						// message, as is one whose bounds do not read as integers further down;
						// neither restricts anything.
						if (tuple.size() < 3) {
							continue;
						}
						const auto minimum = ReadInt(tuple[1]);
						const auto maximum = ReadInt(tuple[2]);
						if (minimum && maximum) {
							items.push_back({ tuple[0], FindNamed(kSkills, tuple[0]), *minimum, *maximum });
						}
					}
					return [items = std::move(items)](N* npc) {
						// Collects the verdict instead of returning at the first failure, so an
						// invalid item further on still gets its line. True means rejected: with
						// sneak~20~50 a value of 19 or 51 is outside, while 20 and 50 pass. When
						// several items are given, each valid one must hold.
						bool outside = false;
						for (const auto& item : items) {
							// The -99 appears in the log line for an unknown skill; it is not
							// compared with the bounds, because the range test requires
							// item.skill.
							const int value = item.skill ? npc->playerSkills.values[item.skill->value] : -99;
							if (item.skill && item.minimum >= 0 && item.maximum >= 0) {
								outside = outside || value < item.minimum || value > item.maximum;
							} else {
								spdlog::debug("npc formid: {:08X} {} invalid value found: {} {} {}", npc->formID, npc->fullName.c_str(), value,
									item.minimum, item.maximum);
							}
						}
						return outside;
					};
				} }
				.OnEveryForm()
				.Logging();
		}

		std::string ModelPathNeedle(const std::string& text)
		{
			// Brings needles and paths to one spelling: lower case, trimmed, with one kind of
			// slash. Both sides of the comparison must pass through here, or a needle with
			// capitals or backslashes would miss a path that differs in nothing else.
			return BackslashesToSlashes(TrimSpaces(LowercaseCopy(text)));
		}

		// Every needle in the race's male skeleton model path; an NPC without a
		// race is not tested.
		NpcFilter MaleModelRestriction()
		{
			return { [](const R& r) { return !r.restrictToMaleModelContains.empty(); },
				[](const R& r) -> FormTest<N> {
					std::vector<std::string> needles;
					for (const auto& needle : r.restrictToMaleModelContains) {
						needles.push_back(ModelPathNeedle(needle));
					}
					return [needles = std::move(needles)](N* npc) {
						// False means not rejected. The check also guards the dereference of the
						// race below.
						if (!npc->race) {
							return false;
						}
						const auto path = ModelPathNeedle(npc->race->skeletonModels[RE::TESRace::kMale].model.c_str());
						// One absent needle is enough to reject. For the path
						// actors/wolf/skeleton.nif the needles wolf and skeleton pass, while wolf
						// and bear reject the NPC.
						return std::any_of(needles.begin(), needles.end(), [&](const std::string& n) { return path.find(n) == std::string::npos; });
					};
				} };
		}

		// Every named flag set on the NPC (`flags` reads the word). An unknown
		// name is warned about and passed over; the first missing flag ends the
		// test with a line.
		template <class Bits, std::size_t Count>
		NpcFilter RequiredFlags(ValueList R::*member, const NamedValue<Bits> (&table)[Count], Bits (*flags)(const N&), const char* key)
		{
			// The test keeps pointers into the table, so a table passed in must outlive the
			// selection rules. The two tables used here are constants at namespace scope and do.
			return NpcFilter{ [member](const R& r) { return !(r.*member).empty(); },
				[member, &table, flags, key](const R& r) -> FormTest<N> {
					std::vector<std::pair<std::string, const NamedValue<Bits>*>> names;
					for (const auto& item : r.*member) {
						// Names are looked up once, when the test is built. An unknown one is
						// stored with a null pointer rather than dropped, so that the warning
						// below can show it.
						names.emplace_back(LowercaseCopy(item), FindNamed(table, item));
					}
					return [names = std::move(names), flags, key](N* npc) {
						for (const auto& [name, flag] : names) {
							if (!flag) {
								spdlog::warn("Unknown flag '{}' provided in {}", name, key);
							} else if ((flags(*npc) & flag->value) == 0) {
								spdlog::debug("npc formid: {:08X} {} is missing required flag: {}", npc->formID, npc->fullName.c_str(), name);
								// True rejects the NPC. If essential and unique are required and
								// the word is 0x2, the first name passes, the second fails because
								// 0x2 & 0x20 is 0, and later names are not looked at.
								return true;
							}
						}
						return false;
					};
				} }
				.Logging();
		}

		// Plain functions, so they fit the function pointer that RequiredFlags takes. The return
		// type must equal the value type of the table used with it, because Bits is deduced from
		// both.
		std::uint32_t ActorFlagsOf(const N& npc) { return npc.actorData.actorBaseFlags; }
		std::uint16_t TemplateFlagsOf(const N& npc) { return npc.actorData.templateFlags; }

		// The scan's decision on one NPC, as a policy of the one selection loop.
		const Selection<R, N>& findObject()
		{
			using namespace selection;
			// These two readers each serve a selecting group and a rejecting filter, so the paired
			// clauses look at the same field of the NPC.
			auto combatStyle = [](const N& n) { return n.combatStyle; };
			auto npcClass = [](const N& n) { return n.npcClass; };
			// A true result selects inside groups and rejects inside deselect, so the place of a
			// filter decides its meaning: the same class test selects for filterByClass and
			// rejects for filterByClassExclude. Negated makes a whitelist out of it, so
			// restrictToRaces rejects an NPC whose race is not listed. The rules hold member
			// pointers rather than values, which lets one static object serve each instruction.
			static const Selection<R, N> rules{
				.directList = &R::filterByNpcs,
				.countLine = "NPC count: {}",
				.nullEntryLine = "Skipping nullptr NPC in NPCArray.",
				.exempt = IsPlayer,
				.reading = { .keywordsAlsoOf = RaceOf },
				.gates = { ModNamesGate<R, N>(&R::filterByModNames) },
				// Tried in this order until one selects: the race group logs, so it
				// must not run once the keyword group has selected the NPC.
				.groups = { KeywordGroup<R, N>(&R::filterByKeywords, &R::filterByKeywordsOr).Exempt(), RaceGroup(),
					ReferenceGroup<R, N, RE::BGSOutfit>(&R::filterByDefaultOutfits, [](const N& n) { return n.defaultOutfit; }),
					ReferenceGroup<R, N, RE::TESClass>(&R::filterByClass, npcClass),
					ReferenceGroup<R, N, RE::TESCombatStyle>(&R::filterByCombatStyle, combatStyle),
					EditorIDGroup<R, N>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr).Exempt(),
					HeldFormsGroup<R, N, RE::TESFaction>(&R::filterByFactions, &R::filterByFactionsOr, InFaction).Exempt() },
				.deselect = { FlagTest(&R::filterByPCLevelMult, kPCLevelMult, "true", "false"),
					FlagTest(&R::filterByAutoCalc, kAutoCalcStats, "true", "false"), FlagTest(&R::filterByEssential, kEssential, "true", "false"),
					FlagTest(&R::filterByProtected, kProtected, "true", "false"), FlagTest(&R::filterByGender, kFemale, "female", "male"),
					KeywordExclusion<R, N>(&R::filterByKeywordsExcluded).Exempt(),
					HeldFormsExclusion<R, N, RE::TESFaction>(&R::filterByFactionsExcluded, InFaction).Exempt(),
					EditorIDExclusion<R, N>(&R::filterByEditorIdContainsExcluded).Exempt(),
					ReferenceGroup<R, N, RE::TESClass>(&R::filterByClassExclude, npcClass), FormExclusion<R, N>(&R::filterByNpcsExcluded),
					SkillRestriction(), MaleModelRestriction(), FlagTest(&R::restrictToGender, kFemale, "female", "male"),
					RequiredFlags(&R::restrictToTemplateFlags, kTemplateFlags, TemplateFlagsOf, "restrictToTemplateFlags"),
					RequiredFlags(&R::restrictToFlags, kActorFlags, ActorFlagsOf, "restrictToFlags"),
					Negated(ReferenceGroup<R, N, RE::TESCombatStyle>(&R::restrictToCombatStyle, combatStyle)),
					Negated(ReferenceGroup<R, N, RE::TESRace>(&R::restrictToRaces, [](const N& n) { return n.race; })),
					Negated(ReferenceGroup<R, N, RE::BGSVoiceType>(&R::restrictToVoiceType, [](const N& n) { return n.voiceType; })),
					KeywordRestriction<R, N>(&R::restrictToKeywords) },
			};
			return rules;
		}

		// ---- values ----------------------------------------------------------

		// The low 16 bits of a float's integer part; none when it has no 32-bit one.
		std::optional<std::uint16_t> Low16(float value)
		{
			// Numbers that fit 32 bits but not 16 wrap instead of failing: 70000 gives 4464. A
			// negative one survives a later cast to int16, as -5 gives 65531 and the cast in
			// ChangeStat turns that back into -5.
			if (const auto n = FloatToInt32(value)) {
				return static_cast<std::uint16_t>(*n);
			}
			return std::nullopt;
		}

		// The sum as a 32-bit integer; none beyond that range.
		std::optional<std::int32_t> Sum32(std::int64_t a, std::int64_t b)
		{
			// The operands arrive as 64-bit values, so adding two 32-bit numbers cannot overflow
			// before the range check. 2147483647 + 1 is seen as 2147483648 and gives none.
			const auto sum = a + b;
			if (sum < INT32_MIN || sum > INT32_MAX) {
				return std::nullopt;
			}
			return static_cast<std::int32_t>(sum);
		}

		// ---- levels, stats and skills --------------------------------------------

		// setPcLevelMult: only the first item counts; its number is the fallback
		// level when the scaling is switched off.
		void SetPcLevelMult(const R& line, N* npc)
		{
			// This check also covers the read of setPcLevelMultMins.front() below, which relies on
			// the parser filling both lists in step.
			if (line.setPcLevelMult.empty()) {
				return;
			}
			const auto id = npc->formID;
			const char* name = npc->fullName.c_str();
			// The word is lower-cased here, so Yes and TRUE work too, unlike in SwitchActorFlag,
			// which compares exact words.
			const auto word = LowercaseCopy(line.setPcLevelMult.front());
			const std::int32_t fallback = line.setPcLevelMultMins.front();
			auto& data = npc->actorData;
			if (word == "yes" || word == "true") {
				data.actorBaseFlags |= kPCLevelMult;
				spdlog::debug("Enabled kPCLevelMult for NPC {:08X} {}", id, name);
				return;
			}
			// Switching the scaling off also writes a level, so it is limited to NPCs that have
			// the flag. Without this test an NPC with a fixed level would have it replaced by the
			// fallback.
			if ((data.actorBaseFlags & kPCLevelMult) == 0 || (word != "no" && word != "false")) {
				return;
			}
			data.actorBaseFlags &= ~kPCLevelMult;
			const auto fallbackLevel = static_cast<std::uint16_t>(fallback);
			// With this setting on, the fallback becomes the level directly and the calc levels
			// are not consulted.
			if (setLevelDirectlyByPCMult) {
				data.level = fallbackLevel;
				spdlog::debug("Disabled kPCLevelMult for NPC {:08X} {} and set level to {}", id, name, fallback);
				return;
			}
			// Both fields are 16 bits wide and widen to int before the addition, so the sum cannot
			// overflow. They are read before patch applies calcLevelMin and calcLevelMax from the
			// same line, so those clauses do not influence this result.
			const auto sum = static_cast<float>(data.calcLevelMin + data.calcLevelMax);
			// True when both calc levels are 0, which leaves nothing to derive a level from.
			if (sum < 1.0F) {
				data.level = fallbackLevel;
				spdlog::debug("Disabled kPCLevelMult for NPC {:08X} {} and set level to {} (Fallback)", id, name, fallback);
				return;
			}
			// Takes the midpoint rounded up, then uses the smaller of it and the fallback. With
			// calc levels 5 and 10 the midpoint 7.5 becomes 8: a fallback of 20 gives level 8, and
			// a fallback of 6 gives level 6.
			const float half = std::ceil(sum * 0.5F);
			if (half < static_cast<float>(fallback)) {
				data.level = static_cast<std::uint16_t>(half);
				spdlog::debug("Disabled kPCLevelMult for NPC {:08X} {} calculated level from min {} and max {} / 2 = {}, Fallback is {}", id, name,
					data.calcLevelMin, data.calcLevelMax, data.level, fallback);
				return;
			}
			spdlog::debug("Disabled kPCLevelMult for NPC {:08X} {} calculated level from min {} and max {} / 2 = {} , set to Fallback {}", id, name,
				data.calcLevelMin, data.calcLevelMax, half, fallback);
			data.level = fallbackLevel;
		}

		// The value v of a changeStats item: drawn between its bounds, or from
		// the NPC's place in the level range. None skips the item.
		std::optional<float> StatValue(const R& line, const N& npc, float minimum, float maximum)
		{
			// Without a level range the value is drawn between the bounds; with one it follows
			// from the NPC's level.
			if (line.levelRangeMin == "none") {
				return run_random::WholeBetween(minimum, maximum);
			}
			// Equal level bounds would lead to a division by zero further down, and equal values
			// leave nothing to scale.
			if (line.levelRangeMin == line.levelRangeMax || minimum == maximum) {
				return minimum;
			}
			const auto low = ReadInt(line.levelRangeMin);
			const auto high = ReadInt(line.levelRangeMax);
			if (!low || !high) {
				return std::nullopt;
			}
			// Also catches bounds that differ as text but not as numbers, such as 10 and 010.
			// After this the divisor below is at least 1.
			if (*low >= *high) {
				spdlog::info("Error: Level Min > Level Max  using default value for av {}", minimum);
				return minimum;
			}
			const auto imin = FloatToInt32(minimum);
			const auto imax = FloatToInt32(maximum);
			if (!imin || !imax) {
				return std::nullopt;
			}
			// This is the level as it stands now: after setPcLevelMult has run, but before the
			// level clause of the same line is applied.
			const std::int32_t level = npc.actorData.level;
			// Outside the level range the value is held at the nearer bound instead of being
			// extrapolated.
			if (level < *low) {
				return static_cast<float>(*imin);
			}
			if (level > *high) {
				return static_cast<float>(*imax);
			}
			// Interpolates linearly; the difference of the values is taken in 64 bits so that
			// extreme bounds cannot overflow. For levels 10~30 and values 50 to 150 the step is
			// 100 / 20 = 5, and an NPC of level 20 gets 10 * 5 + 50 = 100.
			const float step = static_cast<float>(static_cast<std::int64_t>(*imax) - *imin) / static_cast<float>(*high - *low);
			return static_cast<float>(level - *low) * step + static_cast<float>(*imin);
		}

		// Health, stamina or magicka: where the offset lives and where it is copied.
		struct Pool
		{
			const char* word;
			// Member pointers let ChangeStat treat the three pools with the same code. This one
			// names the field that is changed; stored and recorded name the places that receive a
			// copy.
			std::int16_t RE::TESNPC::ActorBaseData::*offset;
			std::int32_t actorValue;
			std::uint16_t RE::TESNPC::Skills::*stored;
			std::int16_t NPCData::*recorded;
			std::string R::*bonus;
			// The two indices are not interchangeable: the class lists health, magicka, stamina,
			// while the level-up split comes as health, stamina, magicka. Using one for the other
			// would swap stamina and magicka.
			std::size_t weight;  // in the class's attribute weights
			std::size_t share;   // in the level-up points
		};
		const Pool kHealth{ "health", &RE::TESNPC::ActorBaseData::healthOffset, 24, &RE::TESNPC::Skills::health, &NPCData::healthOffset,
			&R::healthBonus, 0, 0 };
		const Pool kStamina{ "stamina", &RE::TESNPC::ActorBaseData::staminaOffset, 26, &RE::TESNPC::Skills::stamina, &NPCData::staminaOffset,
			&R::staminaBonus, 2, 1 };
		const Pool kMagicka{ "magicka", &RE::TESNPC::ActorBaseData::magickaOffset, 25, &RE::TESNPC::Skills::magicka, &NPCData::magickaOffset,
			&R::magickaBonus, 1, 2 };

		// Here v is the result of StatValue and minimum is the item's lower bound as parsed.
		// Multiply and Calculate work from the lower bound, so a random draw or a level range does
		// not change their number.
		enum class StatChange
		{
			Set,       // offset := v
			Multiply,  // offset := offset * minimum
			Calculate, // offset := level-up points of the class + bonus
			ByClass    // offset := v when the class weighs the pool + bonus
		};
		struct StatName
		{
			const char* name;
			StatChange change;
			const Pool* pool;
		};
		// The names are in lower case because ChangeStat lower-cases the item and then compares
		// exactly. A name without a row is passed over silently.
		const StatName kStats[] = {
			{ "health", StatChange::Set, &kHealth },
			{ "healthmult", StatChange::Multiply, &kHealth },
			{ "stamina", StatChange::Set, &kStamina },
			{ "staminamult", StatChange::Multiply, &kStamina },
			{ "magicka", StatChange::Set, &kMagicka },
			{ "magickamult", StatChange::Multiply, &kMagicka },
			{ "calchealth", StatChange::Calculate, &kHealth },
			{ "calcstamina", StatChange::Calculate, &kStamina },
			{ "calcmagicka", StatChange::Calculate, &kMagicka },
			{ "byclassstamina", StatChange::ByClass, &kStamina },
			{ "byclassmagicka", StatChange::ByClass, &kMagicka },
		};

		// One changeStats item. Every number that must become an integer and
		// cannot skips the item.
		void ChangeStat(const R& line, N* npc, const std::string& item, float minimum, float v)
		{
			const auto stat = LowercaseCopy(item);
			const auto* named = std::find_if(std::begin(kStats), std::end(kStats), [&](const StatName& s) { return stat == s.name; });
			if (named == std::end(kStats)) {
				return;
			}
			const Pool& pool = *named->pool;
			const auto id = npc->formID;
			const char* name = npc->fullName.c_str();
			// A reference into the record: the assignments below change the NPC directly, and the
			// copies at the end of the function read the new value through it.
			auto& offset = npc->actorData.*pool.offset;
			// Health, magicka and stamina weights of the class; 1 each without one.
			std::array<std::int32_t, 3> weights{ 1, 1, 1 };
			// Reads the class the NPC has at this moment. The class clause is applied later in
			// patch, so it does not affect the stats of the same line.
			if (const auto* cls = npc->npcClass) {
				std::copy(std::begin(cls->data.attributeWeights), std::end(cls->data.attributeWeights), weights.begin());
			}
			switch (named->change) {
			case StatChange::Set: {
				// A number beyond 32 bits, such as 3000000000, skips the item. One that fits 32
				// bits but not 16 is kept by its low bits, so 40000 ends up as -25536.
				const auto value = Low16(v);
				if (!value) {
					return;
				}
				offset = static_cast<std::int16_t>(*value);
				spdlog::debug("npc formid: {:08X} {} changed {} to {}", id, name, item, offset);
				break;
			}
			case StatChange::Multiply: {
				// Starts from the current offset, so repeated instructions compound: 50 with a
				// factor of 1.5 gives 75, and the same line again gives 112 from 112.5.
				const float product = static_cast<float>(offset) * minimum;
				const auto value = Low16(product);
				if (!value) {
					return;
				}
				// Logged before the assignment, because offset is a reference and would already
				// show the new value afterwards.
				spdlog::debug("npc formid: {:08X} {} multiplied {} to {} * {} = {}", id, name, pool.word, offset, minimum, product);
				offset = static_cast<std::int16_t>(*value);
				break;
			}
			case StatChange::Calculate:
			case StatChange::ByClass: {
				const bool calculated = named->change == StatChange::Calculate;
				std::optional<std::int32_t> base;
				if (!calculated) {
					// A pool the class does not weigh gets 0 instead of being skipped, so the
					// bonus alone remains. With v 50 and bonus 10 the offset is 60 at a weight of
					// 2 and 10 at a weight of 0.
					base = weights[pool.weight] > 0 ? FloatToInt32(v) : std::optional<std::int32_t>(0);
				} else if (const auto perLevel = FloatToInt32(minimum)) {
					// The split is worked out for the three pools together, from the current
					// level, the class weights and the lower bound; the pool then picks out its
					// own share.
					base = SplitLevelUpPoints(npc->actorData.level, weights[kHealth.weight], weights[kStamina.weight], weights[kMagicka.weight],
						*perLevel)[pool.share];
				}
				// The pool's bonus: 0 when none is given, none when it cannot be read.
				const auto& bonus = line.*pool.bonus;
				const auto add = IsGiven(bonus) ? ReadInt(bonus) : std::optional<std::int32_t>(0);
				// The total is missing when either part is missing or the sum leaves the 32-bit
				// range. The return below then leaves the record and the entry as they were.
				const auto total = base && add ? Sum32(*base, *add) : std::optional<std::int32_t>();
				if (!total) {
					return;
				}
				offset = static_cast<std::int16_t>(*total);
				if (IsGiven(bonus)) {
					spdlog::debug("npc formid: {:08X} {} added {} bonus of {}", id, name, pool.word, bonus);
				}
				spdlog::debug("npc formid: {:08X} {} {} {} to {}", id, name, calculated ? "calculated" : "setByClass", item, offset);
				break;
			}
			}
			// Reached after a successful change, since the failing paths return earlier. The new
			// offset goes to three more places: the actor value, the player-skill field and the
			// entry. The skill field is unsigned and keeps a negative offset by its bits, so -10
			// is stored there as 65526.
			RE::ActorSetBaseValue(npc, pool.actorValue, static_cast<float>(offset));
			npc->playerSkills.*pool.stored = static_cast<std::uint16_t>(offset);
			actorData.npcData[id].*pool.recorded = offset;
		}

		void ChangeStats(const R& line, N* npc)
		{
			for (std::size_t i = 0; i < line.changeStats.size(); ++i) {
				const float minimum = line.changeStatsMins[i];
				// An item without a usable value is skipped and the loop goes on. This applies to
				// the multiply and calculate kinds as well, although they do not use v. Items are
				// applied in list order, so healthmult after health multiplies the offset just
				// set.
				if (const auto v = StatValue(line, *npc, minimum, line.changeStatsMaxs[i])) {
					ChangeStat(line, npc, line.changeStats[i], minimum, *v);
				}
			}
		}

		// ---- appearance and style lists ------------------------------------------

		// setRandomVisualStyle and addRandomVisualStyle use their first tuple
		// only, and only when it names a form list: change(tuple, list, entry).
		template <class Change>
		void WithStyleList(const TupleList& tuples, const N* npc, Change&& change)
		{
			if (tuples.empty() || tuples.front().empty()) {
				return;
			}
			// The entry is looked up once the list has resolved, so a name that is no form list
			// does not leave an empty entry behind.
			if (auto* list = ResolveAs<RE::BGSListForm>(tuples.front()[0])) {
				change(tuples.front(), list, actorData.npcData[npc->formID]);
			}
		}

		// What both visual-style blocks take from the tuple after their line: the
		// chance when it reads as an integer; with a third part, the style NPC's
		// voice type too; with any rvsRestrictToTraits value, only styles that
		// keep the NPC's traits.
		void StyleSettings(const R& line, const std::vector<std::string>& tuple, NPCData& data)
		{
			// The parts after the list are optional. A tuple without a chance, or with one that
			// does not read, keeps the chance recorded so far, which starts at 100. Of a third
			// part just the presence counts, not the text.
			if (tuple.size() > 1) {
				if (const auto chance = ReadInt(tuple[1])) {
					data.visualStyleChance = *chance;
				}
			}
			// This flag and the one below are switched on here and not off again, so a later
			// instruction without them leaves them on.
			if (tuple.size() > 2) {
				data.copyVoiceType = true;
			}
			if (IsGiven(line.rvsRestrictToTraits)) {
				data.rvsRestrictToTraits = true;
			}
		}

		// setRandomCombatStyle: every tuple naming a form list records it; a
		// later one wins.
		void SetRandomCombatStyle(const R& line, const N* npc)
		{
			for (const auto& tuple : line.setRandomCombatStyle) {
				auto* list = tuple.empty() ? nullptr : ResolveAs<RE::BGSListForm>(tuple[0]);
				if (!list) {
					continue;
				}
				// The list is stored before the chance is looked at. A tuple without a readable
				// chance therefore changes the list and keeps the chance recorded by an earlier
				// tuple or instruction.
				auto& data = actorData.npcData[npc->formID];
				data.combatStyleList = list;
				if (tuple.size() == 1) {
					spdlog::debug("NPC {:08X} {} will get random combat style from {:08X}", npc->formID, npc->fullName.c_str(), list->formID);
				} else if (const auto chance = ReadInt(tuple[1])) {
					data.combatStyleChance = *chance;
					spdlog::debug("NPC {:08X} {} will get random combat style from {:08X} with a chance of {}%", npc->formID, npc->fullName.c_str(),
						list->formID, tuple[1]);
				}
			}
		}

		// setRandomVisualStyle: the form list replaces the NPC's style list.
		void SetRandomVisualStyle(const R& line, const N* npc)
		{
			WithStyleList(line.setRandomVisualStyle, npc, [&](const std::vector<std::string>& tuple, RE::BGSListForm* list, NPCData& data) {
				data.visualStyleList = list;
				if (tuple.size() == 1) {
					spdlog::debug("NPC {:08X} {} will get random visual style from {:08X}", npc->formID, npc->fullName.c_str(), list->formID);
				} else {
					// Prints the second part as written, so the log can show text that
					// StyleSettings then fails to read and ignores.
					spdlog::debug("NPC {:08X} {} will get random visual style from {:08X} with a chance of {}%", npc->formID,
						npc->fullName.c_str(), list->formID, tuple[1]);
				}
				StyleSettings(line, tuple, data);
			});
		}

		// addRandomVisualStyle: the form list becomes the NPC's style list, or
		// its forms are appended to the one recorded (a game form list: its other
		// users see them too). An append the heap cannot hold leaves the list as
		// it was and is not counted.
		void AddRandomVisualStyle(const R& line, const N* npc)
		{
			WithStyleList(line.addRandomVisualStyle, npc, [&](const std::vector<std::string>& tuple, RE::BGSListForm* list, NPCData& data) {
				std::size_t added = 0;
				// In this branch added is the full length of the list; nulls and repeats are not
				// filtered as they are below.
				if (!data.visualStyleList) {
					data.visualStyleList = list;
					added = list->forms.size();
				} else {
					auto& stored = data.visualStyleList->forms;
					// Walks a copy of the incoming forms, so the loop does not depend on storage
					// that an append may move.
					const std::vector<RE::GameForm*> forms(list->forms.begin(), list->forms.end());
					for (auto* form : forms) {
						// The recorded list is searched afresh for each form, which catches
						// repeats inside the incoming list too: A, B recorded and B, C, C incoming
						// adds C once, and added is 1. If both are the same list, nothing is
						// added.
						if (form && std::find(stored.begin(), stored.end(), form) == stored.end() && RE::FormListAppend(data.visualStyleList, form)) {
							++added;
						}
					}
				}
				if (tuple.size() == 1) {
					spdlog::debug("NPC {:08X} {} will get random visual style from {:08X}   (added random visual styles {})", npc->formID,
						npc->fullName.c_str(), list->formID, added);
				} else {
					spdlog::debug("NPC {:08X} {} will get random visual style from {:08X} with a chance of {}%  (added random visual styles {})",
						npc->formID, npc->fullName.c_str(), list->formID, tuple[1], added);
				}
				StyleSettings(line, tuple, data);
			});
		}

		// copyVisualStyle: the NPC takes the looks of another; the face and head
		// data are shared with it, not copied.
		void CopyVisualStyle(const std::string& value, N* npc)
		{
			WithForm<N>(value, [npc](N* source) {
				const auto id = npc->formID;
				actorData.npcData[id].copyVisualStyle = source;
				spdlog::debug("npc formid: {:08X} {} changed visual to {:08X} Start", id, npc->fullName.c_str(), source->formID);
				// This block runs after the weight and height clauses in patch, so on a line that
				// has both, the values of the source NPC win.
				npc->height = source->height;
				npc->weight = source->weight;
				npc->faceNPC = source;
				npc->faceData = source->faceData;
				// The head data brings its own hair colour with it, so this replaces on the record
				// what a haircolor clause of the same line has set. The hairColor in the entry
				// stays as recorded.
				npc->headRelatedData = source->headRelatedData;
				npc->bodyTintColor = source->bodyTintColor;
				// The source's parts as they stand before any is put on (the two
				// NPCs may be one).
				const std::vector<RE::BGSHeadPart*> parts(source->headParts, source->headParts + std::max<std::int8_t>(source->numHeadParts, 0));
				// A negative part count was taken as 0 for the copy, so the loop then has nothing
				// to do.
				for (auto* part : parts) {
					// A part the heap has no room for is not put on, and not logged.
					if (part && RE::NPCApplyHeadPart(npc, part)) {
						spdlog::debug("-> npc formid: {:08X} {} Change Head Part {:08X} {}", id, npc->fullName.c_str(), part->formID,
							part->fullName.c_str());
					}
				}
				spdlog::debug("npc formid: {:08X} {} changed visual to {:08X} Completed", id, npc->fullName.c_str(), source->formID);
			});
		}

		// ---- actor and template flags ----------------------------------------

		// setAutoCalcStats, setEssential, setProtected: "yes" or "true" sets the
		// bit, "no" or "false" clears it (exact words); never on the player's
		// NPC. With `askFirst` a value other than yes or true is compared only
		// when the NPC's slot-62 test passes.
		void SwitchActorFlag(const std::string& value, N* npc, std::uint32_t bit, const char* flag, bool askFirst)
		{
			if (!IsGiven(value) || IsPlayer(*npc)) {
				return;
			}
			auto& flags = npc->actorData.actorBaseFlags;
			// The words are compared with their case, so Yes is not taken as yes and falls through
			// to the tests below.
			if (value == "yes" || value == "true") {
				flags |= bit;
				spdlog::debug("Enabled {} for NPC {:08X} {}", flag, npc->formID, npc->fullName.c_str());
				return;
			}
			// Clearing can depend on the game's test, setting does not. With askFirst the test
			// runs before the word is compared, so a misspelt value triggers the call as well;
			// without askFirst the short circuit skips it.
			if ((askFirst && !RE::NPCAutoCalcStatsTest(npc)) || (value != "no" && value != "false")) {
				return;
			}
			flags &= ~bit;
			spdlog::debug("Disabled {} for NPC {:08X} {}", flag, npc->formID, npc->fullName.c_str());
		}

		// setTemplateFlags, removeTemplateFlags, removeFlags, setFlags: clearing
		// before setting, so a flag named by both ends up set. Each change marks
		// the NPC's entry for the runtime.
		void ChangeFlagsByName(const R& line, N* npc)
		{
			// patch calls this after the SwitchActorFlag blocks, so for the same bit the names
			// given here win: setEssential=yes together with removeFlags=essential ends with the
			// flag cleared.
			const auto id = npc->formID;
			const char* name = npc->fullName.c_str();
			auto& data = npc->actorData;
			// The callback holds the FormID by value and indexes actorData itself, so the entry is
			// created when a change is reported rather than up front.
			PatchFlags({ .record = "npc", .what = "template flag", .setShowsItem = true }, id, name, data.templateFlags, kTemplateFlags,
				line.setTemplateFlags, line.removeTemplateFlags, [id] { actorData.npcData[id].templateFlagsChanged = true; });
			PatchFlags({ .record = "npc",
						   .order = FlagOrder::ClearThenSet,
						   .unknownSet = "npc formid: {:08X} {} unrecognized flag: {}",
						   .unknownCleared = "npc formid: {:08X} {} invalid flag: {}",
						   .unknownLevel = spdlog::level::warn },
				id, name, data.actorBaseFlags, kActorFlags, line.setFlags, line.removeFlags, [id] { actorData.npcData[id].flagsChanged = true; });
		}

		// ---- AI data ---------------------------------------------------------

		constexpr NamedValue<std::int32_t> kAggression[] = {
			{ "calmed", -1 },  // the same low bits as frenzied
			{ "unaggressive", 0 },
			{ "aggressive", 1 },
			{ "veryaggressive", 2 },
			{ "frenzied", 3 },
		};
		// The numbers of this and the following tables go unchanged to the setter paired with them
		// in kBehaviourLevels. The names are in lower case because the value is lower-cased before
		// the lookup.
		constexpr NamedValue<std::int32_t> kConfidence[] = {
			{ "cowardly", 0 },
			{ "cautious", 1 },
			{ "average", 2 },
			{ "brave", 3 },
			{ "foolhardy", 4 },
		};
		constexpr NamedValue<std::int32_t> kAssistance[] = {
			{ "helpsnobody", 0 },
			{ "helpsallies", 1 },
			{ "helpsfriends", 2 },
		};
		constexpr NamedValue<std::int32_t> kMorality[] = {
			{ "anycrime", 0 },
			{ "violenceagainstenemy", 1 },
			{ "propertycrimeonly", 2 },
			{ "nocrime", 3 },
		};
		constexpr NamedValue<std::int32_t> kMood[] = {
			{ "neutral", 0 },
			{ "angry", 1 },
			{ "fear", 2 },
			{ "happy", 3 },
			{ "sad", 4 },
			{ "surprised", 5 },
			{ "puzzled", 6 },
			{ "disgusted", 7 },
		};

		// A behaviour level set by name; a name its table lacks is warned about
		// (aggression's silently ignored).
		struct BehaviourLevel
		{
			std::string R::*value;
			// A view, not a copy, so the table must live as long as the row; the tables above are
			// constants at namespace scope. The span also lets tables of different lengths share
			// one row type.
			std::span<const NamedValue<std::int32_t>> names;
			void (*set)(RE::TESNPC::AIData&, std::int32_t) noexcept;
			const char* word;
			const char* key;
			bool warns;
		};
		// In the order the blocks run.
		const BehaviourLevel kBehaviourLevels[] = {
			{ &R::setAggression, kAggression, RE::NPCSetAggression, "aggression", "setAggression", false },
			{ &R::setConfidence, kConfidence, RE::NPCSetConfidence, "confidence", "setConfidence", true },
			{ &R::setAssistance, kAssistance, RE::NPCSetAssistance, "assistance", "setAssistance", true },
			{ &R::setMorality, kMorality, RE::NPCSetMorality, "morality", "setMorality", true },
			{ &R::setMood, kMood, RE::NPCSetMood, "mood", "setMood", true },
		};

		// Bit 20, or 0x100000, of aiFlags. ChangeAIData sets or clears this bit alone and leaves
		// the other AI flags as they are.
		constexpr std::uint32_t kAggressionRadiusBehavior = 1U << 20;

		struct Radius
		{
			std::uint16_t RE::TESNPC::AIData::*field;
			const char* word;
		};
		// The third name writes a field of its own; it does not fill the attack and warn fields
		// together.
		constexpr NamedValue<Radius> kRadii[] = {
			{ "attack", { &RE::TESNPC::AIData::attackRadius, "attack" } },
			{ "warn", { &RE::TESNPC::AIData::warnRadius, "warn" } },
			{ "attackandwarn", { &RE::TESNPC::AIData::warnOrAttackRadius, "attack and warn" } },
		};

		// Works in three parts: the named levels, the radius switch, then the radius numbers. A
		// bad value ends its own item and the rest still runs. Giving radius numbers does not turn
		// the switch on; that takes aggressionRadiusBehavior=true.
		void ChangeAIData(const R& line, N* npc)
		{
			const auto id = npc->formID;
			const char* name = npc->fullName.c_str();
			auto& ai = npc->aiData;
			for (const auto& level : kBehaviourLevels) {
				const auto& value = line.*level.value;
				if (!IsGiven(value)) {
					continue;
				}
				const auto lowered = LowercaseCopy(value);
				if (const auto* named = FindNamed(level.names, lowered)) {
					level.set(ai, named->value);
					spdlog::debug("npc formid: {:08X} {} {} level set to: {}", id, name, level.word, lowered);
				} else if (level.warns) {
					spdlog::warn("Unknown {} level '{}' provided in {}", level.word, lowered, level.key);
				}
			}
			if (IsGiven(line.aggressionRadiusBehavior)) {
				const auto value = LowercaseCopy(line.aggressionRadiusBehavior);
				if (value == "true") {
					ai.aiFlags |= kAggressionRadiusBehavior;
					spdlog::debug("npc formid: {:08X} {} enabled aggression radius", id, name);
				} else if (value == "false") {
					ai.aiFlags &= ~kAggressionRadiusBehavior;
					spdlog::debug("npc formid: {:08X} {} disabled aggression radius", id, name);
				} else {
					spdlog::debug("npc formid: {:08X} {} wrong parameter for aggressionRadiusBehavior allowed are true / false", id, name);
				}
			}
			for (const auto& tuple : line.aggressionRadiusRanges) {
				if (tuple.size() < 2) {
					spdlog::warn("Skipping invalid aggression radius entry, expected at least 2 elements");
					continue;
				}
				// The number is read also for a name that sets nothing.
				const char* failure = nullptr;
				const auto n = ReadInt(tuple[1], &failure);
				if (!n) {
					spdlog::error("Invalid aggression radius value '{}': {}", tuple[1], failure);
					continue;
				}
				if (const auto* radius = FindNamed(kRadii, tuple[0])) {
					// The field takes the low 16 bits while the log shows the whole number: 70000
					// is stored as 4464. A name missing from kRadii is passed over without a
					// message.
					ai.*radius->value.field = static_cast<std::uint16_t>(*n);
					spdlog::debug("npc formid: {:08X} {} set {} radius to {}", id, name, radius->value.word, *n);
				}
			}
		}

		// ---- keywords, factions and perks --------------------------------------

		// The item's minimum rank truncated toward zero; none when it is not
		// finite or has no signed 8-bit value.
		std::optional<std::int8_t> FactionRank(float minimum)
		{
			// Truncation comes before the range check, so 127.9 gives 127 and -1.5 gives -1. A
			// value of 128 gives none, and ChangeFactions then skips the item.
			const auto rank = FloatToInt32(minimum);
			if (!rank || *rank < INT8_MIN || *rank > INT8_MAX) {
				return std::nullopt;
			}
			return static_cast<std::int8_t>(*rank);
		}

		// factionsToRemove, then factionsToAdd. A faction the heap has no room
		// for is not added and not logged.
		void ChangeFactions(const R& line, N* npc)
		{
			const auto id = npc->formID;
			auto& factions = npc->factions;
			ForEachFormOf<RE::TESFaction>(line.factionsToRemove, [&](RE::TESFaction* faction) {
				for (std::uint32_t i = 0; i < factions.size(); ++i) {
					if (factions[i].faction && factions[i].faction->formID == faction->formID) {
						// Erasing shifts the entries behind this one, so the search ends right
						// away instead of going on with a stale index. One entry is removed for
						// each time the faction is listed.
						factions.erase(i);
						spdlog::debug("npc formid: {:08X} removed faction {:08X} {} ", id, faction->formID, faction->fullName.c_str());
						return;
					}
				}
			});
			// The bound covers both lists, because the rank is found under the same index as its
			// faction.
			for (std::size_t i = 0; i < line.factionsToAdd.size() && i < line.factionsToAddMinRanks.size(); ++i) {
				auto* faction = ResolveAs<RE::TESFaction>(line.factionsToAdd[i]);
				const auto rank = FactionRank(line.factionsToAddMinRanks[i]);
				if (!faction || !rank) {
					continue;
				}
				// Membership goes by FormID. A faction whose ID is 0 counts as not held, since two
				// zero IDs do not show that the forms are the same.
				const bool member = faction->formID != 0 && std::any_of(factions.begin(), factions.end(), [faction](const RE::FACTION_RANK& f) {
					return f.faction && f.faction->formID == faction->formID;
				});
				// A faction already held keeps its rank, as the add is not tried. Because the
				// removals ran first, naming a faction in both clauses replaces the rank: held at
				// 0, removed, then added with 2, it ends at 2.
				if (!member && factions.push_back({ faction, *rank })) {
					spdlog::debug("npc formid: {:08X} {} added faction {:08X} with rank {}", id, npc->fullName.c_str(), faction->formID,
						static_cast<int>(*rank));
				}
			}
		}

		// perksToAdd at rank 1; every perk goes to the entry, also one the NPC
		// already has or the heap had no room for (that one is not logged).
		void AddPerks(const R& line, N* npc)
		{
			ForEachFormOf<RE::BGSPerk>(line.perksToAdd, [&](RE::BGSPerk* perk) {
				// Filled by the call when there was no room for the perk, which separates that
				// failure from the other outcomes; those are logged as added.
				bool noBlock = false;
				RE::NPCAddPerk(npc, perk, 1, &noBlock);
				if (!noBlock) {
					spdlog::debug("npc formid: {:08X} added perk {:08X} {} ", npc->formID, perk->formID, perk->fullName.c_str());
				}
				// Repeats are not filtered, so a perk named by two instructions appears twice in
				// the entry.
				actorData.npcData[npc->formID].perks.push_back(perk);
			});
		}

		// ---- spells and inventory ----------------------------------------------

		// Adds each T to the NPC's spell data, made when it has none, then calls
		// done(form, added-or-held). Without a heap block the lists stay as they
		// were, spell data made for the add included.
		template <class T, class Done>
		void AddSpellItems(const ValueList& items, N* npc, bool (*add)(RE::TESSpellList::SpellData*, T*, bool*) noexcept, Done&& done)
		{
			ForEachFormOf<T>(items, [&](T* form) {
				// Asked again for each form, because a successful add leaves spell data behind
				// that a failure on the next form must not release.
				const bool had = npc->actorEffects != nullptr;
				// Starts as true, so that a failed obtain, which skips the add, counts as a
				// missing block.
				bool noBlock = true;
				if (auto* data = RE::NPCSpellListObtain(npc)) {
					add(data, form, &noBlock);
				}
				// Undoes the spell data made for this form. Data the NPC had before stays, and the
				// pointer is cleared so that nothing later reads released memory.
				if (noBlock && !had && npc->actorEffects) {
					RE::GameHeapRelease(npc->actorEffects);
					npc->actorEffects = nullptr;
				}
				// Called after a failure too, which is how ChangeSpells can record a spell that
				// the NPC record had no room for.
				done(form, !noBlock);
			});
		}

		// Removes each T when the NPC has spell data; log(form) in every case.
		template <class T, class Log>
		void RemoveSpellItems(const ValueList& items, N* npc, bool (*remove)(RE::TESSpellList::SpellData*, const T*) noexcept, Log&& log)
		{
			ForEachFormOf<T>(items, [&](T* form) {
				// Without spell data there is nothing to remove from. The result of remove is not
				// used, so a line in the log does not prove that the NPC had the form.
				if (npc->actorEffects) {
					remove(npc->actorEffects, form);
				}
				log(form);
			});
		}

		// For each of the three kinds the adds run before the removes, so a form named in both
		// lists is taken off the NPC again; ChangeFactions works the other way round. Spells to
		// add also go to the entry, while leveled spells and shouts change the record alone.
		void ChangeSpells(const R& line, N* npc)
		{
			const auto id = npc->formID;
			AddSpellItems<RE::SpellItem>(line.spellsToAdd, npc, RE::SpellListAddSpell, [&](RE::SpellItem* spell, bool made) {
				if (made) {
					spdlog::debug("npc formid: {:08X} {} added spell {:08X} {} ", id, npc->fullName.c_str(), spell->formID, spell->fullName.c_str());
				}
				actorData.npcData[id].spells.push_back(spell);
			});
			RemoveSpellItems<RE::SpellItem>(line.spellsToRemove, npc, RE::SpellListRemoveSpell, [&](const RE::SpellItem* spell) {
				spdlog::debug("npc formid: {:08X} {} remove spell {:08X} {} ", id, npc->fullName.c_str(), spell->formID, spell->fullName.c_str());
			});
			AddSpellItems<RE::TESLevSpell>(line.levSpellsToAdd, npc, RE::SpellListAddLeveledSpell, [&](const RE::TESLevSpell* spell, bool made) {
				if (made) {
					spdlog::debug("npc formid: {:08X} added levSpell {:08X} ", id, spell->formID);
				}
			});
			RemoveSpellItems<RE::TESLevSpell>(line.levSpellsToRemove, npc, RE::SpellListRemoveLeveledSpell, [&](const RE::TESLevSpell* spell) {
				spdlog::debug("npc formid: {:08X} removed levSpell {:08X} ", id, spell->formID);
			});
			AddSpellItems<RE::TESShout>(line.shoutsToAdd, npc, RE::SpellListAddShout, [&](const RE::TESShout* shout, bool made) {
				if (made) {
					spdlog::debug("npc formid: {:08X} added shout {:08X} ", id, shout->formID);
				}
			});
			RemoveSpellItems<RE::TESShout>(line.shoutsToRemove, npc, RE::SpellListRemoveShout, [&](const RE::TESShout* shout) {
				spdlog::debug("npc formid: {:08X} removed shout {:08X} ", id, shout->formID);
			});
		}

		// The message texts of the inventory steps in ChangeInventory. Each constant names the
		// messages it supplies, and the remaining members keep their defaults.
		const InventoryLines kClearLines{ .changed = "npc formid: {:08X} removed all objects " };
		const InventoryLines kRemoveObjectLines{ .changed = "npc formid: {:08X} {name} removed all object instances {:08X} " };
		const InventoryLines kRemoveByCountLines{ .changed = "npc formid: {:08X} removed by count Form {:08X}",
			.notFound = "npc formid: {:08X} Form not found: {} (removeContainerObjectsByCount)" };
		const InventoryLines kRemoveByKeywordLines{ .changed = "npc formid: {:08X} removed by keyword Form {:08X}",
			.notFound = "npc formid: {:08X} Form not found: {} (remove by keyword)" };
		const InventoryLines kAddLines{ .changed = "npc formid: {:08X} added object {:08X} {count} " };
		const InventoryLines kAddOnceLines{ .changed = "npc {:08X} added once Form  {:08X}",
			.notFound = "npc {:08X} Form not found: {}",
			.alreadyHeld = "npc {:08X} Form {:08X} already exists" };
		const InventoryLines kReplaceLines{ .changed = "npc formid: {:08X} replaced Form {:08X} with Form {:08X} " };

		// clearInventory to objectsToReplace. objectsToAdd reads its count only
		// once the form is found; the tuple blocks read theirs first.
		void ChangeInventory(const R& line, N* npc)
		{
			const InventoryTarget target{ npc->formID, *npc, npc->fullName.c_str() };
			// Emptying comes first, then the removals, the adds and last the replacement. A line
			// that clears the inventory and adds objects therefore keeps the added ones; with the
			// clear further down they would be lost. The replacement also sees what the line has
			// just added.
			InventoryClear(target, line.clearInventory, kClearLines);
			// The clause fills both members, so each item is removed, and logged, twice.
			InventoryRemoveObjects(target, line.ObjectsToRemove, kRemoveObjectLines);
			InventoryRemoveObjects(target, line.objectsToRemove, kRemoveObjectLines);
			InventoryRemoveByCount(target, line.removeInventoryObjectsByCount, {}, kRemoveByCountLines);
			InventoryRemoveByKeywords(target, line.removeInventoryObjectsByKeywords, kRemoveByKeywordLines);
			InventoryAdd(target, PairItems(line.objectsToAdd, line.objectsToAddCounts), { .readFirst = false }, kAddLines);
			// Runs after the plain adds, so a form they have just put in counts as already held.
			InventoryAddOnce(target, line.addOnceToInventory, {}, kAddOnceLines);
			InventoryReplace(target, line.objectsToReplace, kReplaceLines);
		}
	}

	// Turns one config line into one instruction. It changes no NPC and does not touch actorData;
	// selection and patching work on the result later.
	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	// Gives the folder reader two callbacks: one makes an instruction from a line, the other
	// selects and patches for a batch of instructions. The folder itself is not examined here.
	ActorData readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
		// Returns a copy, so entries that patch adds to the global afterwards do not reach the
		// caller. A second call builds on the entries of the first, as nothing is cleared in
		// between.
		return actorData;
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		// The time is taken for this batch alone, so one run can log several segments.
		const auto start = platform::Now();
		ProcessInstructions(tokens, findObject(), patch);
		spdlog::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> NPC Patching (segment) finished in {} seconds", SecondsSince(start));
	}

	// Applies one instruction to one chosen NPC. The pointer is dereferenced at once, so it must
	// not be null. There is no early exit between the blocks, so a clause that fails does not stop
	// the later ones. The return value is null in each case and carries no result.
	void* patch(const patch_instruction& line, RE::TESNPC* curobj)
	{
		auto* npc = curobj;
		const auto id = npc->formID;
		const bool player = id == kPlayerID;
		auto name = [npc] { return npc->fullName.c_str(); };
		// Creates the entry on first use, so it is called inside the blocks, where there is
		// something to store.
		auto entry = [id]() -> NPCData& { return actorData.npcData[id]; };

		// The blocks in their order; the numbered places are blocks not built yet.
		SwitchActorFlag(line.setAutoCalcStats, npc, kAutoCalcStats, "kAutoCalcStats", true);
		// SwitchActorFlag tests for the player itself; SetPcLevelMult does not, so the test is
		// made here.
		if (!player) {
			SetPcLevelMult(line, npc);
		}
		SwitchActorFlag(line.setEssential, npc, kEssential, "kEssential", false);
		SwitchActorFlag(line.setProtected, npc, kProtected, "kProtected", false);
		SetRandomCombatStyle(line, npc);
		ChangeAIData(line, npc);
		SetRandomVisualStyle(line, npc);
		AddRandomVisualStyle(line, npc);
		PatchKeywords("npc", id, *npc, line.keywordsToAdd, line.keywordsToRemove, name());
		ChangeFactions(line, npc);
		// Comes before the level and class clauses, so values that depend on them use the NPC as
		// it was. For stats based on a new level or class, an instruction that has already run
		// must have set it.
		ChangeStats(line, npc);
		AddPerks(line, npc);
		WithForm<RE::BGSOutfit>(line.outfitDefault, [&](RE::BGSOutfit* outfit) {
			npc->defaultOutfit = outfit;
			spdlog::debug("npc formid: {:08X} changed outfit default to {:08X} ", id, outfit->formID);
		});
		WithForm<RE::BGSOutfit>(line.outfitSleep, [&](RE::BGSOutfit* outfit) {
			npc->sleepOutfit = outfit;
			spdlog::debug("npc formid: {:08X} changed outfit sleep to {:08X} ", id, outfit->formID);
		});
		PatchFormOrNull({ "npc formid: {0:08X} changed deathItem to {3:08X} ", "npc formid: {0:08X} changed deathItem to null (none) " }, id, {},
			npc->deathItem, line.deathItem);
		// The skin is also kept for the actors' 3D load.
		constexpr FormOrNullLines kSkinLines{ "npc formid: {0:08X} changed skin to {3:08X} ", "npc formid: {0:08X} changed skin to null (none) " };
		// The armor may be null here. skinSet then tells a skin set to null apart from no skin
		// clause at all, since data.skin is null in both cases.
		WithFormOrNull<RE::TESObjectARMO>(line.skin, kSkinLines.words, [&](RE::TESObjectARMO* armor) {
			npc->skin = armor;
			auto& data = entry();
			data.skin = armor;
			data.skinSet = true;
			LogFormOrNull(kSkinLines, id, {}, armor);
		});
		WithForm<RE::TESRace>(line.race, [&](RE::TESRace* race) {
			npc->race = race;
			spdlog::debug("npc formid: {:08X} changed race to {:08X} ", id, race->formID);
		});
		// Must stay ahead of clearClassFromAttributes, which copies the class the NPC has by then.
		WithForm<RE::TESClass>(line.class_, [&](RE::TESClass* cls) {
			npc->npcClass = cls;
			spdlog::debug("npc formid: {:08X} changed class to {:08X} ", id, cls->formID);
		});
		WithForm<RE::BGSColorForm>(line.haircolor, [&](RE::BGSColorForm* color) {
			// Without a block for the head data the NPC keeps its colour, unlogged.
			if (RE::NPCSetHairColor(npc, color)) {
				spdlog::debug("npc formid: {:08X} changed hair color to {:08X} ", id, color->formID);
				// Stored inside the success branch, so the entry does not name a colour that the
				// record failed to take.
				entry().hairColor = color;
			}
		});
		WithForm<RE::BGSVoiceType>(line.voiceType, [&](RE::BGSVoiceType* voice) {
			npc->voiceType = voice;
			entry().voiceType = voice;
			spdlog::debug("npc formid: {:08X} changed voiceType to {:08X} ", id, voice->formID);
		});
		// weight, height: "changed <key> to <value>".
		auto setFloat = [&](const std::string& value, float& field, const char* key) {
			WithFloat(value, [&](float n) {
				field = n;
				spdlog::debug("npc formid: {:08X} {} changed {} to {}", id, name(), key, field);
			});
		};
		setFloat(line.weight, npc->weight, "weight");
		setFloat(line.height, npc->height, "height");
		// The number is read as a float and cut to its integer part, so 12.7 gives level 12.
		WithFloat(line.level, [&](float n) {
			if (const auto level = Low16(n)) {
				npc->actorData.level = *level;
				spdlog::debug("npc formid: {:08X} {} changed level to {}", id, name(), npc->actorData.level);
			}
		});
		// calcLevelMin, calcLevelMax: the field takes the number's low 16 bits,
		// the entry the number.
		auto setCalcLevel = [&](const std::string& value, std::uint16_t& field, std::int32_t NPCData::*recorded, bool NPCData::*set,
								const char* key) {
			// The two copies can differ: -1 becomes 65535 in the 16-bit field and stays -1 in the
			// entry. The flag is needed because the entry's default of -99 could also be a number
			// from the config.
			WithInt(value, [&](std::int32_t n) {
				field = static_cast<std::uint16_t>(n);
				auto& data = entry();
				data.*recorded = n;
				data.*set = true;
				spdlog::debug("npc formid: {:08X} {} changed {} to {}", id, name(), key, field);
			});
		};
		setCalcLevel(line.calcLevelMin, npc->actorData.calcLevelMin, &NPCData::calcLevelMin, &NPCData::calcLevelMinSet, "calcLevelMin");
		setCalcLevel(line.calcLevelMax, npc->actorData.calcLevelMax, &NPCData::calcLevelMax, &NPCData::calcLevelMaxSet, "calcLevelMax");
		ChangeSpells(line, npc);
		ChangeInventory(line, npc);
		WithFloat(line.speedMultiplier, [&](float n) {
			if (const auto speed = Low16(n)) {
				npc->actorData.speedMult = *speed;
				spdlog::debug("npc formid: {:08X} {} changed speedMultiplier to {}", id, name(), npc->actorData.speedMult);
			}
		});
		PatchFullName("npc", id, *npc, line.fullName);
		for (std::size_t i = 0; i < line.changeSkills.size(); ++i) {
			if (const auto* skill = FindNamed(kSkills, line.changeSkills[i])) {
				// Stores the low 8 bits of the lower number, so 300 becomes 44 while the log shows
				// 300. The index comes from kSkills and so lies within the skill array.
				npc->playerSkills.values[skill->value] = static_cast<std::uint8_t>(line.changeSkillsMins[i]);
				spdlog::debug("npc formid: {:08X} {} changed skill {} to {}", id, name(), line.changeSkills[i], line.changeSkillsMins[i]);
			}
		}
		// The presence of a value starts this block; its text is not examined. An NPC without a
		// class is passed over.
		if (IsGiven(line.clearClassFromAttributes) && npc->npcClass) {
			// Several NPCs can point at one class, so zeroing the weights in place would change
			// them too. The clone goes to this NPC, and the entry keeps its pointer. If no clone
			// can be made, the NPC stays with its class and weights.
			if (auto* copy = CloneClass(npc->npcClass)) {
				std::fill(std::begin(copy->data.attributeWeights), std::end(copy->data.attributeWeights), std::uint8_t{ 0 });
				npc->npcClass = copy;
				entry().classCopy = copy;
				spdlog::debug("npc formid: {:08X} {} copied class and cleared attributes", id, name());
			}
		}
		ChangeFlagsByName(line, npc);
		CopyVisualStyle(line.copyVisualStyle, npc);
		// Records the replacement in the entry and leaves the NPC's own record as it is. When two
		// instructions name one, the later one applied stands.
		WithForm<N>(line.changeBaseObject, [&](N* other) {
			entry().changeBaseObject = other;
			spdlog::debug("npc formid: {:08X} Replace with {:08X}", id, other->formID);
		});
		// The three lists are handed over together, so the order among adding, removing and
		// changing is settled inside PatchAttackData and not by the order written here.
		PatchAttackData("npc", id, npc->attackDataMap, { line.attackDataToAdd, line.attackDataToRemove, line.attackDataToChange });
		return nullptr;
	}
}
