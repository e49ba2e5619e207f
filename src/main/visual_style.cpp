/*
 * Settles which style an actor gets and writes that style's looks to its base NPC.
 * ApplyRandomVisualStyle takes the index from npcStyles or rolls one, checks it against the list,
 * and hands the style NPC to CopyVisual. CopyVisual runs its own checks, copies the fields and
 * starts the 3D refresh. Its result decides whether the index is written to npcStyles at the end.
 */
#include "main/visual_style.h"

#include <algorithm>
#include <vector>

#include <spdlog/spdlog.h>

#include "main/actor_steps.h"
#include "main/runtime.h"
#include "main/style_roll.h"
#include "main/update.h"

namespace
{
	constexpr std::uint32_t kFemale = 0x1;
	constexpr std::uint32_t kOppositeGenderAnims = 0x80000;
	constexpr std::uint16_t kTemplateTraits = 0x1;
	constexpr std::uint32_t kChangedLooks = 0x1000000;

	const char* Prefix(StyleVariant variant)
	{
		return variant == StyleVariant::Load3D ? "Load3D: " : "PostLoadGame: ";
	}

	// Copies a cleared bit as well as a set one: to = 0x80001, from = 0 and bit = 0x1 give
	// 0x80000.
	void CopyFlagBit(std::uint32_t& to, std::uint32_t from, std::uint32_t bit)
	{
		to = (to & ~bit) | (from & bit);
	}
}

void ApplyRandomVisualStyle(RE::Actor* actor, const NPC::NPCData& data, StyleVariant variant)
{
	const char* prefix = Prefix(variant);
	const auto* list = data.visualStyleList;
	const std::size_t n = list ? list->forms.size() : 0;
	const RE::FormID actorID = actor->formID;

	std::int32_t index = -1;
	bool roll = true;
	if (const auto it = npcStyles.find(actorID); it != npcStyles.end()) {
		// An index is only as good as the present list: a stored 5 with 3 styles is rolled again.
		// The unsigned cast in the range test turns negatives other than -1 into huge numbers, so
		// they are rolled again too.
		const std::int32_t stored = it->second;
		if (stored == -1) {
			spdlog::debug("{}NPC with FormID {:X} previously failed style roll and will not receive a style.", prefix, actorID);
			roll = false;
		} else if (static_cast<std::uint32_t>(stored) < n) {
			index = stored;
			spdlog::debug("{}NPC with FormID {:X} using stored style index {}.", prefix, actorID, stored);
			roll = false;
		} else {
			spdlog::debug("{}NPC with FormID {:X} had an invalid style index {} (out of range). Reassigning a new style.", prefix, actorID, stored);
		}
	}
	if (roll) {
		StyleRoll styleRoll;
		const std::int32_t rolled = styleRoll.Chance();
		// With a chance of 30, rolls 1 to 30 pass and 31 to 100 fail. A failure is stored and
		// lasts; a pass with an empty list stores nothing, so the next call rolls again.
		if (data.visualStyleChance < rolled) {
			npcStyles[actorID] = -1;
			spdlog::debug("{}NPC with FormID {:X} failed style chance {} rolled {} and will not receive a style.", prefix, actorID, data.visualStyleChance, rolled);
		} else if (n > 0) {
			index = static_cast<std::int32_t>(styleRoll.Index(n));
			// Not stored yet: if the copy below is refused, the next 3D load rolls afresh. The
			// other branch keeps its index even then.
			if (variant == StyleVariant::Load3D) {
				spdlog::debug("Load3D: Rolled new random style index {} to Actor with FormID {:X} from {} available styles ", index, actorID, n);
			} else {
				npcStyles[actorID] = index;
				spdlog::debug("PostLoadGame: Assigned new random style index {} to Actor with FormID {:X}", index, actorID);
			}
		}
	}

	// Also the exit for actors without a style, whose index is still -1.
	if (index < 0 || static_cast<std::size_t>(index) >= n) {
		spdlog::debug("{}Invalid styleIndex {} (out of range).", prefix, index);
		return;
	}
	auto* form = list->forms[static_cast<std::size_t>(index)];
	if (!form) {
		spdlog::debug("{}Form at index {} is null!", prefix, index);
		return;
	}
	auto* style = form->As<RE::TESNPC>();
	if (!style) {
		spdlog::debug("{}Form {:08X} is not an NPC.", prefix, form->formID);
		return;
	}
	if (CopyVisual(style, actor, data)) {
		npcStyles[actorID] = index;
		spdlog::debug("--> {}Applied style index {} to Actor {:X} from list {:08X}, NPC source {:08X}.", prefix, index, actorID, list->formID, style->formID);
	}
}

// Every check comes before the first write, so a false result leaves the base NPC unchanged. The
// writes go to the base, not the reference, so actors sharing that base share the looks.
bool CopyVisual(RE::TESNPC* style, RE::Actor* actor, NPC::NPCData data)
{
	auto* base = actor && actor->baseObject ? actor->baseObject->As<RE::TESNPC>() : nullptr;
	const auto fail = [] {
		spdlog::debug("Failed to apply rolled style to NPC. Form was not valid");
		return false;
	};
	const LeveledBases leveled = actor ? ReadLeveledBases(actor) : LeveledBases{};
	if (!style || !leveled.present) {
		return fail();
	}
	if (FindEntry(leveled.originalBase)) {
		spdlog::debug("CopyVisual: actor {:08X} matched by original: {:08X}", actor->formID, leveled.originalBase->formID);
	} else if (FindEntry(leveled.templateBase)) {
		spdlog::debug("CopyVisual: actor {:08X} matched by template {:08X}", actor->formID, leveled.templateBase->formID);
	} else {
		return fail();
	}
	// Template flags 0x5 contain the traits bit and pass; 0x4 does not and is refused. Without an
	// original base the restriction is not applied.
	if (data.rvsRestrictToTraits && leveled.originalBase && (leveled.originalBase->actorData.templateFlags & kTemplateTraits) == 0) {
		return false;
	}
	if (!base) {
		return fail();
	}

	base->race = style->race;
	if (const auto flags = style->actorData.actorBaseFlags; flags != 0) {
		CopyFlagBit(base->actorData.actorBaseFlags, flags, kFemale);
		CopyFlagBit(base->actorData.actorBaseFlags, flags, kOppositeGenderAnims);
		RE::NPCVirtual11(*base, kChangedLooks);
	}
	base->skin = style->skin;
	base->height = style->height;
	base->weight = style->weight;
	base->faceNPC = style;
	if (style != base) {
		base->bodyTintColor = style->bodyTintColor;
	}
	if (data.copyVoiceType) {
		base->voiceType = style->voiceType;
	}
	ApplyHeadParts(base, style);
	// Comes after the field writes, since the refresh shows what the base holds. Its queued reset
	// takes runtimeLock itself.
	updateClass.startUpdate(actor);
	return true;
}
