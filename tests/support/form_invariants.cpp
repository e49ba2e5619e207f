/*
 * Walks the forms platform::AllForms returns and checks that the arrays they own are sound:
 * storage is a live block of the game heap, big enough for its count, and entries point at forms
 * in that same list, of the expected type where one is set. Small lambdas do the checking and
 * build on each other: one tests a block, one tests an entry, and the per-structure ones run the
 * block test before they read entries. Findings gather as text in one vector, so a bad array does
 * not stop the walk. A last check covers the heap as a whole.
 */
#include "support/form_invariants.h"

#include <unordered_set>

#include <fmt/format.h>

#include "RE/Actors.h"
#include "RE/Alchemy.h"
#include "RE/ConstructibleObject.h"
#include "RE/LeveledLists.h"
#include "RE/Magic.h"
#include "platform/game.h"

namespace testing_support
{
	std::vector<std::string> FormArrayProblems()
	{
		std::vector<std::string> problems;
		const auto forms = platform::AllForms();
		const std::unordered_set<const RE::GameForm*> known(forms.begin(), forms.end());
		// The form that report names. It is null until the loop sets it, and report dereferences
		// it, so no check may run before that.
		const RE::GameForm* current = nullptr;
		auto report = [&](std::string_view what, std::string_view rule) {
			problems.push_back(fmt::format("form {:08X} {}: {}", current->formID, what, rule));
		};
		// A live block that holds `count` entries of `size` bytes, or null with count 0.
		auto holds = [&](std::string_view what, const void* data, std::size_t count, std::size_t size) {
			// Null with count 0 is a valid empty array: it returns false, so the caller reads no
			// entries, but reports nothing.
			if (!data) {
				if (count != 0) report(what, fmt::format("null with count {}", count));
				return false;
			}
			if (!platform::heap::IsLiveBlock(data)) {
				report(what, "not a live block of the game heap");
				return false;
			}
			// Only a block that is too small is a problem; spare room passes. Four 8-byte pointers
			// need 32 bytes, so a block of 48 is accepted and one of 24 is reported.
			if (platform::heap::BlockSize(data) < count * size) {
				report(what, fmt::format("block of {} bytes for {} entries", platform::heap::BlockSize(data), count));
				return false;
			}
			return true;
		};
		// An entry a form of the game of the type (none: any type); null only where allowed.
		auto entry = [&](std::string_view what, const RE::GameForm* form, RE::FormType type, bool mayBeNull) {
			if (!form) {
				if (!mayBeNull) report(what, "null entry");
			} else if (!known.contains(form)) {
				// Membership is tested by address alone, before the type test below reads the
				// form, so a stale pointer is reported without being followed.
				report(what, "entry that is not a form of the game");
			} else if (type != RE::FormType::None && !form->Is(type)) {
				report(what, "entry of another form type");
			}
		};

		for (auto* form : forms) {
			current = form;
			if (const auto* keywords = RE::FormKeywordList(form);
				keywords && holds("keywords", keywords->keywords, keywords->numKeywords, sizeof(RE::BGSKeyword*))) {
				for (const auto* keyword : *keywords) entry("keywords", keyword, RE::FormType::Keyword, false);
			}
			if (const auto* model = RE::FormModel(form); model && holds("alternate textures", model->alternateTextures,
															  model->numAlternateTextures, sizeof(RE::AlternateTextureEntry))) {
				for (std::uint32_t i = 0; i < model->numAlternateTextures; ++i)
					entry("alternate textures", model->alternateTextures[i].textureSet, RE::FormType::TextureSet, true);
			}
			// A game array: its storage holds its capacity, which holds its size.
			auto array = [&](std::string_view what, const auto& items, auto formOf, RE::FormType type) {
				if (items.size() > items.capacity()) report(what, "size beyond capacity");
				// The block is measured against capacity, not size: 3 pointers in an array with
				// capacity 8 still need 64 bytes.
				if (holds(what, items.data(), items.capacity(), sizeof(*items.data()))) {
					for (const auto& item : items) entry(what, formOf(item), type, true);
				}
			};
			// For arrays whose items are form pointers already; the others pass a lambda that
			// picks the form out of the item.
			auto self = [](const RE::GameForm* f) { return f; };
			// A game-heap array of form pointers and its count.
			auto pointers = [&](std::string_view what, auto* const* data, auto count, RE::FormType type) {
				if (count < 0) report(what, "negative count");
				// A negative count is taken as 0, since -1 cast to size_t would be a huge number
				// and bring a second, misleading report about the block size.
				const auto n = static_cast<std::size_t>(count < 0 ? 0 : count);
				if (holds(what, data, n, sizeof(void*))) {
					for (std::size_t i = 0; i < n; ++i) entry(what, data[i], type, true);
				}
			};
			auto spellData = [&](const RE::TESSpellList& list) {
				const auto* data = list.actorEffects;
				// A null here means the form has no spell data and is no problem. It is tested
				// first because holds would report a null with count 1.
				if (data && holds("spell data", data, 1, sizeof(*data))) {
					pointers("spells", data->spells, data->numSpells, RE::FormType::Spell);
					pointers("leveled spells", data->levSpells, data->numlevSpells, RE::FormType::LeveledSpell);
					pointers("shouts", data->shouts, data->numShouts, RE::FormType::Shout);
				}
			};
			auto inventory = [&](const RE::TESContainer& items) {
				if (holds("inventory", items.containerObjects, items.numContainerObjects, sizeof(void*))) {
					for (std::uint32_t i = 0; i < items.numContainerObjects; ++i) {
						const auto* slot = items.containerObjects[i];
						// The array holds pointers, each to a block of its own. An empty slot is
						// skipped silently, and a bad block is reported by holds and skipped
						// before its fields are read.
						if (!slot || !holds("inventory entry", slot, 1, sizeof(*slot))) continue;
						entry("inventory entry", slot->obj, RE::FormType::None, true);
						if (slot->itemExtra) holds("inventory extra", slot->itemExtra, 1, sizeof(*slot->itemExtra));
					}
				}
			};
			if (const auto* list = form->As<RE::BGSListForm>()) {
				array("forms", list->forms, self, RE::FormType::None);
			}
			// A leveled list's block: its count word, then the entries it counts,
			// at least as many as the list's entry count. Game data can give a
			// list a larger entry count (what reads it reads no further than
			// the block), but a write leaves the two equal.
			auto leveled = [&](const RE::LeveledListComponent& list) {
				if (!list.entries) {
					if (list.numEntries != 0) report("leveled entries", fmt::format("null with count {}", list.numEntries));
					return;
				}
				// The heap block starts at the count word, 8 bytes before the first entry, so the
				// heap must be asked about that address and not about list.entries.
				const auto* block = reinterpret_cast<const std::uint64_t*>(list.entries) - 1;
				if (!holds("leveled entries", block, 1, sizeof(std::uint64_t))) return;
				const std::uint64_t count = *block;
				const std::size_t size = platform::heap::BlockSize(block);
				// Dividing the room by the entry size avoids the overflow that multiplying a
				// garbage 64-bit count could cause. The subtraction cannot wrap, because holds has
				// shown the block has at least 8 bytes.
				if ((size - sizeof(std::uint64_t)) / sizeof(RE::LEVELED_OBJECT) < count) {
					report("leveled entries", fmt::format("block of {} bytes for a count word of {}", size, count));
					return;
				}
				if (count < list.numEntries) report("leveled entries", "count word below the entry count");
				// Goes by the count word, not numEntries: with a word of 5 and an entry count of
				// 3, all five are checked.
				for (std::uint64_t i = 0; i < count; ++i) entry("leveled entries", list.entries[i].form, RE::FormType::None, true);
			};
			if (const auto* list = form->As<RE::TESLevItem>()) {
				leveled(*list);
			}
			if (const auto* list = form->As<RE::TESLevCharacter>()) {
				leveled(*list);
			}
			if (const auto* outfit = form->As<RE::BGSOutfit>()) {
				array("outfit items", outfit->outfitItems, self, RE::FormType::None);
			}
			if (const auto* race = form->As<RE::TESRace>()) {
				spellData(*race);
			}
			if (const auto* npc = form->As<RE::TESNPC>()) {
				spellData(*npc);
				array("factions", npc->factions, [](const RE::FACTION_RANK& f) { return f.faction; }, RE::FormType::Faction);
				array("perks", npc->perks, [](const RE::PerkRankData& p) { return p.perk; }, RE::FormType::Perk);
				pointers("head parts", npc->headParts, npc->numHeadParts, RE::FormType::HeadPart);
				inventory(*npc);
			}
			if (const auto* container = form->As<RE::TESObjectCONT>()) {
				inventory(*container);
			}
			// A magic item's effect list: each effect its own game-heap block (null
			// allowed), naming a magic effect of the game or none.
			if (form->Is(RE::FormType::Spell) || form->Is(RE::FormType::Scroll) || form->Is(RE::FormType::Enchantment) ||
				form->Is(RE::FormType::AlchemyItem) || form->Is(RE::FormType::Ingredient)) {
				// The cast is plain because the type test above admits only magic items. A bad
				// effect block is reported by holds and then yields null, which entry accepts, so
				// it is reported once and its baseEffect is never read.
				array("effects", static_cast<const RE::MagicItem*>(form)->effects,
					[&](const RE::Effect* e) { return e && holds("effect", e, 1, sizeof(RE::Effect)) ? e->baseEffect : nullptr; },
					RE::FormType::MagicEffect);
			}
			if (const auto* effect = form->As<RE::EffectSetting>()) {
				array("effect sounds", effect->effectSounds, [](const RE::EffectSoundEntry& e) { return e.sound; }, RE::FormType::SoundRecord);
			}
			if (const auto* recipe = form->As<RE::BGSConstructibleObject>()) {
				inventory(recipe->requiredItems);
				entry("created object", recipe->createdObject, RE::FormType::None, true);
				entry("workbench keyword", recipe->workbenchKeyword, RE::FormType::Keyword, true);
			}
		}
		// This count belongs to the heap and not to a form, so it is read once after the loop and
		// written without report, which would blame the last form visited.
		if (const auto invalid = platform::heap::InvalidReleases()) {
			problems.push_back(fmt::format("{} releases of blocks the game heap did not give out", invalid));
		}
		return problems;
	}
}
