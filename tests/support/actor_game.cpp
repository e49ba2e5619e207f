/*
 * Sets up a simulated game around the plugin and gives tests direct access to its state. Start has
 * to come first: it writes the settings, creates the race that Npc hands to each NPC, and only
 * then loads the plugin and sends the data-loaded event. The helpers for entries and styles reach
 * into the plugin's own maps under runtimeLock. Record and Pairs encode and decode the styles
 * record byte by byte on their own, so the plugin's saving and loading can be checked against
 * them.
 */
#include "support/actor_game.h"

#include <mutex>

#include <gtest/gtest.h>

#include "events.h"
#include "main/runtime.h"
#include "platform/game.h"

namespace testing_support
{
	namespace
	{
		void PutLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
		{
			for (int i = 0; i < bytes; ++i) {
				out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
			}
		}

		// in.at throws on a read past the end. Each byte is widened before the shift, since
		// shifting a promoted int by 32 or more would be undefined.
		std::uint64_t GetLE(const std::vector<std::uint8_t>& in, std::size_t at, int bytes)
		{
			std::uint64_t value = 0;
			for (int i = 0; i < bytes; ++i) {
				value |= static_cast<std::uint64_t>(in.at(at + static_cast<std::size_t>(i))) << (8 * i);
			}
			return value;
		}

		constexpr std::uint32_t kStyles = 0x5354594C;
	}

	void ActorGame::TearDown()
	{
		platform::ResetGame();
		GameTest::TearDown();
	}

	void ActorGame::Start(const std::string& features)
	{
		// A failed ASSERT returns from Start alone; the calling test goes on, with race_ still
		// null.
		ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
		// The caller's lines go last, so they land in the section [Features].
		WriteSettings("[Log]\niEnablelog=1\n[Features]\niUpdateNPC=1\n" + features);
		Plugin("Update.esm");
		Plugin("Skyrim.esm");
		platform::MakeScriptEventHub();
		race_ = Add<RE::TESRace>("Skyrim.esm", 0x200);
		race_->data.startingHealth = 100.0F;
		race_->data.startingStamina = 200.0F;
		race_->data.startingMagicka = 300.0F;
		LoadPlugin();
		SendDataLoaded();
	}

	RE::TESNPC* ActorGame::Npc(std::uint32_t local)
	{
		auto* npc = Add<RE::TESNPC>("Skyrim.esm", local);
		npc->race = race_;
		return npc;
	}

	RE::Character* ActorGame::Character(std::uint32_t local, RE::TESNPC* base, RE::TESNPC* original, RE::TESNPC* templateBase)
	{
		auto* actor = Add<RE::Character>("Skyrim.esm", local);
		actor->baseObject = base;
		if (original || templateBase) {
			auto extra = std::make_unique<RE::LeveledBaseExtra>();
			extra->originalBase = original;
			extra->templateBase = templateBase;
			RE::ExtraDataAdd(actor->extraList, std::move(extra));
		}
		return actor;
	}

	RE::BGSListForm* ActorGame::StyleList(std::uint32_t local, std::vector<RE::GameForm*> forms, const std::string& plugin)
	{
		auto* list = Add<RE::BGSListForm>(plugin, local);
		for (auto* form : forms) {
			// ASSERT cannot be used in a function that returns a value, so a failed append is
			// recorded and the list is still returned.
			EXPECT_TRUE(RE::FormListAppend(list, form));
		}
		return list;
	}

	NPC::NPCData& ActorGame::Entry(const RE::TESNPC* npc)
	{
		std::lock_guard guard(runtimeLock);
		// An entry that exists is kept as it is, and the keys are published again only when a new
		// one was added.
		const auto [it, added] = npcActorData.npcData.try_emplace(npc->formID);
		if (added) {
			// The hook finds the NPCs with data through their published keys.
			PublishForHooks(npcActorData);
		}
		return it->second;
	}

	RE::NiAVObject* ActorGame::Load(RE::Character* character)
	{
		return platform::LoadReference3D(character, false);
	}

	void ActorGame::SetStyle(const RE::TESObjectREFR* reference, std::int32_t index)
	{
		std::lock_guard guard(runtimeLock);
		npcStyles[reference->formID] = index;
	}

	std::optional<std::int32_t> ActorGame::Style(const RE::TESObjectREFR* reference)
	{
		std::lock_guard guard(runtimeLock);
		const auto it = npcStyles.find(reference->formID);
		// An empty optional means no entry, which differs from a stored index of 0.
		return it == npcStyles.end() ? std::nullopt : std::optional(it->second);
	}

	std::size_t ActorGame::StyleCount()
	{
		std::lock_guard guard(runtimeLock);
		return npcStyles.size();
	}

	std::vector<std::uint8_t> ActorGame::SavedStyles()
	{
		return platform::skse::SaveCoSave();
	}

	std::vector<std::uint8_t> ActorGame::Record(const std::vector<std::pair<RE::FormID, std::int32_t>>& pairs, std::uint64_t count, std::uint32_t version)
	{
		std::vector<std::uint8_t> out;
		PutLE(out, kStyles, 4);
		PutLE(out, version, 4);
		// The length follows the pairs given, while the count is the caller's, so a test can build
		// a record whose two disagree. Two pairs give a length of 8 + 16 = 24 and 36 bytes in all.
		PutLE(out, 8 + 8 * pairs.size(), 4);
		PutLE(out, count, 8);
		for (const auto& [id, index] : pairs) {
			PutLE(out, id, 4);
			PutLE(out, static_cast<std::uint32_t>(index), 4);
		}
		return out;
	}

	std::vector<std::pair<RE::FormID, std::int32_t>> ActorGame::Pairs(const std::vector<std::uint8_t>& cosave)
	{
		std::vector<std::pair<RE::FormID, std::int32_t>> out;
		// The smallest record has 20 bytes: type, version and length of 4 each, then a count of 8.
		// The size is tested first so that GetLE does not throw on shorter data.
		if (cosave.size() < 20 || GetLE(cosave, 0, 4) != kStyles || GetLE(cosave, 4, 4) != 1) {
			ADD_FAILURE() << "no styles record first";
			return out;
		}
		const auto length = GetLE(cosave, 8, 4);
		const auto count = GetLE(cosave, 12, 8);
		// Bytes after the record fail as well, so a co-save with a second record is refused.
		if (length != 8 + 8 * count || cosave.size() != 12 + length) {
			ADD_FAILURE() << "count " << count << " does not match the record's length " << length;
			return out;
		}
		for (std::uint64_t i = 0; i < count; ++i) {
			const std::size_t at = 20 + 8 * i;
			// The index goes back through uint32_t, the reverse of the cast in Record, so -1 is
			// stored as FFFFFFFF and read as -1.
			out.emplace_back(static_cast<RE::FormID>(GetLE(cosave, at, 4)), static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(cosave, at + 4, 4))));
		}
		return out;
	}

	void ActorGame::PumpUntilIdle()
	{
		host::events::Pump();
	}
}
