// NPC forms and the game calls on them.
#include "RE/NPC.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "internal.h"

namespace
{
	constexpr std::uint64_t kApplyHeadPartID = 24750;

	// Swaps the part in for the first one of the same type, or else appends it to a block one
	// longer.
	bool GameApplyHeadPart(RE::TESNPC* npc, RE::BGSHeadPart* part)
	{
		if (!npc || !part) {
			return false;
		}
		// The count is a signed byte; a negative one is taken as no parts.
		const auto n = static_cast<std::size_t>(std::max<std::int8_t>(npc->numHeadParts, 0));
		for (std::size_t i = 0; i < n; ++i) {
			// A reference to the slot, so the assignment below changes the NPC's own array. Empty
			// slots are skipped.
			if (auto*& worn = npc->headParts[i]; worn && worn->type == part->type) {
				worn = part;
				return true;
			}
		}
		// At 127 parts the next count, 128, would not fit the signed byte, so the append is
		// refused.
		if (n >= static_cast<std::size_t>(std::numeric_limits<std::int8_t>::max())) {
			return false;
		}
		auto* block = static_cast<RE::BGSHeadPart**>(RE::GameHeapAllocate(sizeof(RE::BGSHeadPart*) * (n + 1)));
		if (!block) {
			return false;
		}
		if (n) {
			std::memcpy(static_cast<void*>(block), npc->headParts, sizeof(RE::BGSHeadPart*) * n);
		}
		block[n] = part;
		// Released only after the new block is filled, so a failed allocation leaves the old list
		// intact.
		RE::GameHeapRelease(npc->headParts);
		npc->headParts = block;
		npc->numHeadParts = static_cast<std::int8_t>(n + 1);
		return true;
	}

	// Runs during static initialization and puts GameApplyHeadPart in the entry that
	// NPCApplyHeadPart looks up at each call.
	const bool npcRegistered = [] {
		platform::internal::SetGameFunction(kApplyHeadPartID, reinterpret_cast<std::uintptr_t>(&GameApplyHeadPart));
		return true;
	}();
}

namespace RE
{
	TESNPC::~TESNPC() = default;

	void TESNPC::RecordSlot11Call(std::uint32_t argument)
	{
		std::lock_guard guard(slot11Lock_);
		slot11Calls_.push_back(argument);
	}

	std::vector<std::uint32_t> TESNPC::Slot11Calls() const
	{
		// Returns a copy made under the lock, so the caller can walk it while another thread
		// records.
		std::lock_guard guard(slot11Lock_);
		return slot11Calls_;
	}

	bool NPCInFaction(const TESNPC* npc, const TESFaction* faction) noexcept
	{
		return npc && faction &&
		       std::any_of(npc->factions.begin(), npc->factions.end(), [faction](const FACTION_RANK& f) { return f.faction == faction; });
	}

	bool NPCAddPerk(TESNPC* npc, BGSPerk* perk, std::int8_t rank, bool* noBlock) noexcept
	{
		if (noBlock) {
			*noBlock = false;
		}
		if (!npc || !perk ||
			std::any_of(npc->perks.begin(), npc->perks.end(), [perk](const PerkRankData& p) { return p.perk == perk; })) {
			// A perk already held keeps its rank: adding at rank 2 one held at rank 1 changes
			// nothing.
			return false;
		}
		if (!npc->perks.push_back({ perk, rank })) {
			if (noBlock) {
				*noBlock = true;
			}
			return false;
		}
		return true;
	}

	TESSpellList::SpellData* NPCSpellListObtain(TESNPC* npc) noexcept
	{
		return npc ? SpellListObtain(*npc) : nullptr;
	}

	bool NPCSetHairColor(TESNPC* npc, BGSColorForm* color) noexcept
	{
		if (!npc) {
			return false;
		}
		if (!npc->headRelatedData) {
			auto* data = static_cast<TESNPC::HeadRelatedData*>(GameHeapAllocate(sizeof(TESNPC::HeadRelatedData)));
			if (!data) {
				return false;
			}
			// The heap gives raw memory, so the constructor is run in place before a field is set.
			npc->headRelatedData = new (data) TESNPC::HeadRelatedData();
		}
		// A null color is stored as well, replacing the one set before.
		npc->headRelatedData->hairColor = color;
		return true;
	}

	bool NPCApplyHeadPart(TESNPC* npc, BGSHeadPart* part)
	{
		return platform::internal::GameFunction<bool (*)(TESNPC*, BGSHeadPart*)>(kApplyHeadPartID)(npc, part);
	}

	bool NPCAutoCalcStatsTest(const TESNPC* npc) noexcept
	{
		return npc && npc->autoCalcStatsTest;
	}

	void NPCVirtual11(TESNPC& npc, std::uint32_t argument)
	{
		npc.RecordSlot11Call(argument);
	}

	namespace
	{
		// Bits first .. first+width-1 of the AI word := the value's low bits.
		void CopyBits(TESNPC::AIData& ai, unsigned first, unsigned width, std::int32_t value) noexcept
		{
			const auto bits = static_cast<std::uint32_t>(value);
			for (unsigned i = 0; i < width; ++i) {
				// For morality 2 (first 13, width 2), bit 0 of the value clears bit 13 and bit 1
				// sets bit 14. Higher bits are dropped, so an aggression of 5 is stored as 1.
				const std::uint32_t mask = 1U << (first + i);
				if ((bits >> i) & 1U) {
					ai.aiFlags |= mask;
				} else {
					ai.aiFlags &= ~mask;
				}
			}
		}
	}

	// These setters share one word without overlapping: bits 0-1, 2-4, 13-14, 15-17 and 18-19.
	// Bits 5-12 and those from 20 up keep their values.
	void NPCSetAggression(TESNPC::AIData& ai, std::int32_t value) noexcept { CopyBits(ai, 0, 2, value); }
	void NPCSetConfidence(TESNPC::AIData& ai, std::int32_t value) noexcept { CopyBits(ai, 2, 3, value); }
	void NPCSetMorality(TESNPC::AIData& ai, std::int32_t value) noexcept { CopyBits(ai, 13, 2, value); }
	void NPCSetMood(TESNPC::AIData& ai, std::int32_t value) noexcept { CopyBits(ai, 15, 3, value); }
	void NPCSetAssistance(TESNPC::AIData& ai, std::int32_t value) noexcept { CopyBits(ai, 18, 2, value); }
}
