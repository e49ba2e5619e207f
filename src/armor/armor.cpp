/*
 * Turns armour config lines into edits of RE::TESObjectARMO records and, for slots and races, of
 * the addons they use. A line is parsed into a patch_instruction_armor, the shared selection rules
 * decide which armours it concerns, and patch applies its keys to one armour. Filters convert
 * their items once per line and capture the results, so the per-armour tests stay short. Copies
 * from another armour go through CopyFrom with a mask of parts. The order of steps in patch is
 * part of the behaviour, as several keys write the same fields.
 */
#include "armor/armor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/changing/record_edits.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/identifiers.h"
#include "utility/selecting/selection.h"

namespace ARMOR
{
	namespace
	{
		using R = patch_instruction_armor;
		using Key = InstructionKey<R>;
		using RE::TESObjectARMO;
		using RE::TESObjectARMA;

		// Values end at the next colon, except fullName, which is enclosed in tildes and may
		// contain one. Since only blanks may precede "=", reCalcArmorRating does not match in
		// "reCalcArmorRatingv2=...", nor filterByKeywords in "filterByKeywordsOr=...". The parser
		// is built on the first call and reused.
		const InstructionParser<R>& Parser()
		{
			static const InstructionParser<R> parser{
				Key::List(&R::filterByArmors, "filterByArmors\\s*=([^:]+)"),
				Key::List(&R::filterByArmorsExcluded, "filterByArmorsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::Single(&R::mirrorArmor, "mirrorArmor\\s*=([^:]+)"),
				Key::Single(&R::damageResist, "damageResist\\s*=([^:]+)"),
				Key::Single(&R::damageResistMatch, "damageResistMatch\\s*=([^:]+)"),
				Key::Single(&R::damageResistMultiply, "damageResistMultiply\\s*=([^:]+)"),
				Key::Single(&R::objectEffect, "objectEffect\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::filterByBipedSlots, "filterByBipedSlots\\s*=([^:]+)"),
				Key::Replacing(&R::filterByBipedSlotsOr, "filterByBipedSlotsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByBipedSlotsExcluded, "filterByBipedSlotsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::bipedSlotsToAdd, "bipedSlotsToAdd\\s*=([^:]+)"),
				Key::Replacing(&R::bipedSlotsToRemove, "bipedSlotsToRemove\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::modelFemale, "modelFemale\\s*=([^:]+)"),
				Key::Single(&R::modelMale, "modelMale\\s*=([^:]+)"),
				Key::Single(&R::value, "value\\s*=([^:]+)"),
				Key::Single(&R::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&R::weight, "weight\\s*=([^:]+)"),
				Key::Single(&R::weightMult, "weightMult\\s*=([^:]+)"),
				Key::Single(&R::armorType, "armorType\\s*=([^:]+)"),
				Key::Single(&R::pickUpSound, "pickUpSound\\s*=([^:]+)"),
				Key::Single(&R::putDownSound, "putDownSound\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Replacing(&R::filterByArmorTypes, "filterByArmorTypes\\s*=([^:]+)"),
				Key::Replacing(&R::filterByArmorTypesExcluded, "filterByArmorTypesExcluded\\s*=([^:]+)"),
				Key::Single(&R::altBlockMaterialType, "altBlockMaterialType\\s*=([^:]+)"),
				Key::Single(&R::blockBashImpactDataSet, "blockBashImpactDataSet\\s*=([^:]+)"),
				Key::Single(&R::equipSlot, "equipSlot\\s*=([^:]+)"),
				Key::Single(&R::enchantAmount, "enchantAmount\\s*=([^:]+)"),
				Key::Replacing(&R::filterByNameContains, "filterByNameContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByNameContainsOr, "filterByNameContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByNameContainsExcluded, "filterByNameContainsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Tuples(&R::reCalcArmorRating, "reCalcArmorRating\\s*=([^:]+)"),
				Key::Tuples(&R::reCalcArmorRatingv2, "reCalcArmorRatingv2\\s*=([^:]+)"),
				Key::Replacing(&R::filterByArmorAddons, "filterByArmorAddons\\s*=([^:]+)"),
				Key::Replacing(&R::filterByArmorAddonsOr, "filterByArmorAddonsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByArmorAddonsExcluded, "filterByArmorAddonsExcluded\\s*=([^:]+)"),
				Key::List(&R::armorAddonsToAdd, "armorAddonsToAdd\\s*=([^:]+)"),
				Key::List(&R::armorAddonsToRemove, "armorAddonsToRemove\\s*=([^:]+)"),
				Key::Single(&R::clearArmorAddons, "clearArmorAddons\\s*=([^:]+)"),
				Key::Single(&R::templateArmor, "templateArmor\\s*=([^:]+)"),
				Key::Single(&R::minX, "minX\\s*=([^:]+)"),
				Key::Single(&R::minY, "minY\\s*=([^:]+)"),
				Key::Single(&R::minZ, "minZ\\s*=([^:]+)"),
				Key::Single(&R::maxX, "maxX\\s*=([^:]+)"),
				Key::Single(&R::maxY, "maxY\\s*=([^:]+)"),
				Key::Single(&R::maxZ, "maxZ\\s*=([^:]+)"),
				Key::Single(&R::dwMatch, "dwMatch\\s*=([^:]+)"),
				Key::Single(&R::modelMatch, "modelMatch\\s*=([^:]+)"),
				Key::Replacing(&R::hasPlugins, "hasPlugins\\s*=([^:]+)"),
				Key::Replacing(&R::hasPluginsOr, "hasPluginsOr\\s*=([^:]+)"),
				Key::Tuples(&R::armaRaceToAdd, "armaRaceToAdd\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::List(&R::restrictToKeywords, "restrictToKeywords\\s*=([^:]+)"),
				Key::List(&R::restrictToBipedSlots, "restrictToBipedSlots\\s*=([^:]+)"),
			};
			return parser;
		}

		// ---- tests on an armour ---------------------------------------------

		// The mask of a slot item; empty when the item is no readable slot number.
		std::uint32_t SlotMask(const std::string& item)
		{
			const auto n = ReadInt(item);
			return n ? SlotMaskFromIndex(static_cast<std::uint32_t>(*n)) : 0U;
		}

		// Keeps one mask per item, in order, with 0 for an unreadable one. Such a 0 makes the AND
		// list of BipedSlotGroup fail, while in an OR list or an exclusion it just never hits.
		std::vector<std::uint32_t> SlotMasks(const ValueList& items)
		{
			std::vector<std::uint32_t> masks;
			masks.reserve(items.size());
			for (const auto& item : items) {
				masks.push_back(SlotMask(item));
			}
			return masks;
		}

		// A zero mask counts as a slot the armour does not have.
		bool HasSlot(const TESObjectARMO* armor, std::uint32_t mask)
		{
			return mask != 0 && (armor->bipedObjectSlots & mask) != 0;
		}

		// An empty list gives false, so a caller for which an empty list means "no condition" has
		// to check that itself, as BipedSlotGroup does.
		bool HasAnySlot(const TESObjectARMO* armor, const std::vector<std::uint32_t>& masks)
		{
			for (auto mask : masks) {
				if (HasSlot(armor, mask)) {
					return true;
				}
			}
			return false;
		}

		// The armour's addon list holds an addon with this FormID.
		bool UsesAddon(const TESObjectARMO* armor, RE::FormID id)
		{
			for (const auto* addon : armor->armorAddons) {
				if (addon && addon->formID == id) {
					return true;
				}
			}
			return false;
		}

		// An entry that names an armour addon the armour has.
		bool AddonPresent(const TESObjectARMO* armor, const RE::GameForm* entry)
		{
			// A null entry or a form of another type counts as absent, so it can neither satisfy
			// the OR list nor trigger the exclusion.
			return entry && entry->Is(RE::FormType::Armature) && UsesAddon(armor, entry->formID);
		}

		// The item must already be in lower case, which ArmorTypes sees to. The type is tested by
		// bits, not by equality.
		bool ArmorTypeMatches(const TESObjectARMO* armor, const std::string& lowerItem)
		{
			return (lowerItem == "heavy" && (armor->armorType & 0x1) != 0) || (lowerItem == "clothing" && (armor->armorType & 0x2) != 0);
		}

		bool AnyArmorTypeMatches(const TESObjectARMO* armor, const std::vector<std::string>& lowerItems)
		{
			for (const auto& item : lowerItems) {
				if (ArmorTypeMatches(armor, item)) {
					return true;
				}
			}
			return false;
		}

		// ---- selection --------------------------------------------------------

		using ArmorFilter = Filter<R, TESObjectARMO>;
		using ArmorTest = FormTest<TESObjectARMO>;

		// An item of the list names the armour's type.
		ArmorFilter ArmorTypes(ValueList R::*member)
		{
			return { [member](const R& l) { return !(l.*member).empty(); },
				[member](const R& l) -> ArmorTest {
					// The words are lowered once, when the test is built, and owned by the lambda.
					// The same filter serves as a selecting group and, with the excluded list, as
					// a deselecting one.
					return [types = selection::LowerAll(l.*member)](TESObjectARMO* armor) { return AnyArmorTypeMatches(armor, types); };
				} };
		}

		// Every slot of the AND list, and one of the OR list; a hit of the OR list
		// is logged.
		ArmorFilter BipedSlotGroup()
		{
			return ArmorFilter{ [](const R& l) { return !l.filterByBipedSlots.empty() || !l.filterByBipedSlotsOr.empty(); },
				[](const R& l) -> ArmorTest {
					// Both mask lists are computed once per line and held by the test, so nothing
					// is parsed while armours are scanned.
					return [all = SlotMasks(l.filterByBipedSlots), any = SlotMasks(l.filterByBipedSlotsOr)](TESObjectARMO* armor) {
						bool andFlag = true;
						for (auto mask : all) {
							if (!HasSlot(armor, mask)) {
								andFlag = false;
								break;
							}
						}
						// An empty OR list sets no condition and counts as passed.
						bool orFlag = any.empty();
						// Evaluated even when the AND list has already failed, so the hit is
						// logged whatever the final result. Returning early above would lose those
						// log lines.
						if (!orFlag && HasAnySlot(armor, any)) {
							orFlag = true;
							spdlog::debug("Armor has bipedSlot. {:08X} {}", armor->formID, armor->fullName.c_str());
						}
						return andFlag && orFlag;
					};
				} }
				.Logging();
		}

		// An item of the list has its bit on the armour; with a line, the hit is logged.
		ArmorFilter BipedSlots(ValueList R::*member, bool logHit)
		{
			ArmorFilter slots{ [member](const R& l) { return !(l.*member).empty(); },
				[member, logHit](const R& l) -> ArmorTest {
					return [masks = SlotMasks(l.*member), logHit](TESObjectARMO* armor) {
						if (!HasAnySlot(armor, masks)) {
							return false;
						}
						if (logHit) {
							spdlog::debug("Armor Excluded has bipedSlot. {:08X} {}", armor->formID, armor->fullName.c_str());
						}
						return true;
					};
				} };
			// Marks a test that writes log lines as it runs. The flag has to follow logHit,
			// because filters that log are treated with care in the order of the rules.
			slots.logs = logHit;
			return slots;
		}

		// The AND list passes when every entry naming an addon names one the
		// armour has and the last entry is such an addon: an entry that names
		// nothing leaves a false result behind it.
		bool AllAddonsPresent(const TESObjectARMO* armor, const std::vector<RE::GameForm*>& entries)
		{
			// With no entries the loop does not run and the list passes.
			bool result = entries.empty();
			for (const auto* entry : entries) {
				// Reset for each entry, which makes the order count: a null entry followed by a
				// present addon ends true, a present addon followed by a null entry ends false.
				result = false;
				if (!entry || !entry->Is(RE::FormType::Armature)) {
					continue;
				}
				if (!UsesAddon(armor, entry->formID)) {
					return false;
				}
				result = true;
			}
			return result;
		}

		// False for an empty list; AddonGroup therefore lets an empty OR list through before
		// asking.
		bool AnyAddonPresent(const TESObjectARMO* armor, const std::vector<RE::GameForm*>& entries)
		{
			for (const auto* entry : entries) {
				if (AddonPresent(armor, entry)) {
					return true;
				}
			}
			return false;
		}

		// Both lists have to pass, each counting as passed when empty. The identifiers are
		// resolved when the test is built, and the test then compares FormIDs.
		ArmorFilter AddonGroup()
		{
			return { [](const R& l) { return !l.filterByArmorAddons.empty() || !l.filterByArmorAddonsOr.empty(); },
				[](const R& l) -> ArmorTest {
					return [all = selection::ResolveAll(l.filterByArmorAddons), any = selection::ResolveAll(l.filterByArmorAddonsOr)](
							   TESObjectARMO* armor) { return AllAddonsPresent(armor, all) && (any.empty() || AnyAddonPresent(armor, any)); };
				} };
		}

		// One listed addon on the armour is enough for a true result, which drops the armour.
		ArmorFilter AddonExclusion()
		{
			return { [](const R& l) { return !l.filterByArmorAddonsExcluded.empty(); },
				[](const R& l) -> ArmorTest {
					return [entries = selection::ResolveAll(l.filterByArmorAddonsExcluded)](TESObjectARMO* armor) {
						return AnyAddonPresent(armor, entries);
					};
				} };
		}

		// Built once and shared by all lines, since the filters hold member pointers and read the
		// line later. A test under deselect answers true for an armour to drop. That is why the
		// slot restriction is negated: BipedSlots is true when a listed slot is present, and the
		// armours to drop are those with none of them.
		const Selection<R, TESObjectARMO>& Rules()
		{
			using namespace selection;
			using F = TESObjectARMO;
			static const Selection<R, F> rules{
				.directList = &R::filterByArmors,
				.gates = StandardGates<R, F>(&R::filterByModNames, &R::hasPlugins, &R::hasPluginsOr),
				// The biped-slot group logs its hits, so it runs first: it is then
				// evaluated whenever it is given, whatever the other groups decide,
				// and no scan is narrowed past it.
				.groups = { BipedSlotGroup(), EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					NameGroup<R, F>(&R::filterByNameContains, &R::filterByNameContainsOr), ArmorTypes(&R::filterByArmorTypes),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), AddonGroup() },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), BipedSlots(&R::filterByBipedSlotsExcluded, true),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded), NameExclusion<R, F>(&R::filterByNameContainsExcluded),
					AddonExclusion(), FormExclusion<R, F>(&R::filterByArmorsExcluded), ArmorTypes(&R::filterByArmorTypesExcluded),
					KeywordRestriction<R, F>(&R::restrictToKeywords), Negated(BipedSlots(&R::restrictToBipedSlots, false)) },
			};
			return rules;
		}

		// ---- copies from another armour ----------------------------------------

		// What the copies take from their source armour; CopyFrom takes the
		// parts in the order of this list.
		enum CopyPart : std::uint32_t
		{
			kTemplate = 1U << 0,
			kBounds = 1U << 1,
			kSlotMask = 1U << 2,
			kArmorType = 1U << 3,
			kAddonList = 1U << 4,
			kThirdModel = 1U << 5,
			kWorldModels = 1U << 6,      // female then male, with alternate textures
			kWorldModelPaths = 1U << 7,  // male then female, the paths only
			kIcons = 1U << 8,
			kRace = 1U << 9,
			kSounds = 1U << 10,
			kEquipSlot = 1U << 11,
			kBlockData = 1U << 12,
			kKeywords = 1U << 13,
			kRating = 1U << 14,
			kWeight = 1U << 15,
			kDescription = 1U << 16,
		};
		// Common to mirrorArmor, templateArmor and modelMatch. It includes the addon list and the
		// slot mask, so each of these three keys replaces both.
		constexpr std::uint32_t kShared = kBounds | kSlotMask | kAddonList | kIcons | kRace | kSounds | kEquipSlot | kBlockData;
		// Leaves keywords, rating, weight and description of the target alone.
		constexpr std::uint32_t kMirrorParts = kShared | kArmorType | kThirdModel | kWorldModels;
		// Adds to the mirror set the link to the source and the parts that mirroring leaves alone.
		constexpr std::uint32_t kTemplateParts = kMirrorParts | kTemplate | kKeywords | kRating | kWeight | kDescription;
		// Takes world model paths without the full model copy, and touches neither the armour type
		// nor the third model.
		constexpr std::uint32_t kModelMatchParts = kShared | kWorldModelPaths;
		constexpr std::uint32_t kDwMatchParts = kRating | kWeight;

		// A new array with the source's entries; the old storage is released only
		// once the copy exists, so the source may be the armour itself. Without a
		// block from the heap the list stays as it is.
		void CopyAddonList(TESObjectARMO* to, const TESObjectARMO* from)
		{
			auto copy = RE::GameArrayCopy(from->armorAddons);
			// A copy with less capacity than its source is taken as a failed allocation: with room
			// for 4 in the source and 0 in the copy, the target keeps its list. An empty source
			// without storage gives 0 against 0, passes, and empties the target's list.
			if (copy.capacity() < from->armorAddons.capacity()) {
				return;
			}
			to->armorAddons = std::move(copy);
		}

		// A null or empty source path goes to the other branch, so ModelPathSet is called here
		// only with real text.
		void CopyModelPath(RE::ModelComponent& to, const RE::ModelComponent& from)
		{
			const char* path = RE::ModelPathGet(from);
			if (path && *path) {
				RE::ModelPathSet(to, path);
			} else {
				RE::ModelComponentVirtual2(to);
			}
		}

		// Copies the parts whose bits are set and leaves the other fields untouched. The branches
		// are independent, except that the model notification must follow both kinds of model
		// copy.
		void CopyFrom(TESObjectARMO* to, TESObjectARMO* from, std::uint32_t parts)
		{
			using Sex = TESObjectARMO::Sex;
			if (parts & kTemplate) {
				// The link goes to the source armour itself, not to the template the source may
				// have.
				to->templateArmor = from;
			}
			if (parts & kBounds) {
				// The casts to the base class limit the assignment to the bounds; assigning
				// through the full type would copy the whole armour.
				static_cast<RE::ObjectBounds&>(*to) = static_cast<const RE::ObjectBounds&>(*from);
			}
			if (parts & kSlotMask) {
				to->bipedObjectSlots = from->bipedObjectSlots;
			}
			if (parts & kArmorType) {
				to->armorType = from->armorType;
			}
			if (parts & kAddonList) {
				CopyAddonList(to, from);
			}
			if (parts & kThirdModel) {
				CopyModel(to->thirdModel, from->thirdModel, false);
			}
			if (parts & kWorldModels) {
				CopyModel(to->worldModels[Sex::kFemale], from->worldModels[Sex::kFemale], true);
				CopyModel(to->worldModels[Sex::kMale], from->worldModels[Sex::kMale], true);
			}
			if (parts & kWorldModelPaths) {
				CopyModelPath(to->worldModels[Sex::kMale], from->worldModels[Sex::kMale]);
				CopyModelPath(to->worldModels[Sex::kFemale], from->worldModels[Sex::kFemale]);
			}
			// Runs once, after the models of both sexes are in place, for either way of copying
			// them.
			if (parts & (kWorldModels | kWorldModelPaths)) {
				RE::BoundObjectModelChanged(to);
			}
			if (parts & kIcons) {
				RE::FixedStringCopy(to->inventoryIcons[Sex::kFemale], from->inventoryIcons[Sex::kFemale]);
				RE::FixedStringCopy(to->inventoryIcons[Sex::kMale], from->inventoryIcons[Sex::kMale]);
			}
			if (parts & kRace) {
				to->race = from->race;
			}
			if (parts & kSounds) {
				to->pickupSound = from->pickupSound;
				to->putdownSound = from->putdownSound;
			}
			if (parts & kEquipSlot) {
				to->equipSlot = from->equipSlot;
			}
			if (parts & kBlockData) {
				to->blockBashImpactDataSet = from->blockBashImpactDataSet;
				to->altBlockMaterialType = from->altBlockMaterialType;
			}
			if (parts & kKeywords) {
				CopyKeywordList(*to, *from);
			}
			if (parts & kRating) {
				to->armorRating = from->armorRating;
			}
			if (parts & kWeight) {
				to->weight = from->weight;
			}
			if (parts & kDescription) {
				// Only the offset is taken over; no text is copied.
				to->descriptionChunkOffset = from->descriptionChunkOffset;
			}
		}

		// ---- values ------------------------------------------------------------

		// The first seven parts of a group as numbers; none when a part is
		// missing or unreadable.
		std::optional<std::array<float, 7>> CurveParameters(const std::vector<std::string>& group)
		{
			std::array<float, 7> p{};
			if (group.size() < p.size()) {
				return std::nullopt;
			}
			for (std::size_t i = 0; i < p.size(); ++i) {
				const auto n = ReadFloat(group[i]);
				if (!n) {
					return std::nullopt;
				}
				p[i] = *n;
			}
			return p;
		}

		// All of these are bits of formFlags; "deleted" comes from the general form class, the
		// others from the armour class.
		constexpr NamedValue<std::uint32_t> kFlags[] = {
			{ "nonplayable", TESObjectARMO::kNonPlayable },
			{ "deleted", RE::GameForm::kDeleted },
			{ "shield", TESObjectARMO::kShield },
			{ "ignored", TESObjectARMO::kIgnored },
		};

		constexpr NamedValue<std::uint32_t> kArmorTypes[] = {
			{ "lightarmor", RE::BipedObjectForm::kLightArmor },
			{ "heavyarmor", RE::BipedObjectForm::kHeavyArmor },
			{ "clothing", RE::BipedObjectForm::kClothing },
		};
		// Words for the log, indexed by the value of the type. The order must follow the numeric
		// values of the three constants above, and a new type with a higher value needs a word
		// here too.
		constexpr const char* kArmorTypeWords[] = { "LightArmor", "HeavyArmor", "Clothing" };

		// One pass of setFlags or removeFlags; the game is told once when a
		// listed flag was among the items.
		void ChangeFlags(TESObjectARMO* armor, const ValueList& items, bool set)
		{
			// Set by the callback given to PatchFlags, which lets the notification below wait
			// until the whole pass is done.
			bool changed = false;
			// PatchFlags takes a list to set and a list to clear; the one not wanted in this pass
			// is given as empty.
			PatchFlags({ .record = "armor",
						   .unknownSet = "armor formid: {:08X} {} unknown flag '{}' in setFlags",
						   .unknownCleared = "armor formid: {:08X} {} unknown flag '{}' in removeFlags",
						   .unknownLevel = spdlog::level::warn,
						   .unknownAsWritten = true },
				armor->formID, armor->fullName.c_str(), armor->formFlags, kFlags, set ? items : ValueList{}, set ? ValueList{} : items,
				[&changed] { changed = true; });
			if (changed) {
				RE::ArmorVirtual10(*armor, 1);
			}
		}

		// One pass of bipedSlotsToAdd or bipedSlotsToRemove over the armour and
		// every addon it uses; lines are written also when nothing changes.
		void ChangeSlots(TESObjectARMO* armor, const ValueList& items, bool add)
		{
			// Setting ors the bit in, removing masks it out: with slots 0b0101, adding 0b0010
			// gives 0b0111, and removing 0b0100 gives 0b0001. The same step serves the armour and
			// its addons, which keeps the two in line.
			auto apply = [add](std::uint32_t& slots, std::uint32_t mask) { slots = add ? (slots | mask) : (slots & ~mask); };
			for (const auto& item : items) {
				const auto n = ReadInt(item);
				// An unreadable item is skipped before anything is changed or logged.
				if (!n) {
					continue;
				}
				const std::uint32_t mask = SlotMaskFromIndex(static_cast<std::uint32_t>(*n));
				apply(armor->bipedObjectSlots, mask);
				if (add) {
					spdlog::debug("armor added bipedSlot to {} Slot {} and all its ARMAs", armor->fullName.c_str(), item);
				} else {
					spdlog::debug("armor removed bipedSlot to {} Slot {} and all its ARMAs", armor->fullName.c_str(), item);
				}
				for (auto* addon : armor->armorAddons) {
					if (!addon) {
						continue;
					}
					// Written to the addon record itself, so another armour that lists the same
					// addon sees the change too.
					apply(addon->bipedObjectSlots, mask);
					if (add) {
						spdlog::debug("Added bipedSlot to {:08X} Slot {}", addon->formID, item);
					} else {
						spdlog::debug("Removed bipedSlot from {:08X} Slot {}", addon->formID, item);
					}
				}
			}
		}

		// Replaces the rating by a power curve above a threshold. Part 0 is the threshold, parts 1
		// to 3 are exponents, parts 4 and 5 the limits that choose among them, and part 6 is added
		// to the rating first. Groups run in order, each starting from the result of the one
		// before.
		void RecalcArmorRating(TESObjectARMO* armor, const TupleList& groups)
		{
			for (const auto& group : groups) {
				const auto p = CurveParameters(group);
				if (!p || armor->armorRating == 0) {
					continue;
				}
				// The stored rating is a hundred times the shown one. This is an integer division,
				// so 2599 counts as 25 here; the v2 curve keeps the fraction.
				const auto rating = static_cast<float>(armor->armorRating / 100);
				// At or below the threshold the rating stays as it is. Written as a negation, the
				// test also skips a threshold that is not a number.
				if (!(rating > (*p)[0])) {
					continue;
				}
				const float x = rating + (*p)[6];
				const float e = x < (*p)[4] ? (*p)[1] : (x < (*p)[5] ? (*p)[2] : (*p)[3]);
				// The last term comes to the threshold again, apart from float rounding. With
				// threshold 10, offset 0, first limit 50 and first exponent 0.5, a stored 2500
				// gives x = 25, then 16 to the power 0.5 is 4, plus 10 makes 14, stored as 1400.
				const float r = std::pow((x + 1.0F) - (*p)[0], e) + (x - (x - (*p)[0]));
				const auto r100 = FloatToUInt32(r * 100.0F);
				// A result without an unsigned 32-bit form leaves the rating unchanged.
				if (!r100) {
					continue;
				}
				armor->armorRating = *r100;
				spdlog::debug("armor formid: {:08X} {} recalc armorRating Before {} After {} Multiplier used {}", armor->formID,
					armor->fullName.c_str(), x, armor->armorRating / 100, e);
			}
		}

		// Replaces the rating by a curve that levels off. Above the threshold in part 0 the gain
		// starts at part 3 and, for a positive rate in part 2, approaches part 1. Parts 4 and 5
		// describe an optional soft cap, and part 6 shifts the input. As in the first version,
		// later groups build on earlier results.
		void RecalcArmorRatingV2(TESObjectARMO* armor, const TupleList& groups)
		{
			for (const auto& group : groups) {
				const auto q = CurveParameters(group);
				if (!q) {
					continue;
				}
				const float rating = static_cast<float>(armor->armorRating) / 100.0F;
				if (!(rating > 0.0F) || !(rating > (*q)[0])) {
					continue;
				}
				float x = ((*q)[6] + rating) - (*q)[0];
				// A negative shift can push x below zero: rating 12, threshold 10 and shift -5
				// give -3. It is raised to 0, where the gain is exactly part 3.
				if (x < 0.0F) {
					x = 0.0F;
				}
				// With threshold 10, upper gain 40, rate 0.05, lower gain 0, no shift and no cap,
				// a stored 3000 gives x = 20, a gain of about 25.28 and y of about 35.28, stored
				// as 3528.
				const float gain = (1.0F - std::exp(-(*q)[2] * x)) * ((*q)[1] - (*q)[3]) + (*q)[3];
				float y = gain + (*q)[0];
				const float capStart = (*q)[4];
				const float capEnd = (*q)[5];
				// The cap applies only with a positive start and an end above it, so zeros in
				// parts 4 and 5 switch it off. What exceeds the start is squeezed into the space
				// up to the end: with 30 and 40, a y of 35 becomes about 39.98 and larger values
				// do not pass 40.
				if (capStart > 0.0F && capEnd > capStart && y > capStart) {
					y = (1.0F - std::exp(-(y - capStart) / 0.8F)) * (capEnd - capStart) + capStart;
				}
				const auto r100 = FloatToUInt32(y * 100.0F);
				if (!r100) {
					continue;
				}
				armor->armorRating = *r100;
				spdlog::debug("armor formid: {:08X} {} recalc v2 Before {} After {} (x={}, gain={})", armor->formID, armor->fullName.c_str(),
					rating, static_cast<float>(armor->armorRating) / 100.0F, x, gain);
			}
		}

		// In a group the first item names an addon and the rest name races to add to it. The addon
		// must already be on the armour; patch calls this after its addon edits, so one added by
		// the same line qualifies. The races go into the addon record, which other armours may
		// share.
		void AddRacesToAddons(TESObjectARMO* armor, const TupleList& groups)
		{
			const auto id = armor->formID;
			// Fetching the name once is enough here, as nothing below changes it.
			const char* name = armor->fullName.c_str();
			for (const auto& group : groups) {
				if (group.empty()) {
					continue;
				}
				const std::string& addonID = group.front();
				// Checked before resolving, so such an identifier is passed over without the
				// warning that follows.
				if (HasUnreadableIDPart(addonID)) {
					continue;
				}
				auto* addon = ResolveAs<TESObjectARMA>(addonID);
				if (!addon) {
					spdlog::warn("armor formid: {:08X} {} Armature form not found for identifier: {}", id, name, addonID);
					continue;
				}
				if (!UsesAddon(armor, addon->formID)) {
					spdlog::warn("armor formid: {:08X} {} No matching armorAddon found for formID: {:08X}", id, name, addon->formID);
					continue;
				}
				// Starts at 1 because item 0 is the addon.
				for (std::size_t i = 1; i < group.size(); ++i) {
					auto* race = ResolveAs<RE::TESRace>(group[i]);
					if (!race) {
						continue;
					}
					bool present = false;
					// Compares FormIDs and passes over null entries. The list is read again for
					// each race, so a race named twice in a group is added once.
					for (const auto* r : addon->additionalRaces) {
						present = present || (r && r->formID == race->formID);
					}
					if (present) {
						spdlog::debug("armor formid: {:08X} {} Race with formID: {:08X} already exists in armorAddon with formID: {:08X}", id, name,
							race->formID, addon->formID);
					} else if (addon->additionalRaces.push_back(race)) {
						spdlog::debug("armor formid: {:08X} {} Added race with formID: {:08X} to armorAddon with formID: {:08X}", id, name,
							race->formID, addon->formID);
					}
				}
			}
		}
	}

	patch_instruction_armor create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	// Hands the folder walk the function that parses a line and the one that applies the parsed
	// lines.
	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction_armor>(folder, create_patch_instruction, process_patch_instructions_armor);
	}

	void process_patch_instructions_armor(const std::vector<patch_instruction_armor>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	// Applies one line to one armour, which must not be null; the result is always null. Copies
	// overwrite what earlier steps wrote: mirrorArmor comes first, so the other keys refine it,
	// while templateArmor, dwMatch and modelMatch come late and win over values set before them.
	void* patch(const patch_instruction_armor& line, RE::TESObjectARMO* curobj)
	{
		auto* armor = curobj;
		const auto id = armor->formID;
		// Reads the name at each call, since PatchFullName below may replace it.
		auto name = [armor] { return armor->fullName.c_str(); };

		WithForm<TESObjectARMO>(line.mirrorArmor, [&](TESObjectARMO* source) {
			CopyFrom(armor, source, kMirrorParts);
			spdlog::debug("armor formid: {:08X} {} mirrored armor from {:08X}", id, name(), source->formID);
		});
		// Both curves run before the damageResist keys, so a fixed rating on the same line
		// replaces their result while a multiplier scales it.
		RecalcArmorRating(armor, line.reCalcArmorRating);
		RecalcArmorRatingV2(armor, line.reCalcArmorRatingv2);
		WithInt(line.damageResist, [&](std::int32_t n) {
			// A negative or too large rating has no unsigned 32-bit form.
			const std::int64_t r100 = static_cast<std::int64_t>(n) * 100;
			if (r100 < 0 || r100 > std::numeric_limits<std::uint32_t>::max()) {
				return;
			}
			armor->armorRating = static_cast<std::uint32_t>(r100);
			spdlog::debug("armor formid: {:08X} {} changed armor rating {}", id, name(), armor->armorRating / 100);
		});
		WithFloat(line.damageResistMultiply, [&](float n) {
			// Works on the stored hundredfold value, so fractions survive: 2550 times 1.5 gives
			// 3825. When the product cannot be converted, the rating stays.
			if (const auto r100 = FloatToUInt32(static_cast<float>(armor->armorRating) * n)) {
				armor->armorRating = *r100;
				spdlog::debug("armor formid: {:08X} {} changed(multiplied) armor rating {}", id, name(), armor->armorRating / 100);
			}
		});
		if (IsGiven(line.damageResistMatch)) {
			if (auto* other = ResolveAs<TESObjectARMO>(line.damageResistMatch)) {
				// Takes the other armour's rating as it stands at this moment, including edits
				// already made to it, and replaces the results of the steps above.
				armor->armorRating = other->armorRating;
				spdlog::debug("armor formid: {:08X} {} match armor rating of armor {:08X} {}", id, name(), other->formID, other->fullName.c_str());
			} else {
				spdlog::debug("armor formid: {:08X} {} object is not an armor {}", id, name(), line.damageResistMatch);
			}
		}
		PatchFormOrNull({ "armor formid: {0:08X} {1} changed object effect to {3:08X}", "armor formid: {0:08X} {1} removed object effect",
							{ .anyCase = true } },
			id, name(), armor->formEnchanting, line.objectEffect);
		PatchKeywords("armor", id, *armor, line.keywordsToAdd, line.keywordsToRemove);
		// Reaches the addons listed at this point: those brought in by mirrorArmor are included,
		// those added further down by armorAddonsToAdd are not. Adding comes before removing, so a
		// slot named in both lists ends up removed.
		ChangeSlots(armor, line.bipedSlotsToAdd, true);
		ChangeSlots(armor, line.bipedSlotsToRemove, false);
		PatchFullName("armor", id, *armor, line.fullName);
		PatchWeightAndValue("armor", id, name(), *armor, *armor, { line.weight, line.value, line.weightMult, line.valueMult });
		// The table gives the value to store, and the lambda gives the word for the log line.
		PatchNamedValue("armor", id, name(), "changed armorType to", armor->armorType, kArmorTypes, line.armorType,
			[](const NamedValue<std::uint32_t>& type) { return kArmorTypeWords[type.value]; });
		PatchFormField("armor", id, name(), armor->pickupSound, line.pickUpSound, "pickUpSound");
		PatchFormField("armor", id, name(), armor->putdownSound, line.putDownSound, "putDownSound");
		if (IsGiven(line.modelFemale)) {
			auto& model = armor->worldModels[TESObjectARMO::kFemale];
			RE::ModelPathSet(model, line.modelFemale.c_str());
			spdlog::debug("armor formid: {:08X} {} changed female model path {}", id, name(), RE::ModelPathGet(model));
		}
		if (IsGiven(line.modelMale)) {
			auto& model = armor->worldModels[TESObjectARMO::kMale];
			RE::ModelPathSet(model, line.modelMale.c_str());
			RE::BoundObjectModelChanged(armor);
			spdlog::debug("armor formid: {:08X} {} changed male model path {}", id, name(), RE::ModelPathGet(model));
		}
		PatchFormField("armor", id, name(), armor->altBlockMaterialType, line.altBlockMaterialType, "altBlockMaterialType");
		PatchFormField("armor", id, name(), armor->blockBashImpactDataSet, line.blockBashImpactDataSet, "blockBashImpactDataSet");
		PatchEquipSlot("armor", id, name(), *armor, line.equipSlot);
		PatchEnchantAmount("armor", id, name(), *armor, line.enchantAmount);
		// What the value says is not examined beyond being given. Clearing comes before removing
		// and adding, so together with armorAddonsToAdd this key replaces the whole list.
		if (IsGiven(line.clearArmorAddons)) {
			armor->armorAddons.clear();
			spdlog::debug("armor formid: {:08X} {} cleared all armor addons", id, name());
		}
		for (const auto& item : line.armorAddonsToRemove) {
			// A form of another type is not rejected here; it simply matches no addon's FormID.
			const auto* form = ResolveIdentifierToForm(item);
			if (!form) {
				continue;
			}
			auto& addons = armor->armorAddons;
			// The index moves on only when nothing was erased, because the next entry slides into
			// the freed place. With A, A, B and A to remove, both copies go; advancing after the
			// first would skip the second. Null entries are kept.
			for (std::uint32_t i = 0; i < addons.size();) {
				if (addons[i] && addons[i]->formID == form->formID) {
					addons.erase(i);
					spdlog::debug("armor {:08X} {}, {:08X} armor addon removed, armor addons left {}", id, name(), form->formID, addons.size());
				} else {
					++i;
				}
			}
		}
		ForEachFormOf<TESObjectARMA>(line.armorAddonsToAdd, [&](TESObjectARMA* addon) {
			if (armor->armorAddons.push_back(addon)) {
				spdlog::debug("armor formid: {:08X} added armor addon {:08X} ", id, addon->formID);
			}
		});
		// Replaces rating, weight, keywords, slots, models and addon list, so edits of these made
		// above do not survive when the line also gives a template.
		WithForm<TESObjectARMO>(line.templateArmor, [&](TESObjectARMO* source) {
			CopyFrom(armor, source, kTemplateParts);
			spdlog::debug("armor formid: {:08X} {} changed templateArmor {:08X}", id, name(), source->formID);
		});
		// Comes after the template, so its rating and weight are the ones that remain.
		WithForm<TESObjectARMO>(line.dwMatch, [&](TESObjectARMO* source) {
			CopyFrom(armor, source, kDwMatchParts);
			spdlog::debug("armor formid: {:08X} {} changed damage resist and weight to {:08X} {}", id, name(), source->formID,
				source->fullName.c_str());
		});
		WithForm<TESObjectARMO>(line.modelMatch, [&](TESObjectARMO* source) {
			CopyFrom(armor, source, kModelMatchParts);
			spdlog::debug("armor formid: {:08X} {} changed model to {:08X} {}", id, name(), source->formID, source->fullName.c_str());
		});
		// Follows the copies, each of which except dwMatch brings the source's bounds, so explicit
		// bounds on the line win.
		PatchBounds("armor", armor, *armor, { line.minX, line.minY, line.minZ, line.maxX, line.maxY, line.maxZ });
		AddRacesToAddons(armor, line.armaRaceToAdd);
		// Setting runs before removing, so a flag named in both lists ends up cleared.
		ChangeFlags(armor, line.setFlags, true);
		ChangeFlags(armor, line.removeFlags, false);
		return nullptr;
	}
}
