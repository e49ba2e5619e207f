#pragma once
// A game for the actor runtime: the plugin loaded with its 3D-load hook and
// the data loaded, one race, NPCs and characters made on demand, npcActorData
// entries and npcStyles set directly, the co-save record built and read.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RE/Actors.h"
#include "npc/actor_data.h"
#include "support/game_fixture.h"

namespace testing_support
{
	class ActorGame : public GameTest
	{
	protected:
		// Refresh workers end (and queued refreshes go) before the plugin's
		// state and its log do.
		void TearDown() override;

		// The plugin with iUpdateNPC and these lines of section Features, the
		// data loaded. FormIDs of Skyrim.esm begin with 01.
		void Start(const std::string& features);

		// An NPC of the race (starting health 100, stamina 200, magicka 300).
		RE::TESNPC* Npc(std::uint32_t local);
		// A character; with a leveled base when either base is given.
		RE::Character* Character(std::uint32_t local, RE::TESNPC* base, RE::TESNPC* original = nullptr, RE::TESNPC* templateBase = nullptr);
		RE::BGSListForm* StyleList(std::uint32_t local, std::vector<RE::GameForm*> forms, const std::string& plugin = "Skyrim.esm");
		// The NPC's entry, made when absent.
		NPC::NPCData& Entry(const RE::TESNPC* npc);
		// The game loads the character's 3D through its table's entry.
		RE::NiAVObject* Load(RE::Character* character);

		void SetStyle(const RE::TESObjectREFR* reference, std::int32_t index);
		std::optional<std::int32_t> Style(const RE::TESObjectREFR* reference);
		std::size_t StyleCount();

		// The co-save the game writes now.
		static std::vector<std::uint8_t> SavedStyles();
		// A co-save of one styles record with these pairs and count.
		static std::vector<std::uint8_t> Record(const std::vector<std::pair<RE::FormID, std::int32_t>>& pairs, std::uint64_t count, std::uint32_t version = 1);
		// The pairs of a co-save of one well-formed styles record (a test failure otherwise).
		static std::vector<std::pair<RE::FormID, std::int32_t>> Pairs(const std::vector<std::uint8_t>& cosave);

		// Runs queued tasks until none is queued and no refresh worker runs.
		static void PumpUntilIdle();

		RE::TESRace* race_ = nullptr;
	};
}
